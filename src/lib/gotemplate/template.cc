#include "lib/gotemplate/template.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "lib/base/no_destructor.h"
#include "lib/gotemplate/parse/lex.h"
#include "lib/gotemplate/parse/parse.h"

namespace corvane::lib::gotemplate {

namespace internal {

// What the templates of one set share.
struct Common {
  std::map<std::string, std::shared_ptr<const parse::Tree>, std::less<>> trees;
  FuncMap funcs;
};

}  // namespace internal

namespace {

using parse::Node;
using parse::NodePtr;
using parse::NodeType;

// Raised inside the evaluator and caught at the public boundary.
struct ExecFailure {
  errors::Error err;
};

bool IsIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); i++) {
    auto c = static_cast<unsigned char>(name[i]);
    bool letter = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

enum class Builtin { kAnd, kOr, kNot, kLen, kIndex, kEq, kNe, kLt, kLe, kGt, kGe };

using BuiltinTable = std::map<std::string, std::pair<Builtin, Function>, std::less<>>;

const BuiltinTable& Builtins() {
  // Arity only: the evaluator runs the built-ins itself.
  static const base::NoDestructor<BuiltinTable> table([] {
    auto never = [](std::span<const Value>) -> errors::Result<Value> { return Value(); };
    return BuiltinTable{
        {"and", {Builtin::kAnd, Function(1, -1, never)}},
        {"or", {Builtin::kOr, Function(1, -1, never)}},
        {"not", {Builtin::kNot, Function(1, 1, never)}},
        {"len", {Builtin::kLen, Function(1, 1, never)}},
        {"index", {Builtin::kIndex, Function(1, -1, never)}},
        {"eq", {Builtin::kEq, Function(1, -1, never)}},
        {"ne", {Builtin::kNe, Function(2, 2, never)}},
        {"lt", {Builtin::kLt, Function(2, 2, never)}},
        {"le", {Builtin::kLe, Function(2, 2, never)}},
        {"gt", {Builtin::kGt, Function(2, 2, never)}},
        {"ge", {Builtin::kGe, Function(2, 2, never)}},
    };
  }());
  return *table;
}

bool IsTrue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNil: return false;
    case Value::Kind::kBool: return v.AsBool();
    case Value::Kind::kInt: return v.AsInt() != 0;
    case Value::Kind::kFloat: return v.AsFloat() != 0;
    case Value::Kind::kString: return !v.AsString().empty();
    case Value::Kind::kList: return !v.AsList().empty();
    case Value::Kind::kMap: return !v.AsMap().empty();
    case Value::Kind::kObject: return true;  // struct values are always true
  }
  return false;
}

// ---- Comparison and other built-ins, with Go's error texts ----

enum class BasicKind { kInvalid, kBool, kInt, kFloat, kString };

BasicKind BasicKindOf(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kBool: return BasicKind::kBool;
    case Value::Kind::kInt: return BasicKind::kInt;
    case Value::Kind::kFloat: return BasicKind::kFloat;
    case Value::Kind::kString: return BasicKind::kString;
    default: return BasicKind::kInvalid;
  }
}

errors::Result<bool> Eq(const Value& a, std::span<const Value> others) {
  if (others.empty()) return std::unexpected(errors::New("missing argument for comparison"));
  BasicKind k1 = BasicKindOf(a);
  for (const Value& b : others) {
    BasicKind k2 = BasicKindOf(b);
    bool truth = false;
    if (k1 != k2) {
      if (!a.is_nil() && !b.is_nil()) {
        return std::unexpected(errors::New("incompatible types for comparison"));
      }
    } else {
      switch (k1) {
        case BasicKind::kBool: truth = a.AsBool() == b.AsBool(); break;
        case BasicKind::kInt: truth = a.AsInt() == b.AsInt(); break;
        case BasicKind::kFloat: truth = a.AsFloat() == b.AsFloat(); break;
        case BasicKind::kString: truth = a.AsString() == b.AsString(); break;
        case BasicKind::kInvalid:
          if (a.is_nil() || b.is_nil()) {
            truth = a.is_nil() && b.is_nil();
          } else if (a.kind() == Value::Kind::kObject && b.kind() == Value::Kind::kObject &&
                     a.TypeName() == b.TypeName()) {
            truth = &a.AsObject() == &b.AsObject();
          } else if (a.kind() != b.kind() || a.TypeName() != b.TypeName()) {
            return std::unexpected(errors::New(fmt::format("non-comparable types {}: {}, {}: {}", a.Format(),
                                                           a.TypeName(), b.TypeName(), b.Format())));
          } else {
            return std::unexpected(
                errors::New(fmt::format("non-comparable type {}: {}", b.Format(), b.TypeName())));
          }
          break;
      }
    }
    if (truth) return true;
  }
  return false;
}

