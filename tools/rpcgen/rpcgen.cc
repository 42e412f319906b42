// Writes the method descriptors, the client and the server side of one gRPC
// service (see src/client/admin/method.h and server.h): a light header that
// declares one typed descriptor per RPC, the translation unit that defines
// them with the service's table of methods; the service's client: a light
// header with its abstract interface and the typed client streams, and the
// translation unit that implements them over the descriptors and the
// transport stream (client/admin/transport_stream.h); and the service's
// server side: a light header with the server interface, its UNIMPLEMENTED
// base and the typed server streams, and the translation unit with the
// request handlers, the streams' handles and the service description. None
// of them includes the service's generated gRPC header; the headers include
// no message header either.
//
//   rpcgen DESCRIPTOR_SET PROTO SERVICE NAMESPACE OUT_BASE ORDER DESCRIPTION
//
//   DESCRIPTOR_SET  protoc's --descriptor_set_out of PROTO, with --include_imports
//   PROTO           the file's import path, e.g. admin/v1/node_manager_service.proto
//   SERVICE         the service's full name, e.g. corvane.admin.v1alpha.NodeManager
//   NAMESPACE       the C++ namespace of the output, e.g. corvane::client::admin::rpc::v1
//   OUT_BASE        the output path without extension; writes OUT_BASE.rpc.h,
//                   OUT_BASE.rpc.cc, OUT_BASE.client.h, OUT_BASE.client.cc,
//                   OUT_BASE.server.h and OUT_BASE.server.cc
//   ORDER           the order of the client's and the server interface's
//                   operations and of a typed client or server stream's:
//                   "service" (the service's declaration order; a stream's own
//                   operations first) or "name" (byte order of the names)
//   DESCRIPTION     the name of the service description, e.g.
//                   NodeManager_ServiceDesc
//
// The headers' include paths are PROTO with ".proto" replaced by ".rpc.h",
// ".client.h" and ".server.h". Unary RPCs become UnaryMethod, bidirectional
// streams StreamMethod and client streams ClientStreamMethod; a server stream
// is refused (nothing calls one yet). The client of service S is the interface
// SClient, made by NewSClient(channel), with one pure virtual operation per
// RPC: a unary RPC's in the generated stub's blocking form, a stream's
// opening its typed client stream S_RClient (implemented by sRClient over the
// transport stream). The server interface is SServer, one pure virtual
// operation per RPC of gRPC's synchronous service form (a stream's takes its
// typed server stream S_RServer), derived only through UnimplementedSServer;
// the unary RPCs' handlers are _S_R_Handler, a stream's _S_R_Handler over its
// handle sRServer. Output is deterministic: descriptors and handlers in
// service order, forward declarations and includes sorted.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;

// "a.b.c" -> "a::b::c".
std::string CppNamespace(const std::string& package) {
  std::string out;
  for (char ch : package) {
    if (ch == '.') {
      out += "::";
    } else {
      out += ch;
    }
  }
  return out;
}

// The generated class of a message: nested types are joined by '_'.
std::string ClassName(const pb::Descriptor* message) {
  std::string name = message->name();
  for (const pb::Descriptor* outer = message->containing_type(); outer != nullptr;
       outer = outer->containing_type()) {
    name = outer->name() + "_" + name;
  }
  return name;
}

std::string QualifiedClass(const pb::Descriptor* message) {
  return "::" + CppNamespace(message->file()->package()) + "::" + ClassName(message);
}

std::string Guard(const std::string& path) {
  std::string out;
  for (char ch : path) {
    if ((ch >= 'a' && ch <= 'z')) {
      out += static_cast<char>(ch - 'a' + 'A');
    } else if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
      out += ch;
    } else {
      out += '_';
    }
  }
  return out + "_";
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "rpcgen: cannot write " << path << "\n";
    return false;
  }
  return true;
}

struct Rpc {
  std::string name;
  std::string request;       // qualified class
  std::string response;      // qualified class
  std::string request_type;  // full name of the request message
  enum Kind { kUnary, kStream, kClientStream } kind;
};

