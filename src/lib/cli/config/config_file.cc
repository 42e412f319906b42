#include "lib/cli/config/config_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "lib/base/no_destructor.h"

namespace corvane::lib::cli::config {
namespace {

// Temporaries are named after the file: "<name>.tmp-" and six characters.
constexpr std::string_view kTempInfix = ".tmp-";
constexpr size_t kTempSuffixLength = 6;

// "op: verb path: reason", the form of failed file operations.
errors::Error SysError(const char* op, const char* verb, const std::string& path, int err = errno) {
  return errors::Wrap(errors::New("{} {}: {}", verb, path, errors::SystemText(err)), op);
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

errors::Error TooLarge(const std::string& path) {
  return errors::Wrap(errors::New("read {}: file is over the {} byte limit", path, kMaxFileBytes), "io.ReadAll");
}

// The file's bytes, up to kMaxFileBytes: a larger file is refused by its size
// before it is read, and a file that grows past the limit while it is read
// when the limit is passed.
errors::Result<std::string> ReadAll(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errors::Fail(SysError("io.ReadAll", "read", path));
  if (st.st_size > static_cast<off_t>(kMaxFileBytes)) return errors::Fail(TooLarge(path));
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
    if (content.size() + static_cast<size_t>(n) > kMaxFileBytes) return errors::Fail(TooLarge(path));
    content.append(buf, static_cast<size_t>(n));
    offset += n;
  }
}

bool WriteAll(int fd, const std::string& content, off_t at = 0) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, at + static_cast<off_t>(done));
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

// The in-place journal (see the header). It is written at an offset past both
// the old and the new content, after a gap of at least one byte that reads as
// NUL (a hole), so the old content stays a prefix that ends at the first NUL.
constexpr std::string_view kJournalHeader = "#corvane-cli journal\n";
constexpr std::string_view kTrailerMark = "\n#corvane-cli journal ";

uint64_t Fnv64(std::string_view data) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : data) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Trailer(size_t offset, std::string_view journal) {
  return fmt::format("{}{} {} {:016x}\n", kTrailerMark, offset, journal.size(), Fnv64(journal));
}

// The longest trailer: the mark, two numbers of at most 20 digits and the
// checksum, each after a blank, and the line end.
constexpr size_t kMaxTrailer = kTrailerMark.size() + 20 + 1 + 20 + 1 + 16 + 1;

// Where the closed journal that a file's bytes end with lies, if there is one.
struct Closed {
  size_t offset = 0;
  size_t length = 0;
  uint64_t sum = 0;
};

// The trailer that `tail`, the last bytes of a file of `size` bytes, ends
// with, if its fields hold together; the journal itself is not looked at.
std::optional<Closed> ParseTrailer(std::string_view tail, size_t size) {
  if (tail.empty() || tail.back() != '\n') return std::nullopt;
  const size_t found = tail.rfind(kTrailerMark);
  if (found == std::string_view::npos || tail.size() - found > kMaxTrailer) return std::nullopt;
  const size_t at = size - (tail.size() - found);  // where the trailer starts in the file
  std::string_view fields = tail.substr(found + kTrailerMark.size());
  fields.remove_suffix(1);
  Closed c;
  const char* end = fields.data() + fields.size();
  auto r = std::from_chars(fields.data(), end, c.offset);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ') return std::nullopt;
  r = std::from_chars(r.ptr + 1, end, c.length);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ') return std::nullopt;
  const char* hex = r.ptr + 1;
  r = std::from_chars(hex, end, c.sum, 16);
  if (r.ec != std::errc() || r.ptr != end || end - hex != 16) return std::nullopt;
  if (c.offset < kJournalHeader.size() || c.offset > at || at - c.offset != c.length) return std::nullopt;
  return c;
}

// Whether `block`, the bytes of a file from the journal's header to its
// trailer, is the journal that `c` describes.
bool IsJournal(std::string_view block, const Closed& c) {
  return block.size() == kJournalHeader.size() + c.length && block.starts_with(kJournalHeader) &&
         Fnv64(block.substr(kJournalHeader.size())) == c.sum;
}

std::optional<Closed> ClosedJournal(std::string_view raw) {
  std::optional<Closed> c = ParseTrailer(raw, raw.size());
  if (!c || !IsJournal(raw.substr(c->offset - kJournalHeader.size(), kJournalHeader.size() + c->length), *c)) {
    return std::nullopt;
  }
  return c;
}

