// Writes the method descriptors and the client of one gRPC service (see
// src/client/admin/method.h): a light header that declares one typed
// descriptor per RPC, the translation unit that defines them with the
// service's table of methods, and the service's client: a light header with
// its abstract interface and the translation unit that implements it over the
// descriptors. None of them includes the service's generated gRPC header; the
// descriptor header and the client header include no message header either.
//
//   rpcgen DESCRIPTOR_SET PROTO SERVICE NAMESPACE OUT_BASE ORDER
//
//   DESCRIPTOR_SET  protoc's --descriptor_set_out of PROTO, with --include_imports
//   PROTO           the file's import path, e.g. admin/v1/node_manager_service.proto
//   SERVICE         the service's full name, e.g. corvane.admin.v1alpha.NodeManager
//   NAMESPACE       the C++ namespace of the output, e.g. corvane::client::admin::rpc::v1
//   OUT_BASE        the output path without extension; writes OUT_BASE.rpc.h,
//                   OUT_BASE.rpc.cc, OUT_BASE.client.h and OUT_BASE.client.cc
//   ORDER           the order of the client's operations: "service" (the
//                   service's declaration order) or "name" (byte order of the
//                   RPCs' names)
//
// The headers' include paths are PROTO with ".proto" replaced by ".rpc.h" and
// ".client.h". Unary RPCs become UnaryMethod, bidirectional streams
// StreamMethod and client streams ClientStreamMethod; a server stream is
// refused (nothing calls one yet). The client of service S is the interface
// SClient, made by NewSClient(channel), with one pure virtual operation per
// RPC of the generated stub's blocking form. Output is deterministic:
// descriptors in service order, forward declarations and includes sorted.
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
  std::string request;   // qualified class
  std::string response;  // qualified class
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

// The client's declaration of `rpc` (without "virtual" and ending), as the
// generated stub's blocking operation.
std::string ClientOperation(const Rpc& rpc) {
  switch (rpc.kind) {
    case Rpc::kUnary:
      return "::grpc::Status " + rpc.name + "(::grpc::ClientContext* context, const " + rpc.request +
             "& request, " + rpc.response + "* response)";
    case Rpc::kStream:
      return "std::unique_ptr<::grpc::ClientReaderWriterInterface<" + rpc.request + ", " + rpc.response + ">> " +
             rpc.name + "(::grpc::ClientContext* context)";
    case Rpc::kClientStream:
      return "std::unique_ptr<::grpc::ClientWriterInterface<" + rpc.request + ">> " + rpc.name +
             "(::grpc::ClientContext* context, " + rpc.response + "* response)";
  }
  return std::string();
}

// The body of `rpc` in the client's implementation; `descriptor` is the
// qualified name of its descriptor.
std::string ClientBody(const Rpc& rpc, const std::string& descriptor) {
  switch (rpc.kind) {
    case Rpc::kUnary:
      return "    return client_.CallUnary(" + descriptor + ".index, context, request, response);\n";
    case Rpc::kStream:
      return "    return std::unique_ptr<::grpc::ClientReaderWriterInterface<" + rpc.request + ", " + rpc.response +
             ">>(\n        ::grpc::internal::ClientReaderWriterFactory<" + rpc.request + ", " + rpc.response +
             ">::Create(\n            client_.channel(), client_.method(" + descriptor + ".index), context));\n";
    case Rpc::kClientStream:
      return "    return std::unique_ptr<::grpc::ClientWriterInterface<" + rpc.request +
             ">>(\n        ::grpc::internal::ClientWriterFactory<" + rpc.request +
             ">::Create(\n            client_.channel(), client_.method(" + descriptor +
             ".index), context, response));\n";
  }
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: rpcgen DESCRIPTOR_SET PROTO SERVICE NAMESPACE OUT_BASE ORDER\n";
    return 2;
  }
  const std::string set_path = argv[1], proto = argv[2], service_name = argv[3], ns = argv[4], out_base = argv[5],
                    order = argv[6];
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
            Rpc::kUnary};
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

  std::ostringstream ch;
  ch << banner;
  ch << "// The client of " << service->full_name() << ": one operation per RPC, as the\n"
     << "// blocking operations of gRPC's generated stub, in "
     << (order == "name" ? "the byte order of the RPCs' names" : "the service's order") << ".\n"
     << "// Each calls the RPC over the channel as it is: it adds no call option,\n"
     << "// deadline, metadata or retry and returns the status as it came. The\n"
     << "// messages are only declared here: include their generated headers.\n";
  ch << "#ifndef " << Guard(client_header_path) << "\n#define " << Guard(client_header_path) << "\n\n";
  ch << "#include <memory>\n\n";
  ch << "#include <grpcpp/support/status.h>\n";
  if (streams) ch << "#include <grpcpp/support/sync_stream.h>\n";
  ch << "\nnamespace grpc {\nclass ChannelInterface;\nclass ClientContext;\n}  // namespace grpc\n";
  ch << ForwardDeclarations(declared);
  ch << "\nnamespace " << ns << " {\n\n";
  ch << "class " << interface << " {\n public:\n  virtual ~" << interface << "() = default;\n\n";
  for (const Rpc& rpc : operations) ch << "  virtual " << ClientOperation(rpc) << " = 0;\n";
  ch << "};\n\n";
  ch << "// The client over `channel`, which stays the caller's. Makes no call and\n"
     << "// cannot fail.\n";
  ch << factory_declaration << ";\n";
  ch << "\n}  // namespace " << ns << "\n\n#endif  // " << Guard(client_header_path) << "\n";

  std::ostringstream ccc;
  ccc << banner;
  ccc << "#include \"" << client_header_path << "\"\n\n";
  for (const std::string& header : message_headers) ccc << "#include \"" << header << "\"\n";
  ccc << "#include \"" << header_path << "\"\n";
  ccc << "#include \"client/admin/call.h\"\n\n";
  ccc << "namespace " << ns << " {\n";
  ccc << "namespace {\n\n";
  ccc << "// Calls over the service's methods registered on the channel, as the\n"
      << "// generated stub does.\n";
  ccc << "class Client final : public " << interface << " {\n public:\n";
  ccc << "  explicit Client(const std::shared_ptr<::grpc::ChannelInterface>& channel)\n"
      << "      : client_(channel, *::" << ns << "::" << rpcs[0].name << ".service) {}\n";
  for (const Rpc& rpc : operations) {
    ccc << "\n  " << ClientOperation(rpc) << " override {\n";
    ccc << ClientBody(rpc, "::" + ns + "::" + rpc.name);
    ccc << "  }\n";
  }
  ccc << "\n private:\n  ::corvane::client::admin::ServiceClient client_;\n};\n\n";
  ccc << "}  // namespace\n\n";
  ccc << factory_declaration << " { return std::make_unique<Client>(channel); }\n";
  ccc << "\n}  // namespace " << ns << "\n";

  if (!WriteFile(out_base + ".rpc.h", h.str()) || !WriteFile(out_base + ".rpc.cc", cc.str()) ||
      !WriteFile(out_base + ".client.h", ch.str()) || !WriteFile(out_base + ".client.cc", ccc.str())) {
    return 1;
  }
  return 0;
}
