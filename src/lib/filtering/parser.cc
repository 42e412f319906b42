#include "lib/filtering/parser.h"

#include <limits>

namespace corvane::lib::filtering {
namespace {

using errors::Fail;
using errors::New;
using errors::Result;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Characters that end a bare name.
bool IsSpecial(char c) {
  switch (c) {
    case '(': case ')': case ',': case '.': case ':': case '=': case '<': case '>': case '!':
    case '"': case '\'':
      return true;
    default:
      return IsSpace(c);
  }
}

class Parser {
 public:
  Parser(std::string_view text, const std::vector<FuncDecl>& funcs) : s_(text), funcs_(funcs) {}

  Result<ExprPtr> Run() {
    SkipSpace();
    if (AtEnd()) return ExprPtr();
    auto e = Expression();
    if (!e) return e;
    SkipSpace();
    if (!AtEnd()) return Error("unexpected text");
    return e;
  }

 private:
  struct Name {
    std::string text;
    bool quoted = false;
  };

  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(s_[pos_])) ++pos_;
  }

  std::unexpected<errors::Error> Error(std::string_view what) const {
    return Fail(New("filter: {} at offset {}", what, pos_));
  }

  Result<NodeID> NextID() {
    if (next_id_ > std::numeric_limits<uint16_t>::max()) return Error("too many terms");
    return NodeID{static_cast<uint16_t>(next_id_++)};
  }

  // The bare word at the cursor, without consuming it.
  std::string_view PeekWord() const {
    size_t end = pos_;
    while (end < s_.size() && !IsSpecial(s_[end])) ++end;
    return s_.substr(pos_, end - pos_);
  }

  // Consumes the keyword when it stands at the cursor as a whole word.
  bool TakeKeyword(std::string_view keyword) {
    if (PeekWord() != keyword) return false;
    pos_ += keyword.size();
    return true;
  }

  // A call of a known function with a fitting number of arguments.
  Result<ExprPtr> Call(std::string function, std::vector<ExprPtr> args, NodeID id) {
    bool known = false;
    for (const FuncDecl& f : funcs_) {
      if (f.name != function) continue;
      known = true;
      if (f.arg_count < 0 || static_cast<size_t>(f.arg_count) == args.size()) {
        return ExprPtr(std::make_shared<ExprCall>(id, std::move(function), std::move(args)));
      }
    }
    if (!known) return Fail(New("filter: unknown function {}", Quote(function)));
    return Fail(New("filter: wrong number of arguments to {}: {}", Quote(function), args.size()));
  }

  Result<ExprPtr> Expression() {
    if (++depth_ > kMaxFilterDepth) return Error("nesting too deep");
    auto first = Sequence();
    if (!first) return first;
    std::vector<ExprPtr> terms{*first};
    auto id = NextID();
    if (!id) return Fail(id.error());
    for (;;) {
      size_t save = pos_;
      SkipSpace();
      if (!TakeKeyword("AND")) {
        pos_ = save;
        break;
      }
      SkipSpace();
      auto next = Sequence();
      if (!next) return next;
      terms.push_back(*next);
    }
    --depth_;
    if (terms.size() == 1) return terms[0];
    return Call("AND", std::move(terms), *id);
  }

  bool AtSequenceEnd() {
    if (AtEnd() || Peek() == ')' || Peek() == ',') return true;
    std::string_view w = PeekWord();
    return w == "AND" || w == "OR";
  }

  Result<ExprPtr> Sequence() {
    auto first = Factor();
    if (!first) return first;
    std::vector<ExprPtr> factors{*first};
    auto id = NextID();
    if (!id) return Fail(id.error());
    for (;;) {
      size_t save = pos_;
      SkipSpace();
      if (pos_ == save || AtSequenceEnd()) {
        pos_ = save;
        break;
      }
      auto next = Factor();
      if (!next) return next;
      factors.push_back(*next);
    }
    if (factors.size() == 1) return factors[0];
    return Call("FUZZY", std::move(factors), *id);
  }

  Result<ExprPtr> Factor() {
    auto first = Term();
    if (!first) return first;
    std::vector<ExprPtr> terms{*first};
    auto id = NextID();
    if (!id) return Fail(id.error());
    for (;;) {
      size_t save = pos_;
      SkipSpace();
      if (pos_ == save || !TakeKeyword("OR")) {
        pos_ = save;
        break;
      }
      SkipSpace();
      auto next = Term();
      if (!next) return next;
      terms.push_back(*next);
    }
    if (terms.size() == 1) return terms[0];
    return Call("OR", std::move(terms), *id);
  }

