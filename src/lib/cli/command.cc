#include "lib/cli/command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "lib/cli/escape.h"
#include "lib/cli/help.h"
#include "lib/unicode/unicode.h"

namespace corvane::lib::cli {
namespace {

// The parser's failure: the message and the process status it ends with.
struct Failure {
  std::string message;
  int status;
};

// The words no command took, in the order given.
std::string UnexpectedArguments(const std::vector<std::string>& extras) {
  std::string text = extras.size() > 1 ? "The following arguments were not expected:"
                                        : "The following argument was not expected:";
  for (const std::string& word : extras) text += " " + word;
  return text;
}

std::string FlagNames(const BindingSpec& decl) {
  std::string names;
  if (decl.short_name) names += std::string("-") + decl.short_name + ",";
  names += "--" + decl.name;
  if (!decl.negation.empty()) names += ",!--" + decl.negation;
  return names;
}

// "a", "a or b", "a, b or c".
std::string JoinAlternatives(const std::vector<std::string>& words, std::string_view last_separator) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? std::string(last_separator) : std::string(", ");
    out += words[i];
  }
  return out;
}

// The value a boolean flag written "--name=" gets from the parser; it stands
// for the empty text (no command-line word holds a NUL).
const std::string kEmptyFlagValue("\0", 1);

}  // namespace

// The parser's help layout with these changes: a description and further help
// re-flowed to the width help is wrapped at (their preformatted lines as they
// stand), the rest wrapped to it; an argument shown by its
// placeholder ("<key>"), in the usage line too; a negatable flag as
// "--[no-]name" (one with a negation of its own as both names).
class HelpFormatter final : public CLI::Formatter {
 public:
  void set_width(size_t width) { width_ = width; }

  // The description and further help come laid out; what the parser lays
  // out between them is wrapped.
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    std::string body = make_usage(app, std::move(name)) + make_positionals(app) + make_groups(app, mode) +
                       make_subcommands(app, mode);
    return make_description(app) + WrapHelp(body, width_) + "\n" + make_footer(app);
  }

  std::string make_description(const CLI::App* app) const override {
    std::string desc = app->get_description();
    return desc.empty() ? std::string() : ReflowHelp(desc, width_) + "\n";
  }

  std::string make_footer(const CLI::App* app) const override {
    std::string footer = app->get_footer();
    return footer.empty() ? std::string() : ReflowHelp(footer, width_) + "\n";
  }

  std::string make_option_name(const CLI::Option* opt, bool is_positional) const override {
    if (is_positional) return opt->get_type_name();
    std::vector<std::string> names;
    for (const std::string& s : opt->get_snames()) names.push_back("-" + s);
    const std::vector<std::string>& longs = opt->get_lnames();
    for (const std::string& l : longs) {
      if (l.starts_with("no-") && std::find(longs.begin(), longs.end(), l.substr(3)) != longs.end()) continue;
      bool negatable = std::find(longs.begin(), longs.end(), "no-" + l) != longs.end();
      names.push_back((negatable ? "--[no-]" : "--") + l);
    }
    return CLI::detail::join(names);
  }

  std::string make_option_opts(const CLI::Option* opt) const override {
    if (!opt->get_positional()) return CLI::Formatter::make_option_opts(opt);
    std::string out;
    if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) out += " ...";
    if (opt->get_required()) out += " " + get_label("REQUIRED");
    return out;
  }

  std::string make_option_usage(const CLI::Option* opt) const override {
    std::string usage = opt->get_type_name();
    if (opt->get_expected_max() >= CLI::detail::expected_max_vector_size) usage += "...";
    return opt->get_required() ? usage : "[" + usage + "]";
  }

 private:
  size_t width_ = 80;
};

namespace internal {

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

}  // namespace internal

Command::Command(CLI::App* app, Command* parent, std::string name, std::string help)
    : app_(app), parent_(parent), name_(std::move(name)), help_(std::move(help)) {}

Command::~Command() = default;