// The header of a schema file's generated messages.
std::string MessageHeader(const pb::FileDescriptor* file) {
  const std::string& name = file->name();
  return name.substr(0, name.size() - std::string(".proto").size()) + ".pb.h";
}

// The forward declarations of `declared` (classes by namespace).
std::string ForwardDeclarations(const std::map<std::string, std::set<std::string>>& declared) {
  std::string out;
  for (const auto& [space, classes] : declared) {
    out += "namespace " + space + " {\n";
    for (const std::string& name : classes) out += "class " + name + ";\n";
    out += "}  // namespace " + space + "\n";
  }
  return out;
}

// The typed client stream of `rpc` of `service`: the handle that the
// client's operation returns.
std::string ClientStreamName(const Rpc& rpc, const std::string& service) {
  return service + "_" + rpc.name + "Client";
}

// The client's declaration of `rpc` (without "virtual" and ending): a unary
// RPC as the generated stub's blocking operation, a stream as the opening of
// its typed client stream.
std::string ClientOperation(const Rpc& rpc, const std::string& service) {
  if (rpc.kind == Rpc::kUnary) {
    return "::grpc::Status " + rpc.name + "(::grpc::ClientContext* context, const " + rpc.request + "& request, " +
           rpc.response + "* response)";
  }
  return "::corvane::lib::errors::Result<std::unique_ptr<" + ClientStreamName(rpc, service) + ">> " + rpc.name +
         "(::grpc::ClientContext* context)";
}

// The body of `rpc` in the client's implementation; `descriptor` is the
// qualified name of its descriptor, `handle` the class of a stream's handle.
std::string ClientBody(const Rpc& rpc, const std::string& service, const std::string& descriptor,
                       const std::string& handle) {
  if (rpc.kind == Rpc::kUnary) {
    return "    return client_.CallUnary(" + descriptor + ".index, context, request, response);\n";
  }
  return "    return std::unique_ptr<" + ClientStreamName(rpc, service) + ">(new " + handle +
         "(std::make_unique<::corvane::client::admin::TransportStream>(\n        client_.channel(), client_.method(" +
         descriptor + ".index), context)));\n";
}

// One operation of a typed server stream: its declaration (without
// "virtual" and ending) and the body of the handle's implementation.
struct StreamOperation {
  std::string name;
  std::string declaration;
  std::string body;
};

// The operations of the typed server stream of `rpc`: its own (Send and
// Recv of a bidirectional stream, Recv and SendAndClose of a client stream)
// and the transport stream's, forwarded; in the byte order of their names
// when `by_name`.
std::vector<StreamOperation> StreamOperations(const Rpc& rpc, bool by_name) {
  const std::string error = "::corvane::lib::errors::Error";
  const std::string recv_body = "    " + rpc.request + " request;\n" +
                                "    if (" + error + " err = stream_->RecvMsg(&request)) {\n" +
                                "      return ::corvane::lib::errors::Fail(std::move(err));\n" +
                                "    }\n" +
                                "    return request;\n";
  const StreamOperation recv{"Recv", "::corvane::lib::errors::Result<" + rpc.request + "> Recv()", recv_body};
  std::vector<StreamOperation> out;
  if (rpc.kind == Rpc::kStream) {
    out.push_back({"Send", error + " Send(const " + rpc.response + "& response)",
                   "    return stream_->SendMsg(response);\n"});
    out.push_back(recv);
  } else {
    out.push_back(recv);
    out.push_back({"SendAndClose", error + " SendAndClose(const " + rpc.response + "& response)",
                   "    return stream_->SendMsg(response);\n"});
  }
  const std::string metadata = "const ::corvane::client::admin::Metadata& metadata";
  out.push_back({"SetHeader", error + " SetHeader(" + metadata + ")", "    return stream_->SetHeader(metadata);\n"});
  out.push_back({"SendHeader", error + " SendHeader(" + metadata + ")", "    return stream_->SendHeader(metadata);\n"});
  out.push_back({"SetTrailer", "void SetTrailer(" + metadata + ")", "    stream_->SetTrailer(metadata);\n"});
  out.push_back({"Context", "::grpc::ServerContext* Context()", "    return stream_->Context();\n"});
  out.push_back({"SendMsg", error + " SendMsg(const ::google::protobuf::MessageLite& message)",
                 "    return stream_->SendMsg(message);\n"});
  out.push_back({"RecvMsg", error + " RecvMsg(::google::protobuf::MessageLite* message)",
                 "    return stream_->RecvMsg(message);\n"});
  if (by_name) {
    std::sort(out.begin(), out.end(),
              [](const StreamOperation& a, const StreamOperation& b) { return a.name < b.name; });
  }
  return out;
}

