// Fuzz target of the configuration file's reader and its in-place write-back.
// The input is a header byte, a context name up to the first line break (as
// `--context` gives it), then the file's bytes. The file is stored and loaded
// from disk. Whatever loads, written back in place (through the journal) with
// that context set as `--url` with `--token` sets it, loads again to the same
// contexts and current-context, the set one included; and every member of the
// file's "contexts" loaded as a context of its own (none was lost to another
// member of its name). A file that does not load fails with a message.
//
// The header byte: its low four bits, when 1 to 11, name the step of the
// write-back (1: the first) that fails as on a full disk; the write-back then
// either succeeds and the file loads to the new content, or it fails and the
// file loads to the old one. Its high four bits, when 15, pad the file with
// blanks in front up to the read limit, when 14 to a byte under it, so that
// the journal lies past the limit, as after a file laid out by hand. Parsing
// such a file under coverage instrumentation (the libFuzzer build) takes
// longer than an input may, so that build leaves the padding out: there files
// near the limit come only from the replay of the seeds.
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

#if defined(__has_feature)
#if __has_feature(coverage_sanitizer)
#define CORVANE_CONFIG_FUZZ_UNPADDED 1
#endif
#endif
#ifdef CORVANE_CONFIG_FUZZ_UNPADDED
constexpr bool kPadding = false;
#else
constexpr bool kPadding = true;
#endif

using corvane::cli::config::ConfigContext;
using corvane::cli::config::ConfigSession;
using Holder = corvane::lib::cli::config::ManagedConfig<ConfigContext>;
using Json = nlohmann::json;
namespace config = corvane::lib::cli::config;
namespace testonly = corvane::lib::cli::config::testonly;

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
    if (it == b.end()) Fail("context " + config::QuoteName(name) + " was lost");
    if (RecordText(it->second) != RecordText(record)) {
      Fail("context " + config::QuoteName(name) + " read back as " + RecordText(it->second) +
           "\nwritten as " + RecordText(record));
    }
    // The same moment, and the same offset where one can be written: an
    // offset of 24 hours or more is written in UTC.
    constexpr int32_t kDay = 24 * 3600;
    if (record.session && it->second.session &&
        (record.session->expires_at != it->second.session->expires_at ||
         (std::abs(record.session->expires_at.offset_seconds) < kDay &&
          record.session->expires_at.offset_seconds != it->second.session->expires_at.offset_seconds))) {
      Fail("the expiry of context " + config::QuoteName(name) + " changed");
    }
  }
}

// The file the inputs are stored in, in a folder of its own that goes at exit;
// in memory where it can be.
class ScratchFile {
 public:
  ScratchFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : tmp != nullptr ? tmp : "/tmp";
    dir += "/config_file_fuzz.XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) Fail(std::string("mkdtemp: ") + std::strerror(errno));
    dir_ = dir;
  }
  ~ScratchFile() { std::filesystem::remove_all(dir_); }
  std::string path() const { return dir_ + "/cli.conf"; }

 private:
  std::string dir_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > config::kMaxFileBytes) return 0;
  static const ScratchFile scratch;
  const std::string path = scratch.path();
  const int fail_at = data[0] & 0x0f;
  const int pad = data[0] >> 4;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t eol = input.find('\n');
  const std::string name(input.substr(0, eol == std::string_view::npos ? input.size() : eol));
  std::string raw(eol == std::string_view::npos ? std::string_view() : input.substr(eol + 1));
  // The command line refuses a name that the file cannot hold.
  if (config::CheckContextName(name)) return 0;
  const bool padded = kPadding && pad >= 14;
  if (padded) {
    const size_t target = config::kMaxFileBytes - static_cast<size_t>(15 - pad);
    if (raw.size() < target) raw.insert(0, target - raw.size(), ' ');
  }
  std::filesystem::remove(path);
  std::ofstream(path, std::ios::binary) << raw;

  auto text = config::ReadOrCreate(path);
  if (!text) {
    if (text.error().Message().empty()) Fail("a failure to read without a message");
    return 0;
  }
  auto loaded = Holder::FromText(path, *text, name);
  if (!loaded) {
    if (loaded.error().Message().empty()) Fail("a failure without a message");
    return 0;
  }
  const Holder before = *loaded;
  // Loaded under a name that adds nothing, to count what the file gave (the
  // padding adds nothing to count, and parsing it again is slow).
  ContextMembers members;
  if (!padded) Json::sax_parse(*text, &members);
  if (members.count()) {
    auto plain = Holder::FromText(path, *text, std::string(1, '\x01'));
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
  if (config::DecodeStored(written) != written) Fail("the written file reads as something else");

  testonly::SetInPlaceHooks({.always_in_place = true, .before_step = [fail_at](testonly::InPlaceStep step) {
                               return static_cast<int>(step) + 1 == fail_at ? ENOSPC : 0;
                             }});
  const corvane::lib::errors::Error err = loaded->Dump();
  testonly::SetInPlaceHooks({});
  if (err && (fail_at == 0 || fail_at > testonly::kInPlaceSteps)) Fail("the write-back failed: " + err.Message());
  if (err && !err.Message().ends_with(": No space left on device")) Fail("the write-back failed: " + err.Message());

  auto again = Holder::Load(path, loaded->CurrentName());
  if (!again) Fail("what was written does not load: " + again.error().Message() + "\n" + written.substr(0, 4096));
  // A failed write-back leaves what was there.
  CheckSame(err ? before : *loaded, *again);
  return 0;
}
