// A configurable S-expression reader.
//
// A `Syntax` says which marks open and close lists and which enclose comments,
// strings, raw strings and character literals, and which functions recognise
// booleans and numbers. The `Lexer` turns text into tokens with line and column
// positions (lines and columns start at 1; columns count characters); `Parse`
// builds a tree of lists and atoms and reports the first problem as a
// `ParseError` ("<file>:<line>:<col> <message>").
#ifndef CORVANE_LIB_SEXPR_SEXPR_H_
#define CORVANE_LIB_SEXPR_SEXPR_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"

namespace corvane::lib::sexpr {

// A character (code point), or kEnd past the end of the input.
using Rune = int32_t;
inline constexpr Rune kEnd = -1;

enum class TokenType : uint8_t {
  kListOpen = 0,
  kListClose = 1,
  kComment = 2,
  kIdent = 3,
  kString = 4,
  kRawString = 5,
  kChar = 6,
  kNumber = 7,
  kBool = 8,
  kEof = 9,
  kErr = 10,
};

// "List" (for both list marks), "Comment", "Ident", "String", "RawString",
// "Char", "Number", "Bool", "Eof", "Err"; "Unknown" for any other value.
std::string_view TokenTypeName(TokenType type);

struct Token {
  std::string data;  // the token's text; for kErr the error message
  int line = 0;
  uint16_t col = 0;
  TokenType type = TokenType::kListOpen;

  // Type name and quoted text, `Ident("abc")`; a text of 31 bytes or more
  // shows its first 30 characters followed by "...".
  std::string String() const;
};

class Lexer;

// A lexing rule: 1 when it recognised its token (the lexer stands after it),
// 0 when not (what it consumed stays consumed), -1 at the end of the input.
using SyntaxFunc = std::function<int(Lexer&)>;

struct Syntax {
  // List marks (open, close), tried pair by pair.
  std::vector<std::pair<std::string, std::string>> delimiters;
  // Starts a comment that runs to the end of the line; empty: none.
  std::string single_line_comment;
  // Opening and closing marks; each pair is active only with two entries.
  std::vector<std::string> multi_line_comment;
  std::vector<std::string> string_lit;
  std::vector<std::string> raw_string_lit;
  std::vector<std::string> char_lit;
  SyntaxFunc boolean_func;
  SyntaxFunc number_func;

  // Whether the character occurs in any mark of the syntax.
  bool IsReserved(Rune r) const;
};

// Numbers: optional sign, optional base prefix "0x"/"0b" (a leading "0"
// alone selects octal digits), digits, optional fraction, optional exponent.
int LexNumber(Lexer& lexer);

class Lexer {
 public:
  Lexer(std::string_view data, const Syntax& syntax);

  Token Next();

  // The next character, or kEnd (changing nothing) at the end. An invalid
  // byte reads as U+FFFD of width 1.
  Rune NextRune();
  // Steps back over the last character read.
  void Rewind();
  // The current token now starts at the current position.
  void Ignore();

  // Sets of characters are texts: a character is in the set when it equals
  // one of the text's characters.
  int Accept(std::string_view set);
  int AcceptRun(std::string_view set);
  int AcceptUntil(std::string_view set);
  int AcceptLiteral(std::string_view text);
  int AcceptUntilLiteral(std::string_view text);
  int AcceptIdent();
  int AcceptSpace();

  // The type of the atom that the last Eof token cut off at the end of the
  // input (kIdent, kNumber or kBool); kEof when the input ended between
  // tokens.
  TokenType CutType() const { return cut_; }

 private:
  struct Mark {
    size_t pos;
    size_t size;
    int line;
    uint16_t col;
    uint16_t prlnsz;
  };
  Mark Save() const { return {pos_, size_, line_[0], col_[0], prlnsz_}; }
  void Restore(const Mark& m);
  // Takes characters until the position reaches `end`.
  void AdvanceTo(size_t end);
  Token Emit(TokenType type);
  // An Eof token carrying the text of an atom of `type` that ran into the end.
  Token EmitCut(TokenType type);
  Token Errorf(std::string message);
  // A literal or comment between `open` and `close`; nullopt when the input
  // does not continue with `open`.
  std::optional<Token> LexPair(std::string_view open, std::string_view close, TokenType type,
                               std::string_view name);

  std::string_view data_;
  const Syntax& syntax_;
  int line_[2] = {1, 1};      // current position, start of the current token
  uint16_t col_[2] = {1, 1};  // same
  size_t start_ = 0;
  size_t pos_ = 0;
  size_t size_ = 0;
  uint16_t prlnsz_ = 0;
  TokenType cut_ = TokenType::kEof;
};

struct Node {
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Frees the subtree without recursion, so that deep trees are safe.
  ~Node();

  std::string data;
  std::vector<std::unique_ptr<Node>> children;
  Node* parent = nullptr;  // set on list nodes only
  int line = 0;
  uint16_t col = 0;
  uint8_t file = 0;  // index into AST::files
  TokenType type = TokenType::kListOpen;
};

struct AST {
  AST() = default;
  AST(const AST&) = delete;
  AST& operator=(const AST&) = delete;

  // Its children are the top-level lists.
  Node root;
  std::vector<std::string> files;
};

class ParseError final : public errors::ErrorNode {
 public:
  ParseError(int line, uint16_t col, std::string file, std::string msg)
      : line_(line), col_(col), file_(std::move(file)), msg_(std::move(msg)) {}
  std::string Message() const override;

  int line() const { return line_; }
  uint16_t col() const { return col_; }
  const std::string& file() const { return file_; }
  const std::string& msg() const { return msg_; }

 private:
  int line_;
  uint16_t col_;
  std::string file_;
  std::string msg_;
};

// The source name under which Parse files its input.
inline constexpr std::string_view kRawDataFile = "<raw data>";

// Reads `data` into `ast` (filled in place; what was built before a failure
// stays). Reaching the end of the input ends reading without failure, also
// inside open lists; an atom that runs into the end inside a list is kept
// ("(a b" reads as "(a b)"), one at the top level is dropped. Fails with a
// ParseError.
errors::Error Parse(AST& ast, std::string_view data, const Syntax& syntax);

}  // namespace corvane::lib::sexpr

#endif  // CORVANE_LIB_SEXPR_SEXPR_H_
