// The service descriptions of both admin services against the schemas'
// descriptors (name, handler type, the unary entries and their order, the
// stream entry and its flags, the schema file), every entry's handler called
// directly (it decodes its RPC's request type and calls the operation of its
// RPC, itself or through an interceptor), and the order of the server
// interfaces' operations as the generated headers declare them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/empty.pb.h>
#include <grpcpp/server_context.h>

#include "admin/v0/node_manager.server.h"
#include "admin/v1/node_manager_service.server.h"
#include "client/admin/server.h"

namespace corvane::client::admin {
namespace {

namespace pb = google::protobuf;

struct DescriptionCase {
  const char* label;
  const ServiceDesc* desc;
  const char* service;         // its full name
  const char* handler_type;
  size_t unary;                // entries of the method table
  const char* stream;          // the one stream
  bool server_streams;
  const char* file;
};

const std::vector<DescriptionCase>& Descriptions() {
  static const std::vector<DescriptionCase> cases = {
      {"v0", &rpc::v0::NodeManager_ServiceDescription, "admin.NodeManager",
       "corvane::client::admin::rpc::v0::NodeManagerServer", 132, "PushSourceStream", true,
       "admin/v0/node_manager.proto"},
      {"v1", &rpc::v1::NodeManager_ServiceDesc, "corvane.admin.v1alpha.NodeManager",
       "corvane::client::admin::rpc::v1::NodeManagerServer", 243, "ReplaceEventPropertyValueConfigsStream", false,
       "admin/v1/node_manager_service.proto"},
  };
  return cases;
}

const pb::ServiceDescriptor& Service(const char* name) {
  const pb::ServiceDescriptor* service = pb::DescriptorPool::generated_pool()->FindServiceByName(name);
  if (service == nullptr) ADD_FAILURE() << "no service " << name;
  return *service;
}

TEST(ServiceDescription, MatchesTheSchema) {
  for (const DescriptionCase& c : Descriptions()) {
    SCOPED_TRACE(c.label);
    const pb::ServiceDescriptor& service = Service(c.service);
    const ServiceDesc& desc = *c.desc;
    EXPECT_STREQ(desc.service_name, c.service);
    EXPECT_EQ(desc.service_name, service.full_name());
    EXPECT_STREQ(desc.handler_type.name, c.handler_type);
    EXPECT_STREQ(desc.metadata, c.file);
    EXPECT_EQ(desc.metadata, service.file()->name());

    std::vector<std::string> unary_in_schema;
    std::vector<std::string> streams_in_schema;
    for (int i = 0; i < service.method_count(); ++i) {
      const pb::MethodDescriptor& method = *service.method(i);
      (method.client_streaming() || method.server_streaming() ? streams_in_schema : unary_in_schema)
          .push_back(method.name());
    }
    std::vector<std::string> entries;
    for (const MethodDesc& method : desc.methods) {
      entries.push_back(method.method_name);
      EXPECT_NE(method.handler, nullptr) << method.method_name;
    }
    EXPECT_EQ(entries, unary_in_schema);
    EXPECT_EQ(entries.size(), c.unary);
    EXPECT_EQ(entries.front(), service.method(0)->name());

    ASSERT_EQ(desc.streams.size(), 1u);
    EXPECT_EQ(streams_in_schema, std::vector<std::string>{c.stream});
    const StreamDesc& stream = desc.streams[0];
    const pb::MethodDescriptor* in_schema = service.FindMethodByName(c.stream);
    ASSERT_NE(in_schema, nullptr);
    EXPECT_STREQ(stream.stream_name, c.stream);
    EXPECT_NE(stream.handler, nullptr);
    EXPECT_TRUE(stream.client_streams);
    EXPECT_EQ(stream.client_streams, in_schema->client_streaming());
    EXPECT_EQ(stream.server_streams, c.server_streams);
    EXPECT_EQ(stream.server_streams, in_schema->server_streaming());
  }
}

TEST(ServiceDescription, Version1LeavesTheStreamNumber64OutOfTheMethodTable) {
  const pb::ServiceDescriptor& service = Service("corvane.admin.v1alpha.NodeManager");
  const ServiceDesc& desc = rpc::v1::NodeManager_ServiceDesc;
  ASSERT_EQ(service.method_count(), 244);
  ASSERT_EQ(desc.methods.size(), 243u);
  EXPECT_STREQ(desc.methods[0].method_name, "GetSource");
  EXPECT_EQ(service.method(63)->name(), "ReplaceEventPropertyValueConfigsStream");  // number 64
  EXPECT_EQ(desc.methods[62].method_name, service.method(62)->name());          // entry 63: number 63
  EXPECT_EQ(desc.methods[63].method_name, service.method(64)->name());          // entry 64: number 65
  EXPECT_STREQ(desc.methods[242].method_name, "TestDestinationPermissions");
  for (const MethodDesc& method : desc.methods) {
    EXPECT_STRNE(method.method_name, "ReplaceEventPropertyValueConfigsStream");
  }
}

// What an interceptor saw of one call.
struct Seen {
  int calls = 0;
  std::string full_method;
  std::string request_type;
  ServiceImplementation* server = nullptr;
};

UnaryServerInterceptor Recording(Seen* seen) {
  return [seen](grpc::ServerContext* context, const pb::MessageLite& request, const UnaryServerInfo& info,
                const UnaryHandler& next) {
    ++seen->calls;
    seen->full_method = std::string(info.full_method);
    seen->request_type = request.GetTypeName();
    seen->server = info.server;
    return next(context, request);
  };
}

// Every entry's handler decodes its RPC's request type and reaches the
// operation of its RPC: the UNIMPLEMENTED base names the operation it ran.
TEST(ServiceDescription, EveryHandlerCallsTheOperationOfItsRpcDirectlyAndThroughAnInterceptor) {
  rpc::v0::UnimplementedNodeManagerServer v0;
  rpc::v1::UnimplementedNodeManagerServer v1;
  for (const DescriptionCase& c : Descriptions()) {
    SCOPED_TRACE(c.label);
    const pb::ServiceDescriptor& service = Service(c.service);
    ServiceImplementation* server = c.desc == &rpc::v0::NodeManager_ServiceDescription
                                        ? static_cast<ServiceImplementation*>(&v0)
                                        : static_cast<ServiceImplementation*>(&v1);
    EXPECT_TRUE(c.desc->handler_type.implemented_by(*server));
    for (const MethodDesc& method : c.desc->methods) {
      SCOPED_TRACE(method.method_name);
      const pb::MethodDescriptor* in_schema = service.FindMethodByName(method.method_name);
      ASSERT_NE(in_schema, nullptr);
      const std::string unimplemented = std::string("method ") + method.method_name + " not implemented";
      grpc::ServerContext context;
      std::string decoded_type;
      Decoder decode = [&decoded_type](pb::MessageLite* request) {
        decoded_type = request->GetTypeName();
        return grpc::Status::OK;
      };

      UnaryResult direct = method.handler(server, &context, decode, nullptr);
      EXPECT_EQ(decoded_type, in_schema->input_type()->full_name());
      EXPECT_EQ(direct.status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
      EXPECT_EQ(direct.status.error_message(), unimplemented);
      // The fresh response of the RPC's type comes back beside the error.
      ASSERT_NE(direct.response, nullptr);
      EXPECT_EQ(direct.response->GetTypeName(), in_schema->output_type()->full_name());

      Seen seen;
      UnaryServerInterceptor interceptor = Recording(&seen);
      UnaryResult intercepted = method.handler(server, &context, decode, &interceptor);
      EXPECT_EQ(seen.calls, 1);
      EXPECT_EQ(seen.full_method, "/" + std::string(c.service) + "/" + method.method_name);
      EXPECT_EQ(seen.request_type, in_schema->input_type()->full_name());
      EXPECT_EQ(seen.server, server);
      EXPECT_EQ(intercepted.status.error_message(), unimplemented);
    }
  }
}

TEST(ServiceDescription, HandlerPassesOnWhatTheDecoderAndTheInterceptorReturn) {
  rpc::v0::UnimplementedNodeManagerServer server;
  const MethodDesc& last = rpc::v0::NodeManager_ServiceDescription.methods.back();
  ASSERT_STREQ(last.method_name, "ListPermissions");
  grpc::ServerContext context;
  Decoder decodes = [](pb::MessageLite*) { return grpc::Status::OK; };
  Decoder fails = [](pb::MessageLite*) { return grpc::Status(grpc::StatusCode::INTERNAL, "grpc: cannot parse"); };

  struct Case {
    const char* label;
    const Decoder* decode;
    bool interceptor_calls_next;
    grpc::StatusCode code;
    std::string message;
    int interceptor_calls;
    bool response;
  };
  const Case cases[] = {
      // A request that does not decode reaches neither the interceptor nor the server.
      {"decoder fails", &fails, true, grpc::StatusCode::INTERNAL, "grpc: cannot parse", 0, false},
      // An interceptor that does not go on is the result; the server is not called.
      {"interceptor answers", &decodes, false, grpc::StatusCode::PERMISSION_DENIED, "not you", 1, true},
      {"interceptor goes on", &decodes, true, grpc::StatusCode::UNIMPLEMENTED,
       "method ListPermissions not implemented", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int interceptor_calls = 0;
    std::string full_method;
    UnaryServerInterceptor interceptor = [&](grpc::ServerContext* ctx, const pb::MessageLite& request,
                                             const UnaryServerInfo& info, const UnaryHandler& next) {
      ++interceptor_calls;
      full_method = std::string(info.full_method);
      if (c.interceptor_calls_next) return next(ctx, request);
      return UnaryResult{std::make_unique<pb::Empty>(), grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "not you")};
    };
    UnaryResult result = last.handler(&server, &context, *c.decode, &interceptor);
    EXPECT_EQ(result.status.error_code(), c.code);
    EXPECT_EQ(result.status.error_message(), c.message);
    EXPECT_EQ(interceptor_calls, c.interceptor_calls);
    EXPECT_EQ(result.response != nullptr, c.response);
    if (c.interceptor_calls > 0) {
      EXPECT_EQ(full_method, "/admin.NodeManager/ListPermissions");
    }
  }
}

TEST(ServiceDescriptionDeathTest, HandlersRefuseAServerOfAnotherServiceAndARequestOfAnotherType) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  rpc::v1::UnimplementedNodeManagerServer v1;
  grpc::ServerContext context;
  Decoder decodes = [](pb::MessageLite*) { return grpc::Status::OK; };
  const MethodDesc& v0_first = rpc::v0::NodeManager_ServiceDescription.methods[0];
  EXPECT_DEATH(v0_first.handler(&v1, &context, decodes, nullptr),
               "the server object does not implement corvane::client::admin::rpc::v0::NodeManagerServer");
  EXPECT_DEATH(rpc::v0::NodeManager_ServiceDescription.streams[0].handler(&v1, nullptr),
               "does not implement corvane::client::admin::rpc::v0::NodeManagerServer");

  // A next step given a request of another type than its RPC's.
  UnaryServerInterceptor swaps = [](grpc::ServerContext* ctx, const pb::MessageLite&, const UnaryServerInfo&,
                                    const UnaryHandler& next) { return next(ctx, pb::Empty()); };
  const MethodDesc& get_source = rpc::v1::NodeManager_ServiceDesc.methods[0];
  EXPECT_DEATH(get_source.handler(&v1, &context, decodes, &swaps),
               "/corvane.admin.v1alpha.NodeManager/GetSource was given a request of type google.protobuf.Empty");
}

// The operations a generated header declares between `open` and the end of
// that class, as "name" lines matched by `declaration` (group 1: the name).
std::vector<std::string> Declared(const std::string& header, const std::string& open, const std::regex& declaration) {
  std::ifstream in(std::string(CORVANE_GEN_DIR) + "/" + header);
  EXPECT_TRUE(in.good()) << header;
  std::vector<std::string> out;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside) {
      inside = line == open;
      continue;
    }
    if (line == "};") break;
    std::smatch m;
    if (std::regex_match(line, m, declaration)) out.push_back(m[1]);
  }
  return out;
}

