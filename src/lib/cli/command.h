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
// one must be given (`Command::RequireOne`), each rule with its own reading of
// "given" (`Given`). Help shows each rule under the flags it concerns. A record
// may add checks of its own in a `Validate` method, which the parser calls once
// every field is set; its failure is a parse failure too.
// A group may leave commands to be declared when needed (`Command::Lazy`):
// the parser then declares only those the command line's words reach, unless
// anything could depend on the others (help, a word that names no command),
// when it declares them all. The parser's own options and subcommands are
// made for what is declared, when the command line is parsed.
#ifndef CORVANE_LIB_CLI_COMMAND_H_
#define CORVANE_LIB_CLI_COMMAND_H_

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// When a rule over several flags and arguments counts one of them as given.
// Both value readings convert the texts given and test the result with
// `internal::IsZeroValue`; their names say which kind of value the rule is
// about. A text that does not convert counts as a value (its conversion fails
// later, unless the rule fails first).
enum class Given {
  // It is on the command line, whatever its value.
  kPresent,
  // It is on the command line with a value that is not empty: a text or a
  // list with something in it, a file.
  kNonEmpty,
  // It is on the command line with a value other than its type's zero: not
  // 0, not false, not the zero time.
  kNonZero,
};

// One flag or positional argument bound to a field.
class Binding {
 public:
  virtual ~Binding() = default;
  // Converts the texts given for it (one per occurrence) into the field.
  virtual errors::Error Set(const std::vector<std::string>& texts) = 0;
  // Whether the texts would give the field a value other than its type's
  // zero; the field itself is left alone.
  virtual bool GivesValue(const std::vector<std::string>& texts) const = 0;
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
  // The name that sets a negatable boolean false ("no-<name>"); empty: none.
  std::string negation;
  bool counter = false;
  // A list flag whose every text is one value, commas included.
  bool keep_commas = false;

