// The per-user configuration file of named contexts, loaded once at the start
// of a run and written back once at its end.
//
// The holder is generic over the record type of a context. A record type R
// provides:
//   static errors::Result<R> FromJson(const nlohmann::json& value);
//   void ToJson(jsonw::Writer& w) const;
//
// Runs may overlap, so the write-back does not store the whole content the
// run loaded: it stores this run's own changes on top of what the file holds
// at that moment, in the file's own layout. A change is a context whose
// record reads differently from what was loaded (set, replaced, removed,
// renamed, or a session whose tokens were renewed in place) and the file's
// current-context. Every run that loaded the file writes back, whether or not
// it changed anything and also when a signal ended it. The result is first
// compared with the file as it stands, read under its shared lock: when it has
// the bytes the file already holds, nothing is opened for writing. Otherwise
// the file is locked for writing, read again and the result made again on top
// of that. A run that changed nothing of its own (its result differs from the
// file only in layout, in members the reader ignores or in the empty
// "default" context that loading adds) and may not write the file reports
// nothing; one that changed something and cannot store it fails.
#ifndef CORVANE_LIB_CLI_CONFIG_MANAGED_CONFIG_H_
#define CORVANE_LIB_CLI_CONFIG_MANAGED_CONFIG_H_

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/cli/config/config_file.h"
#include "lib/context/context.h"
#include "lib/errors/errors.h"
#include "lib/jsonw/reader.h"
#include "lib/jsonw/writer.h"

namespace corvane::lib::cli::config {

// The member of `object` named `name`, matched exactly first and then without
// regard to the case of ASCII letters, whatever the locale; nullptr when
// absent.
const nlohmann::json* FindMember(const nlohmann::json& object, std::string_view name);

// Go-style %q of a text.
std::string QuoteName(std::string_view name);

// Refuses a name that the file cannot hold as it is: the file is JSON, whose
// texts are Unicode, so a context name must be valid UTF-8. The writer would
// put U+FFFD for any other byte, and the name would read back as another one,
// perhaps one the file holds already ("context name must be valid UTF-8 but
// got "\xff"").
errors::Error CheckContextName(std::string_view name);

template <typename R>
struct Config {
  std::string current_context;
  std::map<std::string, R> contexts;  // ordered by name: the file's order
};

template <typename R>
class ManagedConfig {
 public:
  // Opens (creating it empty, mode 0600) and parses the file, then selects
  // the context `name` when it is not empty, else the file's current-context,
  // else "default". The file is read under its shared lock, so never in the
  // middle of another run's write-back; the wait for that lock ends with
  // `ctx`.
  static errors::Result<ManagedConfig> Load(const std::string& path, const std::string& name,
                                            const context::Context& ctx = context::Background()) {
    auto text = ReadOrCreate(path, ctx);
    if (!text) return errors::Fail(text.error());
    return FromText(path, *text, name);
  }

  // The holder of `text`, the content of the file at `path` as ReadOrCreate
  // gives it, with the context selected as Load does; nothing is read.
  static errors::Result<ManagedConfig> FromText(const std::string& path, const std::string& text,
                                                const std::string& name) {
    ManagedConfig mc;
    mc.path_ = path;
    auto parsed = ParseFile(path, text);
    if (!parsed) return errors::Fail(parsed.error());
    mc.config_ = std::move(*parsed);
    mc.loaded_ = Snapshot(mc.config_);
    mc.context_ = !name.empty() ? name
                  : !mc.config_.current_context.empty() ? mc.config_.current_context
                                                         : std::string("default");
    if (mc.context_ == "default" && !mc.config_.contexts.contains("default")) {
      mc.config_.contexts.emplace("default", R{});
    }
    mc.started_ = Snapshot(mc.config_);
    return mc;
  }

  // Writes this run's changes back to the path it was loaded from, on top of
  // what the file holds now (see the top of this file), under the file's lock.
  // The file as it is now must parse; if it does not, nothing is written. A
  // run whose `ctx` has ended (an interrupt) still writes when the lock is
  // free; only the wait for a lock that another run holds ends with `ctx`
  // ("os.Create: lock <path>: context canceled"), and then nothing is written.
  errors::Error Dump(const context::Context& ctx = context::Background()) {
    const Snapshot now(config_);
    auto current = ReadCurrent(path_, ctx);
    if (!current) return current.error();
    auto merged = Merge(now, *current);
    if (!merged) return merged.error();
    if (Format(*merged) != *current) {
      auto file = LockedFile::Open(path_, ctx);
      if (!file) {
        if (WriteRefused(file.error()) && now == started_) return errors::Error();
        return file.error();
      }
      merged = Merge(now, file->content());
      if (!merged) return merged.error();
      std::string text = Format(*merged);
      if (text != file->content()) {
        if (errors::Error err = file->Replace(text)) return err;
      }
    }
    config_ = std::move(*merged);
    loaded_ = Snapshot(config_);
    started_ = loaded_;
    return errors::Error();
  }

  // The file's text form of the content.
  std::string Format() const { return Format(config_); }

  // The selected record, or an empty one when the name has none.
  R Current() const {
    auto it = config_.contexts.find(context_);
    return it == config_.contexts.end() ? R{} : it->second;
  }
  const std::string& CurrentName() const { return context_; }
  const Config<R>& All() const { return config_; }
  const std::string& Path() const { return path_; }
  bool Dirty() const { return dirty_; }

