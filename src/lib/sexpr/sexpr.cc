#include "lib/sexpr/sexpr.h"

#include <optional>

#include <fmt/format.h>

#include "lib/unicode/unicode.h"

namespace corvane::lib::sexpr {
namespace {

bool InSet(Rune r, std::string_view set) {
  while (!set.empty()) {
    const unicode::Decoded d = unicode::DecodeRune(set);
    if (static_cast<Rune>(d.rune) == r) return true;
    set.remove_prefix(d.width);
  }
  return false;
}

bool Active(const std::vector<std::string>& pair) { return pair.size() >= 2; }

}  // namespace

std::string_view TokenTypeName(TokenType type) {
  switch (type) {
    case TokenType::kListOpen:
    case TokenType::kListClose:
      return "List";
    case TokenType::kComment:
      return "Comment";
    case TokenType::kIdent:
      return "Ident";
    case TokenType::kString:
      return "String";
    case TokenType::kRawString:
      return "RawString";
    case TokenType::kChar:
      return "Char";
    case TokenType::kNumber:
      return "Number";
    case TokenType::kBool:
      return "Bool";
    case TokenType::kEof:
      return "Eof";
    case TokenType::kErr:
      return "Err";
  }
  return "Unknown";
}

std::string Token::String() const {
  std::string out(TokenTypeName(type));
  out += '(';
  if (data.size() >= 31) {
    out += unicode::Quote(unicode::TruncateRunes(data, 30));
    out += "...";
  } else {
    out += unicode::Quote(data);
  }
  out += ')';
  return out;
}

bool Syntax::IsReserved(Rune r) const {
  if (InSet(r, single_line_comment)) return true;
  for (const auto* pair : {&multi_line_comment, &char_lit, &string_lit, &raw_string_lit}) {
    if (Active(*pair) && (InSet(r, (*pair)[0]) || InSet(r, (*pair)[1]))) return true;
  }
  for (const auto& [open, close] : delimiters) {
    if (InSet(r, open) || InSet(r, close)) return true;
  }
  return false;
}

Lexer::Lexer(std::string_view data, const Syntax& syntax) : data_(data), syntax_(syntax) {}

Rune Lexer::NextRune() {
  if (pos_ >= data_.size()) return kEnd;
  const unicode::Decoded d = unicode::DecodeRune(data_.substr(pos_));
  pos_ += d.width;
  size_ = d.width;
  if (d.rune == '\n') {
    ++line_[0];
    prlnsz_ = col_[0];
    col_[0] = 0;
  }
  ++col_[0];
  return static_cast<Rune>(d.rune);
}

void Lexer::Rewind() {
  // Only the last character read can be stepped over; a second call in a row
  // does nothing.
  if (size_ == 0 || size_ > pos_) return;
  pos_ -= size_;
  size_ = 0;
  if (col_[0] < 2) {
    --line_[0];
    col_[0] = prlnsz_;
  } else {
    --col_[0];
  }
}

void Lexer::Ignore() {
  start_ = pos_;
  line_[1] = line_[0];
  col_[1] = col_[0];
}

void Lexer::Restore(const Mark& m) {
  pos_ = m.pos;
  size_ = m.size;
  line_[0] = m.line;
  col_[0] = m.col;
  prlnsz_ = m.prlnsz;
}

void Lexer::AdvanceTo(size_t end) {
  while (pos_ < end && NextRune() != kEnd) {
  }
}

int Lexer::Accept(std::string_view set) {
  const Mark m = Save();
  const Rune r = NextRune();
  if (r == kEnd) return -1;
  if (InSet(r, set)) return 1;
  Restore(m);
  return 0;
}

int Lexer::AcceptRun(std::string_view set) {
  int n = 0;
  while (true) {
    const Mark m = Save();
    const Rune r = NextRune();
    if (r == kEnd) return -1;
    if (!InSet(r, set)) {
      Restore(m);
      return n;
    }
    ++n;
  }
}

int Lexer::AcceptUntil(std::string_view set) {
  while (true) {
    const Mark m = Save();
    const Rune r = NextRune();
    if (r == kEnd) return -1;
    if (InSet(r, set)) {
      Restore(m);
      return 1;
    }
  }
}

int Lexer::AcceptLiteral(std::string_view text) {
  if (text.empty() || !data_.substr(pos_).starts_with(text)) return 0;
  AdvanceTo(pos_ + text.size());
  return 1;
}

int Lexer::AcceptUntilLiteral(std::string_view text) {
  const size_t at = data_.find(text, pos_);
  if (at == std::string_view::npos) return 0;
  AdvanceTo(at);
  return 1;
}

int Lexer::AcceptIdent() {
  while (true) {
    const Mark m = Save();
    const Rune r = NextRune();
    if (r == kEnd) return -1;
    const auto c = static_cast<char32_t>(r);
    if (syntax_.IsReserved(r) || unicode::IsSpace(c) || !unicode::IsGraphic(c)) {
      Restore(m);
      break;
    }
  }
  return start_ != pos_ ? 1 : 0;
}

int Lexer::AcceptSpace() {
  int n = 0;
  while (true) {
    const Mark m = Save();
    const Rune r = NextRune();
    if (r == kEnd) return -1;
    if (!unicode::IsSpace(static_cast<char32_t>(r))) {
      Restore(m);
      return n;
    }
    ++n;
  }
}

Token Lexer::Emit(TokenType type) {
  Token t{std::string(data_.substr(start_, pos_ - start_)), line_[1], col_[1], type};
  Ignore();
  return t;
}

Token Lexer::EmitCut(TokenType type) {
  cut_ = type;
  return Emit(TokenType::kEof);
}

Token Lexer::Errorf(std::string message) {
  Token t{std::move(message), line_[1], col_[1], TokenType::kErr};
  Ignore();
  return t;
}

std::optional<Token> Lexer::LexPair(std::string_view open, std::string_view close, TokenType type,
                                    std::string_view name) {
  if (AcceptLiteral(open) != 1) return std::nullopt;
  Ignore();
  if (AcceptUntilLiteral(close) != 1) return Errorf(fmt::format("Missing {} delimiter", name));
  Token t{std::string(data_.substr(start_, pos_ - start_)), line_[1], col_[1], type};
  Ignore();
  AcceptLiteral(close);
  Ignore();
  return t;
}

Token Lexer::Next() {
  if (AcceptSpace() < 0) return Emit(TokenType::kEof);
  Ignore();

  const std::string& comment = syntax_.single_line_comment;
  if (!comment.empty() && data_.substr(pos_).starts_with(comment)) {
    AcceptLiteral(comment);
    Ignore();
    AcceptUntil("\r\n");
    return Emit(TokenType::kComment);
  }

  struct PairRule {
    const std::vector<std::string>* marks;
    TokenType type;
    std::string_view name;
  };
  const PairRule pairs[] = {
      {&syntax_.multi_line_comment, TokenType::kComment, "comment"},
      {&syntax_.char_lit, TokenType::kChar, "char"},
      {&syntax_.string_lit, TokenType::kString, "string"},
      {&syntax_.raw_string_lit, TokenType::kRawString, "raw string"},
  };
  for (const PairRule& rule : pairs) {
    if (!Active(*rule.marks)) continue;
    if (auto t = LexPair((*rule.marks)[0], (*rule.marks)[1], rule.type, rule.name)) return std::move(*t);
  }

  for (const auto& [open, close] : syntax_.delimiters) {
    if (AcceptLiteral(open) == 1) return Emit(TokenType::kListOpen);
    if (AcceptLiteral(close) == 1) return Emit(TokenType::kListClose);
  }

  if (syntax_.boolean_func) {
    const int r = syntax_.boolean_func(*this);
    if (r == 1) return Emit(TokenType::kBool);
    if (r < 0) return EmitCut(TokenType::kBool);
  }
  if (syntax_.number_func) {
    const int r = syntax_.number_func(*this);
    if (r == 1) return Emit(TokenType::kNumber);
    if (r < 0) return EmitCut(TokenType::kNumber);
  }
  const int r = AcceptIdent();
  if (r == 1) return Emit(TokenType::kIdent);
  if (r < 0) return EmitCut(TokenType::kIdent);

  const Rune c = NextRune();
  return Errorf("Unexpected character " + unicode::QuoteRune(static_cast<char32_t>(c)));
}

int LexNumber(Lexer& l) {
  constexpr std::string_view kDecimal = "0123456789";
  if (l.Accept("+-") < 0) return -1;
  std::string_view digits = kDecimal;
  const int zero = l.Accept("0");
  if (zero < 0) return -1;
  if (zero == 1) {
    const int x = l.Accept("xX");
    if (x < 0) return -1;
    if (x == 1) {
      digits = "0123456789abcdefABCDEF";
    } else {
      const int b = l.Accept("bB");
      if (b < 0) return -1;
      if (b == 1) {
        digits = "01";
      } else {
        l.Rewind();
        digits = "01234567";
      }
    }
  }
  const int n = l.AcceptRun(digits);
  if (n < 0) return -1;
  if (n == 0) return 0;
  const int dot = l.Accept(".");
  if (dot < 0) return -1;
  if (dot == 1 && l.AcceptRun(digits) < 0) return -1;
  const int e = l.Accept("eE");
  if (e < 0) return -1;
  if (e == 0) return 1;
  if (l.Accept("+-") < 0) return -1;
  const int exp = l.AcceptRun(kDecimal);
  if (exp < 0) return -1;
  return exp == 0 ? 0 : 1;
}

Node::~Node() {
  std::vector<std::unique_ptr<Node>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<Node> n = std::move(pending.back());
    pending.pop_back();
    for (auto& c : n->children) pending.push_back(std::move(c));
    n->children.clear();
  }
}

