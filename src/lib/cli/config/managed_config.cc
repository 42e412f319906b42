#include "lib/cli/config/managed_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "lib/unicode/unicode.h"

namespace corvane::lib::cli::config {
namespace {

// "op: verb path: reason", the form of failed file operations.
errors::Error SysError(const char* op, const char* verb, const std::string& path) {
  return errors::Wrap(errors::New("{} {}: {}", verb, path, std::strerror(errno)), op);
}

}  // namespace

errors::Result<std::string> ReadOrCreate(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return errors::Fail(SysError("os.OpenFile", "open", path));
  std::string content;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      errors::Error err = SysError("io.ReadAll", "read", path);
      ::close(fd);
      return errors::Fail(err);
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

// Writes to a temporary file in the same folder (mode 0600, or the existing
// file's mode), syncs it and renames it over the file, so an interrupted or
// failed write never leaves a truncated configuration behind.
errors::Error WriteFileAtomic(const std::string& path, const std::string& content) {
  mode_t mode = 0600;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return SysError("os.Create", "open", tmp);
  auto fail = [&](const char* op) {
    errors::Error err = SysError(op, "write", path);
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  };
  if (::fchmod(fd, mode) != 0) return fail("os.Create");
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("file.Write");
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("file.Write");
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    errors::Error err = SysError("file.Write", "rename", path);
    ::unlink(tmp.c_str());
    return err;
  }
  return errors::Error();
}

const nlohmann::json* FindMember(const nlohmann::json& object, std::string_view name) {
  auto exact = object.find(std::string(name));
  if (exact != object.end()) return &*exact;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    if (key.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return &*it;
  }
  return nullptr;
}

std::string QuoteName(std::string_view name) { return unicode::Quote(name); }

}  // namespace corvane::lib::cli::config