  Result<ExprPtr> Term() {
    bool negate = false;
    if (Peek() == '-') {
      ++pos_;
      negate = true;
    } else if (PeekWord() == "NOT") {
      size_t save = pos_;
      pos_ += 3;
      if (!AtEnd() && (IsSpace(Peek()) || Peek() == '(')) {
        SkipSpace();
        negate = true;
      } else {
        pos_ = save;
      }
    }
    if (!negate) return Simple();
    if (++depth_ > kMaxFilterDepth) return Error("nesting too deep");
    auto id = NextID();
    if (!id) return Fail(id.error());
    auto inner = Simple();
    if (!inner) return inner;
    --depth_;
    return Call("NOT", {*inner}, *id);
  }

  Result<ExprPtr> Simple() {
    if (Peek() == '(') {
      ++pos_;
      SkipSpace();
      auto e = Expression();
      if (!e) return e;
      SkipSpace();
      if (Peek() != ')') return Error("missing )");
      ++pos_;
      return e;
    }
    return Restriction();
  }

  // The comparator at the cursor, consumed; empty when there is none.
  std::string TakeComparator() {
    static constexpr std::string_view kOps[] = {"<=", ">=", "!=", "=", "<", ">", ":"};
    for (std::string_view op : kOps) {
      if (s_.substr(pos_, op.size()) == op) {
        pos_ += op.size();
        return std::string(op);
      }
    }
    return "";
  }

  Result<ExprPtr> Restriction() {
    auto left = Comparable();
    if (!left) return left;
    size_t save = pos_;
    SkipSpace();
    auto id = NextID();
    if (!id) return Fail(id.error());
    std::string op = TakeComparator();
    if (op.empty()) {
      pos_ = save;
      return left;
    }
    SkipSpace();
    auto right = Arg();
    if (!right) return right;
    return Call(op, {*left, *right}, *id);
  }

  Result<ExprPtr> Arg() {
    if (Peek() == '(') return Error("a parenthesised argument is not supported");
    return Comparable();
  }

  Result<Name> TakeName() {
    char q = Peek();
    if (q == '"' || q == '\'') {
      ++pos_;
      std::string out;
      for (;;) {
        if (AtEnd()) return Error("unterminated string");
        char c = s_[pos_++];
        if (c == q) break;
        if (c != '\\') {
          out += c;
          continue;
        }
        if (AtEnd()) return Error("unterminated string");
        char e = s_[pos_++];
        switch (e) {
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          default: out += e;  // \\, \", \' and any other character stand for themselves
        }
      }
      return Name{std::move(out), true};
    }
    std::string_view w = PeekWord();
    if (w.empty()) return Error("expected a name or value");
    pos_ += w.size();
    return Name{std::string(w), false};
  }

  Result<ExprPtr> Comparable() {
    if (++depth_ > kMaxFilterDepth) return Error("nesting too deep");
    auto id = NextID();
    if (!id) return Fail(id.error());
    auto first = TakeName();
    if (!first) return Fail(first.error());
    if (Peek() == '(' && !first->quoted) {
      ++pos_;
      std::vector<ExprPtr> args;
      SkipSpace();
      if (Peek() != ')') {
        for (;;) {
          auto a = Arg();
          if (!a) return a;
          args.push_back(*a);
          SkipSpace();
          if (Peek() == ',') {
            ++pos_;
            SkipSpace();
            continue;
          }
          break;
        }
      }
      if (Peek() != ')') return Error("missing ) after function arguments");
      ++pos_;
      --depth_;
      return Call(first->text, std::move(args), *id);
    }
    std::vector<std::string> path{first->text};
    bool quoted = first->quoted;
    while (Peek() == '.') {
      ++pos_;
      auto next = TakeName();
      if (!next) return Fail(next.error());
      path.push_back(std::move(next->text));
      quoted = false;
    }
    --depth_;
    if (quoted) return ExprPtr(String(*id, std::move(path[0])));
    return ExprPtr(std::make_shared<ExprField>(*id, std::move(path)));
  }

  std::string_view s_;
  const std::vector<FuncDecl>& funcs_;
  size_t pos_ = 0;
  int depth_ = 0;
  uint32_t next_id_ = 1;
};

}  // namespace

Result<ExprPtr> ParseFilter(std::string_view filter, const std::vector<FuncDecl>& funcs) {
  return Parser(filter, funcs).Run();
}

}  // namespace corvane::lib::filtering
