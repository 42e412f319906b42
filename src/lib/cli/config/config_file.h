// The configuration file on disk: its first read, and the locked
// read-modify-write of the end-of-run write-back.
//
// Several runs may share one file, so the write-back takes an exclusive
// advisory lock (flock) on the file, reads it again under the lock and
// replaces it before unlocking; a run that waits for the lock then sees what
// the other one wrote. Only regular files are read or written (after
// following symbolic links): a FIFO or a device at the path is refused at
// once instead of blocking the run. The wait for a lock that another run
// holds ends when the run's context does (an interrupt): nothing is written
// then; a free lock is taken and the file written also after an interrupt.
// Every read stops at kMaxFileBytes.
//
// Where the file must be rewritten in place (see LockedFile::Replace), a kill
// at any moment leaves it readable with the old or the new content: the new
// content is first appended to the file as a journal, past a gap that reads
// as NUL bytes and closed by a trailer line, and only then copied over the
// start of the file, which is finally cut to its length. The readers here
// decode every state of that sequence:
//   - a file that ends in "\n#corvane-cli journal <offset> <length> <fnv>\n",
//     where <offset> follows the line "#corvane-cli journal" and the <length>
//     bytes there (up to the trailer) have the FNV-1a 64 checksum <fnv> (16
//     hexadecimal digits): the journal was closed; the content is those bytes,
//     whatever the start of the file holds;
//   - else the old content, NUL bytes, then the start of that journal line:
//     the journal was not finished; the content is the old one.
// The next in-place write-back first completes or drops such a journal; a
// replacement by rename leaves none. A text content holds no NUL, so nothing
// else reads differently.
//
// A write-back compares first, under the shared lock of a read, and opens the
// file for writing only when its bytes would change:
//   auto current = ReadCurrent(path);
//   if (!current) return current.error();
//   if (Merge(*current) == *current) return errors::Error();
//   auto file = LockedFile::Open(path);  // another run may have written since
//   if (!file) return file.error();
//   std::string merged = Merge(file->content());
//   if (merged != file->content()) return file->Replace(merged);
#ifndef CORVANE_LIB_CLI_CONFIG_CONFIG_FILE_H_
#define CORVANE_LIB_CLI_CONFIG_CONFIG_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::lib::cli::config {

// The most bytes a file is read up to: far beyond any real configuration.
// A larger file is refused before it is read ("io.ReadAll: read <path>:
// file is over the 16777216 byte limit").
inline constexpr size_t kMaxFileBytes = 16 << 20;
// The most a content may hold, so that it fits the limit together with the
// journal of the next in-place write (see the top of this file).
inline constexpr size_t kMaxContentBytes = (kMaxFileBytes - 4096) / 2;

// The content that the bytes of a file stand for (see the top of this file).
std::string DecodeStored(std::string_view raw);

// The content of the file at `path`, which is created empty (mode 0600) when
// missing, read under a shared lock on the file, so that no write-back is
// under way and the bytes never mix two states of the file. The wait for a
// lock that another run holds ends when `ctx` does ("os.OpenFile: lock
// <path>: context canceled"); a free lock is taken whatever `ctx`. Other
// failures read "os.OpenFile: open <path>: <reason>" (also for a path that is
// not a regular file) and "io.ReadAll: read <path>: <reason>".
errors::Result<std::string> ReadOrCreate(const std::string& path,
                                         const context::Context& ctx = context::Background());

// The content of the file at `path` as it stands, read as ReadOrCreate reads
// it, for a write-back to compare with before it opens anything for writing;
// its failures read as those of LockedFile::Open ("os.Create: lock <path>:
// context canceled"). A file missing by now reads as empty and is not made.
errors::Result<std::string> ReadCurrent(const std::string& path,
                                        const context::Context& ctx = context::Background());

// Whether `err` is the refusal of LockedFile::Open to open the file for
// writing: this user may not write it, it is immutable, or its file system is
// mounted read-only.
bool WriteRefused(const errors::Error& err);

// The file at `path`, locked for this process until the object is destroyed.
// A symbolic link is followed: the lock, the read and the replacement concern
// its target, and the link stays.
class LockedFile {
 public:
  // Opens the file for reading and writing (creating it, mode 0600, when
  // missing), waits for the lock and reads the content (up to kMaxFileBytes).
  // A file this user may not write is refused here ("os.Create: open <path>:
  // <reason>", which WriteRefused tells), as an in-place write would be. A
  // lock that is free is taken also when `ctx` has ended; only the wait for a
  // lock that another run holds ends with `ctx` ("os.Create: lock <path>:
  // context canceled").
  static errors::Result<LockedFile> Open(const std::string& path,
                                         const context::Context& ctx = context::Background());

  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&&) = delete;
  ~LockedFile();  // releases the lock

  // The file's content as read under the lock.
  const std::string& content() const { return content_; }
  // The file written to: the path with links followed.
  const std::string& target() const { return target_; }

  // Replaces the content. Normally atomically: a temporary file (mode 0600)
  // in the target's folder is written, synced, given the file's owner, group
  // and mode, and renamed over the file, so a run killed midway leaves the
  // old content. Where that cannot keep the file what it was (the folder is
  // not writable, or the owner cannot be given back), the file is rewritten in
  // place instead, through a journal in the file itself (see the top of this
  // file), so a kill midway leaves it readable as well. Temporaries left by
  // killed runs of this user or of the file's owner are removed first; in a
  // shared folder those of others stay. A content over kMaxContentBytes is
  // refused ("file.Write: write <path>: content is over the <n> byte limit").
  errors::Error Replace(const std::string& content);

 private:
  LockedFile(int fd, std::string target) : fd_(fd), target_(std::move(target)) {}

  errors::Error ReplaceInPlace(const std::string& content);
  // Leaves the file holding exactly its content: completes a journal that
  // was closed, drops one that was not.
  errors::Error SettleJournal();
  // Removes the temporaries that killed runs left, of this user or `owner`.
  void RemoveStaleTemporaries(uid_t owner) const;

  int fd_ = -1;
  std::string target_;
  std::string raw_;      // the file's bytes as read under the lock
  std::string content_;  // what they stand for
};

}  // namespace corvane::lib::cli::config

#endif  // CORVANE_LIB_CLI_CONFIG_CONFIG_FILE_H_
