#include "lib/cli/command.h"

#include <algorithm>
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

}  // namespace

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
    if (!decl.env.empty()) opt->description(decl.help + " ($" + decl.env + ")");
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
          if (decl.positional || !bindings_[i]->IsList()) {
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
    : app_name_(app_name), app_(std::make_unique<CLI::App>(description, app_name)) {
  app_->set_help_flag("-h,--help", "Show context-sensitive help.");
  app_->get_formatter()->column_width(30);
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
    std::cout << WrapHelp(target->help(path), HelpWidth());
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

  // Walk the chosen path and apply every command's bindings, root first.
  const Command* cmd = root_.get();
  while (true) {
    bool env_or_default = false;
    if (errors::Error err = cmd->Apply(env_or_default)) {
      PrintError(err.Message());
      outcome.exit_status = env_or_default ? 1 : kParseFailureStatus;
      return outcome;
    }
    if (cmd != root_.get()) outcome.path.push_back(cmd->name_);
    const Command* next = nullptr;
    for (const auto& child : cmd->children_) {
      if (child->app_->parsed()) next = child.get();
    }
    if (next == nullptr) break;
    cmd = next;
  }
  if (!cmd->run_) {
    PrintError("expected a command");
    outcome.exit_status = kParseFailureStatus;
    return outcome;
  }
  outcome.leaf = cmd;
  return outcome;
}

}  // namespace corvane::lib::cli
