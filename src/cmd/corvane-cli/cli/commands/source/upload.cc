// The upload of a local file as a source file: the node hands out a
// temporary address for the file's media type, and the bytes go there by
// HTTP, not over the admin API.
#include "cmd/corvane-cli/cli/commands/source/upload.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <istream>
#include <streambuf>

#include "admin/v0/file_uploads.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "cmd/corvane-cli/cli/commands/source/source.h"
#include "lib/mimesniff/mimesniff.h"
#include "lib/upload/upload.h"

namespace corvane::cli::commands::source {
namespace {

namespace rpc = client::admin::rpc;

// Reads a C stream from where it stands, a buffer at a time.
class FileReadBuf : public std::streambuf {
 public:
  explicit FileReadBuf(std::FILE* file) : file_(file) {}

 protected:
  int_type underflow() override {
    size_t n = std::fread(buf_, 1, sizeof buf_, file_);
    if (n == 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + n);
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  std::FILE* file_;
  char buf_[64 * 1024];
};

}  // namespace

errors::Result<std::string> UploadSourceFile(CliContext& ctx, const InputFile& file) {
  std::FILE* f = file.file.get();
  if (f == nullptr) return errors::Fail(errors::New("file.Stat: {}: file already closed", file.path));

  struct stat info {};
  if (::fstat(::fileno(f), &info) != 0) return errors::Fail(errors::New("file.Stat: {}", SystemReason(errno)));
  const int64_t size = info.st_size;

  char head[lib::mimesniff::kSniffLength];
  const size_t n = std::fread(head, 1, sizeof head, f);
  if (n == 0) {
    if (std::ferror(f) != 0) return errors::Fail(errors::New("file.Read: {}", SystemReason(errno)));
    return errors::Fail(errors::Wrap(errors::ErrEOF(), "file.Read"));
  }
  auto media_type = lib::mimesniff::BareMediaType(lib::mimesniff::DetectContentType(std::string_view(head, n)));
  if (!media_type) return errors::Fail(errors::Wrap(media_type.error(), "mime.ParseMediaType"));

  if (::fseeko(f, 0, SEEK_SET) != 0) return errors::Fail(errors::New("file.Seek: {}", SystemReason(errno)));

  ::admin::ClaimUploadUrlRequest claim;
  claim.set_media_type(*media_type);
  auto claimed = ctx.Call(rpc::v0::ClaimUploadUrl, claim);
  if (!claimed) return errors::Fail(claimed.error());

  FileReadBuf buf(f);
  std::istream body(&buf);
  if (errors::Error err = lib::upload::Upload(ctx.ContextWithoutTimeout(), body, size, *media_type,
                                             claimed->temporary_url().url(), ctx.timeout())) {
    return errors::Fail(errors::Wrap(err, "pkgcli.Upload"));
  }
  return claimed->token();
}

}  // namespace corvane::cli::commands::source
