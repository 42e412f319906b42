#include "lib/cli/config/config_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace corvane::lib::cli::config {
namespace {

// Temporaries are named after the file: "<name>.tmp-" and six characters.
constexpr std::string_view kTempInfix = ".tmp-";
constexpr size_t kTempSuffixLength = 6;

// "op: verb path: reason", the form of failed file operations.
errors::Error SysError(const char* op, const char* verb, const std::string& path, int err = errno) {
  return errors::Wrap(errors::New("{} {}: {}", verb, path, std::strerror(err)), op);
}

errors::Error NotRegular(const char* op, const std::string& path) {
  return errors::Wrap(errors::New("open {}: not a regular file", path), op);
}

// Refuses a path that exists and is not a regular file, before opening it:
// opening a FIFO would wait for a writer.
errors::Error CheckRegular(const char* op, const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return NotRegular(op, path);
  return errors::Error();
}

std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with symbolic links of its last component followed, as open(2)
// would; the result need not exist (a dangling link gives its target).
errors::Result<std::string> FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) return errors::Fail(SysError("os.Create", "readlink", current));
    link.resize(static_cast<size_t>(n));
    current = link.starts_with('/') ? link : DirName(current) + "/" + link;
  }
  return errors::Fail(SysError("os.Create", "open", path, ELOOP));
}

errors::Result<std::string> ReadAll(int fd, const std::string& path) {
  std::string content;
  char buf[65536];
  off_t offset = 0;
  while (true) {
    ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::Fail(SysError("io.ReadAll", "read", path));
    }
    if (n == 0) return content;
    content.append(buf, static_cast<size_t>(n));
    offset += n;
  }
}

bool WriteAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Failures of the atomic path that an in-place write does not have.
bool NeedsInPlace(int err) { return err == EACCES || err == EPERM || err == EBUSY; }

}  // namespace

errors::Result<std::string> ReadOrCreate(const std::string& path) {
  if (errors::Error err = CheckRegular("os.OpenFile", path)) return errors::Fail(err);
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return errors::Fail(SysError("os.OpenFile", "open", path));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return errors::Fail(NotRegular("os.OpenFile", path));
  }
  auto content = ReadAll(fd, path);
  ::close(fd);
  return content;
}

errors::Result<LockedFile> LockedFile::Open(const std::string& path) {
  auto target = FollowLinks(path);
  if (!target) return errors::Fail(target.error());
  // The file may be replaced between the open and the lock by a run that held
  // the lock; then the lock is on the old file and is taken again.
  while (true) {
    if (errors::Error err = CheckRegular("os.Create", *target)) return errors::Fail(err);
    int fd = ::open(target->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return errors::Fail(SysError("os.Create", "open", *target));
    LockedFile file(fd, *target);
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return errors::Fail(NotRegular("os.Create", *target));
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return errors::Fail(SysError("os.Create", "lock", *target));
    }
    struct stat now;
    if (::stat(target->c_str(), &now) != 0 || now.st_ino != opened.st_ino || now.st_dev != opened.st_dev) continue;
    auto content = ReadAll(fd, *target);
    if (!content) return errors::Fail(content.error());
    file.content_ = std::move(*content);
    return file;
  }
}

LockedFile::LockedFile(LockedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), target_(std::move(other.target_)), content_(std::move(other.content_)) {}

LockedFile::~LockedFile() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

errors::Error LockedFile::Replace(const std::string& content) {
  RemoveStaleTemporaries();
  struct stat st;
  if (::fstat(fd_, &st) != 0) return SysError("os.Create", "stat", target_);

  std::string tmp = target_ + std::string(kTempInfix) + std::string(kTempSuffixLength, 'X');
  int tfd = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
  if (tfd < 0) {
    if (NeedsInPlace(errno)) return ReplaceInPlace(content);
    return SysError("os.Create", "open", tmp);
  }
  auto abandon = [&](errors::Error err) {
    ::close(tfd);
    ::unlink(tmp.c_str());
    return err;
  };
  if (!WriteAll(tfd, content) || ::fsync(tfd) != 0) return abandon(SysError("file.Write", "write", tmp));
  // The replacement must belong to whoever owned the file (a run as root on a
  // user's file included); a user who cannot give it back writes in place.
  if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(tfd, st.st_uid, st.st_gid) != 0) {
    abandon(errors::Error());
    return ReplaceInPlace(content);
  }
  if (::fchmod(tfd, st.st_mode & 07777) != 0) return abandon(SysError("file.Write", "chmod", tmp));
  if (::close(tfd) != 0) {
    ::unlink(tmp.c_str());
    return SysError("file.Write", "close", tmp);
  }
  if (::rename(tmp.c_str(), target_.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    if (NeedsInPlace(err)) return ReplaceInPlace(content);
    return SysError("file.Write", "rename", target_, err);
  }
  // Make the rename itself durable; the content is already.
  int dir = ::open(DirName(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return errors::Error();
}

errors::Error LockedFile::ReplaceInPlace(const std::string& content) {
  if (::ftruncate(fd_, 0) != 0 || !WriteAll(fd_, content) || ::fsync(fd_) != 0) {
    return SysError("file.Write", "write", target_);
  }
  return errors::Error();
}

void LockedFile::RemoveStaleTemporaries() const {
  // Every run writes its temporary while it holds the lock, so any temporary
  // seen under the lock was left by a run that was killed.
  const std::string prefix = BaseName(target_) + std::string(kTempInfix);
  DIR* dir = ::opendir(DirName(target_).c_str());
  if (dir == nullptr) return;
  const uid_t me = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kTempSuffixLength) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (me != 0 && st.st_uid != me) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace corvane::lib::cli::config
