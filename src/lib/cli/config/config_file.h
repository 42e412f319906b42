// The configuration file on disk: its first read, and the locked
// read-modify-write of the end-of-run write-back.
//
// Several runs may share one file, so the write-back takes an exclusive
// advisory lock (flock) on the file, reads it again under the lock and
// replaces it before unlocking; a run that waits for the lock then sees what
// the other one wrote. Only regular files are read or written (after
// following symbolic links): a FIFO or a device at the path is refused at
// once instead of blocking the run.
//
//   auto file = LockedFile::Open(path);
//   if (!file) return file.error();
//   std::string merged = Merge(file->content());
//   if (merged != file->content()) return file->Replace(merged);
#ifndef CORVANE_LIB_CLI_CONFIG_CONFIG_FILE_H_
#define CORVANE_LIB_CLI_CONFIG_CONFIG_FILE_H_

#include <string>

#include "lib/errors/errors.h"

namespace corvane::lib::cli::config {

// The content of the file at `path`, which is created empty (mode 0600) when
// missing. Failures read "os.OpenFile: open <path>: <reason>" (also for a
// path that is not a regular file) and "io.ReadAll: read <path>: <reason>".
errors::Result<std::string> ReadOrCreate(const std::string& path);

// The file at `path`, locked for this process until the object is destroyed.
// A symbolic link is followed: the lock, the read and the replacement concern
// its target, and the link stays.
class LockedFile {
 public:
  // Opens the file for reading and writing (creating it, mode 0600, when
  // missing), waits for the lock and reads the content. A file this user may
  // not write is refused here ("os.Create: open <path>: <reason>"), as an
  // in-place write would be.
  static errors::Result<LockedFile> Open(const std::string& path);

  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&&) = delete;
  ~LockedFile();  // releases the lock

  // The file's bytes as read under the lock.
  const std::string& content() const { return content_; }
  // The file written to: the path with links followed.
  const std::string& target() const { return target_; }

  // Replaces the content. Normally atomically: a temporary file (mode 0600)
  // in the target's folder is written, synced, given the file's owner, group
  // and mode, and renamed over the file, so a run killed midway leaves the
  // old content. Where that cannot keep the file what it was (the folder is
  // not writable, or the owner cannot be given back), the file is rewritten in
  // place instead. Temporaries left by killed runs are removed first.
  errors::Error Replace(const std::string& content);

 private:
  LockedFile(int fd, std::string target) : fd_(fd), target_(std::move(target)) {}

  errors::Error ReplaceInPlace(const std::string& content);
  void RemoveStaleTemporaries() const;

  int fd_ = -1;
  std::string target_;
  std::string content_;
};

}  // namespace corvane::lib::cli::config

#endif  // CORVANE_LIB_CLI_CONFIG_CONFIG_FILE_H_
