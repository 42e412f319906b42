#include "lib/gotemplate/parse/parse.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace corvane::lib::gotemplate::parse {
namespace {

struct ParseFailure {
  std::string message;
};

char Lower(char c) { return static_cast<char>(c | ('x' - 'X')); }

// The C locale, whose numbers read the same in every process and thread:
// strtod alone would take the decimal point of the caller's locale ("1,5").
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  if (c == nullptr) std::abort();  // glibc gives its built-in object for "C": nothing to allocate
  return c;
}

// Go's strconv.underscoreOK: underscores only between digits (or after a base prefix).
bool UnderscoreOK(std::string_view s) {
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s = s.substr(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); i++) {
    if ((s[i] >= '0' && s[i] <= '9') || (hex && Lower(s[i]) >= 'a' && Lower(s[i]) <= 'f')) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Go's strconv.ParseUint(s, 0, 64).
bool ParseUint(std::string_view s, uint64_t* out) {
  if (s.empty()) return false;
  std::string_view s0 = s;
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2, s = s.substr(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8, s = s.substr(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16, s = s.substr(2);
    } else {
      base = 8, s = s.substr(1);
    }
  }
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = static_cast<unsigned>(Lower(c) - 'a' + 10);
    } else {
      return false;
    }
    if (d >= base) return false;
    if (n > (UINT64_MAX - d) / base) return false;  // out of range
    n = n * base + d;
  }
  if (underscores && !UnderscoreOK(s0)) return false;
  *out = n;
  return true;
}

// Go's strconv.ParseInt(s, 0, 64).
bool ParseInt(std::string_view s, int64_t* out) {
  if (s.empty()) return false;
  bool neg = false;
  if (s[0] == '+') {
    s = s.substr(1);
  } else if (s[0] == '-') {
    neg = true;
    s = s.substr(1);
  }
  uint64_t un;
  if (!ParseUint(s, &un)) return false;
  constexpr uint64_t kCutoff = uint64_t{1} << 63;
  if (!neg && un >= kCutoff) return false;
  if (neg && un > kCutoff) return false;
  *out = neg ? static_cast<int64_t>(0 - un) : static_cast<int64_t>(un);
  return true;
}

// Go's strconv.ParseFloat(s, 64) for the decimal and hexadecimal forms the
// lexer produces.
bool ParseFloat(std::string_view s, double* out) {
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body = body.substr(1);
  bool hex = body.size() > 2 && body[0] == '0' && Lower(body[1]) == 'x';
  size_t i = hex ? 2 : 0;
  auto is_digit = [&](char c) {
    return (c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f');
  };
  bool saw_digits = false;
  bool underscores = false;
  bool saw_dot = false;
  for (; i < body.size(); i++) {
    char c = body[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.') {
      if (saw_dot) return false;
      saw_dot = true;
    } else if (is_digit(c)) {
      saw_digits = true;
    } else {
      break;
    }
  }
  if (!saw_digits) return false;
  char exp_char = hex ? 'p' : 'e';
  if (i < body.size() && Lower(body[i]) == exp_char) {
    i++;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) i++;
    bool exp_digits = false;
    for (; i < body.size(); i++) {
      if (body[i] >= '0' && body[i] <= '9') {
        exp_digits = true;
      } else if (body[i] == '_') {
        underscores = true;
      } else {
        break;
      }
    }
    if (!exp_digits) return false;
  } else if (hex) {
    return false;  // a hexadecimal mantissa needs an exponent
  }
  if (i != body.size()) return false;
  if (underscores && !UnderscoreOK(s)) return false;
  std::string clean;
  for (char c : s) {
    if (c != '_') clean += c;
  }
  errno = 0;
  char* end = nullptr;
  double f = strtod_l(clean.c_str(), &end, CLocale());
  if (end != clean.c_str() + clean.size()) return false;
  if (errno == ERANGE && std::isinf(f)) return false;
  *out = f;
  return true;
}

bool Unhex(char c, uint32_t* v) {
  if (c >= '0' && c <= '9') {
    *v = static_cast<uint32_t>(c - '0');
  } else if (Lower(c) >= 'a' && Lower(c) <= 'f') {
    *v = static_cast<uint32_t>(Lower(c) - 'a' + 10);
  } else {
    return false;
  }
  return true;
}