  void SetCurrent(R record) { SetContext(context_, std::move(record)); }
  void SetContext(const std::string& name, R record) {
    config_.contexts.insert_or_assign(name, std::move(record));
    dirty_ = true;
  }

  errors::Error UseContext(const std::string& name) {
    if (!config_.contexts.contains(name)) return NotFound(name);
    context_ = name;
    config_.current_context = name;
    dirty_ = true;
    return errors::Error();
  }

  errors::Error DeleteContext(const std::string& name) {
    if (config_.contexts.erase(name) == 0) return NotFound(name);
    if (context_ == name) context_.clear();
    if (config_.current_context == name) config_.current_context.clear();
    dirty_ = true;
    return errors::Error();
  }

  errors::Error RenameContext(const std::string& old_name, const std::string& new_name) {
    auto it = config_.contexts.find(old_name);
    if (it == config_.contexts.end()) return NotFound(old_name);
    if (config_.contexts.contains(new_name)) {
      return errors::New("context {} already exists", QuoteName(new_name));
    }
    R record = std::move(it->second);
    config_.contexts.erase(it);
    config_.contexts.emplace(new_name, std::move(record));
    if (context_ == old_name) context_ = new_name;
    if (config_.current_context == old_name) config_.current_context = new_name;
    dirty_ = true;
    return errors::Error();
  }

 private:
  static errors::Error NotFound(const std::string& name) {
    return errors::New("context {} not found", QuoteName(name));
  }

  // What the run loaded, as text, to tell its own changes from the rest.
  struct Snapshot {
    explicit Snapshot(const Config<R>& config) : current_context(config.current_context) {
      for (const auto& [name, record] : config.contexts) {
        jsonw::Writer w;
        record.ToJson(w);
        records.emplace(name, w.text());
      }
    }
    Snapshot() = default;
    bool operator==(const Snapshot&) const = default;
    std::string current_context;
    std::map<std::string, std::string> records;
  };

  // `text`, the file's content, with this run's changes (`now` against what
  // it loaded) on top.
  errors::Result<Config<R>> Merge(const Snapshot& now, const std::string& text) const {
    auto fresh = ParseFile(path_, text);
    if (!fresh) return fresh;
    if (now.current_context != loaded_.current_context) fresh->current_context = config_.current_context;
    for (const auto& [name, record] : now.records) {
      auto before = loaded_.records.find(name);
      if (before == loaded_.records.end() || before->second != record) {
        fresh->contexts.insert_or_assign(name, config_.contexts.at(name));
      }
    }
    for (const auto& [name, record] : loaded_.records) {
      if (!now.records.contains(name)) fresh->contexts.erase(name);
    }
    return fresh;
  }

  static std::string Format(const Config<R>& config) {
    jsonw::Writer w;
    w.BeginObject();
    if (!config.current_context.empty()) {
      w.Key("current-context");
      w.String(config.current_context);
    }
    w.Key("contexts");
    w.BeginObject();
    for (const auto& [name, record] : config.contexts) {
      w.Key(name);
      record.ToJson(w);
    }
    w.EndObject();
    w.EndObject();
    return w.text();
  }

  // The content of the file's text; an empty file is an empty content.
  static errors::Result<Config<R>> ParseFile(const std::string& path, const std::string& text) {
    if (text.empty()) return Config<R>();
    auto parsed = Parse(text);
    if (!parsed) return errors::Fail(errors::Wrap(parsed.error(), "config file {} is corrupt; fix or remove it", path));
    return parsed;
  }

  static errors::Result<Config<R>> Parse(const std::string& text) {
    // Of two members of one name the parser would keep the last, and the
    // write-back would drop the other.
    auto parsed = jsonw::Parse(text, {.unique_members = true});
    if (!parsed) return errors::Fail(parsed.error());
    const nlohmann::json& doc = *parsed;
    if (!doc.is_object()) {
      return errors::Fail(errors::New("json: cannot unmarshal {} into the configuration", doc.type_name()));
    }
    Config<R> config;
    if (const nlohmann::json* current = FindMember(doc, "current-context")) {
      if (!current->is_string() && !current->is_null()) {
        return errors::Fail(errors::New("json: cannot unmarshal {} into \"current-context\" of type string",
                                        current->type_name()));
      }
      if (current->is_string()) config.current_context = current->get<std::string>();
    }
    if (const nlohmann::json* contexts = FindMember(doc, "contexts")) {
      if (!contexts->is_object() && !contexts->is_null()) {
        return errors::Fail(errors::New("json: cannot unmarshal {} into \"contexts\" of type map",
                                        contexts->type_name()));
      }
      if (contexts->is_object()) {
        for (const auto& [name, value] : contexts->items()) {
          if (value.is_null()) {
            config.contexts.insert_or_assign(name, R{});
            continue;
          }
          auto record = R::FromJson(value);
          if (!record) return errors::Fail(errors::Wrap(record.error(), "context {}", QuoteName(name)));
          config.contexts.insert_or_assign(name, std::move(*record));
        }
      }
    }
    return config;
  }

  Config<R> config_;
  Snapshot loaded_;   // the file's content as loaded
  Snapshot started_;  // the same with the "default" that loading adds
  std::string path_;
  std::string context_;
  bool dirty_ = false;
};

}  // namespace corvane::lib::cli::config

#endif  // CORVANE_LIB_CLI_CONFIG_MANAGED_CONFIG_H_
