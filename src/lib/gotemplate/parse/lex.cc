#include "lib/gotemplate/parse/lex.h"

#include <cstdint>
#include <cstdio>

namespace corvane::lib::gotemplate::parse {
namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
constexpr char kTrimMarker = '-';
constexpr Pos kTrimMarkerLen = 2;  // marker plus a space
constexpr std::string_view kSpaceChars = " \t\r\n";
constexpr int kEof = -1;
constexpr int kRuneError = 0xFFFD;

bool IsSpace(int r) { return r == ' ' || r == '\t' || r == '\r' || r == '\n'; }

// Letters outside ASCII are not classified by Unicode category: every decoded
// non-ASCII rune counts as a letter.
bool IsAlphaNumeric(int r) {
  if (r == '_') return true;
  if ((r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9')) return true;
  return r >= 0x80 && r != kRuneError;
}

bool HasLeftTrimMarker(std::string_view s) {
  return s.size() >= 2 && s[0] == kTrimMarker && IsSpace(static_cast<unsigned char>(s[1]));
}

bool HasRightTrimMarker(std::string_view s) {
  return s.size() >= 2 && IsSpace(static_cast<unsigned char>(s[0])) && s[1] == kTrimMarker;
}

Pos RightTrimLength(std::string_view s) {
  Pos end = s.find_last_not_of(kSpaceChars);
  return end == std::string_view::npos ? s.size() : s.size() - end - 1;
}

Pos LeftTrimLength(std::string_view s) {
  Pos start = s.find_first_not_of(kSpaceChars);
  return start == std::string_view::npos ? s.size() : start;
}

int CountNewlines(std::string_view s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Decodes one UTF-8 rune; invalid input gives U+FFFD of width 1.
int DecodeRune(std::string_view s, int* width) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  *width = 1;
  if (c < 0x80) return c;
  int need;
  uint32_t r;
  uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, r = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, r = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, r = c & 0x07, min = 0x10000;
  } else {
    return kRuneError;
  }
  if (s.size() < static_cast<size_t>(need) + 1) return kRuneError;
  for (int i = 1; i <= need; i++) {
    if ((b(i) & 0xC0) != 0x80) return kRuneError;
    r = (r << 6) | (b(i) & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kRuneError;
  *width = need + 1;
  return static_cast<int>(r);
}

std::string EncodeRune(int r) {
  std::string out;
  auto u = static_cast<uint32_t>(r);
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

bool IsPrintRune(int r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  return r >= 0xA0;
}

// Go's %#U: "U+0023 '#'" for printable runes, "U+0001" otherwise.
std::string FormatRune(int r) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
  std::string out = buf;
  if (IsPrintRune(r)) out += " '" + EncodeRune(r) + "'";
  return out;
}

ItemType Keyword(std::string_view word) {
  if (word == ".") return ItemType::kDot;
  if (word == "block") return ItemType::kBlock;
  if (word == "define") return ItemType::kDefine;
  if (word == "else") return ItemType::kElse;
  if (word == "end") return ItemType::kEnd;
  if (word == "if") return ItemType::kIf;
  if (word == "range") return ItemType::kRange;
  if (word == "nil") return ItemType::kNil;
  if (word == "template") return ItemType::kTemplate;
  if (word == "with") return ItemType::kWith;
  return ItemType::kError;
}

}  // namespace

std::string GoQuote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    int width;
    int r = DecodeRune(s.substr(i), &width);
    if (r == kRuneError && width == 1) {
      auto c = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      i += 1;
      continue;
    }
    i += width;
    switch (r) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (IsPrintRune(r)) {
      out += EncodeRune(r);
    } else if (r < 0x80) {
      out += "\\x";
      out += kHex[r >> 4];
      out += kHex[r & 15];
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, r < 0x10000 ? "\\u%04x" : "\\U%08x", static_cast<unsigned>(r));
      out += buf;
    }
  }
  out += '"';
  return out;
}

std::string Item::String() const {
  if (type == ItemType::kEOF) return "EOF";
  if (type == ItemType::kError) return val;
  if (type > ItemType::kKeyword) return "<" + val + ">";
  // %.10q: at most ten runes, quoted, then "...".
  size_t runes = 0;
  size_t cut = 0;
  while (cut < val.size() && runes < 10) {
    int width;
    DecodeRune(std::string_view(val).substr(cut), &width);
    cut += width;
    runes++;
  }
  if (cut < val.size()) return GoQuote(std::string_view(val).substr(0, cut)) + "...";
  return GoQuote(val);
}

