// Fuzz target of the configuration file's reader. The input is a context
// name, up to the first line break (as `--context` gives it), then the file's
// bytes. Whatever loads, written back with that context set as `--url` with
// `--token` sets it, loads again to the same contexts and current-context,
// the set one included; and every member of the file's "contexts" loaded as a
// context of its own (none was lost to another member of its name). A file
// that does not load fails with a message.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cmd/corvane-cli/cli/config/context.h"
#include "lib/cli/config/config_file.h"
#include "lib/cli/config/managed_config.h"
#include "lib/jsonw/writer.h"

namespace {

using corvane::cli::config::ConfigContext;
using corvane::cli::config::ConfigSession;
using Holder = corvane::lib::cli::config::ManagedConfig<ConfigContext>;
using Json = nlohmann::json;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "config_file_fuzz: %s\n", what.c_str());
  std::abort();
}

std::string RecordText(const ConfigContext& record) {
  corvane::lib::jsonw::Writer w;
  record.ToJson(w);
  return w.text();
}

// Counts the members of the top-level object's "contexts" member (its name
// in any letter case), as the document has them before any is merged.
class ContextMembers final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool key(string_t& name) override {
    if (depth_ == 1) top_key_ = name;
    if (depth_ == 2 && in_contexts_) ++count_;
    return true;
  }
  bool start_object(std::size_t) override {
    if (++depth_ == 2 && Lower(top_key_) == "contexts") {
      in_contexts_ = true;
      ++objects_;
    }
    return depth_ <= 1000;
  }
  bool end_object() override {
    if (depth_-- == 2) in_contexts_ = false;
    return true;
  }
  bool start_array(std::size_t) override { return ++depth_ <= 1000; }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  // The count, when the file has one such object.
  std::optional<size_t> count() const { return objects_ == 1 ? std::optional<size_t>(count_) : std::nullopt; }

 private:
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  int depth_ = 0;
  std::string top_key_;
  bool in_contexts_ = false;
  int objects_ = 0;
  size_t count_ = 0;
};

void CheckSame(const Holder& want, const Holder& got) {
  if (got.All().current_context != want.All().current_context) Fail("current-context changed");
  const auto& a = want.All().contexts;
  const auto& b = got.All().contexts;
  if (a.size() != b.size()) {
    Fail("the file had " + std::to_string(a.size()) + " contexts, then " + std::to_string(b.size()));
  }
  for (const auto& [name, record] : a) {
    auto it = b.find(name);
    if (it == b.end()) Fail("context " + corvane::lib::cli::config::QuoteName(name) + " was lost");
    if (RecordText(it->second) != RecordText(record)) {
      Fail("context " + corvane::lib::cli::config::QuoteName(name) + " read back as " + RecordText(it->second) +
           "\nwritten as " + RecordText(record));
    }
    // The same moment, and the same offset where one can be written: an
    // offset of 24 hours or more is written in UTC.
    constexpr int32_t kDay = 24 * 3600;
    if (record.session && it->second.session &&
        (record.session->expires_at != it->second.session->expires_at ||
         (std::abs(record.session->expires_at.offset_seconds) < kDay &&
          record.session->expires_at.offset_seconds != it->second.session->expires_at.offset_seconds))) {
      Fail("the expiry of context " + corvane::lib::cli::config::QuoteName(name) + " changed");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > corvane::lib::cli::config::kMaxFileBytes) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  const std::string name(input.substr(0, eol == std::string_view::npos ? input.size() : eol));
  const std::string raw(eol == std::string_view::npos ? std::string_view() : input.substr(eol + 1));
  const std::string text = corvane::lib::cli::config::DecodeStored(raw);
  // The command line refuses a name that the file cannot hold.
  if (corvane::lib::cli::config::CheckContextName(name)) return 0;

  auto loaded = Holder::FromText("fuzz.conf", text, name);
  if (!loaded) {
    if (loaded.error().Message().empty()) Fail("a failure without a message");
    return 0;
  }
  // Loaded under a name that adds nothing, to count what the file gave.
  ContextMembers members;
  Json::sax_parse(text, &members);
  if (members.count()) {
    auto plain = Holder::FromText("fuzz.conf", text, std::string(1, '\x01'));
    if (!plain) Fail("the file loads under one name and not another");
    if (plain->All().contexts.size() != *members.count()) {
      Fail("the file's contexts had " + std::to_string(*members.count()) + " members; " +
           std::to_string(plain->All().contexts.size()) + " loaded");
    }
  }

  ConfigContext given{.url = "https://fuzz.example.com/admin/api",
                      .session = std::make_shared<ConfigSession>(),
                      .service = nullptr};
  given.session->access_token = "t";
  loaded->SetCurrent(given);
  const std::string written = loaded->Format();
  if (corvane::lib::cli::config::DecodeStored(written) != written) Fail("the written file reads as something else");
  auto again = Holder::FromText("fuzz.conf", written, loaded->CurrentName());
  if (!again) Fail("what was written does not load: " + again.error().Message() + "\n" + written);
  CheckSame(*loaded, *again);
  return 0;
}