errors::Result<bool> Lt(const Value& a, const Value& b) {
  BasicKind k1 = BasicKindOf(a);
  BasicKind k2 = BasicKindOf(b);
  if (k1 == BasicKind::kInvalid || k2 == BasicKind::kInvalid) {
    return std::unexpected(errors::New("invalid type for comparison"));
  }
  if (k1 != k2) return std::unexpected(errors::New("incompatible types for comparison"));
  switch (k1) {
    case BasicKind::kInt: return a.AsInt() < b.AsInt();
    case BasicKind::kFloat: return a.AsFloat() < b.AsFloat();
    case BasicKind::kString: return a.AsString() < b.AsString();
    default: return std::unexpected(errors::New("invalid type for comparison"));
  }
}

errors::Result<bool> Le(const Value& a, const Value& b) {
  auto lt = Lt(a, b);
  if (!lt || *lt) return lt;
  Value others[] = {b};
  return Eq(a, others);
}

errors::Result<Value> Length(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kString: return Value(static_cast<int64_t>(v.AsString().size()));
    case Value::Kind::kList: return Value(static_cast<int64_t>(v.AsList().size()));
    case Value::Kind::kMap: return Value(static_cast<int64_t>(v.AsMap().size()));
    case Value::Kind::kNil: return std::unexpected(errors::New("len of nil pointer"));
    default: return std::unexpected(errors::New(fmt::format("len of type {}", v.TypeName())));
  }
}

errors::Result<Value> Index(const Value& item0, std::span<const Value> indexes) {
  if (item0.is_nil()) return std::unexpected(errors::New("index of untyped nil"));
  Value item = item0;
  for (const Value& index : indexes) {
    if (item.is_nil()) return std::unexpected(errors::New("index of nil pointer"));
    switch (item.kind()) {
      case Value::Kind::kList:
      case Value::Kind::kString: {
        size_t len = item.kind() == Value::Kind::kList ? item.AsList().size() : item.AsString().size();
        if (index.is_nil()) return std::unexpected(errors::New("cannot index slice/array with nil"));
        if (index.kind() != Value::Kind::kInt) {
          return std::unexpected(
              errors::New(fmt::format("cannot index slice/array with type {}", index.TypeName())));
        }
        int64_t x = index.AsInt();
        if (x < 0 || static_cast<uint64_t>(x) > len) {
          return std::unexpected(errors::New(fmt::format("index out of range: {}", x)));
        }
        if (static_cast<uint64_t>(x) == len) {
          return std::unexpected(errors::New(item.kind() == Value::Kind::kList
                                                 ? "reflect: slice index out of range"
                                                 : "reflect: string index out of range"));
        }
        if (item.kind() == Value::Kind::kList) {
          item = item.AsList()[static_cast<size_t>(x)];
        } else {
          item = Value(static_cast<int64_t>(static_cast<unsigned char>(item.AsString()[static_cast<size_t>(x)])));
        }
        break;
      }
      case Value::Kind::kMap: {
        if (index.is_nil()) return std::unexpected(errors::New("value is nil; should be of type string"));
        if (index.kind() != Value::Kind::kString) {
          return std::unexpected(
              errors::New(fmt::format("value has type {}; should be string", index.TypeName())));
        }
        const Map& m = item.AsMap();
        auto it = m.find(index.AsString());
        item = it == m.end() ? Value() : it->second;
        break;
      }
      default:
        return std::unexpected(errors::New(fmt::format("can't index item of type {}", item.TypeName())));
    }
  }
  return item;
}

