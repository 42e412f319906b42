// A declarative layer over the command-line parser.
//
// A command is a record whose fields the parser fills: its `Declare` method
// binds fields to positional arguments and flags, and its `Run` method does the
// work. Groups hold commands; the root group's flags apply to every command.
// Values are converted by `ParseValue`, so every command line, environment
// variable and default is read the same way:
//   - a value on the command line that does not convert is a parse failure;
//   - an environment variable or default that does not convert fails with
//     "<cause> (from envar NAME=\"value\")" and exit status 1.
// What a command line must hold is declared too, and checked by the parser
// before anything runs: required flags and arguments (`Required`), flags and
// arguments that exclude each other (`Command::Exclusive`) and groups of which
// one must be given (`Command::RequireOne`). Help shows each rule under the
// flags it concerns.
#ifndef CORVANE_LIB_CLI_COMMAND_H_
#define CORVANE_LIB_CLI_COMMAND_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "lib/cli/value.h"
#include "lib/errors/errors.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace corvane::lib::cli {

// Exit status of a command line that does not parse or fails validation.
inline constexpr int kParseFailureStatus = 80;

// One flag or positional argument bound to a field.
class Binding {
 public:
  virtual ~Binding() = default;
  // Converts the texts given for it (one per occurrence) into the field.
  virtual errors::Error Set(const std::vector<std::string>& texts) = 0;
  // A list takes every value given (a list argument all remaining ones).
  virtual bool IsList() const { return false; }
};

// Settings of one flag or argument, filled through the builder.
struct BindingSpec {
  std::string name;
  char short_name = 0;
  std::string help;
  std::string env;
  std::optional<std::string> default_text;
  std::string placeholder;
  std::vector<std::string> allowed;
  bool hidden = false;
  bool required = false;
  bool positional = false;
  bool is_bool = false;
  bool negatable = false;
  bool counter = false;
  // A list flag whose every text is one value, commas included.
  bool keep_commas = false;
};

class Command;
class HelpFormatter;

// Fluent settings of a flag or argument just declared.
class BindingBuilder {
 public:
  explicit BindingBuilder(BindingSpec* decl) : decl_(decl) {}
  BindingBuilder& Short(char c) { decl_->short_name = c; return *this; }
  BindingBuilder& Help(std::string text) { decl_->help = std::move(text); return *this; }
  BindingBuilder& Env(std::string name) { decl_->env = std::move(name); return *this; }
  BindingBuilder& Default(std::string text) { decl_->default_text = std::move(text); return *this; }
  BindingBuilder& Placeholder(std::string text) { decl_->placeholder = std::move(text); return *this; }
  BindingBuilder& Hidden() { decl_->hidden = true; return *this; }
  // The command line must give it (a negatable boolean in either form); help
  // marks it as required.
  BindingBuilder& Required() { decl_->required = true; return *this; }
  BindingBuilder& Optional() { decl_->required = false; return *this; }
  // A boolean flag that also accepts --no-<name>.
  BindingBuilder& Negatable() { decl_->negatable = true; return *this; }
  // The value must be one of these texts.
  BindingBuilder& Enum(std::vector<std::string> allowed) { decl_->allowed = std::move(allowed); return *this; }
  // A list flag that takes each text whole, one value per occurrence: its
  // values hold commas of their own ("--event view:url,title").
  BindingBuilder& KeepCommas() { decl_->keep_commas = true; return *this; }

 private:
  BindingSpec* decl_;
};

namespace internal {

// The values of one list flag text: split at commas; an empty text has none.
std::vector<std::string> SplitCommas(const std::string& text);

// Converts texts into a field of type T: one value, the last one given, or,
// for lists, every value (flags split each text at commas unless they keep
// them). An optional list records whether it was given at all; a map takes
// the entries of every text.
template <typename T>
class FieldBinding final : public Binding {
 public:
  FieldBinding(T* target, const BindingSpec* spec) : target_(target), spec_(spec) {}

  errors::Error Set(const std::vector<std::string>& texts) override {
    if constexpr (std::is_same_v<T, KeyValues>) {
      auto map = ParseKeyValues(texts);
      if (!map) return map.error();
      *target_ = std::move(*map);
    } else if constexpr (IsVector<T>::value) {
      return SetList(texts, *target_);
    } else if constexpr (IsOptionalList()) {
      if (texts.empty()) return errors::Error();
      typename T::value_type values;
      if (errors::Error err = SetList(texts, values)) return err;
      *target_ = std::move(values);
    } else if constexpr (IsOptional<T>::value) {
      if (texts.empty()) return errors::Error();
      auto v = ParseValue<typename T::value_type>(texts.back());
      if (!v) return v.error();
      *target_ = std::move(*v);
    } else if constexpr (std::is_same_v<T, Counter>) {
      target_->value = static_cast<int>(texts.size());
    } else {
      if (texts.empty()) return errors::Error();
      auto v = ParseValue<T>(texts.back());
      if (!v) return v.error();
      *target_ = std::move(*v);
    }
    return errors::Error();
  }
  bool IsList() const override {
    return IsVector<T>::value || IsOptionalList() || std::is_same_v<T, KeyValues>;
  }

 private:
  static constexpr bool IsOptionalList() {
    if constexpr (IsOptional<T>::value) {
      return IsVector<typename T::value_type>::value;
    } else {
      return false;
    }
  }

  template <typename List>
  errors::Error SetList(const std::vector<std::string>& texts, List& out) const {
    List values;
    for (const std::string& text : texts) {
      for (const std::string& part : Split(text)) {
        auto v = ParseValue<typename List::value_type>(part);
        if (!v) return v.error();
        values.push_back(std::move(*v));
      }
    }
    out = std::move(values);
    return errors::Error();
  }

