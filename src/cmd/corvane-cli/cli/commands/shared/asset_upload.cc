#include "cmd/corvane-cli/cli/commands/shared/asset_upload.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <streambuf>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "lib/mimesniff/mimesniff.h"
#include "lib/upload/upload.h"

namespace corvane::cli::commands {
namespace {

namespace errors = lib::errors;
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

errors::Result<std::string> MaybeUploadAsset(CliContext& ctx, const InputFile* file, bool is_public) {
  if (file == nullptr) return std::string();
  std::FILE* f = file->file.get();
  if (f == nullptr) return errors::Fail(errors::New("asset.Stat: {}: file already closed", file->path));

  struct stat info {};
  if (::fstat(::fileno(f), &info) != 0) return errors::Fail(errors::New("asset.Stat: {}", SystemReason(errno)));
  int64_t size = info.st_size;
  std::string base_name = std::filesystem::path(file->path).filename().string();

  // One read from the current position types the file.
  char head[lib::mimesniff::kSniffLength];
  size_t n = std::fread(head, 1, sizeof head, f);
  if (n == 0) {
    if (std::ferror(f) != 0) return errors::Fail(errors::New("asset.Read: {}", SystemReason(errno)));
    // An empty file: the end of input is the read's failure.
    return errors::Fail(errors::Wrap(errors::ErrEOF(), "asset.Read"));
  }
  auto media_type = lib::mimesniff::BareMediaType(lib::mimesniff::DetectContentType(std::string_view(head, n)));
  if (!media_type) return errors::Fail(errors::Wrap(media_type.error(), "asset.ParseMediaType"));

  if (::fseeko(f, 0, SEEK_SET) != 0) return errors::Fail(errors::New("asset.Seek: {}", SystemReason(errno)));

  corvane::admin::v1alpha::CreateAssetRequest req;
  corvane::admin::v1alpha::Asset* asset = req.mutable_asset();
  asset->set_file_name(base_name);
  asset->set_media_type(*media_type);
  asset->set_public_(is_public);
  auto created = ctx.Call(rpc::v1::CreateAsset, req);
  if (!created) return errors::Fail(created.error());

  FileReadBuf buf(f);
  std::istream body(&buf);
  if (errors::Error err = lib::upload::Upload(ctx.ContextWithoutTimeout(), body, size, *media_type,
                                             created->upload_uri(), ctx.timeout())) {
    return errors::Fail(err);
  }
  return created->name();
}

}  // namespace corvane::cli::commands
