// End-to-end tests of the `source` group other than the push.
#include <chrono>

#include <gtest/gtest.h>

#include "admin/v0/file_uploads.pb.h"
#include "admin/v0/sources.pb.h"
#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

using fakenode::FakeNode;
using fakenode::Reply;

constexpr char kWeb[] = "{\n  \"id\": 5,\n  \"name\": \"web\"\n}\n";

// The node hands out an upload address on its own plain HTTP side.
Script UploadClaimed() {
  return OnNode([](FakeNode& node) {
    admin::ClaimUploadUrlResponse reply;
    reply.mutable_temporary_url()->set_url(node.http_url() + "/upload/t1");
    reply.set_token("tok1");
    node.Push(V0("ClaimUploadUrl"), Reply::Of(reply));
  });
}

// The source of the last call of `method`.
const admin::Source& SentSource(const GroupRun& run, size_t call) {
  static const admin::Source empty;
  if (call >= run.calls.size()) return empty;
  if (const auto* c = run.calls[call].Request<admin::CreateSourceRequest>()) return c->source();
  if (const auto* u = run.calls[call].Request<admin::UpdateSourceRequest>()) return u->source();
  return empty;
}

// A schedule that starts at a whole hour of this run (the hour may turn
// while it runs) and has no period.
std::function<void(const GroupRun&)> StartsThisHour(size_t call) {
  const int64_t before = std::chrono::duration_cast<std::chrono::hours>(
                             std::chrono::system_clock::now().time_since_epoch()).count() * 3600;
  return [before, call](const GroupRun& run) {
    const admin::Schedule& s = SentSource(run, call).ingestion_schedule();
    const int64_t after = std::chrono::duration_cast<std::chrono::hours>(
                              std::chrono::system_clock::now().time_since_epoch()).count() * 3600;
    EXPECT_TRUE(s.start_time().seconds() == before || s.start_time().seconds() == after)
        << s.start_time().seconds();
    EXPECT_EQ(s.start_time().nanos(), 0);
    EXPECT_FALSE(s.has_period());
  };
}

