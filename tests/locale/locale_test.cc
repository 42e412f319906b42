// Library calls that give the same result under any locale of the calling
// process or thread: the templates' numbers, the query escape of the token
// exchange, the configuration's member names and file errors, flag values,
// the lowering of ASCII words, file errors of lib/io, the texts of system
// errors and the browser's text for the signal that ended it. Under the
// Turkish locale the C library reads "1.5" only up to its '.', counts the
// ISO-8859-9 byte 0xC3 a letter, lowers 'I' to 0xFD, 0xC3 to 0xE3 and 0xDD
// to 'i', and words its errors and signals in Turkish.
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/browser/browser.h"
#include "lib/cli/config/config_file.h"
#include "lib/cli/config/managed_config.h"
#include "lib/cli/value.h"
#include "lib/dbx/testing/program.h"
#include "lib/errors/errors.h"
#include "lib/gotemplate/template.h"
#include "lib/io/io.h"
#include "lib/oauth2/oauth2.h"
#include "lib/unicode/unicode.h"

namespace corvane::lib {
namespace {

using dbx::testing::Ran;
using dbx::testing::RunProgram;
using dbx::testing::TempDir;

constexpr const char* kTurkish = "tr_TR.ISO-8859-9";

// The Turkish locale, made with localedef in a folder of its own (a machine
// may have no locale but C installed); LOCPATH names it while a locale is
// loaded from it.
class TurkishLocale {
 public:
  TurkishLocale() {
    Ran made = RunProgram({"localedef", "-i", "tr_TR", "-f", "ISO-8859-9", dir_.path() + "/" + kTurkish}, {},
                          dir_.path());
    failure_ = made.status == 0 ? "" : made.out + made.err;
  }
  const std::string& failure() const { return failure_; }

  locale_t New() const {
    ::setenv("LOCPATH", dir_.path().c_str(), 1);
    locale_t l = newlocale(LC_ALL_MASK, kTurkish, nullptr);
    ::unsetenv("LOCPATH");
    return l;
  }

  bool SetForProcess() const {
    ::setenv("LOCPATH", dir_.path().c_str(), 1);
    const bool set = std::setlocale(LC_ALL, kTurkish) != nullptr;
    ::unsetenv("LOCPATH");
    return set;
  }