  std::vector<std::string> Split(const std::string& text) const {
    if (spec_->positional || spec_->keep_commas) return {text};
    return SplitCommas(text);
  }

  T* target_;
  const BindingSpec* spec_;
};

}  // namespace internal

// One node of the command tree: a group with subcommands, or a leaf.
class Command {
 public:
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  // A subgroup of this group.
  Command& Group(std::string name, std::string help);
  // Hides this command from help; it still runs when given.
  Command& Hidden();
  // Text shown under the command's own help.
  Command& ExtraHelp(std::string text);

  // At most one of the flags and arguments `names` (as declared here) may be
  // given. More is a parse failure with `message`, by default
  // "--a and --b can't be used together" naming those given. The help of each
  // names the others ("Cannot be used with --b."), unless it says so itself.
  Command& Exclusive(std::vector<std::string> names, std::string message = {});
  // At least one of the flags and arguments `names` must be given. None is a
  // parse failure with `message`, by default "--a or --b is required"; the
  // help of each says "Required unless --b is given.". With `Exclusive` over
  // the same names, exactly one.
  Command& RequireOne(std::vector<std::string> names, std::string message = {});

  // A flag bound to `field`.
  template <typename T>
  BindingBuilder Flag(std::string name, T* field) {
    auto decl = NewSpec(std::move(name));
    decl->is_bool = std::is_same_v<T, bool> || std::is_same_v<T, std::optional<bool>>;
    decl->counter = std::is_same_v<T, Counter>;
    AddBinding(std::make_unique<internal::FieldBinding<T>>(field, decl));
    return BindingBuilder(decl);
  }

  // A positional argument bound to `field`; required unless made Optional().
  // A list argument takes all remaining arguments.
  template <typename T>
  BindingBuilder Arg(std::string name, T* field) {
    auto decl = NewSpec(std::move(name));
    decl->positional = true;
    decl->required = true;
    AddBinding(std::make_unique<internal::FieldBinding<T>>(field, decl));
    return BindingBuilder(decl);
  }

  // A leaf command whose record is T: T::Declare(Command&) binds its fields
  // and T::Run(Ctx&) runs it. The record lives as long as the tree.
  template <typename T, typename Ctx>
  T& Leaf(std::string name, std::string help) {
    auto record = std::make_shared<T>();
    Command& leaf = NewChild(std::move(name), std::move(help));
    record->Declare(leaf);
    leaf.run_ = [record](void* ctx) { return record->Run(*static_cast<Ctx*>(ctx)); };
    leaf.record_ = record;
    return *record;
  }

  // A leaf left out of its group's help; it runs like any other.
  template <typename T, typename Ctx>
  T& HiddenLeaf(std::string name, std::string help) {
    T& record = Leaf<T, Ctx>(std::move(name), std::move(help));
    children_.back()->Hidden();
    return record;
  }

  const std::string& name() const { return name_; }

 private:
  friend class Parser;
  Command(CLI::App* app, Command* parent, std::string name);

  Command& NewChild(std::string name, std::string help);
  BindingSpec* NewSpec(std::string name);
  void AddBinding(std::unique_ptr<Binding> binding);
  // Creates the parser's options for the bindings declared since the last
  // call, here and in every subcommand.
  void Realize();
  // Applies command-line texts, environment variables and defaults.
  errors::Error Apply(bool& from_env_or_default) const;
  // The first rule of `Exclusive` and `RequireOne` that the command line
  // breaks, as the parser's message.
  errors::Error CheckRules() const;
  // The index of the flag or argument declared as `name`; the rules name
  // only declared ones.
  size_t IndexOf(const std::string& name) const;
  // How messages and help name a flag ("--name") or argument ("<name>").
  std::string Label(size_t index) const;
  // The help of a flag or argument with the rules that concern it.
  std::string HelpWithRules(size_t index) const;

  // One rule over several flags and arguments.
  struct Rule {
    std::vector<std::string> names;
    std::string message;
    bool at_least_one;  // else: at most one
  };

  CLI::App* app_;
  Command* parent_;
  std::string name_;
  std::vector<std::unique_ptr<BindingSpec>> specs_;
  std::vector<std::unique_ptr<Binding>> bindings_;
  std::vector<std::unique_ptr<std::vector<std::string>>> raw_;
  std::vector<CLI::Option*> options_;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<Rule> rules_;
  std::shared_ptr<void> record_;
  std::function<errors::Error(void*)> run_;
};

// The result of parsing a command line.
struct ParseOutcome {
  // When set, the process ends at once with this status (help, or failure);
  // `output` went to stdout (help) or stderr (errors) already.
  std::optional<int> exit_status;
  // The chosen leaf, when parsing succeeded.
  const Command* leaf = nullptr;
  // The names from the root to the leaf.
  std::vector<std::string> path;
};

// Owns the tree and parses one command line.
class Parser {
 public:
  Parser(std::string app_name, std::string description);
  ~Parser();

  Command& root() { return *root_; }

  // Parses the arguments (without the program path). Prints help or the
  // failure itself, as "<app>: error: <message>".
  ParseOutcome Parse(const std::vector<std::string>& args);

  // Runs the chosen leaf with the context.
  template <typename Ctx>
  errors::Error Run(const ParseOutcome& outcome, Ctx& ctx) const {
    return outcome.leaf->run_(static_cast<void*>(&ctx));
  }

  // Prints an error the way the parser does: the prefix, then every further
  // line indented under the first.
  void PrintError(const std::string& message) const;

 private:
  std::string app_name_;
  std::unique_ptr<CLI::App> app_;
  std::shared_ptr<HelpFormatter> formatter_;
  std::unique_ptr<Command> root_;
};

}  // namespace corvane::lib::cli

#endif  // CORVANE_LIB_CLI_COMMAND_H_
