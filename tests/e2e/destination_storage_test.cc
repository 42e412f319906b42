// End-to-end tests of the cloud storage destinations and their file settings.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kStorageFilter[] =
    "identifiers_filter: [ID_KIND_EMAIL_HASH, ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID, ID_KIND_ROKU_RIDA]";

// A cluster JSON file with traits and sources, overriding, with metadata.
constexpr char kDefaultFile[] =
    R"(file_configuration { filename: "out/segments.json" override_existing: true export_metadata: true
                            cluster_format { kind: FILE_CLUSTER_FORMAT_KIND_JSON include_traits: true
                                             include_sources: true }
                            partitioning_strategy {} })";

// A stored S3 destination with every file setting on.
constexpr char kStoredS3[] =
    R"(id: 7 kind: DESTINATION_KIND_S3 name: "s" identifiers_filter: [ID_KIND_IPV4] export_weekdays: [MONDAY]
       s3 { bucket: "b" access_id: "a" secret_key: "k" region: "eu" authentication_mode: AUTHENTICATION_MODE_AWS_ROLE
            file_configuration { filename: "old.csv" override_existing: true export_metadata: true
                                 segment_aggregation: true use_gzip_compression: true
                                 id_format { kind: FILE_ID_FORMAT_KIND_CSV include_header: true }
                                 partitioning_strategy { partition_by_date: true } } })";

TEST(DestinationStorageE2ETest, Create) {
  RunGroupCases({
      {.name = "gcs with the default file settings",
       .args = {"destination", "create", "gcs", "my-bucket", "out/segments.json"},
       .script = {Returns(V0("CreateDestination"), R"(id: 9 kind: DESTINATION_KIND_GCS)")},
       .sent = {{V0("CreateDestination"), std::string("destination { kind: DESTINATION_KIND_GCS ") + kStorageFilter +
                                              " gcs { bucket: \"my-bucket\" " + kDefaultFile + " } }"}},
       .out = "{\n  \"id\": 9,\n  \"kind\": \"DESTINATION_KIND_GCS\"\n}\n"},
      {.name = "s3, parquet never carries the sources",
       .args = {"destination", "create", "s3", "b", "id", "key", "f.parquet", "--format", "cluster_parquet",
                "--cluster-include-sources", "--cluster-include-typed-traits", "--no-override-existing",
                "--segment-aggregation", "--partition-by-external-id", "--name", "N", "--region", "eu-west-1",
                "--force-path-style", "--identifiers-filter", "idfa"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_S3 name: "N" identifiers_filter: [ID_KIND_APPLE_IDFA]
                                  s3 { bucket: "b" access_id: "id" secret_key: "key" region: "eu-west-1"
                                       force_path_style: true
                                       file_configuration {
                                         filename: "f.parquet" export_metadata: true segment_aggregation: true
                                         cluster_format { kind: FILE_CLUSTER_FORMAT_KIND_PARQUET
                                                          include_traits: true include_typed_traits: true }
                                         partitioning_strategy { partition_by_external_id: true } } } })"}},
       .out = "{}\n"},
      {.name = "s3, an identifier file takes only the id flags",
       .args = {"destination", "create", "s3", "b", "id", "key", "f.tsv", "--format", "id_tsv", "--no-id-type-column",
                "--no-cluster-include-traits", "--description", "D", "--endpoint", "https://minio"},
       .sent = {{V0("CreateDestination"),
                 std::string(R"(destination { kind: DESTINATION_KIND_S3 description: "D" )") + kStorageFilter +
                     R"( s3 { bucket: "b" access_id: "id" secret_key: "key" endpoint: "https://minio"
                              file_configuration {
                                filename: "f.tsv" override_existing: true export_metadata: true
                                id_format { kind: FILE_ID_FORMAT_KIND_TSV include_header: true }
                                partitioning_strategy {} } } })"}},
       .out = "{}\n"},
      {.name = "azure takes its filter and weekdays like the other buckets",
       .args = {"destination", "create", "azure", "Az", "tenant", "client", "secret", "https://acc/c",
                "out/segments.json", "--export-weekdays", "sunday"},
       .sent = {{V0("CreateDestination"),
                 std::string(R"(destination { kind: DESTINATION_KIND_AZURE name: "Az" export_weekdays: [SUNDAY] )") +
                     kStorageFilter +
                     R"( azure { tenant_id: "tenant" client_id: "client" client_secret: "secret"
                                 bucket: "https://acc/c" )" +
                     kDefaultFile + " } }"}},
       .out = "{}\n"},
      {.name = "an unknown format is a command-line error",
       .args = {"destination", "create", "gcs", "b", "f", "--format", "csv"},
       .status = 80,
       .err = "corvane-cli: error: --format must be one of \"id_csv\",\"id_tsv\",\"cluster_json\",\"cluster_parquet\" "
              "but got \"csv\"\n"},
  });
}

