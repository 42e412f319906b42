// Golden tables of a schema (testdata/*_golden.txt files), written from the
// schema's documentation rather than from the .proto files, and the rendering
// of descriptors into the same line format so that the two can be compared
// type by type.
//
//   const golden::GoldenSchema kSchema{"corvane.admin.v1alpha.", "admin/v1/node_manager_service.proto",
//                                      "proto/admin/v1/testdata"};
//   golden::ExpectTypesMatch(kSchema, golden::LoadGolden(kSchema, {"node_data_golden.txt"}));
//
// Format: "file NAME" switches the file whose top-level indexes follow;
// "message NAME [@index]" or "enum NAME [@index]" opens a type (names relative
// to the package, nested types after their parent in declaration order, map
// entries not listed); indented lines are its attributes:
//   resource TYPE PATTERN [PLURAL SINGULAR] | deprecated | reserved N ... |
//   reserved_names NAME ... | value NAME NUMBER [deprecated] |
//   field NAME NUMBER LABEL TYPE ONEOF PRESENCE BEHAVIOURS REFERENCE DEPRECATED
#ifndef CORVANE_LIB_PROTOTEST_GOLDEN_TABLE_H_
#define CORVANE_LIB_PROTOTEST_GOLDEN_TABLE_H_

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <google/api/field_behavior.pb.h>
#include <google/api/resource.pb.h>
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

namespace corvane::lib::prototest::golden {

namespace pb = ::google::protobuf;

// A schema with golden tables: its package (with the trailing dot), the file
// each table starts out describing, and the folder of the tables below the
// source root.
struct GoldenSchema {
  std::string_view package;
  std::string_view default_file;
  std::string_view testdata;

  // A full name relative to the package, when it belongs to it.
  std::string Strip(std::string_view full_name) const {
    if (full_name.starts_with(package)) full_name.remove_prefix(package.size());
    return std::string(full_name);
  }
};

inline std::string Parent(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(0, dot);
}

// One type of a golden table: its header and its attribute lines.
struct GoldenType {
  std::string kind;  // "message" or "enum"
  std::string name;  // relative to the package
  std::string file;
  std::optional<int> index;  // position among the file's top-level types
  std::vector<std::string> lines;
};

// Reads <testdata>/<name> for each name, in order; each file starts out
// describing the schema's default file.
inline std::vector<GoldenType> LoadGolden(const GoldenSchema& schema, const std::vector<std::string>& names) {
  const char* root = std::getenv("CORVANE_SOURCE_DIR");
  std::vector<GoldenType> types;
  for (const std::string& name : names) {
    std::string path = std::string(root ? root : ".") + "/" + std::string(schema.testdata) + "/" + name;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    std::string file(schema.default_file);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line.starts_with("#")) continue;
      if (line.starts_with("file ")) {
        file = line.substr(5);
        continue;
      }
      if (line.starts_with("  ")) {
        EXPECT_FALSE(types.empty()) << line;
        if (!types.empty()) types.back().lines.push_back(line.substr(2));
        continue;
      }
      std::istringstream words(line);
      GoldenType t;
      std::string at;
      words >> t.kind >> t.name >> at;
      t.file = file;
      if (at.starts_with("@")) t.index = std::stoi(at.substr(1));
      types.push_back(std::move(t));
    }
  }
  return types;
}

inline std::string FieldTypeName(const GoldenSchema& schema, const pb::FieldDescriptor* f) {
  if (f->message_type() != nullptr) return schema.Strip(f->message_type()->full_name());
  if (f->enum_type() != nullptr) return schema.Strip(f->enum_type()->full_name());
  return f->type_name();
}

inline std::string RenderField(const GoldenSchema& schema, const pb::FieldDescriptor* f) {
  std::string label = f->is_map() ? "map" : f->is_repeated() ? "repeated" : "single";
  std::string type = f->is_map() ? "map<" + FieldTypeName(schema, f->message_type()->map_key()) + "," +
                                       FieldTypeName(schema, f->message_type()->map_value()) + ">"
                                 : FieldTypeName(schema, f);
  const pb::OneofDescriptor* oneof = f->real_containing_oneof();
  std::string behaviours;
  for (int b : f->options().GetRepeatedExtension(google::api::field_behavior)) {
    if (!behaviours.empty()) behaviours += ",";
    behaviours += google::api::FieldBehavior_Name(static_cast<google::api::FieldBehavior>(b));
  }
  std::string reference = "-";
  if (f->options().HasExtension(google::api::resource_reference)) {
    const auto& r = f->options().GetExtension(google::api::resource_reference);
    reference = r.child_type().empty() ? "type:" + r.type() : "child:" + r.child_type();
  }
  std::ostringstream out;
  out << "field " << f->name() << " " << f->number() << " " << label << " " << type << " "
      << (oneof ? oneof->name() : "-") << " " << (f->has_optional_keyword() ? "presence" : "-") << " "
      << (behaviours.empty() ? "-" : behaviours) << " " << reference << " "
      << (f->options().deprecated() ? "deprecated" : "-");
  return out.str();
}

// Reserved ranges as closed intervals: one number as N, several as first-last.
inline std::string RenderReserved(const std::vector<std::pair<int, int>>& ranges) {
  std::string out = "reserved";
  for (auto [first, last] : ranges) {
    out += " " + std::to_string(first);
    if (last != first) out += "-" + std::to_string(last);
  }
  return out;
}