// Where the old content ends when `raw` holds a journal that was not closed:
// the old content, NUL bytes, then the start of the journal.
std::optional<size_t> OpenJournal(std::string_view raw) {
  const size_t gap = raw.find('\0');
  if (gap == std::string_view::npos) return std::nullopt;
  const size_t after = raw.find_first_not_of('\0', gap);
  if (after == std::string_view::npos) return std::nullopt;
  const std::string_view rest = raw.substr(after);
  const size_t n = std::min(rest.size(), kJournalHeader.size());
  if (rest.substr(0, n) != kJournalHeader.substr(0, n)) return std::nullopt;
  return gap;
}

// What a file's bytes stand for, with the state they are in and their length.
struct Stored {
  std::string content;
  off_t size = 0;
  StoredState state = StoredState::kPlain;
};

Stored Decode(std::string_view raw) {
  Stored s{.content = {}, .size = static_cast<off_t>(raw.size()), .state = StoredState::kPlain};
  if (std::optional<Closed> closed = ClosedJournal(raw)) {
    s.content = raw.substr(closed->offset, closed->length);
    s.state = StoredState::kClosed;
  } else if (std::optional<size_t> end = OpenJournal(raw)) {
    s.content = raw.substr(0, *end);
    s.state = StoredState::kOpen;
  } else {
    s.content = raw;
  }
  return s;
}

// Up to `n` bytes of the file at `offset` (fewer at its end).
errors::Result<std::string> ReadAt(int fd, const std::string& path, off_t offset, size_t n) {
  std::string out(n, '\0');
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, out.data() + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errors::Fail(SysError("io.ReadAll", "read", path));
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  out.resize(done);
  return out;
}

// The content of a file over kMaxFileBytes, which only an in-place write-back
// leaves: a closed journal is read alone, found from the trailer at the end;
// of one not closed, the old content (within the limit) is read, up to the
// NUL that follows it. Such a journal follows the old content after a single
// NUL, since a longer gap is left only for a new content longer than the old,
// and then both fit within the limit. Anything else is refused.
errors::Result<Stored> ReadOversized(int fd, const std::string& path, off_t size) {
  const size_t end = static_cast<size_t>(size);
  auto tail = ReadAt(fd, path, size - static_cast<off_t>(kMaxTrailer), kMaxTrailer);
  if (!tail) return errors::Fail(tail.error());
  if (std::optional<Closed> c = ParseTrailer(*tail, end); c && c->length <= kMaxContentBytes) {
    const size_t from = c->offset - kJournalHeader.size();
    auto block = ReadAt(fd, path, static_cast<off_t>(from), kJournalHeader.size() + c->length);
    if (!block) return errors::Fail(block.error());
    if (IsJournal(*block, *c)) {
      return Stored{.content = block->substr(kJournalHeader.size()), .size = size, .state = StoredState::kClosed};
    }
  }
  constexpr size_t kChunk = 65536;
  std::string old;
  while (old.size() <= kMaxFileBytes) {
    auto chunk = ReadAt(fd, path, static_cast<off_t>(old.size()), kChunk);
    if (!chunk) return errors::Fail(chunk.error());
    const size_t nul = chunk->find('\0');
    if (nul == std::string::npos) {
      if (chunk->empty()) break;
      old += *chunk;
      continue;
    }
    old.append(*chunk, 0, nul);
    if (old.size() > kMaxFileBytes) break;
    auto next = ReadAt(fd, path, static_cast<off_t>(old.size()), 1 + kJournalHeader.size());
    if (!next) return errors::Fail(next.error());
    if (*next != std::string(1, '\0') + std::string(kJournalHeader)) break;
    return Stored{.content = std::move(old), .size = size, .state = StoredState::kOpen};
  }
  return errors::Fail(TooLarge(path));
}

// The content of the file open at `fd`, read up to kMaxFileBytes (more only
// where an in-place write-back left it longer, see ReadOversized).
errors::Result<Stored> ReadStored(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errors::Fail(SysError("io.ReadAll", "read", path));
  if (st.st_size > static_cast<off_t>(kMaxFileBytes)) return ReadOversized(fd, path, st.st_size);
  auto raw = ReadAll(fd, path);
  if (!raw) return errors::Fail(raw.error());
  return Decode(*raw);
}

testonly::InPlaceHooks& Hooks() {
  static base::NoDestructor<testonly::InPlaceHooks> hooks;
  return *hooks;
}

// Runs `op`, step `step` of an in-place write-back; false, with errno set,
// when it fails (or a test's hook fails it).
template <typename Op>
bool Step(testonly::InPlaceStep step, Op op) {
  if (const auto& before = Hooks().before_step) {
    if (int err = before(step)) {
      errno = err;
      return false;
    }
  }
  return op();
}