void AppendRune(std::string& out, uint32_t u) {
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
}

bool ValidRune(uint32_t r) { return r <= 0x10FFFF && !(r >= 0xD800 && r <= 0xDFFF); }

uint32_t DecodeRuneAt(std::string_view s, size_t* width) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  *width = 1;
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
    return 0xFFFD;
  }
  if (s.size() < static_cast<size_t>(need) + 1) return 0xFFFD;
  for (int i = 1; i <= need; i++) {
    if ((b(i) & 0xC0) != 0x80) return 0xFFFD;
    r = (r << 6) | (b(i) & 0x3F);
  }
  if (r < min || !ValidRune(r)) return 0xFFFD;
  *width = static_cast<size_t>(need) + 1;
  return r;
}

// Go's strconv.UnquoteChar: decodes the first character or escape of `s`.
// `multibyte` tells whether the value is a rune to encode in UTF-8 (as opposed
// to a single byte).
bool UnquoteChar(std::string_view& s, char quote, uint32_t* value, bool* multibyte) {
  *multibyte = false;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == static_cast<unsigned char>(quote) && (quote == '\'' || quote == '"')) return false;
  if (c >= 0x80) {
    size_t w;
    *value = DecodeRuneAt(s, &w);
    s = s.substr(w);
    *multibyte = true;
    return true;
  }
  if (c != '\\') {
    *value = c;
    s = s.substr(1);
    return true;
  }
  if (s.size() <= 1) return false;
  char e = s[1];
  s = s.substr(2);
  switch (e) {
    case 'a': *value = '\a'; return true;
    case 'b': *value = '\b'; return true;
    case 'f': *value = '\f'; return true;
    case 'n': *value = '\n'; return true;
    case 'r': *value = '\r'; return true;
    case 't': *value = '\t'; return true;
    case 'v': *value = '\v'; return true;
    case 'x':
    case 'u':
    case 'U': {
      size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (s.size() < n) return false;
      uint32_t v = 0;
      for (size_t j = 0; j < n; j++) {
        uint32_t x;
        if (!Unhex(s[j], &x)) return false;
        v = v << 4 | x;
      }
      s = s.substr(n);
      if (e == 'x') {
        *value = v;  // a single byte, possibly not UTF-8
        return true;
      }
      if (!ValidRune(v)) return false;
      *value = v;
      *multibyte = true;
      return true;
    }
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
      uint32_t v = static_cast<uint32_t>(e - '0');
      if (s.size() < 2) return false;
      for (size_t j = 0; j < 2; j++) {
        int x = s[j] - '0';
        if (x < 0 || x > 7) return false;
        v = (v << 3) | static_cast<uint32_t>(x);
      }
      s = s.substr(2);
      if (v > 255) return false;
      *value = v;
      return true;
    }
    case '\\': *value = '\\'; return true;
    case '\'':
    case '"':
      if (e != quote) return false;
      *value = static_cast<uint32_t>(e);
      return true;
    default:
      return false;
  }
}

class Parser {
 public:
  Parser(std::string_view name, std::shared_ptr<const std::string> text,
         const std::function<bool(std::string_view)>& has_function)
      : parse_name_(name), text_(std::move(text)), lex_(name, *text_), has_function_(has_function) {}

  ParseOutput Run() {
    ParseOutput out;
    try {
      auto tree = NewTree(parse_name_);
      tree_ = tree.get();
      vars_ = {"$"};
      ParseTop(*tree);
      Add(tree);
      out.trees = std::move(tree_set_);
    } catch (const ParseFailure& f) {
      out.trees.clear();
      out.error = f.message;
    }
    return out;
  }

 private:
  std::shared_ptr<Tree> NewTree(std::string name) {
    auto t = std::make_shared<Tree>();
    t->name = std::move(name);
    t->parse_name = parse_name_;
    t->text = text_;
    return t;
  }