// The operations of the typed client stream of `rpc`: its own (Send and
// Recv of a bidirectional stream, Send and CloseAndRecv of a client stream)
// and the transport stream's, forwarded (the untyped send checks the
// message's type first); in the byte order of their names when `by_name`.
std::vector<StreamOperation> ClientStreamOperations(const Rpc& rpc, bool by_name) {
  const std::string error = "::corvane::lib::errors::Error";
  const std::string fail = "      return ::corvane::lib::errors::Fail(std::move(err));\n";
  // Receives one message into a fresh response and returns it.
  const std::string receive = "    " + rpc.response + " response;\n    if (" + error +
                              " err = stream_->RecvMsg(&response)) {\n" + fail + "    }\n    return response;\n";
  const std::string result = "::corvane::lib::errors::Result<" + rpc.response + ">";
  std::vector<StreamOperation> out;
  out.push_back(
      {"Send", error + " Send(const " + rpc.request + "& request)", "    return stream_->SendMsg(request);\n"});
  if (rpc.kind == Rpc::kStream) {
    out.push_back({"Recv", result + " Recv()", receive});
  } else {
    out.push_back({"CloseAndRecv", result + " CloseAndRecv()",
                   "    if (" + error + " err = stream_->CloseSend()) {\n" + fail + "    }\n" + receive});
  }
  const std::string metadata = "::corvane::client::admin::Metadata";
  out.push_back({"CloseSend", error + " CloseSend()", "    return stream_->CloseSend();\n"});
  out.push_back({"Context", "::grpc::ClientContext* Context()", "    return stream_->Context();\n"});
  out.push_back({"Header", "::corvane::lib::errors::Result<" + metadata + "> Header()",
                 "    return stream_->Header();\n"});
  out.push_back({"Trailer", metadata + " Trailer()", "    return stream_->Trailer();\n"});
  out.push_back({"SendMsg", error + " SendMsg(const ::google::protobuf::Message& message)",
                 "    if (" + error + " err = ::corvane::client::admin::internal::CheckSendType(message, \"" +
                     rpc.request_type + "\")) {\n      return err;\n    }\n    return stream_->SendMsg(message);\n"});
  out.push_back({"RecvMsg", error + " RecvMsg(::google::protobuf::Message* message)",
                 "    return stream_->RecvMsg(message);\n"});
  if (by_name) {
    std::sort(out.begin(), out.end(),
              [](const StreamOperation& a, const StreamOperation& b) { return a.name < b.name; });
  }
  return out;
}

// The server interface's declaration of `rpc` (without "virtual" and
// ending), as gRPC's synchronous service declares it; a stream's takes its
// typed server stream. `qualifier` goes before the name; without
// `named`, the parameters' names are comments.
std::string ServerOperation(const Rpc& rpc, const std::string& service, const std::string& qualifier = "",
                            bool named = true) {
  auto param = [named](const std::string& name) { return named ? name : "/*" + name + "*/"; };
  if (rpc.kind == Rpc::kUnary) {
    return "::grpc::Status " + qualifier + rpc.name + "(::grpc::ServerContext* " + param("context") + ", const " +
           rpc.request + "* " + param("request") + ", " + rpc.response + "* " + param("response") + ")";
  }
  return "::grpc::Status " + qualifier + rpc.name + "(" + service + "_" + rpc.name + "Server* " + param("stream") +
         ")";
}

std::string LowerFirst(std::string name) {
  if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return name;
}

struct ServerFiles {
  std::string header;
  std::string source;
};