errors::Result<Value> CallBuiltin(Builtin b, std::span<const Value> args) {
  auto as_value = [](errors::Result<bool> r) -> errors::Result<Value> {
    if (!r) return std::unexpected(r.error());
    return Value(*r);
  };
  switch (b) {
    case Builtin::kNot: return Value(!IsTrue(args[0]));
    case Builtin::kLen: return Length(args[0]);
    case Builtin::kIndex: return Index(args[0], args.subspan(1));
    case Builtin::kEq: return as_value(Eq(args[0], args.subspan(1)));
    case Builtin::kNe: {
      auto eq = Eq(args[0], args.subspan(1));
      if (!eq) return std::unexpected(eq.error());
      return Value(!*eq);
    }
    case Builtin::kLt: return as_value(Lt(args[0], args[1]));
    case Builtin::kLe: return as_value(Le(args[0], args[1]));
    case Builtin::kGt: {
      auto le = Le(args[0], args[1]);
      if (!le) return std::unexpected(le.error());
      return Value(!*le);
    }
    case Builtin::kGe: {
      auto lt = Lt(args[0], args[1]);
      if (!lt) return std::unexpected(lt.error());
      return Value(!*lt);
    }
    case Builtin::kAnd:
    case Builtin::kOr:
      break;  // evaluated lazily by the caller
  }
  return Value();
}

// The nodes of a call: the node that names the function or field (absent
// when the call has no node list of its own) and the argument nodes.
struct ArgList {
  const Node* head = nullptr;
  std::span<const NodePtr> rest;

  size_t size() const { return head == nullptr ? 0 : 1 + rest.size(); }
  static ArgList Of(std::span<const NodePtr> nodes) { return {nodes[0].get(), nodes.subspan(1)}; }
};

bool IsHexInt(std::string_view s) {
  return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && s.find_first_of("pP") == std::string_view::npos;
}

// ---- The evaluator ----

class State {
 public:
  State(const internal::Common& common, std::string name, const parse::Tree* tree, std::string& out, int depth)
      : common_(common), name_(std::move(name)), tree_(tree), out_(out), depth_(depth) {}

  void Run(const Value& dot) {
    vars_.emplace_back("$", dot);
    if (tree_ == nullptr || tree_->root == nullptr) {
      Errorf(parse::GoQuote(name_) + " is an incomplete or empty template");
    }
    Walk(dot, *tree_->root);
  }

 private:
  // Fails with Go's execution error text. With a cause, `message` is the
  // text before the cause's own text, and the cause stays in the chain.
  [[noreturn]] void Errorf(const std::string& message, errors::Error cause = errors::Error()) {
    std::string text;
    if (node_ == nullptr) {
      text = "template: " + name_ + ": " + message;
    } else {
      auto [location, context] = parse::ErrorContext(*node_);
      text = "template: " + location + ": executing " + parse::GoQuote(name_) + " at <" + context + ">: " + message;
    }
    if (cause) throw ExecFailure{errors::New("{}{}", text, cause)};
    throw ExecFailure{errors::New(std::move(text))};
  }

  void At(const Node& n) { node_ = &n; }

  void EnterNested() {
    if (++depth_ > kMaxExecDepth) Errorf("exceeded maximum template depth (" + std::to_string(kMaxExecDepth) + ")");
  }

  size_t Mark() const { return vars_.size(); }
  void Pop(size_t mark) { vars_.resize(mark); }
  void Push(const std::string& name, Value v) { vars_.emplace_back(name, std::move(v)); }
  void SetTopVar(size_t n, Value v) { vars_[vars_.size() - n].second = std::move(v); }
  void SetVar(const std::string& name, Value v) {
    for (size_t i = vars_.size(); i-- > 0;) {
      if (vars_[i].first == name) {
        vars_[i].second = std::move(v);
        return;
      }
    }
    Errorf("undefined variable: " + name);
  }
  Value VarValue(const std::string& name) {
    for (size_t i = vars_.size(); i-- > 0;) {
      if (vars_[i].first == name) return vars_[i].second;
    }
    Errorf("undefined variable: " + name);
  }

  void Walk(const Value& dot, const Node& node) {
    At(node);
    switch (node.type) {
      case NodeType::kAction: {
        const auto& action = static_cast<const parse::ActionNode&>(node);
        // Variables declared by the action persist until the enclosing end;
        // a declaration prints nothing.
        Value val = EvalPipeline(dot, action.pipe.get());
        if (action.pipe->decl.empty()) PrintValue(node, val);
        return;
      }
      case NodeType::kIf:
      case NodeType::kWith:
        WalkIfOrWith(dot, static_cast<const parse::BranchNode&>(node));
        return;
      case NodeType::kList:
        for (const auto& n : static_cast<const parse::ListNode&>(node).nodes) Walk(dot, *n);
        return;
      case NodeType::kRange:
        WalkRange(dot, static_cast<const parse::BranchNode&>(node));
        return;
      case NodeType::kTemplate:
        WalkTemplate(dot, static_cast<const parse::TemplateNode&>(node));
        return;
      case NodeType::kText:
        out_ += static_cast<const parse::TextNode&>(node).text;
        return;
      default:
        Errorf("unknown node: " + node.String());
    }
  }

