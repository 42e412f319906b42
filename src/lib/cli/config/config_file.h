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
// Every read stops at kMaxFileBytes (but see below for a file that an
// in-place write left longer).
//
// Where the file must be rewritten in place (see LockedFile::Replace), a kill
// or a failure at any moment leaves it readable with the old or the new
// content: the new content is first appended to the file as a journal, past a
// gap that reads as NUL bytes and closed by a trailer line, and only then
// copied over the start of the file, which is finally cut to its length. The
// readers here decode every state of that sequence:
//   - a file that ends in "\n#corvane-cli journal <offset> <length> <fnv>\n",
//     where <offset> follows the line "#corvane-cli journal" and the <length>
//     bytes there (up to the trailer) have the FNV-1a 64 checksum <fnv> (16
//     hexadecimal digits): the journal was closed; the content is those bytes,
//     whatever the start of the file holds;
//   - else the old content, NUL bytes, then the start of that journal line:
//     the journal was not finished; the content is the old one.
// The journal lies past the old content, so such a file may be longer than
// kMaxFileBytes though neither content is: a file over the limit is read by
// its end first, and of a closed journal (of at most kMaxContentBytes) only
// the journal is read; of an unfinished one, only the old content, which must
// be within the limit, and the start of the journal. The next in-place
// write-back first completes or drops such a journal; a replacement by rename
// leaves none. A text content holds no NUL, so nothing else reads differently.
//
// Once the trailer is on disk the new content is stored: a later step that
// fails (the copy over the start, the cut) leaves the journal to the next
// write-back and is not reported. Before that, the room the journal and the
// copy need is reserved first (a full disk fails there, with nothing written),
// and a failure while the journal is written cuts the file back to the old
// content; either is reported.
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
#include <functional>
#include <string>
#include <string_view>

#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::lib::cli::config {

// The most bytes a file is read up to: far beyond any real configuration.
// A larger file is refused before it is read ("io.ReadAll: read <path>:
// file is over the 16777216 byte limit"), unless an in-place write-back left
// it so (see the top of this file).
inline constexpr size_t kMaxFileBytes = 16 << 20;
// The most a content may hold, so that it fits the limit together with the
// journal of the next in-place write (see the top of this file).
inline constexpr size_t kMaxContentBytes = (kMaxFileBytes - 4096) / 2;

// The content that the bytes of a file stand for (see the top of this file).
std::string DecodeStored(std::string_view raw);

// Which state of an in-place write-back a file's bytes are in.
enum class StoredState {
  kPlain,   // the bytes are the content
  kOpen,    // the old content, then a journal that was not closed
  kClosed,  // a closed journal, whose bytes are the content
};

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
  // missing), waits for the lock and reads the content, as ReadOrCreate does.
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
  // file), so a kill midway leaves it readable as well, and a failure (a full
  // disk) leaves the old content or stores the new without failing. A failure
  // of the atomic path leaves the file as it was. Temporaries left by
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
  std::string content_;  // what the file's bytes stand for
  off_t size_ = 0;       // the file's length
  StoredState state_ = StoredState::kPlain;
};

// For tests only: the steps of an in-place write-back, in order, and a hook
// called before each, which may end the process there (as a kill would) or
// fail the step. The program sets no hook.
namespace testonly {

enum class InPlaceStep {
  kSettleCopy,      // completing a closed journal that a killed run left
  kSettleCopySync,
  kSettleCut,       // cutting the file to the content of that journal, or to
  kSettleCutSync,   // the old content when it was not closed
  kReserve,         // reserving the room of the new journal and its copy
  kJournal,         // writing the journal with its trailer
  kJournalSync,     // the commit
  kCopy,            // copying the new content over the start
  kCopySync,
  kCut,             // cutting the file to the new content
  kCutSync,
};
inline constexpr int kInPlaceSteps = static_cast<int>(InPlaceStep::kCutSync) + 1;

struct InPlaceHooks {
  bool always_in_place = false;  // every Replace writes in place
  // Before each step; a non-zero result is an errno that the step fails with.
  std::function<int(InPlaceStep)> before_step;
};
// Replaces the hooks (the default: none) for every LockedFile of the process.
void SetInPlaceHooks(InPlaceHooks hooks);

}  // namespace testonly

}  // namespace corvane::lib::cli::config

#endif  // CORVANE_LIB_CLI_CONFIG_CONFIG_FILE_H_
