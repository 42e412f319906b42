#include "lib/prototest/descriptor_facts.h"

#include <functional>

#include <google/protobuf/descriptor.pb.h>

namespace corvane::lib::prototest {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// `full_name` without the package of `file`, when it lies in that package.
std::string Relative(const FileDescriptor& file, const std::string& full_name) {
  const std::string prefix = file.package() + ".";
  if (full_name.starts_with(prefix)) return full_name.substr(prefix.size());
  return full_name;
}

std::string RelativeName(const Descriptor& message) { return Relative(*message.file(), message.full_name()); }

void EachMessage(const FileDescriptor& file, const std::function<void(const Descriptor&)>& fn) {
  std::function<void(const Descriptor&)> walk = [&](const Descriptor& m) {
    fn(m);
    for (int i = 0; i < m.nested_type_count(); ++i) walk(*m.nested_type(i));
  };
  for (int i = 0; i < file.message_type_count(); ++i) walk(*file.message_type(i));
}

std::string TypeName(const FieldDescriptor& field) {
  const FileDescriptor& file = *field.file();
  if (field.is_map()) {
    const Descriptor& entry = *field.message_type();
    return "map<" + TypeName(*entry.map_key()) + ", " + TypeName(*entry.map_value()) + ">";
  }
  switch (field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return Relative(file, field.message_type()->full_name());
    case FieldDescriptor::CPPTYPE_ENUM:
      return Relative(file, field.enum_type()->full_name());
    default:
      return field.type_name();
  }
}

std::string EnumFact(const EnumDescriptor& e) {
  std::string out = Relative(*e.file(), e.full_name()) + ":";
  for (int i = 0; i < e.value_count(); ++i) {
    out += " " + e.value(i)->name() + "=" + std::to_string(e.value(i)->number());
  }
  if (e.reserved_range_count() > 0) {
    out += " reserved";
    for (int i = 0; i < e.reserved_range_count(); ++i) {
      const auto* r = e.reserved_range(i);  // inclusive end
      out += " " + std::to_string(r->start);
      if (r->end != r->start) out += "-" + std::to_string(r->end);
    }
  }
  return out;
}

}  // namespace

const FileDescriptor* GeneratedFile(std::string_view path) {
  return google::protobuf::DescriptorPool::generated_pool()->FindFileByName(std::string(path));
}

std::vector<std::string> Imports(const FileDescriptor& file) {
  std::vector<std::string> out;
  for (int i = 0; i < file.dependency_count(); ++i) out.push_back(file.dependency(i)->name());
  return out;
}

std::vector<std::string> TopLevelMessages(const FileDescriptor& file) {
  std::vector<std::string> out;
  for (int i = 0; i < file.message_type_count(); ++i) out.push_back(file.message_type(i)->name());
  return out;
}

std::vector<std::string> NestedMessages(const FileDescriptor& file) {
  std::vector<std::string> out;
  EachMessage(file, [&](const Descriptor& m) {
    if (m.containing_type() != nullptr && !m.options().map_entry()) out.push_back(RelativeName(m));
  });
  return out;
}

std::vector<std::string> Enums(const FileDescriptor& file) {
  std::vector<std::string> out;
  for (int i = 0; i < file.enum_type_count(); ++i) out.push_back(EnumFact(*file.enum_type(i)));
  EachMessage(file, [&](const Descriptor& m) {
    for (int i = 0; i < m.enum_type_count(); ++i) out.push_back(EnumFact(*m.enum_type(i)));
  });
  return out;
}

std::vector<std::string> MapEntries(const FileDescriptor& file) {
  std::vector<std::string> out;
  EachMessage(file, [&](const Descriptor& m) {
    if (!m.options().map_entry()) return;
    out.push_back(RelativeName(m) + ": " + TypeName(*m.map_key()) + " -> " + TypeName(*m.map_value()));
  });
  return out;
}

std::vector<std::string> Methods(const FileDescriptor& file) {
  std::vector<std::string> out;
  for (int s = 0; s < file.service_count(); ++s) {
    const auto& service = *file.service(s);
    for (int i = 0; i < service.method_count(); ++i) {
      const auto& m = *service.method(i);
      std::string line = service.name() + "." + m.name() + ": ";
      if (m.client_streaming()) line += "stream ";
      line += Relative(file, m.input_type()->full_name()) + " -> ";
      if (m.server_streaming()) line += "stream ";
      line += Relative(file, m.output_type()->full_name());
      if (m.options().deprecated()) line += " deprecated";
      out.push_back(line);
    }
  }
  return out;
}

std::string Field(const FieldDescriptor& field) {
  std::string out = RelativeName(*field.containing_type()) + "." + field.name() + " = " +
                    std::to_string(field.number()) + " ";
  if (field.has_optional_keyword()) out += "optional ";
  if (field.is_repeated() && !field.is_map()) out += "repeated ";
  out += TypeName(field);
  if (const auto* oneof = field.real_containing_oneof()) out += " oneof " + oneof->name();
  out += " json=" + field.json_name();
  return out;
}

std::vector<std::string> Fields(const Descriptor& message) {
  std::vector<std::string> out;
  for (int i = 0; i < message.field_count(); ++i) out.push_back(Field(*message.field(i)));
  return out;
}

std::string Reserved(const Descriptor& message) {
  std::string out;
  if (message.reserved_range_count() > 0) {
    out += "reserved";
    for (int i = 0; i < message.reserved_range_count(); ++i) {
      const auto* r = message.reserved_range(i);  // exclusive end
      out += " " + std::to_string(r->start);
      if (r->end - 1 != r->start) out += "-" + std::to_string(r->end - 1);
    }
  }
  if (message.reserved_name_count() > 0) {
    if (!out.empty()) out += "; ";
    out += "reserved names";
    for (int i = 0; i < message.reserved_name_count(); ++i) out += " " + message.reserved_name(i);
  }
  return out;
}

}  // namespace corvane::lib::prototest