TEST(SourceE2ETest, Create) {
  RunGroupCases({
      {.name = "api with every base flag",
       .args = {"source", "create", "api", "web", "--description", "d", "--labels", "3,4", "--annotations",
                R"({"k":"v"})", "--data-origin", "third_party", "--expiry", "90m"},
       .script = {Returns(V0("CreateSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("CreateSource"), R"(source { name: "web" kind: SOURCE_KIND_API description: "d"
                 labels { id: 3 } labels { id: 4 } annotations { key: "k" value: "v" } data_origin: THIRD_PARTY
                 version { expiry { seconds: 5400 } } })"}},
       .out = kWeb},
      {.name = "api without expiry sends no version",
       .args = {"source", "create", "api", "web"},
       .script = {Returns(V0("CreateSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("CreateSource"), R"(source { name: "web" kind: SOURCE_KIND_API data_origin: FIRST_PARTY })"}},
       .out = kWeb},
      {.name = "a label id with a blank fails before any call",
       .args = {"source", "create", "api", "web", "--labels", "3, 4"},
       .status = 1,
       .err = "corvane-cli: error: invalid label id:  4: expected a valid int32 but got \" 4\"\n"},
      {.name = "annotations that are no object fail before any call",
       .args = {"source", "create", "api", "web", "--annotations", "[1]"},
       .status = 1,
       .err = "corvane-cli: error: json.Unmarshal: json: cannot unmarshal array into an object of strings\n"},
      {.name = "site keeps data 30 days and sends its origins",
       .args = {"source", "create", "site", "web", "--http-origins", "https://a.example,https://b.example"},
       .script = {Returns(V0("CreateSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("CreateSource"), R"(source { name: "web" kind: SOURCE_KIND_SITE data_origin: FIRST_PARTY
                 site { allowed_http_origins: "https://a.example" allowed_http_origins: "https://b.example" }
                 version { expiry { seconds: 2592000 } } })"}},
       .out = kWeb},
      {.name = "gcs without a connector looks the default one up",
       .args = {"source", "create", "gcs", "web", "gs://b", "--ingest-frequency", "daily", "--at",
                "2024-05-01T10:00:00+02:00"},
       .script = {Returns(V0("GetSettings"), R"(node_id: "n1")"),
                  Returns(V1("GetConnector"), R"(name: "nodes/n1/connectors/default")"),
                  Returns(V0("CreateSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("GetSettings"), ""},
                {V1("GetConnector"), R"(name: "nodes/n1/connectors/default")"},
                {V0("CreateSource"), R"(source { name: "web" kind: SOURCE_KIND_GCS data_origin: FIRST_PARTY
                 gcs { bucket: "gs://b" } version { expiry { seconds: 31536000 } }
                 record_kind: SOURCE_RECORD_KIND_IDENTITY rejection_threshold: 0.1
                 ingestion_schedule { start_time { seconds: 1714550400 } period { seconds: 86400 } }
                 connector: "nodes/n1/connectors/default" })"}},
       .out = kWeb},
      {.name = "gcs with a connector and no schedule flags starts at this hour",
       .args = {"source", "create", "gcs", "web", "gs://b", "--connector", "c1", "--record-kind", "suppression",
                "--rejection-threshold", "0", "--reject-empty-ingestions"},
       .script = {Returns(V0("CreateSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("CreateSource"), std::nullopt}},
       .out = kWeb,
       .check =
           [start = StartsThisHour(0)](const GroupRun& run) {
             start(run);
             const admin::Source& s = SentSource(run, 0);
             EXPECT_EQ(s.connector(), "c1");
             EXPECT_EQ(s.record_kind(), admin::SOURCE_RECORD_KIND_SUPPRESSION);
             EXPECT_EQ(s.rejection_threshold(), 0.0f);
             EXPECT_TRUE(s.reject_empty_ingestions());
           }},
      {.name = "an unknown frequency is refused by the command line",
       .args = {"source", "create", "gcs", "web", "gs://b", "--ingest-frequency", "Daily"},
       .status = 80,
       .err = std::nullopt},
      {.name = "snowflake fields, secrets as given, schedule at this hour",
       .args = {"source", "create", "snowflake", "wh", "acct", "pw", "db.t", "--user", "u", "--role", "r"},
       .script = {Returns(V0("CreateSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("CreateSource"), std::nullopt}},
       .out = kWeb,
       .check =
           [start = StartsThisHour(0)](const GroupRun& run) {
             start(run);
             const admin::Source& s = SentSource(run, 0);
             EXPECT_EQ(s.snowflake().DebugString(),
                       "account: \"acct\"\nuser: \"u\"\npassword: \"pw\"\nrole: \"r\"\ntable: \"db.t\"\n");
             EXPECT_FALSE(s.has_version());
             EXPECT_FALSE(run.result.err.find("pw") != std::string::npos);
           }},
      {.name = "file uploads its file and names it by its last path element",
       .args = {"source", "create", "file", "up", "--file", "./profiles.csv"},
       .script = {UploadClaimed(), Returns(V0("CreateSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("ClaimUploadUrl"), R"(media_type: "text/plain")"},
                {V0("CreateSource"), R"(source { name: "up" kind: SOURCE_KIND_FILE data_origin: FIRST_PARTY
                 record_kind: SOURCE_RECORD_KIND_IDENTITY rejection_threshold: 0.1
                 file { tokens { token: "tok1" file_name: "profiles.csv" } rejection_threshold: 0.1 } })"}},
       .out = kWeb,
       .files = {{"profiles.csv", "id,trait_age\ne:1,42\n"}},
       .check =
           [](const GroupRun& run) {
             ASSERT_EQ(run.http.size(), 1u);
             EXPECT_EQ(run.http[0].method, "PUT");
             EXPECT_EQ(run.http[0].body, "id,trait_age\ne:1,42\n");
           }},
      {.name = "databricks sends the whole profile file",
       .args = {"source", "create", "databricks", "dl", "sh", "sc", "tb", "share.json", "--ingest-frequency",
                "once", "--at", "2024-05-01T10:00:00Z"},
       .script = {Returns(V0("CreateSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("CreateSource"), R"(source { name: "dl" kind: SOURCE_KIND_DATABRICKS data_origin: FIRST_PARTY
                 databricks { share: "sh" schema: "sc" table: "tb" profile: "{\"endpoint\":\"x\"}\n" }
                 record_kind: SOURCE_RECORD_KIND_IDENTITY rejection_threshold: 0.1
                 ingestion_schedule { start_time { seconds: 1714557600 } } })"}},
       .out = kWeb,
       .files = {{"share.json", "{\"endpoint\":\"x\"}\n"}}},
  });
}

TEST(SourceE2ETest, Update) {
  RunGroupCases({
      {.name = "the kind check fails after the fetch and nothing is updated",
       .args = {"source", "update", "s3", "5", "--name", "x"},
       .script = {Returns(V0("GetSource"), R"(id: 5 kind: SOURCE_KIND_GCS)")},
       .sent = {{V0("GetSource"), "id: 5"}},
       .status = 1,
       .err = "corvane-cli: error: source 5 is not an S3 source: SOURCE_KIND_GCS\n"},
      {.name = "only given fields change; the rest goes back as fetched",
       .args = {"source", "update", "gcs", "5", "--clear-labels", "--bucket", "gs://new", "--expiry", "1h",
                "--reject-empty-ingestions"},
       .script = {Returns(V0("GetSource"), R"(id: 5 name: "web" kind: SOURCE_KIND_GCS gcs { bucket: "gs://old" }
                  labels { id: 1 } connector: "c" rejection_threshold: 0.5
                  ingestion_schedule { start_time { seconds: 7200 } period { seconds: 3600 } })"),
                  Returns(V0("UpdateSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("GetSource"), "id: 5"},
                {V0("UpdateSource"), R"(source { id: 5 name: "web" kind: SOURCE_KIND_GCS gcs { bucket: "gs://new" }
                 connector: "c" rejection_threshold: 0.5 reject_empty_ingestions: true
                 version { expiry { seconds: 3600 } }
                 ingestion_schedule { start_time { seconds: 7200 } period { seconds: 3600 } } })"}},
       .out = kWeb},
      {.name = "both label flags are refused before any call",
       .args = {"source", "update", "api", "5", "--clear-labels", "--labels", "1"},
       .status = 80,
       .err = "corvane-cli: error: --clear-labels and --labels can't be used together\n"},
      {.name = "a bad label id fails after the read; nothing is updated",
       .args = {"source", "update", "api", "5", "--labels", "1,x", "--annotations", "[1]"},
       .script = {Returns(V0("GetSource"), R"(id: 5 kind: SOURCE_KIND_API)")},
       .sent = {{V0("GetSource"), "id: 5"}},
       .status = 1,
       .err = "corvane-cli: error: invalid label id: x: expected a valid int32 but got \"x\"\n"},
      {.name = "annotations that do not decode fail after the read; nothing is updated",
       .args = {"source", "update", "api", "5", "--annotations", R"({"k": 1})"},
       .script = {Returns(V0("GetSource"), R"(id: 5 kind: SOURCE_KIND_API)")},
       .sent = {{V0("GetSource"), "id: 5"}},
       .status = 1,
       .err = "corvane-cli: error: json.Unmarshal: json: cannot unmarshal number into the value of \"k\", which "
              "must be a string\n"},
      {.name = "the kind check comes before the labels",
       .args = {"source", "update", "api", "5", "--labels", "x"},
       .script = {Returns(V0("GetSource"), R"(id: 5 kind: SOURCE_KIND_SITE)")},
       .sent = {{V0("GetSource"), "id: 5"}},
       .status = 1,
       .err = "corvane-cli: error: source 5 is not an API source: SOURCE_KIND_SITE\n"},
      {.name = "bigquery with a connector never looks the default up",
       .args = {"source", "update", "bigquery", "5", "--connector", "c2", "--table", "t2", "--at",
                "2024-05-01T10:00:00Z"},
       .script = {Returns(V0("GetSource"), R"(id: 5 kind: SOURCE_KIND_BIGQUERY bigquery { project: "p" table: "t" })"),
                  Returns(V0("UpdateSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("GetSource"), "id: 5"},
                {V0("UpdateSource"), R"(source { id: 5 kind: SOURCE_KIND_BIGQUERY
                 bigquery { project: "p" table: "t2" } connector: "c2"
                 ingestion_schedule { start_time { seconds: 1714557600 } } })"}},
       .out = kWeb},
      {.name = "android applies its data origin",
       .args = {"source", "update", "android", "5", "--data-origin", "third_party"},
       .script = {Returns(V0("GetSource"), R"(id: 5 kind: SOURCE_KIND_ANDROID)"),
                  Returns(V0("UpdateSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("GetSource"), "id: 5"},
                {V0("UpdateSource"), R"(source { id: 5 kind: SOURCE_KIND_ANDROID data_origin: THIRD_PARTY })"}},
       .out = kWeb},
  });
}

TEST(SourceE2ETest, IngestPauseResume) {
  RunGroupCases({
      {.name = "file ingestion takes the source's threshold",
       .args = {"source", "ingest", "file", "7", "data.csv"},
       .script = {Returns(V0("GetSource"), R"(id: 7 kind: SOURCE_KIND_FILE rejection_threshold: 0.25)"),
                  UploadClaimed(), Returns(V0("IngestSource"), R"(ingestions { id: "i1" })")},
       .sent = {{V0("GetSource"), "id: 7"},
                {V0("ClaimUploadUrl"), R"(media_type: "text/plain")"},
                {V0("IngestSource"), R"(id: 7 file { tokens { token: "tok1" file_name: "data.csv" }
                 rejection_threshold: 0.25 })"}},
       .out = "{\n  \"ingestions\": [\n    {\n      \"id\": \"i1\"\n    }\n  ]\n}\n",
       .files = {{"data.csv", "a,b\n1,2\n"}}},
      {.name = "a threshold of 0 is sent as given",
       .args = {"source", "ingest", "file", "7", "data.csv", "--rejection-threshold", "0"},
       .script = {Returns(V0("GetSource"), R"(id: 7 kind: SOURCE_KIND_FILE rejection_threshold: 0.25)"),
                  UploadClaimed(), Returns(V0("IngestSource"), "")},
       .sent = {{V0("GetSource"), "id: 7"},
                {V0("ClaimUploadUrl"), R"(media_type: "text/plain")"},
                {V0("IngestSource"), R"(id: 7 file { tokens { token: "tok1" file_name: "data.csv" } })"}},
       .out = "{}\n",
       .files = {{"data.csv", "a,b\n1,2\n"}}},
      {.name = "an empty file fails in the upload, before any address is claimed",
       .args = {"source", "ingest", "file", "7", "data.csv"},
       .script = {Returns(V0("GetSource"), R"(id: 7 kind: SOURCE_KIND_FILE)")},
       .sent = {{V0("GetSource"), "id: 7"}},
       .status = 1,
       .err = "corvane-cli: error: file.Read: EOF\n",
       .files = {{"data.csv", ""}}},
      {.name = "standard input cannot be rewound for an upload",
       .args = {"source", "ingest", "file", "7", "-"},
       .script = {Returns(V0("GetSource"), R"(id: 7 kind: SOURCE_KIND_FILE)")},
       .sent = {{V0("GetSource"), "id: 7"}},
       .status = 1,
       .err = "corvane-cli: error: file.Seek: illegal seek\n",
       .input = "a,b\n1,2\n"},
      {.name = "gcs ingestion of an S3 source fails the kind check",
       .args = {"source", "ingest", "gcs", "7"},
       .script = {Returns(V0("GetSource"), R"(id: 7 kind: SOURCE_KIND_S3)")},
       .sent = {{V0("GetSource"), "id: 7"}},
       .status = 1,
       .err = "corvane-cli: error: source 7 is not a GCS source: SOURCE_KIND_S3\n"},
      {.name = "pause",
       .args = {"source", "pause", "5"},
       .script = {Returns(V0("PauseSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("PauseSource"), "id: 5"}},
       .out = kWeb},
      {.name = "resume",
       .args = {"source", "resume", "5"},
       .script = {Returns(V0("ResumeSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("ResumeSource"), "id: 5"}},
       .out = kWeb},
  });
}

TEST(SourceE2ETest, SingleSource) {
  const std::string question =
      "This action is going to purge all identifiers ever seen from that source until now. This action cannot be "
      "undone. Are you sure you want to proceed? [y/N]: ";
  RunGroupCases({
      {.name = "truncate refused makes no call",
       .args = {"source", "truncate", "5"},
       .out = question + "answer is not 'y' or 'yes', aborting\n",
       .input = "n\n"},
      {.name = "truncate with -y asks nothing",
       .args = {"source", "truncate", "5", "-y"},
       .script = {Returns(V0("TruncateSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("TruncateSource"), "id: 5"}},
       .out = kWeb},
      {.name = "delete sends allow_missing from its flag",
       .args = {"source", "delete", "5", "--allow-missing"},
       .script = {Returns(V0("DeleteSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("DeleteSource"), "id: 5 allow_missing: true"}},
       .out = kWeb},
      {.name = "undelete",
       .args = {"source", "undelete", "5"},
       .script = {Returns(V0("UndeleteSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("UndeleteSource"), "id: 5"}},
       .out = kWeb},
      {.name = "get",
       .args = {"source", "get", "5"},
       .script = {Returns(V0("GetSource"), R"(id: 5 name: "web")")},
       .sent = {{V0("GetSource"), "id: 5"}},
       .out = kWeb},
      {.name = "insights ask version 1 for the latest view of the source's name",
       .args = {"source", "insights", "5"},
       .script = {Returns(V0("GetSource"), R"(id: 5 aip_name: "nodes/n1/sources/5")"),
                  Returns(V1("ListSourceInsights"), R"(total_size: 2)")},
       .sent = {{V0("GetSource"), "id: 5"},
                {V1("ListSourceInsights"), R"(parent: "nodes/n1/sources/5" view: LATEST)"}},
       .out = "{\n  \"total_size\": 2\n}\n"},
  });
}

TEST(SourceE2ETest, Listings) {
  std::vector<fakenode::MessagePtr> sources;
  for (int i = 1; i <= 3; ++i) sources.push_back(FromText("admin.Source", "id: " + std::to_string(i)));
  RunGroupCases({
      {.name = "list trims sort keys and filters by labels and record kinds",
       .args = {"source", "list", "--order-by", " -id, name", "--labels", "2", "--record-kinds",
                "identity,suppression"},
       .script = {Pages(V0("ListSources"), sources)},
       .sent = {{V0("ListSources"), R"(pagination { page: 0 size: 100 } sorts { key: "id" desc: true }
                 sorts { key: "name" } filters { labels { id: 2 }
                 record_kinds: SOURCE_RECORD_KIND_IDENTITY record_kinds: SOURCE_RECORD_KIND_SUPPRESSION })"}},
       .out = "{\"id\":1}\n{\"id\":2}\n{\"id\":3}\n"},
      {.name = "an unknown record kind fails before any call",
       .args = {"source", "list", "--record-kinds", "identity,other"},
       .status = 1,
       .err = "corvane-cli: error: invalid record kind: other\n"},
      {.name = "a list's label id with a blank fails before any call, before the record kinds",
       .args = {"source", "list", "--labels", "3, 4", "--record-kinds", "other"},
       .status = 1,
       .err = "corvane-cli: error: invalid label id:  4: expected a valid int32 but got \" 4\"\n"},
      {.name = "ingestions keep sort keys as typed and filter by state",
       .args = {"source", "list-ingestions", "3", "--order-by", " -started_at", "--state", "pending,expired", "-s",
                "10"},
       .script = {Returns(V0("ListSourceIngestions"), R"(ingestions { id: "i1" })")},
       .sent = {{V0("ListSourceIngestions"), R"(id: 3 pagination { page: 0 size: 10 }
                 sorts { key: " -started_at" }
                 filters { states: SOURCE_INGESTION_STATE_PENDING states: SOURCE_INGESTION_STATE_EXPIRED })"}},
       .out = "{\n  \"ingestions\": [\n    {\n      \"id\": \"i1\"\n    }\n  ]\n}\n"},
      {.name = "an unknown ingestion state fails before any call",
       .args = {"source", "list-ingestions", "3", "--state", "pending,aborted"},
       .status = 1,
       .err = "corvane-cli: error: unknown ingestion state\n"},
      {.name = "get-ingestion",
       .args = {"source", "get-ingestion", "i1"},
       .script = {Returns(V0("GetSourceIngestion"), R"(id: "i1")")},
       .sent = {{V0("GetSourceIngestion"), R"(id: "i1")"}},
       .out = "{\n  \"id\": \"i1\"\n}\n"},
      {.name = "field statistics by type, trait and property included",
       .args = {"source", "list-ingestion-fields-statistics", "abc", "--type", "trait,property,email", "--search",
                "x"},
       .script = {Returns(V0("ListSourceIngestionFieldsStatistics"), "")},
       .sent = {{V0("ListSourceIngestionFieldsStatistics"),
                 R"(id: "abc" pagination { page: 0 size: 100 } search: "x"
                 filters { field_types: FIELD_TYPE_TRAITS field_types: FIELD_TYPE_PROPERTIES
                 field_types: FIELD_TYPE_EMAIL })"}},
       .out = "{}\n"},
      {.name = "an unknown field type fails before any call",
       .args = {"source", "list-ingestion-fields-statistics", "abc", "--type", "tul2"},
       .status = 1,
       .err = "corvane-cli: error: Unknown field type. Possible values: [email, idfa, gaid, ipv4, ipv6, tifa, "
              "rida, afai, phone, netid, cid, vid, cid1, cid2, cid3, cid4, cid5, cid6, cid7, cid8, cid9, trait\n"},
      {.name = "field statistics errors",
       .args = {"source", "list-ingestion-fields-statistics-errors", "abc", "--order-by", "-field_path", "-p", "2"},
       .script = {Returns(V0("ListSourceIngestionFieldsStatisticsErrors"), "")},
       .sent = {{V0("ListSourceIngestionFieldsStatisticsErrors"),
                 R"(id: "abc" pagination { page: 2 size: 100 } sorts { key: "field_path" desc: true })"}},
       .out = "{}\n"},
      {.name = "retry prints nothing",
       .args = {"source", "retry-ingestions", "4", "a", "b"},
       .script = {Returns(V0("RetrySourceIngestions"), "")},
       .sent = {{V0("RetrySourceIngestions"), R"(id: 4 ingestions: "a" ingestions: "b")"}}},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
