// Checks of generated schema descriptors against small hand-written tables:
// the shape of each file (imports, message, enum and service counts) and a
// sample of fields with their numbers and declaration positions.
#ifndef CORVANE_LIB_PROTOTEST_SCHEMA_TABLE_H_
#define CORVANE_LIB_PROTOTEST_SCHEMA_TABLE_H_

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::lib::prototest {

struct FileShape {
  std::string file;
  std::string package;
  std::vector<std::string> imports;  // in declaration order
  int messages;                      // top-level and nested, map entries apart
  int map_entries;
  int enums;                         // top-level and nested
  int services;
  int methods;                       // over all services of the file
};

struct FieldSample {
  std::string message;  // full name
  std::string field;
  int number;
  int index = -1;  // declaration position in the message; -1: not checked
};

// A message or enumeration and its declaration position within its parent
// (the file or the enclosing message).
struct DeclSample {
  std::string name;  // full name
  int index;
};

namespace internal {

struct Counts {
  int messages = 0;
  int map_entries = 0;
  int enums = 0;
};

inline void CountMessage(const google::protobuf::Descriptor* d, Counts& c) {
  if (d->options().map_entry()) {
    ++c.map_entries;
  } else {
    ++c.messages;
  }
  c.enums += d->enum_type_count();
  for (int i = 0; i < d->nested_type_count(); ++i) CountMessage(d->nested_type(i), c);
}

}  // namespace internal

inline void ExpectFileShape(const FileShape& want) {
  SCOPED_TRACE(want.file);
  const auto* file = google::protobuf::DescriptorPool::generated_pool()->FindFileByName(want.file);
  ASSERT_NE(file, nullptr) << "not registered";
  EXPECT_EQ(file->package(), want.package);
  EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
  std::vector<std::string> imports;
  for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
  EXPECT_EQ(imports, want.imports);
  internal::Counts c;
  c.enums = file->enum_type_count();
  for (int i = 0; i < file->message_type_count(); ++i) internal::CountMessage(file->message_type(i), c);
  EXPECT_EQ(c.messages, want.messages);
  EXPECT_EQ(c.map_entries, want.map_entries);
  EXPECT_EQ(c.enums, want.enums);
  EXPECT_EQ(file->service_count(), want.services);
  int methods = 0;
  for (int i = 0; i < file->service_count(); ++i) methods += file->service(i)->method_count();
  EXPECT_EQ(methods, want.methods);
  EXPECT_EQ(file->extension_count(), 0);
}

inline void ExpectFieldSample(const FieldSample& want) {
  SCOPED_TRACE(want.message + "." + want.field);
  const auto* msg =
      google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(want.message);
  ASSERT_NE(msg, nullptr) << "message not registered";
  const auto* field = msg->FindFieldByName(want.field);
  ASSERT_NE(field, nullptr) << "no such field";
  EXPECT_EQ(field->number(), want.number);
  if (want.index >= 0) {
    EXPECT_EQ(field->index(), want.index);
  }
}

inline void ExpectDeclSample(const DeclSample& want) {
  SCOPED_TRACE(want.name);
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  if (const auto* msg = pool->FindMessageTypeByName(want.name)) {
    EXPECT_EQ(msg->index(), want.index);
  } else if (const auto* en = pool->FindEnumTypeByName(want.name)) {
    EXPECT_EQ(en->index(), want.index);
  } else {
    ADD_FAILURE() << "not registered";
  }
}

}  // namespace corvane::lib::prototest

#endif  // CORVANE_LIB_PROTOTEST_SCHEMA_TABLE_H_
