// One-line texts of the facts of a registered schema, so that tests can hold
// a schema's expected shape as plain tables of strings and compare them with
// what the generated pool holds.
//
// Type names are written relative to the file's package when they belong to
// it, else in full ("Status.Code", "google.protobuf.Timestamp").
#ifndef CORVANE_LIB_PROTOTEST_DESCRIPTOR_FACTS_H_
#define CORVANE_LIB_PROTOTEST_DESCRIPTOR_FACTS_H_

#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>

namespace corvane::lib::prototest {

// The file registered under `path` in the generated pool, or null.
const google::protobuf::FileDescriptor* GeneratedFile(std::string_view path);

// The imports, in order.
std::vector<std::string> Imports(const google::protobuf::FileDescriptor& file);

// The top-level messages, in declaration order.
std::vector<std::string> TopLevelMessages(const google::protobuf::FileDescriptor& file);

// Every message nested in another that is not a map entry, depth first:
// "SessionCredentials.Impersonation".
std::vector<std::string> NestedMessages(const google::protobuf::FileDescriptor& file);

// Every enumeration, the top-level ones first, then the nested ones depth
// first, each with its values in declaration order and its reserved numbers:
// "Capability: CAPABILITY_UNSPECIFIED=0 CAPABILITY_RELATION_FILTER=1
// CAPABILITY_NAMESPACE_SUBTREE=3 reserved 2".
std::vector<std::string> Enums(const google::protobuf::FileDescriptor& file);

// Every map entry, depth first: "Job.LabelsEntry: string -> string".
std::vector<std::string> MapEntries(const google::protobuf::FileDescriptor& file);

// Every method of every service, in order:
// "JobService.SubmitJob: SubmitJobRequest -> stream SubmitJobResponse deprecated".
std::vector<std::string> Methods(const google::protobuf::FileDescriptor& file);

// One field: "Job.labels = 13 map<string, string> json=labels", with
// "optional " or "repeated " before the type, and " oneof <name>" after it for
// a member of a declared oneof.
std::string Field(const google::protobuf::FieldDescriptor& field);

// The fields of `message`, in declaration order, as Field renders them.
std::vector<std::string> Fields(const google::protobuf::Descriptor& message);

// The reserved numbers and names of a message: "reserved 12 13 14" then
// "reserved names pipeline_graph"; ranges of more than one number as "a-b".
std::string Reserved(const google::protobuf::Descriptor& message);

}  // namespace corvane::lib::prototest

#endif  // CORVANE_LIB_PROTOTEST_DESCRIPTOR_FACTS_H_