std::string ParseError::Message() const { return fmt::format("{}:{}:{} {}", file_, line_, col_, msg_); }

errors::Error Parse(AST& ast, std::string_view data, const Syntax& syntax) {
  size_t file = 0;
  while (file < ast.files.size() && ast.files[file] != kRawDataFile) ++file;
  if (file == ast.files.size()) ast.files.emplace_back(kRawDataFile);
  const auto file_index = static_cast<uint8_t>(file);
  const std::string& file_name = ast.files[file];

  auto fail = [&](const Token& t, std::string msg) {
    return errors::Error(std::make_shared<ParseError>(t.line, t.col, file_name, std::move(msg)));
  };
  auto unexpected = [&](const Token& t) {
    return fail(t, fmt::format("Unexpected token {}; expected {}", t.String(),
                               TokenTypeName(TokenType::kListOpen)));
  };

  Lexer lexer(data, syntax);
  Node* current = nullptr;  // none: the top level
  while (true) {
    Token t = lexer.Next();
    if (t.data.empty() && t.type != TokenType::kEof && t.type != TokenType::kErr) t.type = TokenType::kErr;
    switch (t.type) {
      case TokenType::kListOpen: {
        auto node = std::make_unique<Node>();
        node->data = std::move(t.data);
        node->line = t.line;
        node->col = t.col;
        node->file = file_index;
        node->type = TokenType::kListOpen;
        node->parent = current != nullptr ? current : &ast.root;
        Node* raw = node.get();
        node->parent->children.push_back(std::move(node));
        current = raw;
        break;
      }
      case TokenType::kListClose:
        if (current == nullptr) return unexpected(t);
        current = current->parent == &ast.root ? nullptr : current->parent;
        break;
      case TokenType::kComment:
      case TokenType::kIdent:
      case TokenType::kString:
      case TokenType::kRawString:
      case TokenType::kChar:
      case TokenType::kNumber:
      case TokenType::kBool: {
        if (current == nullptr) return unexpected(t);
        auto node = std::make_unique<Node>();
        node->data = std::move(t.data);
        node->line = t.line;
        node->col = t.col;
        node->file = file_index;
        node->type = t.type;
        current->children.push_back(std::move(node));
        break;
      }
      case TokenType::kEof:
        // An atom cut off by the end of the input still belongs to its list;
        // at the top level it is dropped like the rest of the input.
        if (current != nullptr && lexer.CutType() != TokenType::kEof && !t.data.empty()) {
          auto node = std::make_unique<Node>();
          node->data = std::move(t.data);
          node->line = t.line;
          node->col = t.col;
          node->file = file_index;
          node->type = lexer.CutType();
          current->children.push_back(std::move(node));
        }
        return {};
      case TokenType::kErr:
      default:
        return fail(t, std::move(t.data));
    }
  }
}

}  // namespace corvane::lib::sexpr
