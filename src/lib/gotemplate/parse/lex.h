// Lexer of the template language: splits a template text into items.
//
// It follows the rules of Go's text/template lexer item for item, so that the
// parser built on it accepts and rejects the same texts with the same messages.
// This layer does not depend on the errors library so that it can be built by
// any compiler (the fuzz target uses clang).
#ifndef CORVANE_LIB_GOTEMPLATE_PARSE_LEX_H_
#define CORVANE_LIB_GOTEMPLATE_PARSE_LEX_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::lib::gotemplate::parse {

// Byte offset into the template text.
using Pos = std::size_t;

enum class ItemType {
  kError,         // error occurred; value is the text of the error
  kBool,          // boolean constant
  kChar,          // printable ASCII character; grab bag for comma etc.
  kCharConstant,  // character constant
  kComment,       // comment text
  kComplex,       // complex constant (1+2i)
  kAssign,        // '='
  kDeclare,       // ':='
  kEOF,
  kField,       // alphanumeric identifier starting with '.'
  kIdentifier,  // alphanumeric identifier not starting with '.'
  kLeftDelim,   // left action delimiter
  kLeftParen,   // '(' inside action
  kNumber,      // simple number, including imaginary
  kPipe,        // pipe symbol
  kRawString,   // raw quoted string (includes quotes)
  kRightDelim,  // right action delimiter
  kRightParen,  // ')' inside action
  kSpace,       // run of spaces separating arguments
  kString,      // quoted string (includes quotes)
  kText,        // plain text
  kVariable,    // variable starting with '$', such as '$' or '$1' or '$hello'
  // Keywords appear after all the rest.
  kKeyword,  // used only to delimit the keywords
  kBlock,
  kDot,
  kDefine,
  kElse,
  kEnd,
  kIf,
  kNil,
  kRange,
  kTemplate,
  kWith,
};

struct Item {
  ItemType type = ItemType::kEOF;
  Pos pos = 0;
  std::string val;
  int line = 1;  // line number at the start of this item

  // How the item appears in error messages ("EOF", "<end>", "\"text\"").
  std::string String() const;
};

class Lexer {
 public:
  Lexer(std::string_view name, std::string_view input);

  // The next item; after an error or the end of the input only EOF follows.
  Item NextItem();

 private:
  enum class State {
    kText, kLeftDelim, kComment, kRightDelim, kInsideAction, kSpace, kIdentifier, kField,
    kVariable, kChar, kNumber, kQuote, kRawQuote, kDone
  };

  int Next();  // next byte as 0..255, or -1 at the end; counts lines
  int Peek();
  void Backup();
  void Ignore();
  bool Accept(std::string_view valid);
  void AcceptRun(std::string_view valid);
  Item ThisItem(ItemType t);
  State Emit(ItemType t);
  State EmitItem(Item item);
  State Errorf(std::string message);
  bool AtTerminator();
  bool AtRightDelim(bool* trim_spaces);
  bool ScanNumber();

  State LexText();
  State LexLeftDelim();
  State LexComment();
  State LexRightDelim();
  State LexInsideAction();
  State LexSpace();
  State LexIdentifier();
  State LexFieldOrVariable(ItemType type);
  State LexChar();
  State LexNumber();
  State LexQuote();
  State LexRawQuote();

  std::string_view name_;
  std::string_view input_;
  Pos pos_ = 0;
  Pos start_ = 0;
  int line_ = 1;
  int start_line_ = 1;
  bool at_eof_ = false;
  bool inside_action_ = false;
  int paren_depth_ = 0;
  Item item_;
  bool has_item_ = false;
};

// Go's %q of a text (strconv.Quote), as used in messages.
std::string GoQuote(std::string_view s);

}  // namespace corvane::lib::gotemplate::parse

#endif  // CORVANE_LIB_GOTEMPLATE_PARSE_LEX_H_