  // Whether the command line reaches it as --`word`: its name or its negation.
  bool Answers(std::string_view word) const { return word == name || (!negation.empty() && word == negation); }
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
  // A boolean flag that --no-<name>, or --`negation` when given, sets false.
  BindingBuilder& Negatable(std::string negation = {}) {
    decl_->negation = negation.empty() ? "no-" + decl_->name : std::move(negation);
    return *this;
  }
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

// Whether `value` is the zero of its type: an empty text, list or map, no
// value at all, false, 0, or what the type's own `IsZero` says (a time). A
// value of any other type (a file, an expression) is never zero.
template <typename T>
bool IsZeroValue(const T& value) {
  if constexpr (requires { { value.IsZero() } -> std::convertible_to<bool>; }) {
    return value.IsZero();
  } else if constexpr (IsOptional<T>::value) {
    return !value.has_value() || IsZeroValue(*value);
  } else if constexpr (IsVector<T>::value || std::is_same_v<T, std::string>) {
    return value.empty();
  } else if constexpr (std::is_same_v<T, KeyValues>) {
    return value.entries.empty();
  } else if constexpr (std::is_same_v<T, Counter>) {
    return value.value == 0;
  } else if constexpr (std::is_same_v<T, Duration>) {
    return value == Duration::zero();
  } else if constexpr (std::is_arithmetic_v<T>) {
    return value == T{};
  } else {
    return false;
  }
}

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
  bool GivesValue(const std::vector<std::string>& texts) const override {
    T scratch{};
    FieldBinding<T> into_scratch(&scratch, spec_);
    if (into_scratch.Set(texts)) return true;
    return !IsZeroValue(scratch);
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
  // Commands `names` that `declare(*this)` declares below this group, in
  // this order, declared only when the command line needs them; they keep
  // their place among this group's commands. A declaration that does not
  // make exactly `names` is a mistake, found when it first runs.
  Command& Lazy(std::vector<std::string> names, std::function<void(Command&)> declare);
  // Hides this command from help; it still runs when given.
  Command& Hidden();
  // Text shown under the command's own help.
  Command& ExtraHelp(std::string text);

  // At most one of the flags and arguments `names` (as declared here) may be
  // given, as `given` reads it. More is a parse failure with `message`, by
  // default "--a and --b can't be used together" naming those given. The help
  // of each names the others ("Cannot be used with --b."), unless it says so
  // itself.
  Command& Exclusive(std::vector<std::string> names, std::string message = {}, Given given = Given::kPresent);
  // At least one of the flags and arguments `names` must be given, as `given`
  // reads it. None is a parse failure with `message`, by default
  // "--a or --b is required"; the help of each says "Required unless --b is
  // given.". With `Exclusive` over the same names, exactly one.
  Command& RequireOne(std::vector<std::string> names, std::string message = {}, Given given = Given::kPresent);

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

  // A leaf command whose record is T: T::Declare(Command&) binds its fields,
  // T::Validate() (when T has one) checks them after parsing, and
  // T::Run(Ctx&) runs it. The record lives as long as the tree.
  template <typename T, typename Ctx>
  T& Leaf(std::string name, std::string help) {
    auto record = std::make_shared<T>();
    Command& leaf = NewChild(std::move(name), std::move(help));
    record->Declare(leaf);
    if constexpr (requires { { record->Validate() } -> std::same_as<errors::Error>; }) {
      leaf.validate_ = [record] { return record->Validate(); };
    }
    leaf.run_ = [record](void* ctx) { return record->Run(*static_cast<Ctx*>(ctx)); };
    leaf.record_ = record;
    return *record;
  }

  // A leaf left out of its group's help; it runs like any other.
  template <typename T, typename Ctx>
  T& HiddenLeaf(std::string name, std::string help) {
    T& record = Leaf<T, Ctx>(std::move(name), std::move(help));
    children_.back().command->Hidden();
    return record;
  }

  const std::string& name() const { return name_; }

 private:
  friend class Parser;
  Command(CLI::App* app, Command* parent, std::string name, std::string help);

  // A command below this group, or commands still to be declared (no
  // `command`: `declare(*this)` declares `names`).
  struct Child {
    std::unique_ptr<Command> command;
    std::vector<std::string> names;
    std::function<void(Command&)> declare;
  };

  Command& NewChild(std::string name, std::string help);
  // Declares the commands the command line `args` needs: along the path its
  // words take, when that reading is certain; else every one.
  void DeclareFor(const std::vector<std::string>& args);
  // Declares the path `args` takes; false when the reading is not certain.
  bool DeclarePath(const std::vector<std::string>& args);
  // Declares every command still to be declared, here and below.
  void DeclareAll();
  // Runs the declaration of children_[i] in its place.
  void DeclarePending(size_t i);
  // The child named `word`, declared now if it was still to be.
  Command* DeclareChild(const std::string& word);
  bool HasPending() const;
  // Adds the flags named `name` (or its negation, for a negatable one) that are
  // declared here and below.
  void DeclaredFlags(const std::string& name, std::vector<const BindingSpec*>& flags) const;
  // The texts the command line gave the flag or argument `index`.
  std::vector<std::string> Texts(size_t index) const;
  // Adds the names of the commands still to be declared, here and below.
  void PendingNames(std::vector<std::string>& names) const;
  BindingSpec* NewSpec(std::string name);
  void AddBinding(std::unique_ptr<Binding> binding);
  // Creates the parser's subcommands and options for the commands and
  // bindings declared since the last call, here and below.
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
    Given given;
  };
  // Whether the flag or argument `index` is given, as `given` reads it.
  bool IsGiven(size_t index, Given given) const;

  CLI::App* app_;  // made by Realize, but the root's
  Command* parent_;
  std::string name_;
  std::string help_;
  std::string extra_help_;
  bool hidden_ = false;
  bool group_ = false;
  std::vector<std::unique_ptr<BindingSpec>> specs_;
  std::vector<std::unique_ptr<Binding>> bindings_;
  std::vector<std::unique_ptr<std::vector<std::string>>> raw_;
  std::vector<CLI::Option*> options_;
  std::vector<Child> children_;
  std::vector<Rule> rules_;
  std::shared_ptr<void> record_;
  std::function<errors::Error()> validate_;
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
  // line indented under the first; every character that does not print but
  // a line break is escaped (`EscapeNonPrinting`).
  void PrintError(const std::string& message) const;

 private:
  std::string app_name_;
  std::unique_ptr<CLI::App> app_;
  std::shared_ptr<HelpFormatter> formatter_;
  std::unique_ptr<Command> root_;
};

}  // namespace corvane::lib::cli

#endif  // CORVANE_LIB_CLI_COMMAND_H_
