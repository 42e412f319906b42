#include "client/admin/node/grpc_auth_token.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <grpc/grpc.h>
#include <grpc/grpc_security.h>
#include <grpc/slice.h>
#include <grpc/support/string_util.h>
#include <grpcpp/client_context.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/interceptor.h>

#include "lib/unicode/unicode.h"

namespace corvane::client::admin {
namespace {

using Metadata = GRPCAuthToken::Metadata;

// What gRPC holds for one set of credentials: their own reference to the
// token and the connection; for a prepared call, its context, its gRPC call
// and what tells the call's scope that they ended it.
struct Plugin {
  std::shared_ptr<const GRPCAuthToken> token;
  std::shared_ptr<ConnectionState> connection;
  std::optional<lib::context::Context> call;  // none: the connection's asks' context
  std::shared_ptr<CallRefusal> refusal;       // a prepared call's
  // A prepared call's, once gRPC has made it (PreparedCredentials::ApplyToCall).
  std::atomic<grpc_call*> handle = nullptr;
};

// gRPC's entry for one of ours; whoever takes it releases its slices. HTTP/2
// carries header names in lower case, and gRPC takes no other.
grpc_metadata Entry(const std::pair<std::string, std::string>& entry) {
  grpc_metadata out = {};
  out.key = grpc_slice_from_copied_string(lib::unicode::ToLowerASCII(entry.first).c_str());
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

// A prepared call's end when its token cannot be had.
lib::errors::Error Refusal(const lib::errors::Error& err) {
  return lib::errors::FromStatus(grpc::Status(grpc::StatusCode::UNAUTHENTICATED,
                                              "transport: per-RPC creds failed due to error: " + err.Message()));
}

// Answers one attempt through `done` with what was asked for it. gRPC 1.51
// reports any failure of call credentials as UNAVAILABLE "Getting metadata
// from plugin failed with error: " and these details, and retries it: a
// prepared call (`handle`) is ended first, as its token's failure
// (`refused`), which nothing retries.
void Answer(const lib::errors::Result<Metadata>& metadata, grpc_call* handle, const lib::errors::Error& refused,
            grpc_credentials_plugin_metadata_cb done, void* call) {
  if (!metadata) {
    if (std::optional<grpc::Status> status = lib::errors::StatusOf(refused); refused && status) {
      grpc_call_cancel_with_status(handle, GRPC_STATUS_UNAUTHENTICATED, status->error_message().c_str(), nullptr);
    }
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
}

int Refuse(size_t* sync_count, grpc_status_code* sync_status, const char** sync_details) {
  *sync_count = 0;
  *sync_status = GRPC_STATUS_CANCELLED;
  *sync_details = gpr_strdup("grpc: the client connection is closing");
  return 1;
}

// gRPC calls this for every attempt once it has its connection, on its own
// threads, which must not wait for a token source; or, for the first attempt
// of a call whose connection was ready, while the call starts on the
// caller's thread (StartingCall), which waits for the call anyway and is
// asked with no wait for the node: then the answer is given at once, here.
// Otherwise it is given through `done` on a thread of the connection.
int GetMetadata(void* state, grpc_auth_metadata_context /*context*/, grpc_credentials_plugin_metadata_cb done,
                void* call, grpc_metadata sync_entries[GRPC_METADATA_CREDENTIALS_PLUGIN_SYNC_MAX],
                size_t* sync_count, grpc_status_code* sync_status, const char** sync_details) {
  Plugin& plugin = *static_cast<Plugin*>(state);
  grpc_call* handle = plugin.handle.load();  // a prepared call's
  if (plugin.connection->closed()) return Refuse(sync_count, sync_status, sync_details);
  if (handle != nullptr) plugin.refusal->Asking();
  if (handle != nullptr && StartingCall::Is(handle)) {
    lib::errors::Result<Metadata> metadata = Ask(*plugin.token, plugin.call, plugin.connection->asks_context());
    if (metadata && metadata->size() <= GRPC_METADATA_CREDENTIALS_PLUGIN_SYNC_MAX) {
      for (size_t i = 0; i < metadata->size(); ++i) sync_entries[i] = Entry((*metadata)[i]);  // gRPC takes them
      *sync_count = metadata->size();
      *sync_status = GRPC_STATUS_OK;
      *sync_details = nullptr;
      plugin.refusal->Answered(lib::errors::Error());
      return 1;
    }
    // The call ends on a thread of the connection's, outside its start;
    // closing the connection has ended it already.
    lib::errors::Error refused;
    if (!metadata && !plugin.connection->closed()) refused = Refusal(metadata.error());
    plugin.refusal->Answered(refused);
    grpc_call_ref(handle);
    bool answering = plugin.connection->Ask(
        [metadata = std::move(metadata), handle, refused, done, call](const lib::context::Context&) {
          Answer(metadata, handle, refused, done, call);
          grpc_call_unref(handle);
        });
    if (answering) return 0;
    grpc_call_unref(handle);
    return Refuse(sync_count, sync_status, sync_details);
  }
  // The prepared call is held until the answer: it is in flight while gRPC asks.
  if (handle != nullptr) grpc_call_ref(handle);
  bool asked = plugin.connection->Ask([token = plugin.token, ctx = plugin.call, refusal = plugin.refusal,
                                       connection = plugin.connection, handle, done,
                                       call](const lib::context::Context& asks) {
    lib::errors::Result<Metadata> metadata = Ask(*token, ctx, asks);
    lib::errors::Error refused;
    // Closing the connection has ended the call already.
    if (!metadata && handle != nullptr && !connection->closed()) refused = Refusal(metadata.error());
    if (handle != nullptr) refusal->Answered(refused);
    Answer(metadata, handle, refused, done, call);
    if (handle != nullptr) grpc_call_unref(handle);
  });
  if (asked) return 0;
  if (handle != nullptr) {
    plugin.refusal->Answered(lib::errors::Error());
    grpc_call_unref(handle);
  }
  return Refuse(sync_count, sync_status, sync_details);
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
  // `plugin` is the state of `creds`, which own it.
  PreparedCredentials(grpc_call_credentials* creds, Plugin* plugin) : creds_(creds), plugin_(plugin) {}
  ~PreparedCredentials() override { grpc_call_credentials_release(creds_); }

  bool ApplyToCall(grpc_call* call) override {
    plugin_->handle = call;  // before the call starts
    return grpc_call_set_credentials(call, creds_) == GRPC_CALL_OK;
  }
  std::string DebugString() override { return "GRPCAuthToken"; }

 private:
  // Only gRPC's own credentials compose; these are never composed.
  grpc::SecureCallCredentials* AsSecureCredentials() override { return nullptr; }

  grpc_call_credentials* creds_;
  Plugin* plugin_;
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

lib::errors::Error CallRefusal::Await() const {
  std::unique_lock lock(mu_);
  answered_.wait(lock, [this] { return asking_ == 0; });
  return refused_;
}

void CallRefusal::Asking() {
  std::lock_guard lock(mu_);
  ++asking_;
}

void CallRefusal::Answered(lib::errors::Error refused) {
  std::lock_guard lock(mu_);
  --asking_;
  if (refused) refused_ = std::move(refused);
  answered_.notify_all();
}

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

PreparedCallCredentials NewPreparedCallCredentials(std::shared_ptr<const GRPCAuthToken> token,
                                                   std::shared_ptr<ConnectionState> connection,
                                                   const lib::context::Context& ctx) {
  auto plugin = std::make_unique<Plugin>();
  plugin->token = std::move(token);
  plugin->connection = std::move(connection);
  plugin->call = ctx;
  plugin->refusal = std::make_shared<CallRefusal>();
  PreparedCallCredentials out;
  out.refusal = plugin->refusal;
  Plugin* state = plugin.get();
  out.credentials = std::make_shared<PreparedCredentials>(NewCredentials(std::move(plugin)), state);
  return out;
}

std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface> NewCallCredentialsSetter(
    std::shared_ptr<const GRPCAuthToken> token, std::shared_ptr<ConnectionState> connection) {
  auto plugin = std::make_unique<Plugin>();
  plugin->token = std::move(token);
  plugin->connection = std::move(connection);
  return std::make_unique<CallCredentialsSetterFactory>(NewCredentials(std::move(plugin)));
}

}  // namespace corvane::client::admin