TEST(ServerInterfaces, DeclareOneOperationPerRpcInTheirOrder) {
  static const std::regex kOperation(
      R"(^  virtual ::grpc::Status (\w+)\((::grpc::ServerContext\* context, const .*|NodeManager_\1Server\* stream)\) = 0;$)");
  const std::string open = "class NodeManagerServer : public ::corvane::client::admin::ServiceImplementation {";

  std::vector<std::string> v0_schema;
  const pb::ServiceDescriptor& v0 = Service("admin.NodeManager");
  for (int i = 0; i < v0.method_count(); ++i) v0_schema.push_back(v0.method(i)->name());
  std::vector<std::string> v0_declared = Declared("admin/v0/node_manager.server.h", open, kOperation);
  EXPECT_EQ(v0_declared, v0_schema);  // the service's order

  std::vector<std::string> v1_schema;
  const pb::ServiceDescriptor& v1 = Service("corvane.admin.v1alpha.NodeManager");
  for (int i = 0; i < v1.method_count(); ++i) v1_schema.push_back(v1.method(i)->name());
  std::sort(v1_schema.begin(), v1_schema.end());
  std::vector<std::string> v1_declared = Declared("admin/v1/node_manager_service.server.h", open, kOperation);
  EXPECT_EQ(v1_declared, v1_schema);  // the byte order of the names
  ASSERT_EQ(v1_declared.size(), 244u);
  EXPECT_EQ(v1_declared.front(), "AbortSourceIngestions");
  EXPECT_EQ(v1_declared[190], "ReplaceEventPropertyValueConfigsStream");
  EXPECT_EQ(v1_declared.back(), "WaitOperation");
}

TEST(ServerInterfaces, TypedServerStreamsOfferTheirOperations) {
  static const std::regex kOperation(R"(^  virtual .* (\w+)\(.*\) = 0;$)");
  EXPECT_EQ(Declared("admin/v0/node_manager.server.h", "class NodeManager_PushSourceStreamServer {", kOperation),
            (std::vector<std::string>{"Send", "Recv", "SetHeader", "SendHeader", "SetTrailer", "Context", "SendMsg",
                                      "RecvMsg"}));
  EXPECT_EQ(Declared("admin/v1/node_manager_service.server.h",
                     "class NodeManager_ReplaceEventPropertyValueConfigsStreamServer {", kOperation),
            (std::vector<std::string>{"Context", "Recv", "RecvMsg", "SendAndClose", "SendHeader", "SendMsg",
                                      "SetHeader", "SetTrailer"}));
}

}  // namespace
}  // namespace corvane::client::admin