Command& Command::NewChild(std::string name, std::string help) {
  Child child;
  child.command.reset(new Command(nullptr, this, std::move(name), std::move(help)));
  children_.push_back(std::move(child));
  return *children_.back().command;
}

Command& Command::Group(std::string name, std::string help) {
  Command& group = NewChild(std::move(name), std::move(help));
  group.group_ = true;
  return group;
}

Command& Command::Lazy(std::vector<std::string> names, std::function<void(Command&)> declare) {
  if (names.empty()) {
    std::fprintf(stderr, "command %s: a lazy declaration names no command\n", name_.c_str());
    std::abort();
  }
  Child child;
  child.names = std::move(names);
  child.declare = std::move(declare);
  children_.push_back(std::move(child));
  return *this;
}

Command& Command::Hidden() {
  hidden_ = true;
  if (app_ != nullptr) app_->group("");
  return *this;
}

Command& Command::ExtraHelp(std::string text) {
  extra_help_ = std::move(text);
  if (app_ != nullptr) app_->footer(extra_help_);
  return *this;
}

Command& Command::Exclusive(std::vector<std::string> names, std::string message, Given given) {
  rules_.push_back(Rule{std::move(names), std::move(message), false, given});
  return *this;
}

Command& Command::RequireOne(std::vector<std::string> names, std::string message, Given given) {
  rules_.push_back(Rule{std::move(names), std::move(message), true, given});
  return *this;
}

size_t Command::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < specs_.size(); ++i) {
    if (specs_[i]->name == name) return i;
  }
  // The tree is fixed: a rule over a name that was never declared is a
  // mistake in the declaration, found by the first run.
  std::fprintf(stderr, "command %s: no flag or argument %s\n", name_.c_str(), name.c_str());
  std::abort();
}

std::string Command::Label(size_t index) const {
  const BindingSpec& decl = *specs_[index];
  if (!decl.positional) return "--" + decl.name;
  return decl.placeholder.empty() ? "<" + decl.name + ">" : decl.placeholder;
}

std::string Command::HelpWithRules(size_t index) const {
  const BindingSpec& decl = *specs_[index];
  std::string help = decl.help;
  if (!decl.env.empty()) help += " ($" + decl.env + ")";
  std::vector<std::string> excluded, alternatives;
  for (const Rule& rule : rules_) {
    if (std::find(rule.names.begin(), rule.names.end(), decl.name) == rule.names.end()) continue;
    std::vector<std::string>& others = rule.at_least_one ? alternatives : excluded;
    for (const std::string& name : rule.names) {
      std::string label = Label(IndexOf(name));
      if (name != decl.name && std::find(others.begin(), others.end(), label) == others.end()) {
        others.push_back(label);
      }
    }
  }
  auto add = [&help](const std::string& sentence) {
    // The flag's own text ends as a sentence before the rule's follows.
    if (!help.empty() && std::string_view(".!?").find(help.back()) == std::string_view::npos) help += '.';
    help += (help.empty() ? "" : " ") + sentence;
  };
  // A help that names the exclusion itself is not told twice.
  std::string lower = unicode::ToLowerASCII(decl.help);
  bool says_so = lower.find("exclusive") != std::string::npos || lower.find("cannot be used with") != std::string::npos;
  if (!excluded.empty() && !says_so) add("Cannot be used with " + JoinAlternatives(excluded, " or ") + ".");
  if (!alternatives.empty()) add("Required unless " + JoinAlternatives(alternatives, " or ") + " is given.");
  return help;
}

bool Command::IsGiven(size_t index, Given given) const {
  if (options_[index]->count() == 0) return false;
  return given == Given::kPresent || bindings_[index]->GivesValue(Texts(index));
}