  void PrintValue(const Node& n, const Value& v) {
    At(n);
    if (v.is_nil()) {
      out_ += "<no value>";
      return;
    }
    out_ += v.Format();
  }

  void WalkIfOrWith(const Value& dot, const parse::BranchNode& node) {
    EnterNested();
    size_t mark = Mark();
    Value val = EvalPipeline(dot, node.pipe.get());
    if (IsTrue(val)) {
      Walk(node.type == NodeType::kWith ? val : dot, *node.list);
    } else if (node.else_list) {
      Walk(dot, *node.else_list);
    }
    Pop(mark);
    depth_--;
  }

  void WalkRange(const Value& dot, const parse::BranchNode& r) {
    At(r);
    EnterNested();
    size_t outer_mark = Mark();
    Value val = EvalPipeline(dot, r.pipe.get());
    size_t mark = Mark();  // the top before any variable of the body
    const auto& decl = r.pipe->decl;
    auto one_iteration = [&](const Value& index, const Value& elem) {
      if (!decl.empty()) {
        if (r.pipe->is_assign) {
          // With two variables the index comes first; with one, the element.
          SetVar(decl[0]->ident[0], decl.size() > 1 ? index : elem);
        } else {
          SetTopVar(1, elem);  // lexically the second variable when there are two
        }
      }
      if (decl.size() > 1) {
        if (r.pipe->is_assign) {
          SetVar(decl[1]->ident[0], elem);
        } else {
          SetTopVar(2, index);
        }
      }
      Walk(elem, *r.list);
      Pop(mark);
    };
    bool ran = false;
    switch (val.kind()) {
      case Value::Kind::kList: {
        const List& list = val.AsList();
        for (size_t i = 0; i < list.size(); i++) one_iteration(Value(static_cast<int64_t>(i)), list[i]);
        ran = !list.empty();
        break;
      }
      case Value::Kind::kMap: {
        for (const auto& [k, v] : val.AsMap()) one_iteration(Value(k), v);
        ran = !val.AsMap().empty();
        break;
      }
      case Value::Kind::kNil:
        break;  // a nil map or list is empty, not an error
      default:
        At(r);
        Errorf("range can't iterate over " + val.Format());
    }
    if (!ran && r.else_list) Walk(dot, *r.else_list);
    Pop(outer_mark);
    depth_--;
  }

  void WalkTemplate(const Value& dot, const parse::TemplateNode& t) {
    At(t);
    auto it = common_.trees.find(t.name);
    if (it == common_.trees.end()) Errorf("template " + parse::GoQuote(t.name) + " not defined");
    if (depth_ + 1 > kMaxExecDepth) {
      Errorf("exceeded maximum template depth (" + std::to_string(kMaxExecDepth) + ")");
    }
    // Variables declared by the pipeline persist.
    Value new_dot = EvalPipeline(dot, t.pipe.get());
    // No dynamic scoping: the called template sees only its own $. The
    // evaluator is reused (rather than nested) to keep stack frames small.
    std::string saved_name = std::exchange(name_, t.name);
    const parse::Tree* saved_tree = std::exchange(tree_, it->second.get());
    std::vector<std::pair<std::string, Value>> saved_vars = std::exchange(vars_, {});
    vars_.emplace_back("$", new_dot);
    depth_++;
    Walk(new_dot, *tree_->root);
    depth_--;
    name_ = std::move(saved_name);
    tree_ = saved_tree;
    vars_ = std::move(saved_vars);
  }

  Value EvalPipeline(const Value& dot, const parse::PipeNode* pipe) {
    if (pipe == nullptr) return Value();
    At(*pipe);
    std::optional<Value> value;  // missing before the first command
    for (const auto& cmd : pipe->cmds) value = EvalCommand(dot, *cmd, value);
    Value result = value ? *value : Value();
    for (const auto& variable : pipe->decl) {
      if (pipe->is_assign) {
        SetVar(variable->ident[0], result);
      } else {
        Push(variable->ident[0], result);
      }
    }
    return result;
  }