// The server side of `service`: `rpcs` in service order, `operations` in the
// order of the interface.
ServerFiles WriteServer(const pb::ServiceDescriptor& service, const std::vector<Rpc>& rpcs,
                        const std::vector<Rpc>& operations, bool by_name, const std::string& ns,
                        const std::string& description, const std::string& header_path,
                        const std::map<std::string, std::set<std::string>>& declared,
                        const std::set<std::string>& message_headers, const std::string& banner) {
  const std::string name = service.name();
  const std::string interface = name + "Server";
  const std::string base = "Unimplemented" + interface;
  const std::string prefix = "/" + service.full_name() + "/";

  std::ostringstream h;
  h << banner;
  h << "// The server side of " << service.full_name() << " (see client/admin/server.h):\n"
    << "// the server interface, one operation per RPC in "
    << (by_name ? "the byte order of the RPCs' names" : "the service's order") << ", its base\n"
    << "// that answers every RPC UNIMPLEMENTED, the typed server streams and the\n"
    << "// service description. The messages are only declared here: include their\n"
    << "// generated headers to implement the interface.\n";
  h << "#ifndef " << Guard(header_path) << "\n#define " << Guard(header_path) << "\n\n";
  h << "#include <grpcpp/support/status.h>\n\n";
  h << "#include \"client/admin/server.h\"\n\n";
  h << ForwardDeclarations(declared);
  h << "\nnamespace " << ns << " {\n\n";
  for (const Rpc& rpc : rpcs) {
    if (rpc.kind == Rpc::kUnary) continue;
    const std::string stream = name + "_" + rpc.name + "Server";
    h << "// The server's end of one " << rpc.name << " call. The transport owns the\n"
      << "// stream; the handle lives while the server's operation runs.\n";
    h << "class " << stream << " {\n public:\n  virtual ~" << stream << "() = default;\n\n";
    for (const StreamOperation& op : StreamOperations(rpc, by_name)) h << "  virtual " << op.declaration << " = 0;\n";
    h << "};\n\n";
  }
  h << "class " << base << ";\n\n";
  h << "// What a server of " << service.full_name() << " implements. Implementations\n"
    << "// derive from " << base << ", the only class that may derive from\n"
    << "// the interface itself: an RPC that the implementation does not override\n"
    << "// answers UNIMPLEMENTED, also when the schema gains RPCs.\n";
  h << "class " << interface << " : public ::corvane::client::admin::ServiceImplementation {\n public:\n";
  for (const Rpc& rpc : operations) h << "  virtual " << ServerOperation(rpc, name) << " = 0;\n";
  h << "\n private:\n  friend class " << base << ";\n  " << interface << "() = default;\n};\n\n";
  h << "// Answers every RPC with UNIMPLEMENTED \"method <RPC> not implemented\".\n";
  h << "class " << base << " : public " << interface << " {\n public:\n";
  for (const Rpc& rpc : operations) h << "  " << ServerOperation(rpc, name) << " override;\n";
  h << "};\n\n";
  h << "// The service description: its unary RPCs' handlers in the service's order,\n"
    << "// its streams, and the schema file.\n";
  h << "extern const ::corvane::client::admin::ServiceDesc " << description << ";\n";
  h << "\n}  // namespace " << ns << "\n\n#endif  // " << Guard(header_path) << "\n";

  std::ostringstream cc;
  cc << banner;
  cc << "#include \"" << header_path << "\"\n\n";
  cc << "#include <memory>\n#include <utility>\n\n";
  for (const std::string& header : message_headers) cc << "#include \"" << header << "\"\n";
  cc << "\nnamespace " << ns << " {\n\n";
  for (const Rpc& rpc : operations) {
    cc << ServerOperation(rpc, name, base + "::", /*named=*/false) << " {\n";
    cc << "  return ::corvane::client::admin::internal::Unimplemented(\"" << rpc.name << "\");\n}\n\n";
  }
  cc << "namespace {\n\n";
  cc << "using ::corvane::client::admin::Decoder;\n"
     << "using ::corvane::client::admin::ServiceImplementation;\n"
     << "using ::corvane::client::admin::UnaryResult;\n"
     << "using ::corvane::client::admin::UnaryServerInterceptor;\n"
     << "using ::corvane::client::admin::internal::RequestAs;\n"
     << "using ::corvane::client::admin::internal::ServeUnary;\n\n";
  cc << "bool Implements" << interface << "(const ServiceImplementation& server) {\n"
     << "  return dynamic_cast<const " << interface << "*>(&server) != nullptr;\n}\n\n";
  cc << interface << "& ServerOf(ServiceImplementation* server) {\n"
     << "  auto* typed = dynamic_cast<" << interface << "*>(server);\n"
     << "  if (typed == nullptr) ::corvane::client::admin::internal::WrongServer(\"" << ns << "::" << interface
     << "\");\n"
     << "  return *typed;\n}\n";
  for (const Rpc& rpc : rpcs) {
    const std::string handler = "_" + name + "_" + rpc.name + "_Handler";
    cc << "\n";
    if (rpc.kind == Rpc::kUnary) {
      const std::string path = prefix + rpc.name;
      cc << "UnaryResult Call" << rpc.name << "(ServiceImplementation* server, ::grpc::ServerContext* context,\n"
         << "    const ::google::protobuf::MessageLite& request) {\n"
         << "  " << interface << "& typed = ServerOf(server);\n"
         << "  const " << rpc.request << "& typed_request = RequestAs<" << rpc.request << ">(request, \"" << path
         << "\");\n"
         // Not make_unique: a unique_ptr per response type costs the compiler
         // about 1.3 MB each, 300 MB for the version-1 service.
         << "  std::unique_ptr<::google::protobuf::MessageLite> response(new " << rpc.response << ");\n"
         << "  ::grpc::Status status = typed." << rpc.name << "(context, &typed_request, static_cast<"
         << rpc.response << "*>(response.get()));\n"
         << "  return UnaryResult{std::move(response), std::move(status)};\n}\n\n";
      cc << "UnaryResult " << handler << "(ServiceImplementation* server, ::grpc::ServerContext* context,\n"
         << "    const Decoder& decode, const UnaryServerInterceptor* interceptor) {\n"
         << "  " << rpc.request << " request;\n"
         << "  return ServeUnary(server, context, decode, interceptor, request, \"" << path << "\", &Call"
         << rpc.name << ");\n}\n";
      continue;
    }
    const std::string stream = name + "_" + rpc.name + "Server";
    const std::string handle = LowerFirst(name) + rpc.name + "Server";
    cc << "class " << handle << " final : public " << stream << " {\n public:\n"
       << "  explicit " << handle << "(::corvane::client::admin::ServerStream* stream) : stream_(stream) {}\n";
    for (const StreamOperation& op : StreamOperations(rpc, by_name)) {
      cc << "\n  " << op.declaration << " override {\n" << op.body << "  }\n";
    }
    cc << "\n private:\n  ::corvane::client::admin::ServerStream* stream_;  // the transport's\n};\n\n";
    cc << "::grpc::Status " << handler
       << "(ServiceImplementation* server, ::corvane::client::admin::ServerStream* stream) {\n"
       << "  " << interface << "& typed = ServerOf(server);\n"
       << "  " << handle << " handle(stream);\n"
       << "  return typed." << rpc.name << "(&handle);\n}\n";
  }
  size_t unary = 0, streams = 0;
  cc << "\nconstexpr ::corvane::client::admin::MethodDesc kMethods[] = {\n";
  for (const Rpc& rpc : rpcs) {
    if (rpc.kind != Rpc::kUnary) continue;
    ++unary;
    cc << "    {\"" << rpc.name << "\", &_" << name << "_" << rpc.name << "_Handler},\n";
  }
  cc << "};\n";
  std::ostringstream stream_entries;
  for (const Rpc& rpc : rpcs) {
    if (rpc.kind == Rpc::kUnary) continue;
    ++streams;
    stream_entries << "    {\"" << rpc.name << "\", &_" << name << "_" << rpc.name << "_Handler, /*server_streams=*/"
                   << (rpc.kind == Rpc::kStream ? "true" : "false") << ", /*client_streams=*/true},\n";
  }
  if (streams > 0) {
    cc << "\nconstexpr ::corvane::client::admin::StreamDesc kStreams[] = {\n" << stream_entries.str() << "};\n";
  }
  cc << "\n}  // namespace\n\n";
  cc << "constinit const ::corvane::client::admin::ServiceDesc " << description << " = {\n"
     << "    \"" << service.full_name() << "\",\n"
     << "    {\"" << ns << "::" << interface << "\", &Implements" << interface << "},\n"
     << "    " << (unary > 0 ? "kMethods" : "{}") << ",\n"
     << "    " << (streams > 0 ? "kStreams" : "{}") << ",\n"
     << "    \"" << service.file()->name() << "\",\n};\n";
  cc << "\n}  // namespace " << ns << "\n";
  return {h.str(), cc.str()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::cerr << "usage: rpcgen DESCRIPTOR_SET PROTO SERVICE NAMESPACE OUT_BASE ORDER DESCRIPTION\n";
    return 2;
  }
  const std::string set_path = argv[1], proto = argv[2], service_name = argv[3], ns = argv[4], out_base = argv[5],
                    order = argv[6], description = argv[7];
  if (order != "service" && order != "name") {
    std::cerr << "rpcgen: ORDER is \"service\" or \"name\", not \"" << order << "\"\n";
    return 2;
  }

  pb::FileDescriptorSet set;
  {
    std::ifstream in(set_path, std::ios::binary);
    if (!in || !set.ParseFromIstream(&in)) {
      std::cerr << "rpcgen: cannot read the descriptor set " << set_path << "\n";
      return 1;
    }
  }
  pb::DescriptorPool pool;
  for (const pb::FileDescriptorProto& file : set.file()) {
    if (pool.BuildFile(file) == nullptr) {
      std::cerr << "rpcgen: cannot build " << file.name() << "\n";
      return 1;
    }
  }
  const pb::ServiceDescriptor* service = pool.FindServiceByName(service_name);
  if (service == nullptr || service->file()->name() != proto) {
    std::cerr << "rpcgen: " << proto << " declares no service " << service_name << "\n";
    return 1;
  }
  if (service->method_count() == 0) {
    std::cerr << "rpcgen: " << service_name << " has no RPC\n";
    return 1;
  }

  // Forward declarations by namespace, the messages' headers; the RPCs in
  // service order.
  std::map<std::string, std::set<std::string>> declared;
  std::set<std::string> message_headers;
  std::vector<Rpc> rpcs;
  bool streams = false;
  for (int i = 0; i < service->method_count(); ++i) {
    const pb::MethodDescriptor* method = service->method(i);
    for (const pb::Descriptor* message : {method->input_type(), method->output_type()}) {
      declared[CppNamespace(message->file()->package())].insert(ClassName(message));
      message_headers.insert(MessageHeader(message->file()));
    }
    Rpc rpc{method->name(), QualifiedClass(method->input_type()), QualifiedClass(method->output_type()),
            method->input_type()->full_name(), Rpc::kUnary};
    if (method->client_streaming() && method->server_streaming()) {
      rpc.kind = Rpc::kStream;
    } else if (method->client_streaming()) {
      rpc.kind = Rpc::kClientStream;
    } else if (method->server_streaming()) {
      std::cerr << "rpcgen: " << method->full_name() << " is a server stream, which has no descriptor yet\n";
      return 1;
    }
    streams = streams || rpc.kind != Rpc::kUnary;
    rpcs.push_back(rpc);
  }
  std::string base = proto.substr(0, proto.size() - std::string(".proto").size());
  std::string header_path = base + ".rpc.h";
  std::string client_header_path = base + ".client.h";
  const std::string banner = "// Code generated by tools/rpcgen/rpcgen.cc from " + proto + ". DO NOT EDIT.\n";

  auto type_of = [](const Rpc& rpc) {
    switch (rpc.kind) {
      case Rpc::kUnary:
        return "::corvane::client::admin::UnaryMethod<" + rpc.request + ", " + rpc.response + ">";
      case Rpc::kStream:
        return "::corvane::client::admin::StreamMethod<" + rpc.request + ", " + rpc.response + ">";
      case Rpc::kClientStream:
        return "::corvane::client::admin::ClientStreamMethod<" + rpc.request + ", " + rpc.response + ">";
    }
    return std::string();
  };

  std::ostringstream h;
  h << banner;
  h << "// The methods of " << service->full_name() << ", one descriptor per RPC (see\n"
    << "// client/admin/method.h). The messages are only declared here: include their\n"
    << "// generated headers to build requests and read replies.\n";
  h << "#ifndef " << Guard(header_path) << "\n#define " << Guard(header_path) << "\n\n";
  h << "#include \"client/admin/method.h\"\n\n";
  h << ForwardDeclarations(declared);
  h << "\nnamespace " << ns << " {\n\n";
  for (const Rpc& rpc : rpcs) h << "extern const " << type_of(rpc) << " " << rpc.name << ";\n";
  h << "\n}  // namespace " << ns << "\n\n#endif  // " << Guard(header_path) << "\n";

  std::ostringstream cc;
  cc << banner;
  cc << "#include \"" << header_path << "\"\n\n";
  cc << "namespace " << ns << " {\n";
  cc << "namespace {\n\n";
  cc << "using ::corvane::client::admin::RpcKind;\n\n";
  cc << "constexpr ::corvane::client::admin::RpcInfo kMethods[] = {\n";
  for (const Rpc& rpc : rpcs) {
    const char* kind = rpc.kind == Rpc::kUnary ? "kUnary" : rpc.kind == Rpc::kStream ? "kStream" : "kClientStream";
    cc << "    {\"/" << service->full_name() << "/" << rpc.name << "\", RpcKind::" << kind << "},\n";
  }
  cc << "};\n\n";
  cc << "constexpr ::corvane::client::admin::ServiceBinding kService = {\"" << service->full_name()
     << "\", kMethods, " << rpcs.size() << "};\n\n";
  cc << "}  // namespace\n\n";
  for (size_t i = 0; i < rpcs.size(); ++i) {
    cc << "constinit const " << type_of(rpcs[i]) << " " << rpcs[i].name << " = {{&kService, " << i << "}};\n";
  }
  cc << "\n}  // namespace " << ns << "\n";

  // The client: its operations in the order asked for.
  std::vector<Rpc> operations = rpcs;
  if (order == "name") {
    std::sort(operations.begin(), operations.end(), [](const Rpc& a, const Rpc& b) { return a.name < b.name; });
  }
  const std::string interface = service->name() + "Client";
  const std::string factory = "New" + interface;
  const std::string factory_declaration = "std::unique_ptr<" + interface + "> " + factory +
                                          "(const std::shared_ptr<::grpc::ChannelInterface>& channel)";

  const std::string name = service->name();
  std::map<std::string, std::set<std::string>> client_declared = declared;
  if (streams) client_declared["google::protobuf"].insert("Message");

  std::ostringstream ch;
  ch << banner;
  ch << "// The client of " << service->full_name() << ": one operation per RPC, in "
     << (order == "name" ? "the byte order of the RPCs'\n// names" : "the service's\n// order")
     << ", a unary RPC as the blocking operation of gRPC's generated stub,\n"
     << "// a stream as the opening of its typed client stream (" << name << "_<RPC>Client).\n"
     << "// Each calls the RPC over the channel as it is: it adds no call option,\n"
     << "// deadline, metadata or retry and returns the status or error as it came.\n"
     << "// The messages are only declared here: include their generated headers.\n";
  ch << "#ifndef " << Guard(client_header_path) << "\n#define " << Guard(client_header_path) << "\n\n";
  ch << "#include <memory>\n\n";
  ch << "#include <grpcpp/support/status.h>\n";
  if (streams) ch << "\n#include \"client/admin/metadata.h\"\n#include \"lib/errors/errors.h\"\n";
  ch << "\nnamespace grpc {\nclass ChannelInterface;\nclass ClientContext;\n}  // namespace grpc\n";
  ch << ForwardDeclarations(client_declared);
  ch << "\nnamespace " << ns << " {\n\n";
  for (const Rpc& rpc : rpcs) {
    if (rpc.kind == Rpc::kUnary) continue;
    const std::string stream = ClientStreamName(rpc, name);
    ch << "// The client's end of one " << rpc.name << " call, as\n"
       << "// " << interface << "::" << rpc.name << " opens it. It lives from the opening to the\n"
       << "// end of the stream and runs under the context it was opened with, which\n"
       << "// must outlive it; dropping it before the end cancels the stream. The\n"
       << "// errors are the transport's, as they came (client/admin/transport_stream.h);\n"
       << "// a SendMsg of another type than the stream's request fails without sending.\n";
    ch << "class " << stream << " {\n public:\n  virtual ~" << stream << "() = default;\n\n";
    for (const StreamOperation& op : ClientStreamOperations(rpc, order == "name")) {
      ch << "  virtual " << op.declaration << " = 0;\n";
    }
    ch << "};\n\n";
  }
  ch << "class " << interface << " {\n public:\n  virtual ~" << interface << "() = default;\n\n";
  for (const Rpc& rpc : operations) ch << "  virtual " << ClientOperation(rpc, name) << " = 0;\n";
  ch << "};\n\n";
  ch << "// The client over `channel`, which stays the caller's. Makes no call and\n"
     << "// cannot fail.\n";
  ch << factory_declaration << ";\n";
  ch << "\n}  // namespace " << ns << "\n\n#endif  // " << Guard(client_header_path) << "\n";

  std::ostringstream ccc;
  ccc << banner;
  ccc << "#include \"" << client_header_path << "\"\n\n";
  if (streams) ccc << "#include <memory>\n#include <utility>\n\n";
  for (const std::string& header : message_headers) ccc << "#include \"" << header << "\"\n";
  ccc << "#include \"" << header_path << "\"\n";
  ccc << "#include \"client/admin/call.h\"\n";
  if (streams) ccc << "#include \"client/admin/transport_stream.h\"\n";
  ccc << "\nnamespace " << ns << " {\n";
  ccc << "namespace {\n\n";
  for (const Rpc& rpc : rpcs) {
    if (rpc.kind == Rpc::kUnary) continue;
    const std::string handle = LowerFirst(name) + rpc.name + "Client";
    ccc << "class " << handle << " final : public " << ClientStreamName(rpc, name) << " {\n public:\n"
        << "  explicit " << handle << "(std::unique_ptr<::corvane::client::admin::TransportStream> stream)\n"
        << "      : stream_(std::move(stream)) {}\n";
    for (const StreamOperation& op : ClientStreamOperations(rpc, order == "name")) {
      ccc << "\n  " << op.declaration << " override {\n" << op.body << "  }\n";
    }
    ccc << "\n private:\n  std::unique_ptr<::corvane::client::admin::TransportStream> stream_;\n};\n\n";
  }
  ccc << "// Calls over the service's methods registered on the channel, as the\n"
      << "// generated stub does.\n";
  ccc << "class Client final : public " << interface << " {\n public:\n";
  ccc << "  explicit Client(const std::shared_ptr<::grpc::ChannelInterface>& channel)\n"
      << "      : client_(channel, *::" << ns << "::" << rpcs[0].name << ".service) {}\n";
  for (const Rpc& rpc : operations) {
    ccc << "\n  " << ClientOperation(rpc, name) << " override {\n";
    ccc << ClientBody(rpc, name, "::" + ns + "::" + rpc.name, LowerFirst(name) + rpc.name + "Client");
    ccc << "  }\n";
  }
  ccc << "\n private:\n  ::corvane::client::admin::ServiceClient client_;\n};\n\n";
  ccc << "}  // namespace\n\n";
  ccc << factory_declaration << " { return std::make_unique<Client>(channel); }\n";
  ccc << "\n}  // namespace " << ns << "\n";

  ServerFiles server = WriteServer(*service, rpcs, operations, order == "name", ns, description,
                                   base + ".server.h", declared, message_headers, banner);

  if (!WriteFile(out_base + ".rpc.h", h.str()) || !WriteFile(out_base + ".rpc.cc", cc.str()) ||
      !WriteFile(out_base + ".client.h", ch.str()) || !WriteFile(out_base + ".client.cc", ccc.str()) ||
      !WriteFile(out_base + ".server.h", server.header) || !WriteFile(out_base + ".server.cc", server.source)) {
    return 1;
  }
  return 0;
}
