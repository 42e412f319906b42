#include "lib/gotemplate/parse/node.h"

namespace corvane::lib::gotemplate::parse {

std::string Node::String() const {
  std::string out;
  WriteTo(out);
  return out;
}

void ListNode::WriteTo(std::string& out) const {
  for (const auto& n : nodes) n->WriteTo(out);
}

void TextNode::WriteTo(std::string& out) const { out += text; }

void VariableNode::WriteTo(std::string& out) const {
  for (size_t i = 0; i < ident.size(); i++) {
    if (i > 0) out += '.';
    out += ident[i];
  }
}

void CommandNode::WriteTo(std::string& out) const {
  for (size_t i = 0; i < args.size(); i++) {
    if (i > 0) out += ' ';
    if (args[i]->type == NodeType::kPipe) {
      out += '(';
      args[i]->WriteTo(out);
      out += ')';
      continue;
    }
    args[i]->WriteTo(out);
  }
}

void PipeNode::WriteTo(std::string& out) const {
  if (!decl.empty()) {
    for (size_t i = 0; i < decl.size(); i++) {
      if (i > 0) out += ", ";
      decl[i]->WriteTo(out);
    }
    out += is_assign ? " = " : " := ";
  }
  for (size_t i = 0; i < cmds.size(); i++) {
    if (i > 0) out += " | ";
    cmds[i]->WriteTo(out);
  }
}

void ActionNode::WriteTo(std::string& out) const {
  out += "{{";
  pipe->WriteTo(out);
  out += "}}";
}

void IdentifierNode::WriteTo(std::string& out) const { out += ident; }
void DotNode::WriteTo(std::string& out) const { out += '.'; }
void NilNode::WriteTo(std::string& out) const { out += "nil"; }

void FieldNode::WriteTo(std::string& out) const {
  for (const auto& id : ident) {
    out += '.';
    out += id;
  }
}

void ChainNode::WriteTo(std::string& out) const {
  if (node->type == NodeType::kPipe) {
    out += '(';
    node->WriteTo(out);
    out += ')';
  } else {
    node->WriteTo(out);
  }
  for (const auto& f : field) {
    out += '.';
    out += f;
  }
}

void BoolNode::WriteTo(std::string& out) const { out += value ? "true" : "false"; }
void NumberNode::WriteTo(std::string& out) const { out += text; }
void StringNode::WriteTo(std::string& out) const { out += quoted; }
void EndNode::WriteTo(std::string& out) const { out += "{{end}}"; }
void ElseNode::WriteTo(std::string& out) const { out += "{{else}}"; }

void BranchNode::WriteTo(std::string& out) const {
  const char* name = type == NodeType::kIf ? "if" : type == NodeType::kRange ? "range" : "with";
  out += "{{";
  out += name;
  out += ' ';
  pipe->WriteTo(out);
  out += "}}";
  list->WriteTo(out);
  if (else_list) {
    out += "{{else}}";
    else_list->WriteTo(out);
  }
  out += "{{end}}";
}

void TemplateNode::WriteTo(std::string& out) const {
  out += "{{template ";
  out += GoQuote(name);
  if (pipe) {
    out += ' ';
    pipe->WriteTo(out);
  }
  out += "}}";
}

bool IsEmptyTree(const Node* n) {
  if (n == nullptr) return true;
  switch (n->type) {
    case NodeType::kList:
      for (const auto& child : static_cast<const ListNode*>(n)->nodes) {
        if (!IsEmptyTree(child.get())) return false;
      }
      return true;
    case NodeType::kText:
      return static_cast<const TextNode*>(n)->text.find_first_not_of(" \t\n\v\f\r") ==
             std::string::npos;
    default:
      return false;
  }
}

std::pair<std::string, std::string> ErrorContext(const Node& n) {
  const std::string& text = *n.tree->text;
  Pos pos = n.pos <= text.size() ? n.pos : text.size();
  std::string_view before(text.data(), pos);
  size_t last_newline = before.rfind('\n');
  size_t byte_num = last_newline == std::string_view::npos ? pos : pos - (last_newline + 1);
  int line_num = 1;
  for (char c : before) line_num += c == '\n';
  // Go shortens the context to 20 runes.
  std::string context = n.String();
  size_t cut = 0;
  for (int runes = 0; cut < context.size() && runes < 20; runes++) {
    cut++;
    while (cut < context.size() && (static_cast<unsigned char>(context[cut]) & 0xC0) == 0x80) cut++;
  }
  if (cut < context.size()) context = context.substr(0, cut) + "...";
  return {n.tree->parse_name + ":" + std::to_string(line_num) + ":" + std::to_string(byte_num),
          context};
}

}  // namespace corvane::lib::gotemplate::parse