  void NotAFunction(ArgList args, const std::optional<Value>& final) {
    if (args.size() > 1 || final) Errorf("can't give argument to non-function " + args.head->String());
  }

  Value EvalCommand(const Value& dot, const parse::CommandNode& cmd, const std::optional<Value>& final) {
    const Node& first = *cmd.args[0];
    ArgList args = ArgList::Of(cmd.args);
    switch (first.type) {
      case NodeType::kField:
        return EvalFieldNode(dot, static_cast<const parse::FieldNode&>(first), args, final);
      case NodeType::kChain:
        return EvalChainNode(dot, static_cast<const parse::ChainNode&>(first), args, final);
      case NodeType::kIdentifier:
        return EvalFunction(dot, static_cast<const parse::IdentifierNode&>(first), cmd, args, final);
      case NodeType::kPipe:
        // A parenthesised pipeline takes no arguments.
        NotAFunction(args, final);
        return EvalPipeline(dot, static_cast<const parse::PipeNode*>(&first));
      case NodeType::kVariable:
        return EvalVariableNode(dot, static_cast<const parse::VariableNode&>(first), args, final);
      default:
        break;
    }
    At(first);
    NotAFunction(args, final);
    switch (first.type) {
      case NodeType::kBool: return Value(static_cast<const parse::BoolNode&>(first).value);
      case NodeType::kDot: return dot;
      case NodeType::kNil: Errorf("nil is not a command");
      case NodeType::kNumber: return IdealConstant(static_cast<const parse::NumberNode&>(first));
      case NodeType::kString: return Value(static_cast<const parse::StringNode&>(first).text);
      default: break;
    }
    Errorf("can't evaluate command " + parse::GoQuote(first.String()));
  }

  Value IdealConstant(const parse::NumberNode& c) {
    At(c);
    if (c.is_float && !IsHexInt(c.text) && !(c.text.size() > 0 && c.text[0] == '\'') &&
        c.text.find_first_of(".eEpP") != std::string::npos) {
      return Value(c.float64);
    }
    if (c.is_int) return Value(c.int64);
    if (c.is_uint) Errorf(c.text + " overflows int");
    return Value();
  }

  Value EvalFieldNode(const Value& dot, const parse::FieldNode& field, ArgList args,
                      const std::optional<Value>& final) {
    At(field);
    return EvalFieldChain(dot, dot, field, field.ident, args, final);
  }

  Value EvalChainNode(const Value& dot, const parse::ChainNode& chain, ArgList args,
                      const std::optional<Value>& final) {
    At(chain);
    if (chain.node->type == NodeType::kNil) Errorf("indirection through explicit nil in " + chain.String());
    // (pipe).Field1.Field2: evaluate the pipeline, then the fields.
    Value pipe = EvalArg(dot, *chain.node);
    return EvalFieldChain(dot, pipe, chain, chain.field, args, final);
  }

  Value EvalVariableNode(const Value& dot, const parse::VariableNode& variable, ArgList args,
                         const std::optional<Value>& final) {
    // $x.Field has $x as the first ident, Field as the second.
    At(variable);
    Value value = VarValue(variable.ident[0]);
    if (variable.ident.size() == 1) {
      NotAFunction(args, final);
      return value;
    }
    return EvalFieldChain(dot, value, variable, std::span<const std::string>(variable.ident).subspan(1), args,
                          final);
  }

  Value EvalFieldChain(const Value& dot, Value receiver, const Node& node, std::span<const std::string> ident,
                       ArgList args, const std::optional<Value>& final) {
    size_t n = ident.size();
    for (size_t i = 0; i + 1 < n; i++) receiver = EvalField(dot, ident[i], node, {}, std::nullopt, receiver);
    // The last name gets the arguments, if it is a method.
    return EvalField(dot, ident[n - 1], node, args, final, receiver);
  }

  Value EvalFunction(const Value& dot, const parse::IdentifierNode& node, const Node& cmd,
                     ArgList args, const std::optional<Value>& final) {
    At(node);
    const std::string& name = node.ident;
    if (auto it = common_.funcs.find(name); it != common_.funcs.end()) {
      return EvalCall(dot, it->second, std::nullopt, cmd, name, args, final);
    }
    const auto& builtins = Builtins();
    if (auto it = builtins.find(name); it != builtins.end()) {
      return EvalCall(dot, it->second.second, it->second.first, cmd, name, args, final);
    }
    Errorf(parse::GoQuote(name) + " is not a defined function");
  }