inline std::vector<std::string> RenderMessage(const GoldenSchema& schema, const pb::Descriptor* d) {
  std::vector<std::string> lines;
  if (d->options().HasExtension(google::api::resource)) {
    const auto& r = d->options().GetExtension(google::api::resource);
    std::string line = "resource " + r.type();
    for (const auto& p : r.pattern()) line += " " + p;
    if (!r.plural().empty() || !r.singular().empty()) line += " " + r.plural() + " " + r.singular();
    lines.push_back(line);
  }
  if (d->options().deprecated()) lines.push_back("deprecated");
  if (d->reserved_range_count() > 0) {
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < d->reserved_range_count(); ++i) {
      ranges.emplace_back(d->reserved_range(i)->start, d->reserved_range(i)->end - 1);  // end exclusive
    }
    lines.push_back(RenderReserved(ranges));
  }
  if (d->reserved_name_count() > 0) {
    std::string line = "reserved_names";
    for (int i = 0; i < d->reserved_name_count(); ++i) line += " " + d->reserved_name(i);
    lines.push_back(line);
  }
  for (int i = 0; i < d->field_count(); ++i) lines.push_back(RenderField(schema, d->field(i)));
  return lines;
}

inline std::vector<std::string> RenderEnum(const pb::EnumDescriptor* e) {
  std::vector<std::string> lines;
  if (e->options().deprecated()) lines.push_back("deprecated");
  if (e->reserved_range_count() > 0) {
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < e->reserved_range_count(); ++i) {
      ranges.emplace_back(e->reserved_range(i)->start, e->reserved_range(i)->end);  // end inclusive
    }
    lines.push_back(RenderReserved(ranges));
  }
  if (e->reserved_name_count() > 0) {
    std::string line = "reserved_names";
    for (int i = 0; i < e->reserved_name_count(); ++i) line += " " + e->reserved_name(i);
    lines.push_back(line);
  }
  for (int i = 0; i < e->value_count(); ++i) {
    const pb::EnumValueDescriptor* v = e->value(i);
    lines.push_back("value " + v->name() + " " + std::to_string(v->number()) +
                    (v->options().deprecated() ? " deprecated" : ""));
  }
  return lines;
}

inline std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Every type of the table is registered in its file and renders as the
// table says.
inline void ExpectTypesMatch(const GoldenSchema& schema, const std::vector<GoldenType>& golden) {
  const auto* pool = pb::DescriptorPool::generated_pool();
  for (const GoldenType& t : golden) {
    std::string full = std::string(schema.package) + t.name;
    if (t.kind == "message") {
      const pb::Descriptor* d = pool->FindMessageTypeByName(full);
      ASSERT_NE(d, nullptr) << full;
      EXPECT_EQ(d->file()->name(), t.file) << full;
      EXPECT_EQ(Join(RenderMessage(schema, d)), Join(t.lines)) << full;
    } else {
      const pb::EnumDescriptor* e = pool->FindEnumTypeByName(full);
      ASSERT_NE(e, nullptr) << full;
      EXPECT_EQ(e->file()->name(), t.file) << full;
      EXPECT_EQ(Join(RenderEnum(e)), Join(t.lines)) << full;
    }
  }
}

// Every type with an index stands at that position among its file's
// top-level types.
inline void ExpectTopLevelPositions(const GoldenSchema& schema, const std::vector<GoldenType>& golden) {
  const auto* pool = pb::DescriptorPool::generated_pool();
  for (const GoldenType& t : golden) {
    if (!t.index) continue;
    const pb::FileDescriptor* file = pool->FindFileByName(t.file);
    ASSERT_NE(file, nullptr) << t.file;
    if (t.kind == "message") {
      ASSERT_LT(*t.index, file->message_type_count()) << t.name;
      EXPECT_EQ(schema.Strip(file->message_type(*t.index)->full_name()), t.name) << "message @" << *t.index;
    } else {
      ASSERT_LT(*t.index, file->enum_type_count()) << t.name;
      EXPECT_EQ(schema.Strip(file->enum_type(*t.index)->full_name()), t.name) << "enum @" << *t.index;
    }
  }
}

// The nested messages and enumerations of every message of the table are
// those that the table lists after it, in its order.
inline void ExpectNestedOrder(const GoldenSchema& schema, const std::vector<GoldenType>& golden) {
  std::map<std::string, std::vector<std::string>> messages, enums;
  for (const GoldenType& t : golden) {
    std::string parent = Parent(t.name);
    if (parent.empty()) continue;
    (t.kind == "message" ? messages : enums)[parent].push_back(t.name);
  }
  const auto* pool = pb::DescriptorPool::generated_pool();
  for (const GoldenType& t : golden) {
    if (t.kind != "message") continue;
    const pb::Descriptor* d = pool->FindMessageTypeByName(std::string(schema.package) + t.name);
    ASSERT_NE(d, nullptr) << t.name;
    std::vector<std::string> got_messages, got_enums;
    for (int i = 0; i < d->nested_type_count(); ++i) {
      if (!d->nested_type(i)->options().map_entry()) {
        got_messages.push_back(schema.Strip(d->nested_type(i)->full_name()));
      }
    }
    for (int i = 0; i < d->enum_type_count(); ++i) got_enums.push_back(schema.Strip(d->enum_type(i)->full_name()));
    EXPECT_EQ(got_messages, messages[t.name]) << t.name;
    EXPECT_EQ(got_enums, enums[t.name]) << t.name;
  }
}

}  // namespace corvane::lib::prototest::golden

#endif  // CORVANE_LIB_PROTOTEST_GOLDEN_TABLE_H_