  // Token buffer: three tokens of look-ahead, as the grammar needs.
  Item Next() {
    if (peek_count_ > 0) {
      peek_count_--;
    } else {
      token_[0] = lex_.NextItem();
    }
    return token_[peek_count_];
  }
  void Backup() { peek_count_++; }
  void Backup2(Item t1) {
    token_[1] = std::move(t1);
    peek_count_ = 2;
  }
  void Backup3(Item t2, Item t1) {  // reverse order: we're pushing back
    token_[1] = std::move(t1);
    token_[2] = std::move(t2);
    peek_count_ = 3;
  }
  Item Peek() {
    if (peek_count_ > 0) return token_[peek_count_ - 1];
    peek_count_ = 1;
    token_[0] = lex_.NextItem();
    return token_[0];
  }
  Item NextNonSpace() {
    for (;;) {
      Item token = Next();
      if (token.type != ItemType::kSpace) return token;
    }
  }
  Item PeekNonSpace() {
    Item token = NextNonSpace();
    Backup();
    return token;
  }
  Item Expect(ItemType expected, std::string_view context) {
    Item token = NextNonSpace();
    if (token.type != expected) Unexpected(token, context);
    return token;
  }
  Item ExpectOneOf(ItemType e1, ItemType e2, std::string_view context) {
    Item token = NextNonSpace();
    if (token.type != e1 && token.type != e2) Unexpected(token, context);
    return token;
  }

  [[noreturn]] void Errorf(const std::string& message) {
    throw ParseFailure{"template: " + parse_name_ + ":" + std::to_string(token_[0].line) + ": " +
                       message};
  }

  [[noreturn]] void Unexpected(const Item& token, std::string_view context) {
    if (token.type == ItemType::kError) {
      std::string extra;
      if (action_line_ != 0 && action_line_ != token.line) {
        extra = " in action started at " + parse_name_ + ":" + std::to_string(action_line_);
        if (token.val.ends_with(" action")) extra = extra.substr(std::string_view(" in action").size());
      }
      Errorf(token.String() + extra);
    }
    Errorf("unexpected " + token.String() + " in " + std::string(context));
  }

  // t.add(): registers a finished tree; a second non-empty definition of a
  // name within one parse is an error.
  void Add(const std::shared_ptr<Tree>& tree) {
    auto it = tree_set_.find(tree->name);
    if (it == tree_set_.end() || IsEmptyTree(it->second->root.get())) {
      tree_set_[tree->name] = tree;
      return;
    }
    if (!IsEmptyTree(tree->root.get())) {
      Errorf("template: multiple definition of template " + GoQuote(tree->name));
    }
  }