Lexer::Lexer(std::string_view name, std::string_view input) : name_(name), input_(input) {}

int Lexer::Next() {
  if (pos_ >= input_.size()) {
    at_eof_ = true;
    return kEof;
  }
  int width;
  int r = DecodeRune(input_.substr(pos_), &width);
  pos_ += width;
  if (r == '\n') line_++;
  return r;
}

int Lexer::Peek() {
  if (pos_ >= input_.size()) return kEof;
  int width;
  return DecodeRune(input_.substr(pos_), &width);
}

void Lexer::Backup() {
  if (!at_eof_ && pos_ > 0) {
    // Step back over one rune: continuation bytes first, then its lead byte.
    Pos p = pos_ - 1;
    int steps = 0;
    while (p > 0 && steps < 3 && (static_cast<unsigned char>(input_[p]) & 0xC0) == 0x80) p--, steps++;
    int width;
    int r = DecodeRune(input_.substr(p), &width);
    if (p + width != pos_) {
      // Not one valid rune: step back a single byte.
      p = pos_ - 1;
      r = static_cast<unsigned char>(input_[p]);
    }
    pos_ = p;
    if (r == '\n') line_--;
  }
  at_eof_ = false;
}

void Lexer::Ignore() {
  line_ += CountNewlines(input_.substr(start_, pos_ - start_));
  start_ = pos_;
  start_line_ = line_;
}

bool Lexer::Accept(std::string_view valid) {
  int r = Next();
  if (r >= 0 && r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos) return true;
  Backup();
  return false;
}

void Lexer::AcceptRun(std::string_view valid) {
  for (;;) {
    int r = Next();
    if (r >= 0 && r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos) continue;
    Backup();
    return;
  }
}

Item Lexer::ThisItem(ItemType t) {
  Item i{t, start_, std::string(input_.substr(start_, pos_ - start_)), start_line_};
  start_ = pos_;
  start_line_ = line_;
  return i;
}

Lexer::State Lexer::Emit(ItemType t) { return EmitItem(ThisItem(t)); }

Lexer::State Lexer::EmitItem(Item item) {
  item_ = std::move(item);
  has_item_ = true;
  return State::kDone;
}

Lexer::State Lexer::Errorf(std::string message) {
  item_ = Item{ItemType::kError, start_, std::move(message), start_line_};
  has_item_ = true;
  start_ = 0;
  pos_ = 0;
  input_ = input_.substr(0, 0);
  return State::kDone;
}

Item Lexer::NextItem() {
  item_ = Item{ItemType::kEOF, pos_, "EOF", start_line_};
  has_item_ = false;
  State state = inside_action_ ? State::kInsideAction : State::kText;
  while (state != State::kDone) {
    switch (state) {
      case State::kText: state = LexText(); break;
      case State::kLeftDelim: state = LexLeftDelim(); break;
      case State::kComment: state = LexComment(); break;
      case State::kRightDelim: state = LexRightDelim(); break;
      case State::kInsideAction: state = LexInsideAction(); break;
      case State::kSpace: state = LexSpace(); break;
      case State::kIdentifier: state = LexIdentifier(); break;
      case State::kField: state = LexFieldOrVariable(ItemType::kField); break;
      case State::kVariable: state = LexFieldOrVariable(ItemType::kVariable); break;
      case State::kChar: state = LexChar(); break;
      case State::kNumber: state = LexNumber(); break;
      case State::kQuote: state = LexQuote(); break;
      case State::kRawQuote: state = LexRawQuote(); break;
      case State::kDone: break;
    }
  }
  return item_;
}

Lexer::State Lexer::LexText() {
  std::string_view rest = input_.substr(pos_);
  Pos x = rest.find(kLeftDelim);
  if (x != std::string_view::npos) {
    if (x > 0) {
      pos_ += x;
      // Trim the trailing space of the text when the delimiter asks for it.
      Pos trim_length = 0;
      Pos delim_end = pos_ + kLeftDelim.size();
      if (HasLeftTrimMarker(input_.substr(delim_end))) {
        trim_length = RightTrimLength(input_.substr(start_, pos_ - start_));
      }
      pos_ -= trim_length;
      line_ += CountNewlines(input_.substr(start_, pos_ - start_));
      Item i = ThisItem(ItemType::kText);
      pos_ += trim_length;
      Ignore();
      if (!i.val.empty()) return EmitItem(std::move(i));
    }
    return State::kLeftDelim;
  }
  pos_ = input_.size();
  if (pos_ > start_) {
    line_ += CountNewlines(input_.substr(start_, pos_ - start_));
    return Emit(ItemType::kText);
  }
  return Emit(ItemType::kEOF);
}

