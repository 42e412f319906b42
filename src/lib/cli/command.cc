#include "lib/cli/command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "lib/cli/help.h"

namespace corvane::lib::cli {
namespace {

// The parser's failure: the message and the process status it ends with.
struct Failure {
  std::string message;
  int status;
};

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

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
  if (decl.negatable) names += ",!--no-" + decl.name;
  return names;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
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

}  // namespace

// The parser's help layout with these changes: a description and further help
// re-flowed to the width help is wrapped at; an argument shown by its
// placeholder ("<key>"), in the usage line too; a negatable flag as
// "--[no-]name".
class HelpFormatter final : public CLI::Formatter {
 public:
  void set_width(size_t width) { width_ = width; }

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

Command::Command(CLI::App* app, Command* parent, std::string name)
    : app_(app), parent_(parent), name_(std::move(name)) {}

Command::~Command() = default;

Command& Command::NewChild(std::string name, std::string help) {
  CLI::App* sub = app_->add_subcommand(name, help);
  // The parser copies the parent's help group and footer into a new
  // subcommand; a hidden group's commands and a group's long help are the
  // group's own.
  sub->group("Subcommands");
  sub->footer("");
  children_.push_back(std::unique_ptr<Command>(new Command(sub, this, std::move(name))));
  return *children_.back();
}

Command& Command::Group(std::string name, std::string help) {
  Command& group = NewChild(std::move(name), std::move(help));
  group.app_->require_subcommand(1);
  return group;
}

Command& Command::Hidden() {
  app_->group("");
  return *this;
}

Command& Command::ExtraHelp(std::string text) {
  app_->footer(std::move(text));
  return *this;
}

Command& Command::Exclusive(std::vector<std::string> names, std::string message) {
  rules_.push_back(Rule{std::move(names), std::move(message), false});
  return *this;
}

Command& Command::RequireOne(std::vector<std::string> names, std::string message) {
  rules_.push_back(Rule{std::move(names), std::move(message), true});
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
  auto add = [&help](const std::string& sentence) { help += (help.empty() ? "" : " ") + sentence; };
  // A help that names the exclusion itself is not told twice.
  std::string lower = Lower(decl.help);
  bool says_so = lower.find("exclusive") != std::string::npos || lower.find("cannot be used with") != std::string::npos;
  if (!excluded.empty() && !says_so) add("Cannot be used with " + JoinAlternatives(excluded, " or ") + ".");
  if (!alternatives.empty()) add("Required unless " + JoinAlternatives(alternatives, " or ") + " is given.");
  return help;
}

errors::Error Command::CheckRules() const {
  for (const Rule& rule : rules_) {
    std::vector<std::string> given;
    for (const std::string& name : rule.names) {
      size_t i = IndexOf(name);
      if (options_[i]->count() > 0) given.push_back(Label(i));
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

// Options are made from the specs once the declaration is complete, so that
// the builder's settings (short names, hidden marks) are known.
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
  for (auto& child : children_) child->Realize();
}

errors::Error Command::Apply(bool& from_env_or_default) const {
  for (size_t i = 0; i < specs_.size(); ++i) {
    const BindingSpec& decl = *specs_[i];
    const std::vector<std::string>& raw = *raw_[i];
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
            for (const std::string& a : decl.allowed) list += (list.empty() ? "" : ",") + Quote(a);
            return errors::New("{} must be one of {} but got {}", label, list, Quote(v));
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
          return errors::New("{} (from envar {}={})", err.Message(), decl.env, Quote(value));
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
  root_ = std::unique_ptr<Command>(new Command(app_.get(), nullptr, app_name));
}

Parser::~Parser() = default;

void Parser::PrintError(const std::string& message) const {
  std::string prefix = app_name_ + ": error: ";
  std::string text = message;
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
  root_->Realize();
  ParseOutcome outcome;
  // "--name=" gives the flag an empty value; the parser reads that form only
  // as "--name" followed by an empty argument.
  std::vector<std::string> expanded;
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (arg == "--") options_ended = true;
    if (!options_ended && arg.size() > 3 && arg.starts_with("--") && arg.back() == '=' &&
        arg.find('=') == arg.size() - 1) {
      expanded.push_back(arg.substr(0, arg.size() - 1));
      expanded.emplace_back();
      continue;
    }
    expanded.push_back(arg);
  }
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
    const size_t width = HelpWidth();
    formatter_->set_width(width);
    std::cout << WrapHelp(target->help(path), width);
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
    for (const auto& child : chosen.back()->children_) {
      if (child->app_->parsed()) next = child.get();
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
  outcome.leaf = cmd;
  return outcome;
}

}  // namespace corvane::lib::cli
