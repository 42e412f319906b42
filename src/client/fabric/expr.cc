#include "client/fabric/expr.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <google/protobuf/util/json_util.h>

#include "lib/base/no_destructor.h"
#include "lib/sexpr/sexpr.h"
#include "lib/unicode/unicode.h"

namespace corvane::client::fabric {
namespace {

namespace sexpr = corvane::lib::sexpr;
using ::fabric::Expr;

// The intermediate form between the reader's tree and fabric.Expr.
struct SToken {
  enum class Form { kAtom, kLiteralList, kOperator };
  Form form = Form::kAtom;
  // The operator name, the atom's text, or the joined text of a literal list.
  std::string Literal;
  std::vector<SToken> Operands;
};

errors::Result<SToken> ParseList(const sexpr::Node& node, int depth);

errors::Result<SToken> ParseNode(const sexpr::Node& node, int depth) {
  if (node.type == sexpr::TokenType::kListOpen) return ParseList(node, depth + 1);
  return SToken{SToken::Form::kAtom, node.data, {}};
}

errors::Result<SToken> ParseLiteralList(const std::vector<std::unique_ptr<sexpr::Node>>& items) {
  SToken token{SToken::Form::kLiteralList, "(\"", {}};
  for (size_t i = 0; i < items.size(); ++i) {
    const sexpr::Node& item = *items[i];
    if (item.type == sexpr::TokenType::kListOpen) {
      return errors::Fail(errors::New("unexpected '(' token in literal list - nested lists are not supported"));
    }
    if (item.type != sexpr::TokenType::kString && item.type != sexpr::TokenType::kNumber) {
      return errors::Fail(errors::New("unexpected {} '{}' in literal list", sexpr::TokenTypeName(item.type), item.data));
    }
    if (i > 0) token.Literal += "\" \"";
    token.Literal += item.data;
    token.Operands.push_back(SToken{SToken::Form::kAtom, item.data, {}});
  }
  token.Literal += "\")";
  return token;
}

bool IsOperator(std::string_view name);

errors::Result<SToken> ParseOperator(const std::vector<std::unique_ptr<sexpr::Node>>& items, int depth) {
  const sexpr::Node& op = *items[0];
  if (op.type != sexpr::TokenType::kIdent) return errors::Fail(errors::New("expected ident token"));
  if (!IsOperator(op.data)) return errors::Fail(errors::New("unknown token: " + op.data));
  SToken token{SToken::Form::kOperator, op.data, {}};
  for (size_t i = 1; i < items.size(); ++i) {
    auto operand = ParseNode(*items[i], depth);
    if (!operand) return errors::Fail(operand.error());
    token.Operands.push_back(std::move(*operand));
  }
  return token;
}

errors::Result<SToken> ParseList(const sexpr::Node& node, int depth) {
  if (node.type != sexpr::TokenType::kListOpen) return errors::Fail(errors::New("expected a '(' token"));
  if (node.children.empty()) return errors::Fail(errors::New("expected at least one child within list"));
  if (depth > kMaxExprDepth) {
    return errors::Fail(errors::New("expression nested deeper than {} lists", kMaxExprDepth));
  }
  const sexpr::TokenType first = node.children[0]->type;
  if (first == sexpr::TokenType::kString || first == sexpr::TokenType::kNumber) {
    return ParseLiteralList(node.children);
  }
  return ParseOperator(node.children, depth);
}

errors::Result<SToken> ParseRoot(const sexpr::AST& ast) {
  if (ast.root.type != sexpr::TokenType::kListOpen) return errors::Fail(errors::New("expected a '(' token"));
  if (ast.root.children.size() != 1) return errors::Fail(errors::New("expected a one child list"));
  return ParseList(*ast.root.children[0], 1);
}

// ---- operands ----

// A signed decimal integer that fits the 32-bit fields of the tree.
errors::Result<int32_t> ParseInt32(const std::string& text) {
  auto fail = [&](std::string_view why) {
    return errors::Fail(errors::Wrap(
        errors::New("parsing " + corvane::lib::unicode::Quote(text) + ": " + std::string(why)), "parse integer"));
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return fail("invalid syntax");
  int64_t v = 0;
  bool overflow = false;
  for (char c : s) {
    if (c < '0' || c > '9') return fail("invalid syntax");
    if (!overflow) v = v * 10 + (c - '0');
    if (v > int64_t{1} << 31) overflow = true;
  }
  if (negative) v = -v;
  if (overflow || v < INT32_MIN || v > INT32_MAX) return fail("value out of range");
  return static_cast<int32_t>(v);
}

// The items of a list operand: the items of a literal list, or the one
// literal of any other operand.
std::vector<std::string> ListItems(const SToken& token) {
  std::vector<std::string> items;
  if (token.form == SToken::Form::kLiteralList) {
    for (const SToken& t : token.Operands) items.push_back(t.Literal);
  } else {
    items.push_back(token.Literal);
  }
  return items;
}

errors::Result<int32_t> OneNumberOperand(const SToken& t) {
  if (t.Operands.size() != 1) return errors::Fail(errors::New("expects one number operand"));
  return ParseInt32(t.Operands[0].Literal);
}

errors::Result<std::vector<int32_t>> ListNumberOperands(const SToken& t) {
  if (t.Operands.size() != 1) return errors::Fail(errors::New("expects one list operand"));
  std::vector<int32_t> out;
  for (const std::string& item : ListItems(t.Operands[0])) {
    auto v = ParseInt32(item);
    if (!v) return errors::Fail(v.error());
    out.push_back(*v);
  }
  return out;
}

struct KeyValuePair {
  std::string key;
  const SToken* value;
};

errors::Result<KeyValuePair> KeyValue(const SToken& t) {
  if (t.Operands.size() != 2) return errors::Fail(errors::New("expects 2 operands"));
  return KeyValuePair{t.Operands[0].Literal, &t.Operands[1]};
}

errors::Result<Expr> TokenToExpr(const SToken& t);

errors::Result<std::vector<Expr>> OneOrMoreOperands(const SToken& t) {
  if (t.Operands.empty()) return errors::Fail(errors::New("and operator expects at least one operand"));
  std::vector<Expr> out;
  for (const SToken& operand : t.Operands) {
    auto e = TokenToExpr(operand);
    if (!e) return errors::Fail(e.error());
    out.push_back(std::move(*e));
  }
  return out;
}

// ---- operators ----

using Builder = std::function<errors::Result<Expr>(const SToken&)>;

// A comparison that fills a key and a value through `set`.
template <typename Set>
Builder Pair(Set set) {
  return [set](const SToken& t) -> errors::Result<Expr> {
    auto kv = KeyValue(t);
    if (!kv) return errors::Fail(kv.error());
    Expr e;
    set(e, kv->key, kv->value->Literal);
    return e;
  };
}

// A comparison that fills a key and a list of values through `set`.
template <typename Set>
Builder PairList(Set set) {
  return [set](const SToken& t) -> errors::Result<Expr> {
    auto kv = KeyValue(t);
    if (!kv) return errors::Fail(kv.error());
    Expr e;
    const std::vector<std::string> values = ListItems(*kv->value);
    set(e, kv->key, values);
    return e;
  };
}

template <typename Msg>
void SetKeyValue(Msg* m, const std::string& key, const std::string& value) {
  m->set_key(key);
  m->set_value(value);
}

template <typename Msg>
void SetIdValue(Msg* m, const std::string& id, const std::string& value) {
  m->set_id(id);
  m->set_value(value);
}

template <typename Msg>
void SetKeyValues(Msg* m, const std::string& key, const std::vector<std::string>& values) {
  m->set_key(key);
  for (const auto& v : values) m->add_values(v);
}

#define KV(accessor) \
  Pair([](Expr& e, const std::string& k, const std::string& v) { SetKeyValue(e.accessor, k, v); })
#define IDV(accessor) \
  Pair([](Expr& e, const std::string& k, const std::string& v) { SetIdValue(e.accessor, k, v); })
#define KVS(accessor)                                                                             \
  PairList([](Expr& e, const std::string& k, const std::vector<std::string>& v) { \
    SetKeyValues(e.accessor, k, v);                                                               \
  })

std::unordered_map<std::string_view, Builder> BuildOperators() {
  return {
      {"and",
       [](const SToken& t) -> errors::Result<Expr> {
         auto ops = OneOrMoreOperands(t);
         if (!ops) return errors::Fail(ops.error());
         Expr e;
         for (auto& op : *ops) *e.mutable_and_()->add_operands() = std::move(op);
         return e;
       }},
      {"or",
       [](const SToken& t) -> errors::Result<Expr> {
         auto ops = OneOrMoreOperands(t);
         if (!ops) return errors::Fail(ops.error());
         Expr e;
         for (auto& op : *ops) *e.mutable_or_()->add_operands() = std::move(op);
         return e;
       }},
      {"not",
       [](const SToken& t) -> errors::Result<Expr> {
         if (t.Operands.size() != 1) return errors::Fail(errors::New("not operator expects one operand"));
         auto op = TokenToExpr(t.Operands[0]);
         if (!op) return errors::Fail(op.error());
         Expr e;
         *e.mutable_not_()->mutable_operand() = std::move(*op);
         return e;
       }},
      {"true",
       [](const SToken&) -> errors::Result<Expr> {
         Expr e;
         e.mutable_true_const();
         return e;
       }},
      {"false",
       [](const SToken&) -> errors::Result<Expr> {
         Expr e;
         e.mutable_false_const();
         return e;
       }},
      {"audience",
       [](const SToken& t) -> errors::Result<Expr> {
         auto v = OneNumberOperand(t);
         if (!v) return errors::Fail(v.error());
         Expr e;
         e.mutable_audience()->set_audience_id(*v);
         return e;
       }},
      {"audience-in",
       [](const SToken& t) -> errors::Result<Expr> {
         auto v = ListNumberOperands(t);
         if (!v) return errors::Fail(v.error());
         Expr e;
         for (int32_t id : *v) e.mutable_audience_in()->add_audience_ids(id);
         return e;
       }},
      {"source",
       [](const SToken& t) -> errors::Result<Expr> {
         auto v = OneNumberOperand(t);
         if (!v) return errors::Fail(v.error());
         Expr e;
         e.mutable_source()->set_source_id(*v);
         return e;
       }},
      {"source-in",
       [](const SToken& t) -> errors::Result<Expr> {
         auto v = ListNumberOperands(t);
         if (!v) return errors::Fail(v.error());
         Expr e;
         for (int32_t id : *v) e.mutable_source_in()->add_source_ids(id);
         return e;
       }},
      {"match",
       [](const SToken& t) -> errors::Result<Expr> {
         auto v = OneNumberOperand(t);
         if (!v) return errors::Fail(v.error());
         Expr e;
         e.mutable_match()->set_match_id(*v);
         return e;
       }},
      {"match-in",
       [](const SToken& t) -> errors::Result<Expr> {
         auto v = ListNumberOperands(t);
         if (!v) return errors::Fail(v.error());
         Expr e;
         for (int32_t id : *v) e.mutable_match_in()->add_match_ids(id);
         return e;
       }},
      {"id-type",
       [](const SToken& t) -> errors::Result<Expr> {
         if (t.Operands.size() != 1) return errors::Fail(errors::New("operator expects one operand"));
         Expr e;
         e.mutable_id()->set_prefix(t.Operands[0].Literal);
         return e;
       }},
      {"id-type-in",
       [](const SToken& t) -> errors::Result<Expr> {
         if (t.Operands.size() != 1) return errors::Fail(errors::New("operator expects one operand"));
         Expr e;
         for (const auto& p : ListItems(t.Operands[0])) e.mutable_id_in()->add_prefixes(p);
         return e;
       }},
      {"trait-exists",
       [](const SToken& t) -> errors::Result<Expr> {
         if (t.Operands.size() != 1) return errors::Fail(errors::New("exists operator expects one operand"));
         Expr e;
         e.mutable_trait()->mutable_exists()->set_key(t.Operands[0].Literal);
         return e;
       }},
      {"property-exists",
       [](const SToken& t) -> errors::Result<Expr> {
         if (t.Operands.size() != 1) return errors::Fail(errors::New("exists operator expects one operand"));
         Expr e;
         e.mutable_property()->mutable_exists()->set_key(t.Operands[0].Literal);
         return e;
       }},
      {"event-history",
       [](const SToken& t) -> errors::Result<Expr> {
         if (t.Operands.size() < 3 || t.Operands.size() > 4) {
           return errors::Fail(errors::New("expects at least 3 and at most 4 operands"));
         }
         auto recency = ParseInt32(t.Operands[1].Literal);
         if (!recency) return errors::Fail(recency.error());
         auto frequency = ParseInt32(t.Operands[2].Literal);
         if (!frequency) return errors::Fail(frequency.error());
         Expr e;
         auto* h = e.mutable_event_history();
         h->set_event_type(t.Operands[0].Literal);
         h->set_recency_days(*recency);
         h->set_frequency_count(*frequency);
         if (t.Operands.size() == 4) {
           auto condition = TokenToExpr(t.Operands[3]);
           if (!condition) return errors::Fail(condition.error());
           *h->mutable_condition() = std::move(*condition);
         }
         return e;
       }},
      {"trait-eq", KV(mutable_trait()->mutable_eq())},
      {"trait-ne", KV(mutable_trait()->mutable_ne())},
      {"trait-ci-eq", KV(mutable_trait()->mutable_ci_eq())},
      {"trait-element-contains", KV(mutable_trait()->mutable_el_contains())},
      {"trait-contains", KV(mutable_trait()->mutable_contains())},
      {"trait-ci-contains", KV(mutable_trait()->mutable_ci_contains())},
      {"trait-regex", KV(mutable_trait()->mutable_regex())},
      {"trait-lt", KV(mutable_trait()->mutable_lt())},
      {"trait-lte", KV(mutable_trait()->mutable_lte())},
      {"trait-gt", KV(mutable_trait()->mutable_gt())},
      {"trait-gte", KV(mutable_trait()->mutable_gte())},
      {"trait-in", KVS(mutable_trait()->mutable_in())},
      {"trait-contains-any", KVS(mutable_trait()->mutable_contains_any())},
      {"property-eq", KV(mutable_property()->mutable_eq())},
      {"property-ne", KV(mutable_property()->mutable_ne())},
      {"property-ci-eq", KV(mutable_property()->mutable_ci_eq())},
      {"property-contains", KV(mutable_property()->mutable_contains())},
      {"property-ci-contains", KV(mutable_property()->mutable_ci_contains())},
      {"property-regex", KV(mutable_property()->mutable_regex())},
      {"property-lt", KV(mutable_property()->mutable_lt())},
      {"property-lte", KV(mutable_property()->mutable_lte())},
      {"property-gt", KV(mutable_property()->mutable_gt())},
      {"property-gte", KV(mutable_property()->mutable_gte())},
      {"property-in", KVS(mutable_property()->mutable_in())},
      {"property-contains-any", KVS(mutable_property()->mutable_contains_any())},
      {"prospecting-eq", IDV(mutable_prospecting()->mutable_eq())},
      {"prospecting-ne", IDV(mutable_prospecting()->mutable_ne())},
      {"prospecting-lt", IDV(mutable_prospecting()->mutable_lt())},
      {"prospecting-lte", IDV(mutable_prospecting()->mutable_lte())},
      {"prospecting-gt", IDV(mutable_prospecting()->mutable_gt())},
      {"prospecting-gte", IDV(mutable_prospecting()->mutable_gte())},
      {"lookalike-audience-model-eq", IDV(mutable_lookalike_audience_model()->mutable_eq())},
      {"lookalike-audience-model-ne", IDV(mutable_lookalike_audience_model()->mutable_ne())},
      {"lookalike-audience-model-lt", IDV(mutable_lookalike_audience_model()->mutable_lt())},
      {"lookalike-audience-model-lte", IDV(mutable_lookalike_audience_model()->mutable_lte())},
      {"lookalike-audience-model-gt", IDV(mutable_lookalike_audience_model()->mutable_gt())},
      {"lookalike-audience-model-gte", IDV(mutable_lookalike_audience_model()->mutable_gte())},
  };
}

#undef KV
#undef IDV
#undef KVS

// The package's fixed values, made on first use; read-only afterwards.
struct State {
  errors::Error too_short;
  errors::Error unrecognized;
  // The reader's syntax: lists in "(" ")", strings in double quotes, numbers.
  sexpr::Syntax syntax;
  std::unordered_map<std::string_view, Builder> operators;
};

State BuildState();

// The package's fixed values, made on first use.
const State& S() {
  static const lib::base::NoDestructor<State> state(BuildState());
  return *state;
}

const std::unordered_map<std::string_view, Builder>& Operators() { return S().operators; }

bool IsOperator(std::string_view name) { return Operators().contains(name); }

errors::Result<Expr> TokenToExpr(const SToken& t) {
  const auto& ops = Operators();
  const auto it = ops.find(t.Literal);
  if (it == ops.end()) return errors::Fail(errors::New("parse '{}' literal", t.Literal));
  return it->second(t);
}

}  // namespace

errors::Result<Expr> ParseSexpr(std::string_view text) {
  sexpr::AST ast;
  if (errors::Error err = sexpr::Parse(ast, text, S().syntax)) {
    return errors::Fail(errors::Wrap(err, "parse expression"));
  }
  auto token = ParseRoot(ast);
  if (!token) return errors::Fail(token.error());
  return TokenToExpr(*token);
}

errors::Error ExprFlag::UnmarshalText(std::string_view text) {
  if (text.empty()) return S().too_short;
  switch (text[0]) {
    case '(': {
      auto e = ParseSexpr(text);
      if (!e) {
        expr.reset();
        return e.error();
      }
      expr = std::move(*e);
      return {};
    }
    case '{': {
      Expr e;
      const auto status = google::protobuf::util::JsonStringToMessage(
          google::protobuf::StringPiece(text.data(), text.size()), &e, google::protobuf::util::JsonParseOptions());
      if (!status.ok()) {
        return errors::Wrap(errors::New(std::string(status.message())), "unmarshal expression JSON");
      }
      expr = std::move(e);
      return {};
    }
    default:
      return S().unrecognized;
  }
}

errors::Result<ExprFlag> ParseExprFlag(std::string_view text) {
  ExprFlag flag;
  if (errors::Error err = flag.UnmarshalText(text)) return errors::Fail(err);
  return flag;
}

namespace {

State BuildState() {
  State state;
  state.too_short = errors::New("expression token too short");
  state.unrecognized = errors::New("unrecognized expression token");
  state.syntax.delimiters = {{"(", ")"}};
  state.syntax.string_lit = {"\"", "\""};
  state.syntax.number_func = sexpr::LexNumber;
  state.operators = BuildOperators();
  return state;
}

}  // namespace

const errors::Error& ErrExprTokenTooShort() { return S().too_short; }
const errors::Error& ErrUnrecognizedExprToken() { return S().unrecognized; }

}  // namespace corvane::client::fabric

namespace corvane::lib::cli {
template <>
errors::Result<corvane::client::fabric::ExprFlag> ParseValue<corvane::client::fabric::ExprFlag>(std::string_view text) {
  return corvane::client::fabric::ParseExprFlag(text);
}
}  // namespace corvane::lib::cli
