// Parse trees of the template language.
#ifndef CORVANE_LIB_GOTEMPLATE_PARSE_NODE_H_
#define CORVANE_LIB_GOTEMPLATE_PARSE_NODE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/gotemplate/parse/lex.h"

namespace corvane::lib::gotemplate::parse {

enum class NodeType {
  kText, kAction, kBool, kChain, kCommand, kDot, kElse, kEnd, kField, kIdentifier, kIf, kList,
  kNil, kNumber, kPipe, kRange, kString, kTemplate, kVariable, kWith,
};

struct Tree;

struct Node {
  Node(NodeType t, Pos p, const Tree* tr) : type(t), pos(p), tree(tr) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // The node as template source, as Go's parse package prints it.
  std::string String() const;
  virtual void WriteTo(std::string& out) const = 0;

  NodeType type;
  Pos pos;
  const Tree* tree;  // the tree the node belongs to
};

using NodePtr = std::unique_ptr<Node>;

struct ListNode final : Node {
  ListNode(Pos p, const Tree* t) : Node(NodeType::kList, p, t) {}
  void WriteTo(std::string& out) const override;
  std::vector<NodePtr> nodes;
};

struct TextNode final : Node {
  TextNode(Pos p, const Tree* t, std::string s) : Node(NodeType::kText, p, t), text(std::move(s)) {}
  void WriteTo(std::string& out) const override;
  std::string text;
};

struct VariableNode final : Node {
  VariableNode(Pos p, const Tree* t, std::vector<std::string> id)
      : Node(NodeType::kVariable, p, t), ident(std::move(id)) {}
  void WriteTo(std::string& out) const override;
  std::vector<std::string> ident;  // variable name and fields in lexical order
};

struct CommandNode final : Node {
  CommandNode(Pos p, const Tree* t) : Node(NodeType::kCommand, p, t) {}
  void WriteTo(std::string& out) const override;
  std::vector<NodePtr> args;  // arguments in lexical order: identifier, field or constant
};

struct PipeNode final : Node {
  PipeNode(Pos p, const Tree* t, int l) : Node(NodeType::kPipe, p, t), line(l) {}
  void WriteTo(std::string& out) const override;
  int line;
  bool is_assign = false;  // the variables are assigned, not declared
  std::vector<std::unique_ptr<VariableNode>> decl;
  std::vector<std::unique_ptr<CommandNode>> cmds;
};

struct ActionNode final : Node {
  ActionNode(Pos p, const Tree* t, int l, std::unique_ptr<PipeNode> pp)
      : Node(NodeType::kAction, p, t), line(l), pipe(std::move(pp)) {}
  void WriteTo(std::string& out) const override;
  int line;
  std::unique_ptr<PipeNode> pipe;
};

struct IdentifierNode final : Node {
  IdentifierNode(Pos p, const Tree* t, std::string id)
      : Node(NodeType::kIdentifier, p, t), ident(std::move(id)) {}
  void WriteTo(std::string& out) const override;
  std::string ident;  // a function name
};

struct DotNode final : Node {
  DotNode(Pos p, const Tree* t) : Node(NodeType::kDot, p, t) {}
  void WriteTo(std::string& out) const override;
};

struct NilNode final : Node {
  NilNode(Pos p, const Tree* t) : Node(NodeType::kNil, p, t) {}
  void WriteTo(std::string& out) const override;
};

struct FieldNode final : Node {
  FieldNode(Pos p, const Tree* t, std::vector<std::string> id)
      : Node(NodeType::kField, p, t), ident(std::move(id)) {}
  void WriteTo(std::string& out) const override;
  std::vector<std::string> ident;  // field names in lexical order, without dots
};

struct ChainNode final : Node {
  ChainNode(Pos p, const Tree* t, NodePtr n) : Node(NodeType::kChain, p, t), node(std::move(n)) {}
  void WriteTo(std::string& out) const override;
  NodePtr node;
  std::vector<std::string> field;  // field names in lexical order, without dots
};

struct BoolNode final : Node {
  BoolNode(Pos p, const Tree* t, bool v) : Node(NodeType::kBool, p, t), value(v) {}
  void WriteTo(std::string& out) const override;
  bool value;
};

struct NumberNode final : Node {
  NumberNode(Pos p, const Tree* t, std::string s) : Node(NodeType::kNumber, p, t), text(std::move(s)) {}
  void WriteTo(std::string& out) const override;
  bool is_int = false;    // the number has an int64 value
  bool is_uint = false;   // the number has a uint64 value
  bool is_float = false;  // the number has a float64 value
  int64_t int64 = 0;
  uint64_t uint64 = 0;
  double float64 = 0;
  std::string text;  // the original text
};

struct StringNode final : Node {
  StringNode(Pos p, const Tree* t, std::string q, std::string s)
      : Node(NodeType::kString, p, t), quoted(std::move(q)), text(std::move(s)) {}
  void WriteTo(std::string& out) const override;
  std::string quoted;  // the original text, with quotes
  std::string text;    // the string, after quote processing
};

struct EndNode final : Node {
  EndNode(Pos p, const Tree* t) : Node(NodeType::kEnd, p, t) {}
  void WriteTo(std::string& out) const override;
};

struct ElseNode final : Node {
  ElseNode(Pos p, const Tree* t, int l) : Node(NodeType::kElse, p, t), line(l) {}
  void WriteTo(std::string& out) const override;
  int line;
};

// if, range and with.
struct BranchNode final : Node {
  BranchNode(NodeType t, Pos p, const Tree* tr, int l) : Node(t, p, tr), line(l) {}
  void WriteTo(std::string& out) const override;
  int line;
  std::unique_ptr<PipeNode> pipe;
  std::unique_ptr<ListNode> list;
  std::unique_ptr<ListNode> else_list;  // may be null
};

struct TemplateNode final : Node {
  TemplateNode(Pos p, const Tree* t, int l, std::string n, std::unique_ptr<PipeNode> pp)
      : Node(NodeType::kTemplate, p, t), line(l), name(std::move(n)), pipe(std::move(pp)) {}
  void WriteTo(std::string& out) const override;
  int line;
  std::string name;
  std::unique_ptr<PipeNode> pipe;  // may be null
};

// The parsed form of one named template.
struct Tree {
  std::string name;        // the template this tree defines
  std::string parse_name;  // the top-level template it was parsed with, for messages
  std::shared_ptr<const std::string> text;
  std::unique_ptr<ListNode> root;
};

// Whether a tree holds nothing but white space (and comments).
bool IsEmptyTree(const Node* n);

// Where a node stands, as "name:line:column", and its source text, for
// execution errors.
std::pair<std::string, std::string> ErrorContext(const Node& n);

}  // namespace corvane::lib::gotemplate::parse

#endif  // CORVANE_LIB_GOTEMPLATE_PARSE_NODE_H_