Lexer::State Lexer::LexLeftDelim() {
  pos_ += kLeftDelim.size();
  bool trim_space = HasLeftTrimMarker(input_.substr(pos_));
  Pos after_marker = trim_space ? kTrimMarkerLen : 0;
  if (input_.substr(pos_ + after_marker).starts_with(kLeftComment)) {
    pos_ += after_marker;
    Ignore();
    return State::kComment;
  }
  Item i = ThisItem(ItemType::kLeftDelim);
  inside_action_ = true;
  pos_ += after_marker;
  Ignore();
  paren_depth_ = 0;
  return EmitItem(std::move(i));
}

Lexer::State Lexer::LexComment() {
  pos_ += kLeftComment.size();
  Pos x = input_.substr(pos_).find(kRightComment);
  if (x == std::string_view::npos) return Errorf("unclosed comment");
  pos_ += x + kRightComment.size();
  bool trim_space;
  if (!AtRightDelim(&trim_space)) return Errorf("comment ends before closing delimiter");
  line_ += CountNewlines(input_.substr(start_, pos_ - start_));
  Item i = ThisItem(ItemType::kComment);
  (void)i;  // comments are not emitted
  if (trim_space) pos_ += kTrimMarkerLen;
  pos_ += kRightDelim.size();
  if (trim_space) pos_ += LeftTrimLength(input_.substr(pos_));
  Ignore();
  return State::kText;
}

Lexer::State Lexer::LexRightDelim() {
  bool trim_space;
  AtRightDelim(&trim_space);
  if (trim_space) {
    pos_ += kTrimMarkerLen;
    Ignore();
  }
  pos_ += kRightDelim.size();
  Item i = ThisItem(ItemType::kRightDelim);
  if (trim_space) {
    pos_ += LeftTrimLength(input_.substr(pos_));
    Ignore();
  }
  inside_action_ = false;
  return EmitItem(std::move(i));
}

Lexer::State Lexer::LexInsideAction() {
  bool trim;
  if (AtRightDelim(&trim)) {
    if (paren_depth_ == 0) return State::kRightDelim;
    return Errorf("unclosed left paren");
  }
  int r = Next();
  if (r == kEof) return Errorf("unclosed action");
  if (IsSpace(r)) {
    Backup();  // put the space back in case we have " -}}"
    return State::kSpace;
  }
  switch (r) {
    case '=': return Emit(ItemType::kAssign);
    case ':':
      if (Next() != '=') return Errorf("expected :=");
      return Emit(ItemType::kDeclare);
    case '|': return Emit(ItemType::kPipe);
    case '"': return State::kQuote;
    case '`': return State::kRawQuote;
    case '$': return State::kVariable;
    case '\'': return State::kChar;
    case '(':
      paren_depth_++;
      return Emit(ItemType::kLeftParen);
    case ')':
      paren_depth_--;
      if (paren_depth_ < 0) return Errorf("unexpected right paren");
      return Emit(ItemType::kRightParen);
    default: break;
  }
  if (r == '.') {
    // Look ahead for ".field"; '.' followed by a digit starts a number.
    if (pos_ < input_.size()) {
      char c = input_[pos_];
      if (c < '0' || c > '9') return State::kField;
    }
    Backup();
    return State::kNumber;
  }
  if (r == '+' || r == '-' || (r >= '0' && r <= '9')) {
    Backup();
    return State::kNumber;
  }
  if (IsAlphaNumeric(r)) {
    Backup();
    return State::kIdentifier;
  }
  if (r < 0x80 && IsPrintRune(r)) return Emit(ItemType::kChar);
  return Errorf("unrecognized character in action: " + FormatRune(r));
}

Lexer::State Lexer::LexSpace() {
  int num_spaces = 0;
  while (IsSpace(Peek())) {
    Next();
    num_spaces++;
  }
  // A trim-marked closing delimiter has a minus after a space.
  if (HasRightTrimMarker(input_.substr(pos_ - 1)) &&
      input_.substr(pos_ - 1 + kTrimMarkerLen).starts_with(kRightDelim)) {
    Backup();  // before the space
    if (num_spaces == 1) return State::kRightDelim;
  }
  return Emit(ItemType::kSpace);
}

