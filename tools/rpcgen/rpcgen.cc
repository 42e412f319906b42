// Writes the method descriptors of one gRPC service (see
// src/client/admin/method.h): a light header that declares one typed
// descriptor per RPC, and the translation unit that defines them with the
// service's table of methods. Neither includes the service's generated client
// header or its messages' headers.
//
//   rpcgen DESCRIPTOR_SET PROTO SERVICE NAMESPACE OUT_BASE
//
//   DESCRIPTOR_SET  protoc's --descriptor_set_out of PROTO, with --include_imports
//   PROTO           the file's import path, e.g. admin/v1/node_manager_service.proto
//   SERVICE         the service's full name, e.g. corvane.admin.v1alpha.NodeManager
//   NAMESPACE       the C++ namespace of the descriptors, e.g. corvane::client::admin::rpc::v1
//   OUT_BASE        the output path without extension; writes OUT_BASE.rpc.h and OUT_BASE.rpc.cc
//
// The header's include path is PROTO with ".proto" replaced by ".rpc.h".
// Unary RPCs become UnaryMethod, bidirectional streams StreamMethod and client
// streams ClientStreamMethod; a server stream is refused (nothing calls one
// yet). Output is deterministic: RPCs in service order, forward declarations
// sorted.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: rpcgen DESCRIPTOR_SET PROTO SERVICE NAMESPACE OUT_BASE\n";
    return 2;
  }
  const std::string set_path = argv[1], proto = argv[2], service_name = argv[3], ns = argv[4], out_base = argv[5];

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

  // Forward declarations by namespace; the RPCs in service order.
  std::map<std::string, std::set<std::string>> declared;
  std::vector<Rpc> rpcs;
  for (int i = 0; i < service->method_count(); ++i) {
    const pb::MethodDescriptor* method = service->method(i);
    for (const pb::Descriptor* message : {method->input_type(), method->output_type()}) {
      declared[CppNamespace(message->file()->package())].insert(ClassName(message));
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
    rpcs.push_back(rpc);
  }
  std::string base = proto.substr(0, proto.size() - std::string(".proto").size());
  std::string header_path = base + ".rpc.h";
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
  for (const auto& [space, classes] : declared) {
    h << "namespace " << space << " {\n";
    for (const std::string& name : classes) h << "class " << name << ";\n";
    h << "}  // namespace " << space << "\n";
  }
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

  if (!WriteFile(out_base + ".rpc.h", h.str()) || !WriteFile(out_base + ".rpc.cc", cc.str())) return 1;
  return 0;
}