errors::Error Command::CheckRules() const {
  for (const Rule& rule : rules_) {
    std::vector<std::string> given;
    for (const std::string& name : rule.names) {
      size_t i = IndexOf(name);
      if (IsGiven(i, rule.given)) given.push_back(Label(i));
    }
    if (rule.at_least_one && given.empty()) {
      if (!rule.message.empty()) return errors::New("{}", rule.message);
      std::vector<std::string> labels;
      for (const std::string& name : rule.names) labels.push_back(Label(IndexOf(name)));
      return errors::New("{} is required", JoinAlternatives(labels, " or "));
    }
    if (!rule.at_least_one && given.size() > 1) {
      if (!rule.message.empty()) return errors::New("{}", rule.message);
      return errors::New("{} can't be used together", JoinAlternatives(given, " and "));
    }
  }
  return errors::Error();
}

BindingSpec* Command::NewSpec(std::string name) {
  specs_.push_back(std::make_unique<BindingSpec>());
  specs_.back()->name = std::move(name);
  return specs_.back().get();
}

void Command::AddBinding(std::unique_ptr<Binding> binding) {
  bindings_.push_back(std::move(binding));
}

void Command::DeclarePending(size_t i) {
  Child pending = std::move(children_[i]);
  std::vector<Child> after;
  for (size_t j = i + 1; j < children_.size(); ++j) after.push_back(std::move(children_[j]));
  children_.resize(i);
  pending.declare(*this);
  std::vector<std::string> made;
  for (size_t j = i; j < children_.size(); ++j) {
    if (children_[j].command) {
      made.push_back(children_[j].command->name_);
    } else {
      made.insert(made.end(), children_[j].names.begin(), children_[j].names.end());
    }
  }
  if (made != pending.names) {
    // The tree is fixed: a declaration that makes other commands than it
    // announced is a mistake, found by the first run that declares it.
    std::string announced, declared;
    for (const std::string& n : pending.names) announced += " " + n;
    for (const std::string& n : made) declared += " " + n;
    std::fprintf(stderr, "command %s: declared%s where%s were announced\n", name_.c_str(), declared.c_str(),
                 announced.c_str());
    std::abort();
  }
  for (Child& child : after) children_.push_back(std::move(child));
}

void Command::DeclareAll() {
  for (size_t i = 0; i < children_.size(); ++i) {
    while (!children_[i].command) DeclarePending(i);
    children_[i].command->DeclareAll();
  }
}

Command* Command::DeclareChild(const std::string& word) {
  for (size_t i = 0; i < children_.size(); ++i) {
    const Child& child = children_[i];
    if (child.command && child.command->name_ == word) return child.command.get();
    if (!child.command && std::find(child.names.begin(), child.names.end(), word) != child.names.end()) {
      DeclarePending(i);
      return DeclareChild(word);
    }
  }
  return nullptr;
}

bool Command::HasPending() const {
  return std::any_of(children_.begin(), children_.end(), [](const Child& c) { return !c.command; });
}

void Command::PendingNames(std::vector<std::string>& names) const {
  for (const Child& child : children_) {
    if (child.command) {
      child.command->PendingNames(names);
    } else {
      names.insert(names.end(), child.names.begin(), child.names.end());
    }
  }
}

namespace {

// How a word read as a flag of the commands `path` (the root first) takes
// its value: 0 within the word or none, 1 the next word; -1 when it is no
// such flag, or the commands declare it differently. The parser looks a flag
// up in the command being parsed and then in those above it.
int FlagWidth(const std::vector<const BindingSpec*>& flags, const std::string& word) {
  auto width = [](const BindingSpec& spec) { return spec.is_bool || spec.counter ? 0 : 1; };
  auto lookup = [&flags, &width](auto matches) {
    int found = -2;
    for (const BindingSpec* spec : flags) {
      if (!matches(*spec)) continue;
      if (found != -2 && found != width(*spec)) return -1;
      found = width(*spec);
    }
    return found == -2 ? -1 : found;
  };
  if (word.starts_with("--")) {
    const size_t eq = word.find('=');
    const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    int w = lookup([&name](const BindingSpec& s) { return s.Answers(name); });
    if (w < 0) return -1;
    return eq == std::string::npos ? w : 0;
  }
  // A cluster of short flags: each takes no value, but the last may, and a
  // flag that takes a value takes the rest of the word when there is one.
  for (size_t k = 1; k < word.size(); ++k) {
    const char c = word[k];
    int w = lookup([c](const BindingSpec& s) { return s.short_name == c; });
    if (w < 0) return -1;
    if (w == 1) return k + 1 < word.size() ? 0 : 1;
  }
  return 0;
}

// Help is asked for by its flag, alone or among short ones.
bool AsksForHelp(const std::string& word) {
  if (word == "--help" || word.starts_with("--help=")) return true;
  return word.size() > 1 && word[0] == '-' && word[1] != '-' && word.find('h') != std::string::npos;
}

}  // namespace

