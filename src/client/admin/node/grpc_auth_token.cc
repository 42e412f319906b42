#include "client/admin/node/grpc_auth_token.h"

#include <cctype>

#include <grpc/slice.h>
#include <grpc/support/string_util.h>

namespace corvane::client::admin {
namespace {

// What gRPC holds for the credentials: their own reference to both.
struct Plugin {
  std::shared_ptr<const GRPCAuthToken> token;
  std::shared_ptr<ConnectionState> connection;
};

// HTTP/2 carries header names in lower case, and gRPC takes no other.
std::string LowerCase(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Answers through `done` on a thread of the connection: gRPC calls this on
// its own threads, which must not wait for a token source.
int GetMetadata(void* state, grpc_auth_metadata_context /*context*/, grpc_credentials_plugin_metadata_cb done,
                void* call, grpc_metadata /*sync_entries*/[GRPC_METADATA_CREDENTIALS_PLUGIN_SYNC_MAX],
                size_t* sync_count, grpc_status_code* sync_status, const char** sync_details) {
  const Plugin& plugin = *static_cast<const Plugin*>(state);
  bool asked = plugin.connection->Ask([token = plugin.token, done, call](const lib::context::Context& ctx) {
    lib::errors::Result<GRPCAuthToken::Metadata> metadata = token->GetRequestMetadata(ctx);
    if (!metadata) {
      // gRPC 1.51 reports any failure of call credentials as UNAVAILABLE
      // "Getting metadata from plugin failed with error: " and these details.
      done(call, nullptr, 0, GRPC_STATUS_UNAUTHENTICATED, metadata.error().Message().c_str());
      return;
    }
    std::vector<grpc_metadata> entries(metadata->size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& [name, value] = (*metadata)[i];
      entries[i].key = grpc_slice_from_copied_string(LowerCase(name).c_str());
      entries[i].value = grpc_slice_from_copied_buffer(value.data(), value.size());
    }
    done(call, entries.data(), entries.size(), GRPC_STATUS_OK, nullptr);
    for (grpc_metadata& entry : entries) {
      grpc_slice_unref(entry.key);
      grpc_slice_unref(entry.value);
    }
  });
  if (asked) return 0;
  *sync_count = 0;
  *sync_status = GRPC_STATUS_CANCELLED;
  *sync_details = gpr_strdup("grpc: the client connection is closing");
  return 1;
}

char* DebugString(void* /*state*/) { return gpr_strdup("GRPCAuthToken"); }

void Destroy(void* state) { delete static_cast<Plugin*>(state); }

}  // namespace

lib::errors::Result<GRPCAuthToken::Metadata> GRPCAuthToken::GetRequestMetadata(const lib::context::Context& ctx) const {
  lib::errors::Result<std::string> token = token_source_->Token(ctx);
  if (!token) return lib::errors::Fail(lib::errors::Wrap(token.error(), "t.tokenSource.Token"));
  // gRPC would take the entry and fail the call only once it is under way,
  // as UNAVAILABLE, which the service configuration retries.
  if (!lib::authenticators::CarriedInHeader(*token)) {
    return lib::errors::Fail(
        lib::errors::New("the token cannot be sent: a header carries only printable ASCII characters"));
  }
  return Metadata{{"Authorization", "Bearer " + *token}};
}

grpc_call_credentials* NewCallCredentials(std::shared_ptr<const GRPCAuthToken> token,
                                          std::shared_ptr<ConnectionState> connection) {
  grpc_metadata_credentials_plugin plugin = {};
  plugin.get_metadata = GetMetadata;
  plugin.debug_string = DebugString;
  plugin.destroy = Destroy;
  plugin.state = new Plugin{std::move(token), std::move(connection)};
  plugin.type = "GRPCAuthToken";
  static_assert(GRPCAuthToken::RequireTransportSecurity());
  return grpc_metadata_credentials_create_from_plugin(plugin, GRPC_PRIVACY_AND_INTEGRITY, nullptr);
}

}  // namespace corvane::client::admin