  void ParseTop(Tree& tree) {
    tree.root = std::make_unique<ListNode>(Peek().pos, tree_);
    while (Peek().type != ItemType::kEOF) {
      if (Peek().type == ItemType::kLeftDelim) {
        Item delim = Next();
        if (NextNonSpace().type == ItemType::kDefine) {
          ParseDefinition();
          continue;
        }
        Backup2(std::move(delim));
      }
      NodePtr n = TextOrAction();
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse) Errorf("unexpected " + n->String());
      tree.root->nodes.push_back(std::move(n));
    }
  }

  // Runs `body` as the parse of a separate tree (define or block): its own
  // variables and action line, then back to the enclosing tree.
  template <typename F>
  void InNewTree(const std::shared_ptr<Tree>& tree, F body) {
    Tree* saved_tree = tree_;
    std::vector<std::string> saved_vars = std::move(vars_);
    int saved_action_line = action_line_;
    tree_ = tree.get();
    vars_ = {"$"};
    action_line_ = 0;
    body();
    tree_ = saved_tree;
    vars_ = std::move(saved_vars);
    action_line_ = saved_action_line;
  }

  void ParseDefinition() {
    constexpr std::string_view kContext = "define clause";
    auto tree = NewTree("definition");  // the name is known below
    InNewTree(tree, [&] {
      Item name = ExpectOneOf(ItemType::kString, ItemType::kRawString, kContext);
      if (!Unquote(name.val, &tree->name)) Errorf("invalid syntax");
      Expect(ItemType::kRightDelim, kContext);
      auto [list, end] = ItemList();
      if (end->type != NodeType::kEnd) {
        Errorf("unexpected " + end->String() + " in " + std::string(kContext));
      }
      tree->root = std::move(list);
      Add(tree);
    });
  }

  std::pair<std::unique_ptr<ListNode>, NodePtr> ItemList() {
    auto list = std::make_unique<ListNode>(PeekNonSpace().pos, tree_);
    while (PeekNonSpace().type != ItemType::kEOF) {
      NodePtr n = TextOrAction();
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse) return {std::move(list), std::move(n)};
      list->nodes.push_back(std::move(n));
    }
    Errorf("unexpected EOF");
  }

  NodePtr TextOrAction() {
    Item token = NextNonSpace();
    switch (token.type) {
      case ItemType::kText:
        return std::make_unique<TextNode>(token.pos, tree_, std::move(token.val));
      case ItemType::kLeftDelim: {
        action_line_ = token.line;
        NodePtr n = Action();
        action_line_ = 0;
        return n;
      }
      default:
        Unexpected(token, "input");
    }
  }

  NodePtr Action() {
    Item token = NextNonSpace();
    switch (token.type) {
      case ItemType::kBlock: return BlockControl();
      case ItemType::kElse: return ElseControl();
      case ItemType::kEnd: return EndControl();
      case ItemType::kIf: return ParseControl(NodeType::kIf, "if");
      case ItemType::kRange: return ParseControl(NodeType::kRange, "range");
      case ItemType::kTemplate: return TemplateControl();
      case ItemType::kWith: return ParseControl(NodeType::kWith, "with");
      default: break;
    }
    Backup();
    Item peek = Peek();
    // Variables are not popped here; they persist until "end".
    auto pipe = Pipeline("command", ItemType::kRightDelim);
    return std::make_unique<ActionNode>(peek.pos, tree_, peek.line, std::move(pipe));
  }

  std::unique_ptr<PipeNode> Pipeline(std::string_view context, ItemType end) {
    Item token = PeekNonSpace();
    auto pipe = std::make_unique<PipeNode>(token.pos, tree_, token.line);
    // Declarations or assignments.
    for (bool more = true; more;) {
      more = false;
      Item v = PeekNonSpace();
      if (v.type != ItemType::kVariable) break;
      Next();
      // "$x foo" needs the token after the variable to tell an argument from
      // a declaration, so keep it to push back.
      Item token_after_variable = Peek();
      Item next = PeekNonSpace();
      if (next.type == ItemType::kAssign || next.type == ItemType::kDeclare) {
        pipe->is_assign = next.type == ItemType::kAssign;
        NextNonSpace();
        pipe->decl.push_back(std::make_unique<VariableNode>(v.pos, tree_, std::vector<std::string>{v.val}));
        vars_.push_back(v.val);
      } else if (next.type == ItemType::kChar && next.val == ",") {
        NextNonSpace();
        pipe->decl.push_back(std::make_unique<VariableNode>(v.pos, tree_, std::vector<std::string>{v.val}));
        vars_.push_back(v.val);
        if (context == "range" && pipe->decl.size() < 2) {
          ItemType t = PeekNonSpace().type;
          if (t == ItemType::kVariable || t == ItemType::kRightDelim || t == ItemType::kRightParen) {
            more = true;  // second variable of a range
            continue;
          }
          Errorf("range can only initialize variables");
        }
        Errorf("too many declarations in " + std::string(context));
      } else if (token_after_variable.type == ItemType::kSpace) {
        Backup3(std::move(v), std::move(token_after_variable));
      } else {
        Backup2(std::move(v));
      }
    }
    for (;;) {
      Item t = NextNonSpace();
      if (t.type == end) {
        CheckPipeline(*pipe, context);
        return pipe;
      }
      switch (t.type) {
        case ItemType::kBool: case ItemType::kCharConstant: case ItemType::kComplex:
        case ItemType::kDot: case ItemType::kField: case ItemType::kIdentifier:
        case ItemType::kNumber: case ItemType::kNil: case ItemType::kRawString:
        case ItemType::kString: case ItemType::kVariable: case ItemType::kLeftParen:
          Backup();
          pipe->cmds.push_back(Command());
          break;
        default:
          Unexpected(t, context);
      }
    }
  }

  void CheckPipeline(const PipeNode& pipe, std::string_view context) {
    if (pipe.cmds.empty()) Errorf("missing value for " + std::string(context));
    // Only the first command of a pipeline can start with a non-executable operand.
    for (size_t i = 1; i < pipe.cmds.size(); i++) {
      switch (pipe.cmds[i]->args[0]->type) {
        case NodeType::kBool: case NodeType::kDot: case NodeType::kNil:
        case NodeType::kNumber: case NodeType::kString:
          Errorf("non executable command in pipeline stage " + std::to_string(i + 1));
        default:
          break;
      }
    }
  }

  NodePtr ParseControl(NodeType type, std::string_view context) {
    if (++control_depth_ > kMaxControlDepth) Errorf("max nesting depth exceeded");
    size_t vars_mark = vars_.size();
    auto pipe = Pipeline(context, ItemType::kRightDelim);
    auto [list, next] = ItemList();
    std::unique_ptr<ListNode> else_list;
    if (next->type == NodeType::kElse) {
      // "{{else if b}}" is "{{else}}{{if b}}...{{end}}" with the last {{end}}
      // implied; the same for "{{else with b}}".
      if (context == "if" && Peek().type == ItemType::kIf) {
        Next();
        else_list = std::make_unique<ListNode>(next->pos, tree_);
        else_list->nodes.push_back(ParseControl(NodeType::kIf, "if"));
      } else if (context == "with" && Peek().type == ItemType::kWith) {
        Next();
        else_list = std::make_unique<ListNode>(next->pos, tree_);
        else_list->nodes.push_back(ParseControl(NodeType::kWith, "with"));
      } else {
        auto [elist, enext] = ItemList();
        if (enext->type != NodeType::kEnd) Errorf("expected end; found " + enext->String());
        else_list = std::move(elist);
      }
    }
    auto node = std::make_unique<BranchNode>(type, pipe->pos, tree_, pipe->line);
    node->pipe = std::move(pipe);
    node->list = std::move(list);
    node->else_list = std::move(else_list);
    vars_.resize(vars_mark);
    control_depth_--;
    return node;
  }

  NodePtr EndControl() {
    return std::make_unique<EndNode>(Expect(ItemType::kRightDelim, "end").pos, tree_);
  }

  NodePtr ElseControl() {
    Item peek = PeekNonSpace();
    // "{{else if" and "{{else with" leave the keyword pending.
    if (peek.type == ItemType::kIf || peek.type == ItemType::kWith) {
      return std::make_unique<ElseNode>(peek.pos, tree_, peek.line);
    }
    Item token = Expect(ItemType::kRightDelim, "else");
    return std::make_unique<ElseNode>(token.pos, tree_, token.line);
  }

  NodePtr BlockControl() {
    constexpr std::string_view kContext = "block clause";
    if (++control_depth_ > kMaxControlDepth) Errorf("max nesting depth exceeded");
    Item token = NextNonSpace();
    std::string name = ParseTemplateName(token, kContext);
    auto pipe = Pipeline(kContext, ItemType::kRightDelim);
    auto block = NewTree(name);
    InNewTree(block, [&] {
      auto [list, end] = ItemList();
      if (end->type != NodeType::kEnd) Errorf("unexpected " + end->String() + " in " + std::string(kContext));
      block->root = std::move(list);
      Add(block);
    });
    control_depth_--;
    return std::make_unique<TemplateNode>(token.pos, tree_, token.line, std::move(name), std::move(pipe));
  }

  NodePtr TemplateControl() {
    constexpr std::string_view kContext = "template clause";
    Item token = NextNonSpace();
    std::string name = ParseTemplateName(token, kContext);
    std::unique_ptr<PipeNode> pipe;
    if (NextNonSpace().type != ItemType::kRightDelim) {
      Backup();
      // Variables are not popped here; they persist until "end".
      pipe = Pipeline(kContext, ItemType::kRightDelim);
    }
    return std::make_unique<TemplateNode>(token.pos, tree_, token.line, std::move(name), std::move(pipe));
  }

  std::string ParseTemplateName(const Item& token, std::string_view context) {
    if (token.type != ItemType::kString && token.type != ItemType::kRawString) Unexpected(token, context);
    std::string name;
    if (!Unquote(token.val, &name)) Errorf("invalid syntax");
    return name;
  }

  std::unique_ptr<CommandNode> Command() {
    auto cmd = std::make_unique<CommandNode>(PeekNonSpace().pos, tree_);
    for (;;) {
      PeekNonSpace();  // skip leading spaces
      if (NodePtr operand = Operand()) cmd->args.push_back(std::move(operand));
      Item token = Next();
      if (token.type == ItemType::kSpace) continue;
      if (token.type == ItemType::kRightDelim || token.type == ItemType::kRightParen) {
        Backup();
      } else if (token.type != ItemType::kPipe) {
        Unexpected(token, "operand");
      }
      break;
    }
    if (cmd->args.empty()) Errorf("empty command");
    return cmd;
  }

  NodePtr Operand() {
    NodePtr node = Term();
    if (!node) return nullptr;
    if (Peek().type == ItemType::kField) {
      auto chain = std::make_unique<ChainNode>(Peek().pos, tree_, nullptr);
      while (Peek().type == ItemType::kField) chain->field.push_back(Next().val.substr(1));
      // Fields after a field or variable extend it; literals cannot have
      // fields; anything else keeps the chain.
      switch (node->type) {
        case NodeType::kField: {
          auto* f = static_cast<FieldNode*>(node.get());
          std::vector<std::string> ident = f->ident;
          ident.insert(ident.end(), chain->field.begin(), chain->field.end());
          return std::make_unique<FieldNode>(chain->pos, tree_, std::move(ident));
        }
        case NodeType::kVariable: {
          auto* v = static_cast<VariableNode*>(node.get());
          std::vector<std::string> ident = v->ident;
          ident.insert(ident.end(), chain->field.begin(), chain->field.end());
          return std::make_unique<VariableNode>(chain->pos, tree_, std::move(ident));
        }
        case NodeType::kBool: case NodeType::kString: case NodeType::kNumber:
        case NodeType::kNil: case NodeType::kDot:
          Errorf("unexpected . after term " + GoQuote(node->String()));
        default:
          chain->node = std::move(node);
          return chain;
      }
    }
    return node;
  }

  NodePtr Term() {
    Item token = NextNonSpace();
    switch (token.type) {
      case ItemType::kIdentifier:
        if (!has_function_(token.val)) Errorf("function " + GoQuote(token.val) + " not defined");
        return std::make_unique<IdentifierNode>(token.pos, tree_, token.val);
      case ItemType::kDot:
        return std::make_unique<DotNode>(token.pos, tree_);
      case ItemType::kNil:
        return std::make_unique<NilNode>(token.pos, tree_);
      case ItemType::kVariable:
        return UseVar(token.pos, token.val);
      case ItemType::kField:
        return std::make_unique<FieldNode>(token.pos, tree_, SplitFields(token.val));
      case ItemType::kBool:
        return std::make_unique<BoolNode>(token.pos, tree_, token.val == "true");
      case ItemType::kCharConstant:
      case ItemType::kComplex:
      case ItemType::kNumber:
        return NewNumber(token.pos, token.val, token.type);
      case ItemType::kLeftParen: {
        if (paren_depth_ >= kMaxParenDepth) Errorf("max expression depth exceeded");
        paren_depth_++;
        auto pipe = Pipeline("parenthesized pipeline", ItemType::kRightParen);
        paren_depth_--;
        return pipe;
      }
      case ItemType::kString:
      case ItemType::kRawString: {
        std::string s;
        if (!Unquote(token.val, &s)) Errorf("invalid syntax");
        return std::make_unique<StringNode>(token.pos, tree_, token.val, std::move(s));
      }
      default:
        Backup();
        return nullptr;
    }
  }

  // ".a.b" gives {"a", "b"}; "$x.a" gives {"$x", "a"}.
  static std::vector<std::string> SplitFields(std::string_view s) {
    std::vector<std::string> out;
    if (!s.empty() && s[0] == '.') s = s.substr(1);
    for (;;) {
      size_t dot = s.find('.');
      out.emplace_back(s.substr(0, dot));
      if (dot == std::string_view::npos) break;
      s = s.substr(dot + 1);
    }
    return out;
  }

  NodePtr UseVar(Pos pos, const std::string& name) {
    auto v = std::make_unique<VariableNode>(pos, tree_, std::vector<std::string>{name});
    for (const auto& var : vars_) {
      if (var == name) return v;
    }
    Errorf("undefined variable " + GoQuote(name));
  }

  NodePtr NewNumber(Pos pos, const std::string& text, ItemType type) {
    auto n = std::make_unique<NumberNode>(pos, tree_, text);
    if (type == ItemType::kCharConstant) {
      std::string_view rest = std::string_view(text).substr(1);
      uint32_t r;
      bool multibyte;
      if (rest.empty() || !UnquoteChar(rest, '\'', &r, &multibyte)) Errorf("invalid syntax");
      if (rest != "'") Errorf("malformed character constant: " + text);
      n->int64 = r, n->is_int = true;
      n->uint64 = r, n->is_uint = true;
      n->float64 = r, n->is_float = true;
      return n;
    }
    if (type == ItemType::kComplex || (!text.empty() && text.back() == 'i')) {
      Errorf("complex constants are not supported: " + text);
    }
    uint64_t u = 0;
    if (ParseUint(text, &u)) n->is_uint = true, n->uint64 = u;
    int64_t i;
    if (ParseInt(text, &i)) {
      n->is_int = true, n->int64 = i;
      if (i == 0) n->is_uint = true, n->uint64 = u;  // in case of -0
    }
    if (n->is_int) {
      n->is_float = true, n->float64 = static_cast<double>(n->int64);
    } else if (n->is_uint) {
      n->is_float = true, n->float64 = static_cast<double>(n->uint64);
    } else {
      double f;
      if (ParseFloat(text, &f)) {
        // A float that looks like an integer is an integer too large for int64.
        if (text.find_first_of(".eEpP") == std::string::npos) Errorf("integer overflow: " + GoQuote(text));
        n->is_float = true, n->float64 = f;
        if (f >= -9223372036854775808.0 && f < 9223372036854775808.0 &&
            static_cast<double>(static_cast<int64_t>(f)) == f) {
          n->is_int = true, n->int64 = static_cast<int64_t>(f);
        }
        if (f >= 0 && f < 18446744073709551616.0 && static_cast<double>(static_cast<uint64_t>(f)) == f) {
          n->is_uint = true, n->uint64 = static_cast<uint64_t>(f);
        }
      }
    }
    if (!n->is_int && !n->is_uint && !n->is_float) Errorf("illegal number syntax: " + GoQuote(text));
    return n;
  }

  std::string parse_name_;
  std::shared_ptr<const std::string> text_;
  Lexer lex_;
  const std::function<bool(std::string_view)>& has_function_;
  Item token_[3];
  int peek_count_ = 0;
  std::vector<std::string> vars_;
  int action_line_ = 0;
  int paren_depth_ = 0;
  int control_depth_ = 0;
  Tree* tree_ = nullptr;
  std::map<std::string, std::shared_ptr<Tree>, std::less<>> tree_set_;
};

}  // namespace