bool Command::DeclarePath(const std::vector<std::string>& args) {
  // Help lists the commands, and after "--" every word is an argument.
  for (const std::string& arg : args) {
    if (arg == "--" || AsksForHelp(arg)) return false;
  }
  std::vector<bool> on_path(args.size(), false);
  std::vector<const BindingSpec*> flags;
  Command* cmd = this;
  size_t i = 0;
  while (cmd->HasPending()) {
    for (const auto& spec : cmd->specs_) {
      // A group's own arguments would take words before its commands.
      if (spec->positional) return false;
      flags.push_back(spec.get());
    }
    // Flags of the commands so far, with their values, come before the
    // next command's name.
    for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
      int width = FlagWidth(flags, args[i]);
      if (width < 0) return false;
      i += width;
    }
    if (i >= args.size()) return false;
    Command* next = cmd->DeclareChild(args[i]);
    if (next == nullptr) return false;
    on_path[i++] = true;
    cmd = next;
  }
  // A word that names a command not declared could be read as that command.
  std::vector<std::string> pending;
  PendingNames(pending);
  for (size_t j = 0; j < args.size(); ++j) {
    if (!on_path[j] && std::find(pending.begin(), pending.end(), args[j]) != pending.end()) return false;
  }
  return true;
}

void Command::DeclaredFlags(const std::string& name, std::vector<const BindingSpec*>& flags) const {
  for (const auto& spec : specs_) {
    if (!spec->positional && spec->Answers(name)) {
      flags.push_back(spec.get());
    }
  }
  for (const Child& child : children_) {
    if (child.command) child.command->DeclaredFlags(name, flags);
  }
}

std::vector<std::string> Command::Texts(size_t index) const {
  std::vector<std::string> texts = *raw_[index];
  for (std::string& text : texts) {
    if (text == kEmptyFlagValue) text.clear();
  }
  return texts;
}

void Command::DeclareFor(const std::vector<std::string>& args) {
  if (!DeclarePath(args)) DeclareAll();
}

// Subcommands and options are made once the declaration is complete, so
// that the builder's settings (short names, hidden marks) are known.
void Command::Realize() {
  for (size_t i = options_.size(); i < specs_.size(); ++i) {
    const BindingSpec& decl = *specs_[i];
    raw_.push_back(std::make_unique<std::vector<std::string>>());
    std::vector<std::string>* raw = raw_.back().get();
    CLI::Option* opt = nullptr;
    if (decl.positional) {
      opt = app_->add_option(decl.name, *raw, decl.help);
      // A single argument takes one value, so the next one goes to the next
      // argument (the parser's vector target would otherwise take them all).
      if (!bindings_[i]->IsList()) opt->expected(1)->allow_extra_args(false);
      if (decl.required) opt->required();
      opt->type_name(decl.placeholder.empty() ? "<" + decl.name + ">" : decl.placeholder);
    } else if (decl.is_bool || decl.counter) {
      opt = app_->add_flag(FlagNames(decl), *raw, decl.help);
      opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      if (decl.required) opt->required();
    } else {
      opt = app_->add_option(FlagNames(decl), *raw, decl.help);
      opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      opt->expected(1);
      opt->allow_extra_args(false);
      opt->type_name(decl.placeholder.empty() ? "<" + decl.name + ">" : decl.placeholder);
      if (decl.required) opt->required();
    }
    if (decl.hidden) opt->group("");
    if (decl.default_text) opt->default_str(*decl.default_text);
    opt->description(HelpWithRules(i));
    options_.push_back(opt);
  }
  for (Child& child : children_) {
    Command* cmd = child.command.get();
    if (cmd == nullptr) continue;
    if (cmd->app_ == nullptr) {
      cmd->app_ = app_->add_subcommand(cmd->name_, cmd->help_);
      // The parser copies the parent's help group and footer into a new
      // subcommand; a hidden group's commands and a group's long help are
      // the group's own.
      cmd->app_->group(cmd->hidden_ ? "" : "Subcommands");
      cmd->app_->footer(cmd->extra_help_);
      if (cmd->group_) cmd->app_->require_subcommand(1);
    }
    cmd->Realize();
  }
}