TEST(DestinationStorageE2ETest, Update) {
  RunGroupCases({
      {.name = "s3 keeps the stored file settings, turns partitioning off, clears the weekdays",
       .args = {"destination", "update", "s3", "7", "--filename", "new.csv"},
       .script = {Returns(V0("GetDestination"), kStoredS3)},
       .sent = {{V0("GetDestination"), "id: 7"},
                {V0("UpdateDestination"),
                 R"(destination { id: 7 kind: DESTINATION_KIND_S3 name: "s" identifiers_filter: [ID_KIND_IPV4]
                    s3 { bucket: "b" access_id: "a" secret_key: "k" region: "eu"
                         authentication_mode: AUTHENTICATION_MODE_AWS_ROLE
                         file_configuration { filename: "new.csv" override_existing: true export_metadata: true
                                              segment_aggregation: true use_gzip_compression: true
                                              id_format { kind: FILE_ID_FORMAT_KIND_CSV include_header: true }
                                              partitioning_strategy {} } } })"}},
       .out = "{}\n"},
      {.name = "s3, a new format counts the id flags with their defaults",
       .args = {"destination", "update", "s3", "7", "--format", "id_csv", "--no-override-existing", "--secret-key",
                "k2", "--force-path-style", "--export-weekdays", "friday", "--identifiers-filter", "email"},
       .script = {Returns(V0("GetDestination"), kStoredS3)},
       .sent = {{V0("GetDestination"), "id: 7"},
                {V0("UpdateDestination"),
                 R"(destination { id: 7 kind: DESTINATION_KIND_S3 name: "s" identifiers_filter: [ID_KIND_EMAIL_HASH]
                    export_weekdays: [FRIDAY]
                    s3 { bucket: "b" access_id: "a" secret_key: "k2" region: "eu" force_path_style: true
                         authentication_mode: AUTHENTICATION_MODE_AWS_ROLE
                         file_configuration { filename: "old.csv" export_metadata: true
                                              segment_aggregation: true use_gzip_compression: true
                                              id_format { kind: FILE_ID_FORMAT_KIND_CSV include_header: true
                                                          type_column: true }
                                              partitioning_strategy {} } } })"}},
       .out = "{}\n"},
      {.name = "gcs sets the default filter and reads the whole credentials file",
       .args = {"destination", "update", "gcs", "7", "--bucket", "b2", "--credentials-path", "creds.json"},
       .script = {Returns(V0("GetDestination"), R"(id: 7 kind: DESTINATION_KIND_GCS gcs { bucket: "b" })")},
       .sent = {{V0("GetDestination"), "id: 7"},
                {V0("UpdateDestination"),
                 std::string("destination { id: 7 kind: DESTINATION_KIND_GCS ") + kStorageFilter +
                     R"( gcs { bucket: "b2" credentials_blob: "{\"type\": \"service_account\"}\n"
                              file_configuration { partitioning_strategy {} } } })"}},
       .out = "{}\n",
       .files = {{"creds.json", "{\"type\": \"service_account\"}\n"}}},
      {.name = "gcs, an unreadable credentials path is a command-line error",
       .args = {"destination", "update", "gcs", "7", "--credentials-path", "missing.json"},
       .status = 80,
       .err = "corvane-cli: error: --credentials-path: open missing.json: no such file or directory\n"},
      {.name = "azure writes only non-empty texts",
       .args = {"destination", "update", "azure", "7", "--name", "", "--client-secret", "s2", "--description", ""},
       .script = {Returns(V0("GetDestination"),
                          R"(id: 7 kind: DESTINATION_KIND_AZURE name: "az" description: "d"
                             export_weekdays: [MONDAY] azure { tenant_id: "t" client_secret: "s" })")},
       .sent = {{V0("GetDestination"), "id: 7"},
                {V0("UpdateDestination"),
                 R"(destination { id: 7 kind: DESTINATION_KIND_AZURE name: "az" export_weekdays: [MONDAY]
                                  azure { tenant_id: "t" client_secret: "s2"
                                          file_configuration { partitioning_strategy {} } } })"}},
       .out = "{}\n"},
      {.name = "s3 on a GCS destination writes nothing",
       .args = {"destination", "update", "s3", "7", "--bucket", "b"},
       .script = {Returns(V0("GetDestination"), R"(id: 7 kind: DESTINATION_KIND_GCS gcs { bucket: "g" })")},
       .sent = {{V0("GetDestination"), "id: 7"}},
       .status = 1,
       .err = "corvane-cli: error: destination is not a S3 destination\n"},
      {.name = "s3, a bad weekday after the read",
       .args = {"destination", "update", "s3", "7", "--export-weekdays", "monday,noday"},
       .script = {Returns(V0("GetDestination"), kStoredS3)},
       .sent = {{V0("GetDestination"), "id: 7"}},
       .status = 1,
       .err = "corvane-cli: error: invalid day of the week: noday\n"},
      {.name = "gcs on a GCS destination without its record writes nothing",
       .args = {"destination", "update", "gcs", "7"},
       .script = {Returns(V0("GetDestination"), R"(id: 7 kind: DESTINATION_KIND_GCS)")},
       .sent = {{V0("GetDestination"), "id: 7"}},
       .status = 1,
       .err = "corvane-cli: error: destination is not a GCS destination\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