Lexer::State Lexer::LexIdentifier() {
  for (;;) {
    int r = Next();
    if (IsAlphaNumeric(r)) continue;
    Backup();
    std::string_view word = input_.substr(start_, pos_ - start_);
    if (!AtTerminator()) return Errorf("bad character " + FormatRune(r));
    ItemType key = Keyword(word);
    if (key > ItemType::kKeyword) return Emit(key);
    if (word[0] == '.') return Emit(ItemType::kField);
    if (word == "true" || word == "false") return Emit(ItemType::kBool);
    return Emit(ItemType::kIdentifier);
  }
}

Lexer::State Lexer::LexFieldOrVariable(ItemType type) {
  if (AtTerminator()) {  // nothing interesting follows: "." or "$"
    return Emit(type == ItemType::kVariable ? ItemType::kVariable : ItemType::kDot);
  }
  int r;
  for (;;) {
    r = Next();
    if (!IsAlphaNumeric(r)) {
      Backup();
      break;
    }
  }
  if (!AtTerminator()) return Errorf("bad character " + FormatRune(r));
  return Emit(type);
}

bool Lexer::AtTerminator() {
  int r = Peek();
  if (IsSpace(r)) return true;
  switch (r) {
    case kEof:
    case '.':
    case ',':
    case '|':
    case ':':
    case ')':
    case '(':
      return true;
    default:
      break;
  }
  return input_.substr(pos_).starts_with(kRightDelim);
}

bool Lexer::AtRightDelim(bool* trim_spaces) {
  std::string_view rest = input_.substr(pos_);
  if (HasRightTrimMarker(rest) && rest.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
    *trim_spaces = true;
    return true;
  }
  *trim_spaces = false;
  return rest.starts_with(kRightDelim);
}

Lexer::State Lexer::LexChar() {
  for (;;) {
    int r = Next();
    if (r == '\\') {
      int e = Next();
      if (e != kEof && e != '\n') continue;
      return Errorf("unterminated character constant");
    }
    if (r == kEof || r == '\n') return Errorf("unterminated character constant");
    if (r == '\'') break;
  }
  return Emit(ItemType::kCharConstant);
}

Lexer::State Lexer::LexNumber() {
  if (!ScanNumber()) {
    return Errorf("bad number syntax: " + GoQuote(input_.substr(start_, pos_ - start_)));
  }
  int sign = Peek();
  if (sign == '+' || sign == '-') {
    // Complex: 1+2i. No spaces, must end in 'i'.
    if (!ScanNumber() || input_[pos_ - 1] != 'i') {
      return Errorf("bad number syntax: " + GoQuote(input_.substr(start_, pos_ - start_)));
    }
    return Emit(ItemType::kComplex);
  }
  return Emit(ItemType::kNumber);
}

bool Lexer::ScanNumber() {
  Accept("+-");
  std::string_view digits = "0123456789_";
  if (Accept("0")) {
    // A leading 0 does not mean octal in floats.
    if (Accept("xX")) {
      digits = "0123456789abcdefABCDEF_";
    } else if (Accept("oO")) {
      digits = "01234567_";
    } else if (Accept("bB")) {
      digits = "01_";
    }
  }
  AcceptRun(digits);
  if (Accept(".")) AcceptRun(digits);
  if (digits.size() == 10 + 1 && Accept("eE")) {
    Accept("+-");
    AcceptRun("0123456789_");
  }
  if (digits.size() == 16 + 6 + 1 && Accept("pP")) {
    Accept("+-");
    AcceptRun("0123456789_");
  }
  Accept("i");  // imaginary
  // The next thing must not be alphanumeric.
  if (IsAlphaNumeric(Peek())) {
    Next();
    return false;
  }
  return true;
}

Lexer::State Lexer::LexQuote() {
  for (;;) {
    int r = Next();
    if (r == '\\') {
      int e = Next();
      if (e != kEof && e != '\n') continue;
      return Errorf("unterminated quoted string");
    }
    if (r == kEof || r == '\n') return Errorf("unterminated quoted string");
    if (r == '"') break;
  }
  return Emit(ItemType::kString);
}

Lexer::State Lexer::LexRawQuote() {
  for (;;) {
    int r = Next();
    if (r == kEof) return Errorf("unterminated raw quoted string");
    if (r == '`') break;
  }
  return Emit(ItemType::kRawString);
}

}  // namespace corvane::lib::gotemplate::parse
