// Text templates with the syntax and behaviour of Go's text/template.
//
// Supported: text and actions, "{{-"/"-}}" trimming, comments, field chains,
// variables (declared with := and assigned with =), pipelines, parenthesised
// calls, if / else if / else, range (with index and element variables and an
// else branch), with / else with / else, define, template and block within a
// named set, the built-ins and, or (both short-circuit and return an operand),
// not, eq, ne, lt, le, gt, ge, len and index, and per-set function tables that
// are checked when a template is parsed. Parse and execution errors carry Go's
// texts ("template: name:1: function \"x\" not defined", "template: name:1:2:
// executing \"name\" at <.X>: can't evaluate field X in type int").
//
// A `Template` is a handle to one named template of a set; handles made with
// `New` share the set's named templates and function table. Parse the whole
// set first (at start-up); afterwards a set is read-only and may be executed
// from several threads at once.
#ifndef CORVANE_LIB_GOTEMPLATE_TEMPLATE_H_
#define CORVANE_LIB_GOTEMPLATE_TEMPLATE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/gotemplate/value.h"

namespace corvane::lib::gotemplate {

namespace internal {
struct Common;
}

// Depth of template calls plus nested if/range/with at execution; beyond it
// execution fails with "exceeded maximum template depth (500)". Together with
// the parser's nesting limits it keeps the evaluator within a thread's stack.
inline constexpr int kMaxExecDepth = 500;

class Template {
 public:
  // A new set with one template of this name, not yet parsed.
  explicit Template(std::string name);

  const std::string& Name() const { return name_; }

  // A new template of the same set.
  Template New(std::string name) const;

  // Adds functions to the set's table (replacing same-named ones). Templates
  // parsed afterwards may call them. A name that is not an identifier is a
  // programming error and stops the process.
  Template& Funcs(const FuncMap& funcs);

  // Parses `text` as the body of this template. Templates defined in it
  // ({{define}}, {{block}}) join the set; a body that holds only white space
  // and definitions does not replace an existing body.
  errors::Result<Template> Parse(std::string_view text);

  // The template of this name in the set, if one has been parsed.
  std::optional<Template> Lookup(std::string_view name) const;

  // Names of the parsed templates of the set, sorted.
  std::vector<std::string> TemplateNames() const;

  // Executes the template with `data` as dot, appending to `out`. On failure
  // `out` keeps what was written before the error.
  errors::Error Execute(std::string& out, const Value& data) const;
  // Executes the named template of the set.
  errors::Error ExecuteTemplate(std::string& out, std::string_view name, const Value& data) const;
  // Execute into a new string.
  errors::Result<std::string> Render(const Value& data) const;

 private:
  Template(std::shared_ptr<internal::Common> common, std::string name)
      : common_(std::move(common)), name_(std::move(name)) {}

  std::shared_ptr<internal::Common> common_;
  std::string name_;
};

// The template, or the end of the process with the parse error on standard
// error: for templates built into the program, which must parse.
Template Must(errors::Result<Template> t);

// What the actions of a template text name, for checks made when templates
// are set up: the field chains, without the leading dot (".IDType.Header"
// gives "IDType.Header"; the fields after a variable, "$r.ModelNameID", give
// "ModelNameID"), and the templates it calls ({{template "x" .}} gives "x"),
// each once, in the order first met. Comments name nothing; a text that does
// not lex gives what came before the fault.
struct NamedIn {
  std::vector<std::string> fields;
  std::vector<std::string> templates;
};
NamedIn Names(std::string_view text);

}  // namespace corvane::lib::gotemplate

#endif  // CORVANE_LIB_GOTEMPLATE_TEMPLATE_H_