errors::Error Command::Apply(bool& from_env_or_default) const {
  for (size_t i = 0; i < specs_.size(); ++i) {
    const BindingSpec& decl = *specs_[i];
    const std::vector<std::string> raw = Texts(i);
    std::string label = decl.positional ? "<" + decl.name + ">" : "--" + decl.name;
    if (options_[i]->count() > 0) {
      if (decl.counter) {
        // Each occurrence counts, whatever value CLI11 recorded for it.
        std::vector<std::string> each(options_[i]->count(), "1");
        if (errors::Error err = bindings_[i]->Set(each)) return err;
        continue;
      }
      if (!decl.allowed.empty()) {
        // A list flag's texts hold comma-separated values; each must be allowed.
        std::vector<std::string> values;
        for (const std::string& text : raw) {
          if (decl.positional || decl.keep_commas || !bindings_[i]->IsList()) {
            values.push_back(text);
            continue;
          }
          for (std::string& part : internal::SplitCommas(text)) values.push_back(std::move(part));
        }
        for (const std::string& v : values) {
          if (std::find(decl.allowed.begin(), decl.allowed.end(), v) == decl.allowed.end()) {
            std::string list;
            for (const std::string& a : decl.allowed) list += (list.empty() ? "" : ",") + unicode::Quote(a);
            return errors::New("{} must be one of {} but got {}", label, list, unicode::Quote(v));
          }
        }
      }
      if (errors::Error err = bindings_[i]->Set(raw)) return errors::Wrap(err, label);
      continue;
    }
    if (!decl.env.empty()) {
      const char* value = std::getenv(decl.env.c_str());
      if (value != nullptr && *value != '\0') {
        if (errors::Error err = bindings_[i]->Set({value})) {
          from_env_or_default = true;
          return errors::New("{} (from envar {}={})", err.Message(), decl.env, unicode::Quote(value));
        }
        continue;
      }
    }
    if (decl.default_text) {
      if (errors::Error err = bindings_[i]->Set({*decl.default_text})) {
        from_env_or_default = true;
        return errors::Wrap(err, label);
      }
    }
  }
  return errors::Error();
}

Parser::Parser(std::string app_name, std::string description)
    : app_name_(app_name),
      app_(std::make_unique<CLI::App>(description, app_name)),
      formatter_(std::make_shared<HelpFormatter>()) {
  app_->set_help_flag("-h,--help", "Show context-sensitive help.");
  // Subcommands made from here on share the formatter.
  formatter_->column_width(30);
  app_->formatter(formatter_);
  app_->require_subcommand(1);
  // A command's words may be followed by the flags of any command above it
  // (the global flags last, as scripts write them); subcommands made from
  // here on inherit this.
  app_->fallthrough();
  root_ = std::unique_ptr<Command>(new Command(app_.get(), nullptr, app_name, ""));
}

Parser::~Parser() = default;

void Parser::PrintError(const std::string& message) const {
  std::string prefix = app_name_ + ": error: ";
  // Messages quote what the command line and the environment gave.
  std::string text = EscapeNonPrinting(message, "\n");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::istringstream lines(text);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    std::cerr << (first ? prefix : std::string(prefix.size(), ' ')) << line << '\n';
    first = false;
  }
  if (first) std::cerr << prefix << '\n';
  std::cerr.flush();
}

