#include "client/admin/node/grpc_auth_token.h"

#include <cctype>
#include <mutex>
#include <optional>

#include <grpc/grpc_security.h>
#include <grpc/slice.h>
#include <grpc/support/string_util.h>
#include <grpcpp/client_context.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/interceptor.h>

namespace corvane::client::admin {
namespace {

using Metadata = GRPCAuthToken::Metadata;

// What gRPC holds for one set of credentials: their own reference to the
// token and the connection; for a prepared call, its context and the entries
// of its first attempt.
struct Plugin {
  std::shared_ptr<const GRPCAuthToken> token;
  std::shared_ptr<ConnectionState> connection;
  std::optional<lib::context::Context> call;  // none: the connection's asks' context

  // The entries of the first attempt, until it takes them.
  std::optional<Metadata> TakeFirst() {
    std::lock_guard lock(mu);
    return std::exchange(first, std::nullopt);
  }

  std::mutex mu;
  std::optional<Metadata> first;  // guarded by mu
};

// HTTP/2 carries header names in lower case, and gRPC takes no other.
std::string LowerCase(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// gRPC's entry for one of ours; whoever takes it releases its slices.
grpc_metadata Entry(const std::pair<std::string, std::string>& entry) {
  grpc_metadata out = {};
  out.key = grpc_slice_from_copied_string(LowerCase(entry.first).c_str());
  out.value = grpc_slice_from_copied_buffer(entry.second.data(), entry.second.size());
  return out;
}

// Asks with the call's context, which the end of the connection's asks
// (`asks`) also ends, or with `asks` alone for a call that was not prepared.
lib::errors::Result<Metadata> Ask(const GRPCAuthToken& token, const std::optional<lib::context::Context>& call,
                                  const lib::context::Context& asks) {
  if (!call) return token.GetRequestMetadata(asks);
  auto [ctx, cancel] = lib::context::WithCancel(*call);
  auto stop = lib::context::AfterFunc(asks, cancel);
  lib::errors::Result<Metadata> metadata = token.GetRequestMetadata(ctx);
  stop();
  cancel();
  return metadata;
}

// The first attempt of a prepared call has its entries at once; every other
// attempt is answered through `done` on a thread of the connection: gRPC
// calls this on its own threads, which must not wait for a token source.
int GetMetadata(void* state, grpc_auth_metadata_context /*context*/, grpc_credentials_plugin_metadata_cb done,
                void* call, grpc_metadata sync_entries[GRPC_METADATA_CREDENTIALS_PLUGIN_SYNC_MAX],
                size_t* sync_count, grpc_status_code* sync_status, const char** sync_details) {
  Plugin& plugin = *static_cast<Plugin*>(state);
  auto refuse = [&] {
    *sync_count = 0;
    *sync_status = GRPC_STATUS_CANCELLED;
    *sync_details = gpr_strdup("grpc: the client connection is closing");
    return 1;
  };
  if (std::optional<Metadata> first = plugin.TakeFirst();
      first && first->size() <= GRPC_METADATA_CREDENTIALS_PLUGIN_SYNC_MAX) {
    if (plugin.connection->closed()) return refuse();
    for (size_t i = 0; i < first->size(); ++i) sync_entries[i] = Entry((*first)[i]);  // gRPC takes them
    *sync_count = first->size();
    *sync_status = GRPC_STATUS_OK;
    *sync_details = nullptr;
    return 1;
  }
  bool asked = plugin.connection->Ask(
      [token = plugin.token, ctx = plugin.call, done, call](const lib::context::Context& asks) {
        lib::errors::Result<Metadata> metadata = Ask(*token, ctx, asks);
        if (!metadata) {
          // gRPC 1.51 reports any failure of call credentials as UNAVAILABLE
          // "Getting metadata from plugin failed with error: " and these details.
          done(call, nullptr, 0, GRPC_STATUS_UNAUTHENTICATED, metadata.error().Message().c_str());
          return;
        }
        std::vector<grpc_metadata> entries;
        entries.reserve(metadata->size());
        for (const auto& entry : *metadata) entries.push_back(Entry(entry));
        done(call, entries.data(), entries.size(), GRPC_STATUS_OK, nullptr);
        for (grpc_metadata& entry : entries) {
          grpc_slice_unref(entry.key);
          grpc_slice_unref(entry.value);
        }
      });
  return asked ? 0 : refuse();
}

char* DebugString(void* /*state*/) { return gpr_strdup("GRPCAuthToken"); }

void Destroy(void* state) { delete static_cast<Plugin*>(state); }

// gRPC's credentials over `plugin`, which they own; the caller releases its reference.
grpc_call_credentials* NewCredentials(std::unique_ptr<Plugin> plugin) {
  grpc_metadata_credentials_plugin c_plugin = {};
  c_plugin.get_metadata = GetMetadata;
  c_plugin.debug_string = DebugString;
  c_plugin.destroy = Destroy;
  c_plugin.state = plugin.release();
  c_plugin.type = "GRPCAuthToken";
  static_assert(GRPCAuthToken::RequireTransportSecurity());
  return grpc_metadata_credentials_create_from_plugin(c_plugin, GRPC_PRIVACY_AND_INTEGRITY, nullptr);
}

// The credentials of one call as a ClientContext takes them: it sets them on
// its call once gRPC has made it, before anything is sent.
class PreparedCredentials final : public grpc::CallCredentials {
 public:
  explicit PreparedCredentials(grpc_call_credentials* creds) : creds_(creds) {}
  ~PreparedCredentials() override { grpc_call_credentials_release(creds_); }

  bool ApplyToCall(grpc_call* call) override { return grpc_call_set_credentials(call, creds_) == GRPC_CALL_OK; }
  std::string DebugString() override { return "GRPCAuthToken"; }

 private:
  // Only gRPC's own credentials compose; these are never composed.
  grpc::SecureCallCredentials* AsSecureCredentials() override { return nullptr; }

  grpc_call_credentials* creds_;
};

// Sets `creds` on a call that has none of its own, before its first batch.
class CallCredentialsSetter final : public grpc::experimental::Interceptor {
 public:
  CallCredentialsSetter(grpc::ClientContext* context, grpc_call_credentials* creds)
      : context_(context), creds_(creds) {}

  void Intercept(grpc::experimental::InterceptorBatchMethods* methods) override {
    if (methods->QueryInterceptionHookPoint(grpc::experimental::InterceptionHookPoints::PRE_SEND_INITIAL_METADATA) &&
        context_->c_call() != nullptr && context_->credentials() == nullptr) {
      grpc_call_set_credentials(context_->c_call(), creds_);  // takes its own reference
    }
    methods->Proceed();
  }

 private:
  grpc::ClientContext* context_;
  grpc_call_credentials* creds_;  // the factory's
};

class CallCredentialsSetterFactory final : public grpc::experimental::ClientInterceptorFactoryInterface {
 public:
  explicit CallCredentialsSetterFactory(grpc_call_credentials* creds) : creds_(creds) {}
  ~CallCredentialsSetterFactory() override { grpc_call_credentials_release(creds_); }

  grpc::experimental::Interceptor* CreateClientInterceptor(grpc::experimental::ClientRpcInfo* info) override {
    return new CallCredentialsSetter(info->client_context(), creds_);
  }

 private:
  grpc_call_credentials* creds_;
};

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

std::shared_ptr<grpc::CallCredentials> NewPreparedCallCredentials(std::shared_ptr<const GRPCAuthToken> token,
                                                                  std::shared_ptr<ConnectionState> connection,
                                                                  const lib::context::Context& ctx,
                                                                  GRPCAuthToken::Metadata first) {
  auto plugin = std::make_unique<Plugin>();
  plugin->token = std::move(token);
  plugin->connection = std::move(connection);
  plugin->call = ctx;
  plugin->first = std::move(first);
  return std::make_shared<PreparedCredentials>(NewCredentials(std::move(plugin)));
}

std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface> NewCallCredentialsSetter(
    std::shared_ptr<const GRPCAuthToken> token, std::shared_ptr<ConnectionState> connection) {
  auto plugin = std::make_unique<Plugin>();
  plugin->token = std::move(token);
  plugin->connection = std::move(connection);
  return std::make_unique<CallCredentialsSetterFactory>(NewCredentials(std::move(plugin)));
}

}  // namespace corvane::client::admin