  Value EvalField(const Value& dot, const std::string& field_name, const Node& node, ArgList args,
                  const std::optional<Value>& final, const Value& receiver) {
    if (receiver.is_nil()) return Value();  // a missing key reads as no value
    if (receiver.kind() == Value::Kind::kObject) {
      if (const Function* method = receiver.AsObject().Method(field_name)) {
        return EvalCall(dot, *method, std::nullopt, node, field_name, args, final);
      }
    }
    bool has_args = args.size() > 1 || final;
    switch (receiver.kind()) {
      case Value::Kind::kObject:
        if (auto field = receiver.AsObject().Field(field_name)) {
          if (has_args) Errorf(field_name + " has arguments but cannot be invoked as function");
          return *field;
        }
        break;
      case Value::Kind::kMap: {
        if (has_args) Errorf(field_name + " is not a method but has arguments");
        const Map& m = receiver.AsMap();
        auto it = m.find(field_name);
        return it == m.end() ? Value() : it->second;
      }
      default:
        break;
    }
    Errorf("can't evaluate field " + field_name + " in type " + receiver.TypeName());
  }

  Value EvalCall(const Value& dot, const Function& fn, std::optional<Builtin> builtin, const Node& node,
                 const std::string& name, ArgList args, const std::optional<Value>& final) {
    // The first node names the function and is not an argument.
    std::span<const NodePtr> arg_nodes = args.rest;
    int num_in = static_cast<int>(arg_nodes.size()) + (final ? 1 : 0);
    if (fn.max_args() < 0) {
      if (num_in < fn.min_args()) {
        Errorf("wrong number of args for " + name + ": want at least " + std::to_string(fn.min_args()) + " got " +
               std::to_string(arg_nodes.size()));
      }
    } else if (num_in < fn.min_args() || num_in > fn.max_args()) {
      std::string want = fn.min_args() == fn.max_args()
                             ? std::to_string(fn.min_args())
                             : std::to_string(fn.min_args()) + " to " + std::to_string(fn.max_args());
      Errorf("wrong number of args for " + name + ": want " + want + " got " + std::to_string(num_in));
    }

    // and / or evaluate their arguments only as far as needed and return the
    // operand that decided.
    if (builtin == Builtin::kAnd || builtin == Builtin::kOr) {
      bool is_or = *builtin == Builtin::kOr;
      Value v;
      for (const auto& arg : arg_nodes) {
        v = EvalArg(dot, *arg);
        if (IsTrue(v) == is_or) return v;
      }
      if (final) v = *final;
      return v;
    }

    std::vector<Value> argv;
    argv.reserve(static_cast<size_t>(num_in));
    for (const auto& arg : arg_nodes) argv.push_back(EvalArg(dot, *arg));
    if (final) argv.push_back(*final);
    errors::Result<Value> result = builtin ? CallBuiltin(*builtin, argv) : fn.Call(argv);
    if (!result) {
      At(node);
      Errorf("error calling " + name + ": ", result.error());
    }
    return std::move(*result);
  }

  Value EvalArg(const Value& dot, const Node& n) {
    At(n);
    switch (n.type) {
      case NodeType::kDot: return dot;
      case NodeType::kNil: return Value();
      case NodeType::kField:
        // The field node stands first, as in a command of its own.
        return EvalFieldNode(dot, static_cast<const parse::FieldNode&>(n), ArgList{&n, {}}, std::nullopt);
      case NodeType::kVariable:
        return EvalVariableNode(dot, static_cast<const parse::VariableNode&>(n), {}, std::nullopt);
      case NodeType::kPipe: return EvalPipeline(dot, static_cast<const parse::PipeNode*>(&n));
      case NodeType::kIdentifier:
        return EvalFunction(dot, static_cast<const parse::IdentifierNode&>(n), n, {}, std::nullopt);
      case NodeType::kChain:
        return EvalChainNode(dot, static_cast<const parse::ChainNode&>(n), {}, std::nullopt);
      case NodeType::kBool: return Value(static_cast<const parse::BoolNode&>(n).value);
      case NodeType::kString: return Value(static_cast<const parse::StringNode&>(n).text);
      case NodeType::kNumber: return IdealConstant(static_cast<const parse::NumberNode&>(n));
      default: break;
    }
    Errorf("can't handle " + n.String() + " for arg");
  }