// Takes the room of the file's first `size` bytes, so that writes there do not
// meet a full disk, without changing its length. A file system that cannot
// reserve room goes without.
bool Reserve(int fd, off_t size) {
  while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
    if (errno == EOPNOTSUPP || errno == ENOSYS) return true;
    if (errno != EINTR) return false;
  }
  return true;
}

// Takes the lock `how` (LOCK_EX or LOCK_SH) on `fd`. A free lock is taken
// whatever `ctx`; the wait for one that another holds ends when `ctx` does.
errors::Error Lock(int fd, int how, const char* op, const std::string& path, const context::Context& ctx) {
  if (!ctx.Done().stop_possible()) {
    while (::flock(fd, how) != 0) {
      if (errno != EINTR) return SysError(op, "lock", path);
    }
    return errors::Error();
  }
  // flock itself cannot be woken by the context: try, then wait a little.
  std::chrono::milliseconds pause(1);
  std::mutex mu;
  std::condition_variable_any cv;
  while (true) {
    if (::flock(fd, how | LOCK_NB) == 0) return errors::Error();
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return SysError(op, "lock", path);
    if (errors::Error err = ctx.Err()) return errors::Wrap(errors::Wrap(err, "lock {}", path), op);
    std::unique_lock lock(mu);
    cv.wait_for(lock, ctx.Done(), pause, [] { return false; });
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

std::string DecodeStored(std::string_view raw) { return Decode(raw).content; }

void testonly::SetInPlaceHooks(InPlaceHooks hooks) { Hooks() = std::move(hooks); }

namespace {

// The content of the file at `path`, read under a shared lock; failures
// read "<op>: ...". With `create`, a missing file is made empty (mode 0600);
// without, it reads as empty.
errors::Result<std::string> ReadShared(const std::string& path, const context::Context& ctx, const char* op,
                                       bool create) {
  if (errors::Error err = CheckRegular(op, path)) return errors::Fail(err);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
  if (fd < 0) {
    if (!create && errno == ENOENT) return std::string();
    return errors::Fail(SysError(op, "open", path));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }  // also releases the lock
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return errors::Fail(NotRegular(op, path));
  if (errors::Error err = Lock(fd, LOCK_SH, op, path, ctx)) return errors::Fail(err);
  auto stored = ReadStored(fd, path);
  if (!stored) return errors::Fail(stored.error());
  return std::move(stored->content);
}

// The failure to open the file for writing that WriteRefused recognises.
class RefusedError final : public errors::ErrorNode {
 public:
  explicit RefusedError(std::string text) : text_(std::move(text)) {}
  std::string Message() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace

errors::Result<std::string> ReadOrCreate(const std::string& path, const context::Context& ctx) {
  return ReadShared(path, ctx, "os.OpenFile", /*create=*/true);
}

errors::Result<std::string> ReadCurrent(const std::string& path, const context::Context& ctx) {
  return ReadShared(path, ctx, "os.Create", /*create=*/false);
}

bool WriteRefused(const errors::Error& err) { return errors::As<RefusedError>(err) != nullptr; }

errors::Result<LockedFile> LockedFile::Open(const std::string& path, const context::Context& ctx) {
  auto target = FollowLinks(path);
  if (!target) return errors::Fail(target.error());
  // The file may be replaced between the open and the lock by a run that held
  // the lock; then the lock is on the old file and is taken again.
  while (true) {
    if (errors::Error err = CheckRegular("os.Create", *target)) return errors::Fail(err);
    int fd = ::open(target->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
      const int err = errno;
      if (err != EACCES && err != EPERM && err != EROFS) {
        return errors::Fail(SysError("os.Create", "open", *target, err));
      }
      auto refused = std::make_shared<RefusedError>(fmt::format("open {}: {}", *target, errors::SystemText(err)));
      return errors::Fail(errors::Wrap(errors::Error(std::move(refused)), "os.Create"));
    }
    LockedFile file(fd, *target);
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return errors::Fail(NotRegular("os.Create", *target));
    if (errors::Error err = Lock(fd, LOCK_EX, "os.Create", *target, ctx)) return errors::Fail(err);
    struct stat now;
    if (::stat(target->c_str(), &now) != 0 || now.st_ino != opened.st_ino || now.st_dev != opened.st_dev) continue;
    auto stored = ReadStored(fd, *target);
    if (!stored) return errors::Fail(stored.error());
    file.content_ = std::move(stored->content);
    file.size_ = stored->size;
    file.state_ = stored->state;
    return file;
  }
}

LockedFile::LockedFile(LockedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      content_(std::move(other.content_)),
      size_(other.size_),
      state_(other.state_) {}

LockedFile::~LockedFile() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

errors::Error LockedFile::Replace(const std::string& content) {
  if (content.size() > kMaxContentBytes) {
    return errors::Wrap(errors::New("write {}: content is over the {} byte limit", target_, kMaxContentBytes),
                        "file.Write");
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) return SysError("os.Create", "stat", target_);
  RemoveStaleTemporaries(st.st_uid);
  if (Hooks().always_in_place) return ReplaceInPlace(content);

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

errors::Error LockedFile::SettleJournal() {
  using testonly::InPlaceStep;
  if (state_ == StoredState::kPlain) return errors::Error();
  if (state_ == StoredState::kClosed) {
    // The copy over the start may have been cut: made again.
    if (!Step(InPlaceStep::kSettleCopy, [&] { return WriteAll(fd_, content_, 0); }) ||
        !Step(InPlaceStep::kSettleCopySync, [&] { return ::fsync(fd_) == 0; })) {
      return SysError("file.Write", "write", target_);
    }
  }
  const off_t length = static_cast<off_t>(content_.size());
  if (!Step(InPlaceStep::kSettleCut, [&] { return ::ftruncate(fd_, length) == 0; }) ||
      !Step(InPlaceStep::kSettleCutSync, [&] { return ::fsync(fd_) == 0; })) {
    return SysError("file.Write", "truncate", target_);
  }
  size_ = length;
  state_ = StoredState::kPlain;
  return errors::Error();
}

errors::Error LockedFile::ReplaceInPlace(const std::string& content) {
  // Every step leaves a file that reads as the old or the new content: the
  // journal (past both, after a gap) is closed by its trailer only once it is
  // whole; the start is overwritten only once the journal is closed; the file
  // is cut to the new length last. The journal stored, the new content is:
  // a failure after that leaves the journal for the next write-back to
  // complete, and reports nothing.
  using testonly::InPlaceStep;
  if (errors::Error err = SettleJournal()) return err;
  const off_t old_size = size_;
  const size_t header_at = std::max(content_.size() + 1, content.size());
  const size_t journal_at = header_at + kJournalHeader.size();
  std::string journal = std::string(kJournalHeader) + content + Trailer(journal_at, content);
  const off_t end = static_cast<off_t>(header_at + journal.size());
  // The room of the journal and of the copy over the start (which may reach
  // into the gap) first: a full disk fails here, before anything is written.
  if (!Step(InPlaceStep::kReserve, [&] { return Reserve(fd_, end); })) {
    return SysError("file.Write", "write", target_);
  }
  if (!Step(InPlaceStep::kJournal, [&] { return WriteAll(fd_, journal, static_cast<off_t>(header_at)); }) ||
      !Step(InPlaceStep::kJournalSync, [&] { return ::fsync(fd_) == 0; })) {
    errors::Error err = SysError("file.Write", "write", target_);
    // The trailer may stand in the cache though it did not reach the disk.
    if (::ftruncate(fd_, old_size) == 0) ::fsync(fd_);
    return err;
  }
  content_ = content;
  size_ = end;
  state_ = StoredState::kClosed;
  if (!Step(InPlaceStep::kCopy, [&] { return WriteAll(fd_, content, 0); }) ||
      !Step(InPlaceStep::kCopySync, [&] { return ::fsync(fd_) == 0; })) {
    return errors::Error();
  }
  const off_t length = static_cast<off_t>(content.size());
  if (!Step(InPlaceStep::kCut, [&] { return ::ftruncate(fd_, length) == 0; })) return errors::Error();
  size_ = length;
  state_ = StoredState::kPlain;
  // A cut that did not reach the disk leaves the journal there, which reads
  // as the same content.
  Step(InPlaceStep::kCutSync, [&] { return ::fsync(fd_) == 0; });
  return errors::Error();
}

void LockedFile::RemoveStaleTemporaries(uid_t owner) const {
  // Every run writes its temporary while it holds the lock, so any temporary
  // seen under the lock was left by a run that was killed. A run's temporary
  // belongs to the user who ran it, or to the file's owner once it was given
  // back; in a shared folder, a file of that name of anyone else is not ours
  // to remove, though root could.
  const std::string prefix = BaseName(target_) + std::string(kTempInfix);
  DIR* dir = ::opendir(DirName(target_).c_str());
  if (dir == nullptr) return;
  const uid_t me = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kTempSuffixLength) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_uid != me && st.st_uid != owner) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace corvane::lib::cli::config