 private:
  TempDir dir_;
  std::string failure_;
};

// One library call, its result as a text, and that text in the C locale.
struct Call {
  std::string name;
  std::function<std::string()> call;
  std::string want;
};

std::string Rendered(std::string_view text) {
  auto parsed = gotemplate::Template("sql").Parse(text);
  if (!parsed) return parsed.error().Message();
  auto out = parsed->Render(gotemplate::Value());
  return out ? *out : out.error().Message();
}

std::string Found(const nlohmann::json& object, std::vector<std::string_view> names) {
  std::string out;
  for (std::string_view name : names) {
    const nlohmann::json* member = cli::config::FindMember(object, name);
    out += std::string(name) + "=" + (member != nullptr ? member->dump() : "absent") + " ";
  }
  return out;
}

// The values of a bool flag given these texts, or their errors.
std::string Bools(std::vector<std::string_view> texts) {
  std::string out;
  for (std::string_view text : texts) {
    auto value = cli::ParseValue<bool>(text);
    if (value) {
      out += *value ? "true; " : "false; ";
    } else {
      out += value.error().Message() + "; ";
    }
  }
  return out;
}

// The error of opening a file that is not there, then of reading a folder.
std::string FileErrors(const std::string& missing, const std::string& folder) {
  auto absent = io::OpenFile(missing);
  auto opened = io::OpenFile(folder);
  if (absent || !opened) return "opened " + missing + " or not " + folder;
  std::array<char, 16> buf;
  auto read = (*opened)->Read(buf);
  return absent.error().Message() + "; " + (read ? "read" : read.error().Message());
}

// The errors of a browser that ends by each of these signals (a shell
// script in `dir` that sends it to itself).
std::string BrowserSignals(const std::string& dir, std::vector<int> signals) {
  const std::string script = dir + "/browser";
  std::string out;
  for (int sig : signals) {
    std::ofstream(script) << "#!/bin/sh\nkill -" << sig << " $$\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ::setenv("BROWSER", script.c_str(), 1);
    out += browser::OpenURL("http://x").Message() + "; ";
    ::unsetenv("BROWSER");
  }
  return out;
}

std::vector<Call> Calls(const std::string& dir) {
  const std::string missing = dir + "/missing/config.json";
  return {
      {"template numbers", [] { return Rendered("{{1.5}} {{-2.5e3}} {{0x1.8p1}} {{1_000.25}} {{lt 1.5 2.5}}"); },
       "1.5 -2500 3 1000.25 true"},
      {"template number past the range", [] { return Rendered("{{1e400}}"); },
       "template: sql:1: illegal number syntax: \"1e400\""},
      {"template number below the range", [] { return Rendered("{{1e-400}}"); }, "0"},
      {"query escape", [] { return oauth2::QueryEscape("\xC3\xA7 \xC3\xBC Iz-_.~\xC7\xFD"); },
       "%C3%A7+%C3%BC+Iz-_.~%C7%FD"},
      {"config member names",
       [] {
         return Found(nlohmann::json{{"API-Url", 1}, {"Insecure", true}, {"limit", 2}, {"zone", 3}},
                      {"api-url", "insecure", "INSECURE", "LIMIT", "\xFDnsecure", "ZONE"});
       },
       "api-url=1 insecure=true INSECURE=true LIMIT=2 \xFDnsecure=absent ZONE=3 "},
      {"config file error",
       [missing] {
         auto read = cli::config::ReadOrCreate(missing);
         return read ? "read" : read.error().Message();
       },
       "os.OpenFile: open " + missing + ": No such file or directory"},
      {"flag values", [] { return Bools({"YES", "FALSE", "OUI", "\xC3\x89"}); },
       "true; false; bool value must be true, 1, yes, false, 0 or no but got \"oui\"; "
       "bool value must be true, 1, yes, false, 0 or no but got \"\xC3\x89\"; "},
      {"ASCII words lowered", [] { return unicode::ToLowerASCII("LIST Info \xC3\x89 \xDD"); },
       "list info \xC3\x89 \xDD"},
      {"file errors of lib/io", [dir, missing] { return FileErrors(missing, dir); },
       "open " + missing + ": No such file or directory; read: Is a directory"},
      {"system texts",
       [] {
         return errors::SystemText(EIO) + "; " + errors::SystemText(4242) + "; " + errors::SystemReason(EISDIR) +
                "; " + errors::SystemReason(EINVAL) + "; " + errors::SystemReason(ENOENT);
       },
       "Input/output error; Unknown error 4242; is a directory; invalid argument; no such file or directory"},
      {"browser's signal", [dir] { return BrowserSignals(dir, {SIGTERM, SIGKILL, SIGRTMIN + 2}); },
       "signal: Terminated; signal: Killed; signal: Real-time signal 2; "},
  };
}

std::vector<std::string> Results(const std::vector<Call>& calls) {
  std::vector<std::string> out;
  for (const Call& c : calls) out.push_back(c.call());
  return out;
}

// What the C library itself does differently under the locale in effect.
std::string LibcUnderTheLocale() {
  return std::string("tolower('I') ") + (std::tolower('I') == 'i' ? "is" : "is not") + " 'i'; strtod reads 1.5 as " +
         (std::strtod("1.5", nullptr) == 1.5 ? "1.5" : "another") + "; 0xC3 is " +
         (std::isalnum(0xC3) != 0 ? "a letter" : "no letter");
}
constexpr const char* kLibcInC = "tolower('I') is 'i'; strtod reads 1.5 as 1.5; 0xC3 is no letter";
constexpr const char* kLibcInTurkish = "tolower('I') is not 'i'; strtod reads 1.5 as another; 0xC3 is a letter";

TEST(LocaleTest, CallsGiveTheSameUnderATurkishLocaleAsInTheCLocale) {
  const TurkishLocale turkish;
  ASSERT_EQ(turkish.failure(), "");
  TempDir dir;
  const std::vector<Call> calls = Calls(dir.path());

  ASSERT_EQ(LibcUnderTheLocale(), kLibcInC);
  const std::vector<std::string> in_c = Results(calls);

  // The calling thread's own locale.
  locale_t own = turkish.New();
  ASSERT_NE(own, nullptr);
  std::string libc_in_thread;
  std::vector<std::string> in_thread;
  std::thread([&] {
    uselocale(own);
    libc_in_thread = LibcUnderTheLocale();
    in_thread = Results(calls);
    uselocale(LC_GLOBAL_LOCALE);
  }).join();
  freelocale(own);

  // The process's locale, in this thread and in a new one.
  ASSERT_TRUE(turkish.SetForProcess());
  const std::string libc_in_process = LibcUnderTheLocale();
  const std::vector<std::string> in_process = Results(calls);
  std::vector<std::string> in_process_thread;
  std::thread([&] { in_process_thread = Results(calls); }).join();
  std::setlocale(LC_ALL, "C");

  EXPECT_EQ(libc_in_thread, kLibcInTurkish);
  EXPECT_EQ(libc_in_process, kLibcInTurkish);
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].name);
    EXPECT_EQ(in_c[i], calls[i].want);
    EXPECT_EQ(in_thread[i], in_c[i]);
    EXPECT_EQ(in_process[i], in_c[i]);
    EXPECT_EQ(in_process_thread[i], in_c[i]);
  }
}

}  // namespace
}  // namespace corvane::lib