  const internal::Common& common_;
  std::string name_;
  const parse::Tree* tree_;
  std::string& out_;
  int depth_;
  const Node* node_ = nullptr;
  std::vector<std::pair<std::string, Value>> vars_;
};

}  // namespace

Template::Template(std::string name) : common_(std::make_shared<internal::Common>()), name_(std::move(name)) {}

Template Template::New(std::string name) const { return Template(common_, std::move(name)); }

Template& Template::Funcs(const FuncMap& funcs) {
  for (const auto& [name, fn] : funcs) {
    if (!IsIdentifier(name)) {
      std::fprintf(stderr, "gotemplate: function name %s is not a valid identifier\n", parse::GoQuote(name).c_str());
      std::abort();
    }
    common_->funcs.insert_or_assign(name, fn);
  }
  return *this;
}

errors::Result<Template> Template::Parse(std::string_view text) {
  const internal::Common& common = *common_;
  std::function<bool(std::string_view)> has_function = [&common](std::string_view name) {
    return common.funcs.contains(name) || Builtins().contains(name);
  };
  parse::ParseOutput parsed = parse::Parse(name_, text, has_function);
  if (!parsed.error.empty()) return std::unexpected(errors::New(std::move(parsed.error)));
  for (auto& [name, tree] : parsed.trees) {
    auto it = common_->trees.find(name);
    // An empty body does not replace an existing one.
    if (it != common_->trees.end() && parse::IsEmptyTree(tree->root.get())) continue;
    common_->trees.insert_or_assign(name, std::move(tree));
  }
  return *this;
}

std::optional<Template> Template::Lookup(std::string_view name) const {
  if (!common_->trees.contains(name)) return std::nullopt;
  return Template(common_, std::string(name));
}

std::vector<std::string> Template::TemplateNames() const {
  std::vector<std::string> names;
  for (const auto& [name, tree] : common_->trees) names.push_back(name);
  return names;
}

errors::Error Template::Execute(std::string& out, const Value& data) const {
  auto it = common_->trees.find(name_);
  const parse::Tree* tree = it == common_->trees.end() ? nullptr : it->second.get();
  State state(*common_, name_, tree, out, 0);
  try {
    state.Run(data);
  } catch (const ExecFailure& f) {
    return f.err;
  }
  return errors::Error();
}

errors::Error Template::ExecuteTemplate(std::string& out, std::string_view name, const Value& data) const {
  std::optional<Template> t = Lookup(name);
  if (!t) {
    return errors::New(fmt::format("template: no template {} associated with template {}", parse::GoQuote(name),
                                   parse::GoQuote(name_)));
  }
  return t->Execute(out, data);
}

errors::Result<std::string> Template::Render(const Value& data) const {
  std::string out;
  if (errors::Error err = Execute(out, data)) return std::unexpected(err);
  return out;
}

Template Must(errors::Result<Template> t) {
  if (!t) {
    std::fprintf(stderr, "%s\n", t.error().Message().c_str());
    std::abort();
  }
  return *std::move(t);
}

NamedIn Names(std::string_view text) {
  NamedIn out;
  auto add = [](std::vector<std::string>* list, std::string name) {
    if (!name.empty() && std::find(list->begin(), list->end(), name) == list->end()) list->push_back(std::move(name));
  };
  parse::Lexer lex("names", text);
  std::string chain;      // the field chain being read
  parse::Pos chain_end = 0;  // where it ends in the text
  bool after_template = false;
  for (parse::Item item = lex.NextItem();; item = lex.NextItem()) {
    const bool ends = item.type == parse::ItemType::kEOF || item.type == parse::ItemType::kError;
    if (item.type == parse::ItemType::kField && !chain.empty() && item.pos == chain_end) {
      chain += item.val;  // ".Header" right after ".IDType"
    } else {
      add(&out.fields, chain.empty() ? std::string() : chain.substr(1));
      chain = item.type == parse::ItemType::kField ? item.val : std::string();
    }
    if (item.type == parse::ItemType::kField) chain_end = item.pos + item.val.size();
    if (after_template && (item.type == parse::ItemType::kString || item.type == parse::ItemType::kRawString)) {
      add(&out.templates, item.val.substr(1, item.val.size() - 2));
    }
    if (item.type != parse::ItemType::kSpace) after_template = item.type == parse::ItemType::kTemplate;
    if (ends) break;
  }
  return out;
}

}  // namespace corvane::lib::gotemplate