ParseOutcome Parser::Parse(const std::vector<std::string>& args) {
  ParseOutcome outcome;
  // The words "--name=" read the same whether or not they are expanded below.
  root_->DeclareFor(args);
  // "--name=" gives the flag an empty value. The parser reads that form only
  // as "--name" followed by an empty argument, and of a flag that takes no
  // value as the flag alone: such a flag is given a value that no command
  // line can hold instead, which stands for the empty one. A name that no
  // flag has stays as it is, for the parser to name.
  std::vector<std::string> expanded;
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (arg == "--") options_ended = true;
    if (!options_ended && arg.size() > 3 && arg.starts_with("--") && arg.back() == '=' &&
        arg.find('=') == arg.size() - 1) {
      std::vector<const BindingSpec*> flags;
      root_->DeclaredFlags(arg.substr(2, arg.size() - 3), flags);
      if (!flags.empty() && std::all_of(flags.begin(), flags.end(), [](const BindingSpec* f) { return f->is_bool || f->counter; })) {
        expanded.push_back(arg + kEmptyFlagValue);
        continue;
      }
      if (!flags.empty()) {
        expanded.push_back(arg.substr(0, arg.size() - 1));
        expanded.emplace_back();
        continue;
      }
    }
    expanded.push_back(arg);
  }
  root_->Realize();
  std::vector<std::string> reversed(expanded.rbegin(), expanded.rend());
  try {
    app_->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // The help of the command asked about, its usage line naming the whole
    // path from the program ("corvane-cli account get").
    const CLI::App* target = app_.get();
    std::string path;
    while (!target->get_subcommands().empty()) {
      path += (path.empty() ? "" : " ") + target->get_name();
      target = target->get_subcommands().front();
    }
    formatter_->set_width(HelpWidth());
    std::cout << target->help(path);
    std::cout.flush();
    outcome.exit_status = 0;
    return outcome;
  } catch (const CLI::ParseError& e) {
    // Words that no command took are the first thing to fix (a mistyped
    // command also leaves its group without a subcommand): name them, in
    // the order given.
    std::vector<std::string> extras = app_->remaining(true);
    bool about_extras = dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr ||
                        dynamic_cast<const CLI::RequiredError*>(&e) != nullptr;
    PrintError(about_extras && !extras.empty() ? UnexpectedArguments(extras) : std::string(e.what()));
    outcome.exit_status = kParseFailureStatus;
    return outcome;
  }

  // The chosen path, root first.
  std::vector<const Command*> chosen = {root_.get()};
  while (true) {
    const Command* next = nullptr;
    for (const Command::Child& child : chosen.back()->children_) {
      if (child.command && child.command->app_->parsed()) next = child.command.get();
    }
    if (next == nullptr) break;
    chosen.push_back(next);
    outcome.path.push_back(next->name_);
  }
  // What the command line must hold, then every command's bindings.
  for (const Command* cmd : chosen) {
    if (errors::Error err = cmd->CheckRules()) {
      PrintError(err.Message());
      outcome.exit_status = kParseFailureStatus;
      return outcome;
    }
  }
  for (const Command* cmd : chosen) {
    bool env_or_default = false;
    if (errors::Error err = cmd->Apply(env_or_default)) {
      PrintError(err.Message());
      outcome.exit_status = env_or_default ? 1 : kParseFailureStatus;
      return outcome;
    }
  }
  const Command* cmd = chosen.back();
  if (!cmd->run_) {
    PrintError("expected a command");
    outcome.exit_status = kParseFailureStatus;
    return outcome;
  }
  if (cmd->validate_) {
    if (errors::Error err = cmd->validate_()) {
      PrintError(err.Message());
      outcome.exit_status = kParseFailureStatus;
      return outcome;
    }
  }
  outcome.leaf = cmd;
  return outcome;
}

}  // namespace corvane::lib::cli