bool Unquote(std::string_view in, std::string* out) {
  if (in.size() < 2) return false;
  char quote = in[0];
  if (quote != in.back()) return false;
  std::string_view body = in.substr(1, in.size() - 2);
  if (quote == '`') {
    if (body.find('`') != std::string_view::npos) return false;
    out->clear();
    for (char c : body) {
      if (c != '\r') *out += c;  // raw strings drop carriage returns
    }
    return true;
  }
  if (quote != '"' && quote != '\'') return false;
  std::string result;
  std::string_view rest = body;
  while (!rest.empty()) {
    if (rest[0] == '\n') return false;
    uint32_t r;
    bool multibyte;
    if (!UnquoteChar(rest, quote, &r, &multibyte)) return false;
    if (r < 0x80 || !multibyte) {
      result += static_cast<char>(r);
    } else {
      AppendRune(result, r);
    }
    if (quote == '\'') break;
  }
  if (quote == '\'' && (!rest.empty() || body.empty())) return false;
  *out = std::move(result);
  return true;
}

ParseOutput Parse(std::string_view name, std::string_view text,
                  const std::function<bool(std::string_view)>& has_function) {
  auto shared_text = std::make_shared<const std::string>(text);
  Parser parser(name, shared_text, has_function);
  return parser.Run();
}

}  // namespace corvane::lib::gotemplate::parse
