// End-to-end tests of the export configurations: the create leaves under
// both parents, the schedules, the list filters and the update.
#include <chrono>

#include <gtest/gtest.h>

#include "admin/v0/export_configurations.pb.h"
#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kAllKinds[] =
    "identifiers_filter: [ID_KIND_EMAIL_HASH, ID_KIND_PHONE_NUMBER, ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID, "
    "ID_KIND_VISITOR_ID, ID_KIND_IPV4, ID_KIND_IPV6, ID_KIND_SAMSUNG_TIFA, ID_KIND_ROKU_RIDA, ID_KIND_AMAZON_AFAI, "
    "ID_KIND_NETID, ID_KIND_POSTAL_CODE, ID_KIND_ID5, ID_KIND_UTIQ, ID_KIND_CUSTOM_ID, ID_KIND_CUSTOM_ID_1, "
    "ID_KIND_CUSTOM_ID_2, ID_KIND_CUSTOM_ID_3, ID_KIND_CUSTOM_ID_4, ID_KIND_CUSTOM_ID_5, ID_KIND_CUSTOM_ID_6, "
    "ID_KIND_CUSTOM_ID_7, ID_KIND_CUSTOM_ID_8, ID_KIND_CUSTOM_ID_9, ID_KIND_CUSTOM_ID_10, ID_KIND_CUSTOM_ID_11, "
    "ID_KIND_CUSTOM_ID_12, ID_KIND_CUSTOM_ID_13, ID_KIND_CUSTOM_ID_14, ID_KIND_CUSTOM_ID_15, ID_KIND_CUSTOM_ID_16, "
    "ID_KIND_CUSTOM_ID_17, ID_KIND_CUSTOM_ID_18, ID_KIND_CUSTOM_ID_19, ID_KIND_QZY, ID_KIND_QZY_HOUSEHOLD, "
    "ID_KIND_QZY_PERSON, ID_KIND_TUL2, ID_KIND_TUL3]";

constexpr char kTiktok8To1[] =
    R"(export_configuration { kind: EXPORT_CONFIGURATION_KIND_TIKTOK audience { id: 8 } destination { id: 1 }
       identifiers_filter: [ID_KIND_EMAIL_HASH, ID_KIND_PHONE_NUMBER, ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID]
       tiktok { export_action: EXPORT_ACTION_KIND_APPEND } })";

// The start of the current hour, in seconds since 1970.
int64_t HourStart() {
  int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  return now - now % 3600;
}

TEST(ExportConfigurationE2ETest, Create) {
  RunGroupCases({
      {.name = "tiktok under export-configuration create",
       .args = {"export-configuration", "create", "tiktok", "8", "1"},
       .script = {Returns(V0("CreateExportConfiguration"), "id: 2")},
       .sent = {{V0("CreateExportConfiguration"), kTiktok8To1}},
       .out = "{\n  \"id\": 2\n}\n"},
      {.name = "the same request under audience export",
       .args = {"audience", "export", "tiktok", "8", "1"},
       .sent = {{V0("CreateExportConfiguration"), kTiktok8To1}},
       .out = "{}\n"},
      {.name = "tiktok: a given filter replaces the default; replace",
       .args = {"audience", "export", "tiktok", "8", "1", "--identifiers-filter", "vid", "--export-action", "replace",
                "--display-name", "D", "--description", "d", "--trigger-on-match-success",
                "--frequency", "once", "--start-time", "2024-05-01T10:20:30.5+02:00", "--end-time",
                "2024-06-01T00:00:00Z"},
       .sent = {{V0("CreateExportConfiguration"),
                 R"(export_configuration { kind: EXPORT_CONFIGURATION_KIND_TIKTOK audience { id: 8 }
                    destination { id: 1 } identifiers_filter: [ID_KIND_VISITOR_ID]
                    tiktok { export_action: EXPORT_ACTION_KIND_REPLACE } trigger_on_match_success: true
                    display_name: "D" description: "d"
                    export_schedule { start_time { seconds: 1714551630 nanos: 500000000 } } })"}},
       .out = "{}\n"},
      {.name = "ttd: every kind, the TTL, weekly until the end",
       .args = {"export-configuration", "create", "ttd", "8", "1", "seg", "--ttl-days", "30", "--frequency",
                "weekly", "--start-time", "2024-05-01T00:00:00Z", "--end-time", "2024-06-01T00:00:00Z"},
       .sent = {{V0("CreateExportConfiguration"),
                 std::string("export_configuration { kind: EXPORT_CONFIGURATION_KIND_TTD audience { id: 8 } "
                             "destination { id: 1 } ttd { segment: \"seg\" ttl_days: 30 } ") +
                     kAllKinds +
                     " export_schedule { start_time { seconds: 1714521600 } end_time { seconds: 1717200000 } "
                     "period { seconds: 604800 } } }"}},
       .out = "{}\n"},
      {.name = "dv360: email and phone, TTL 60, on demand has no schedule",
       .args = {"export-configuration", "create", "dv360", "8", "1", "--start-time", "2024-05-01T00:00:00Z"},
       .sent = {{V0("CreateExportConfiguration"),
                 R"(export_configuration { kind: EXPORT_CONFIGURATION_KIND_DV360 audience { id: 8 }
                    destination { id: 1 } identifiers_filter: [ID_KIND_EMAIL_HASH, ID_KIND_PHONE_NUMBER]
                    dv360 { ttl_days: 60 } })"}},
       .out = "{}\n"},
      {.name = "amazon-dsp and meta-ads send their empty record",
       .args = {"export-configuration", "create", "meta-ads", "8", "1"},
       .sent = {{V0("CreateExportConfiguration"),
                 R"(export_configuration { kind: EXPORT_CONFIGURATION_KIND_META_ADS audience { id: 8 }
                    destination { id: 1 } meta_ads { }
                    identifiers_filter: [ID_KIND_EMAIL_HASH, ID_KIND_PHONE_NUMBER, ID_KIND_APPLE_IDFA,
                                         ID_KIND_GOOGLE_GAID] })"}},
       .out = "{}\n"},
      {.name = "file: cluster parquet never includes sources",
       .args = {"export-configuration", "create", "file", "8", "1", "out/f.parquet", "--format", "cluster_parquet",
                "--cluster-include-sources", "--no-override-existing", "--identifiers-filter", "email"},
       .sent = {{V0("CreateExportConfiguration"),
                 R"(export_configuration { kind: EXPORT_CONFIGURATION_KIND_FILE audience { id: 8 }
                    destination { id: 1 } identifiers_filter: [ID_KIND_EMAIL_HASH]
                    file { filename: "out/f.parquet" override_existing: false export_metadata: true
                           cluster_format { kind: CLUSTER_FORMAT_KIND_PARQUET include_traits: true
                                            include_sources: false } } })"}},
       .out = "{}\n"},
      {.name = "file: id csv without header",
       .args = {"export-configuration", "create", "file", "8", "1", "f.csv", "--format", "id_csv",
                "--no-id-include-header", "--identifiers-filter", "email"},
       .sent = {{V0("CreateExportConfiguration"),
                 R"(export_configuration { kind: EXPORT_CONFIGURATION_KIND_FILE audience { id: 8 }
                    destination { id: 1 } identifiers_filter: [ID_KIND_EMAIL_HASH]
                    file { filename: "f.csv" override_existing: true export_metadata: true
                           id_format { kind: ID_FORMAT_KIND_CSV include_header: false type_column: true
                                       type_prefix: false } } })"}},
       .out = "{}\n"},
      {.name = "an unknown identifier kind before any call",
       .args = {"export-configuration", "create", "ttd", "8", "1", "s", "--identifiers-filter", "EMAIL"},
       .status = 80,
       .err = "corvane-cli: error: --identifiers-filter: parse identifier kind 'EMAIL'\n"},
      {.name = "daily without a start begins at the start of the hour, no end",
       .args = {"audience", "export", "google-ads", "8", "1", "--frequency", "daily"},
       .sent = {{V0("CreateExportConfiguration"), std::nullopt}},
       .out = "{}\n",
       .check = [](const GroupRun& run) {
         const auto* req = run.calls.at(0).Request<::admin::CreateExportConfigurationRequest>();
         ASSERT_NE(req, nullptr);
         const auto& config = req->export_configuration();
         EXPECT_EQ(config.kind(), ::admin::EXPORT_CONFIGURATION_KIND_GOOGLE_ADS);
         EXPECT_EQ(config.google_ads().ttl_days(), 60);
         const auto& schedule = config.export_schedule();
         // The run may cross an hour boundary.
         EXPECT_LE(schedule.start_time().seconds(), HourStart());
         EXPECT_GE(schedule.start_time().seconds(), HourStart() - 3600);
         EXPECT_EQ(schedule.start_time().seconds() % 3600, 0);
         EXPECT_EQ(schedule.start_time().nanos(), 0);
         EXPECT_FALSE(schedule.has_end_time());
         EXPECT_EQ(schedule.period().seconds(), 86400);
       }},
  });
}

TEST(ExportConfigurationE2ETest, Manage) {
  RunGroupCases({
      {.name = "list: filters, sorts and names without a value",
       .args = {"export-configuration", "list", "-p", "0", "--kinds", "tiktok,file", "--last-attempt-states",
                "errored,none", "--schedules", "upcoming", "--schedules", "none", "--audience-ids", "3",
                "--sorts", "audience_name,,-", "--search", "x", "--show-only-deleted"},
       .sent = {{V0("ListExportConfigurations"),
                 R"(pagination { page: 0 size: 100 }
                    filters { audience_ids: [3]
                              kinds: [EXPORT_CONFIGURATION_KIND_TIKTOK, EXPORT_CONFIGURATION_KIND_UNKNOWN]
                              last_attempt_states: [EXPORT_STATE_ERRORED, EXPORT_STATE_UNKNOWN]
                              schedule: [EXPORT_CONFIGURATION_FILTER_SCHEDULE_FUTURE,
                                         EXPORT_CONFIGURATION_FILTER_SCHEDULE_NONE] }
                    show_only_deleted: true search: "x"
                    sorts { key: "audience_name" } sorts { key: "" } sorts { key: "" desc: true })"}},
       .out = "{}\n"},
      {.name = "list: every page, newest first by default",
       .args = {"export-configuration", "list"},
       .script = {Pages(V0("ListExportConfigurations"), {FromText("admin.ExportConfiguration", "id: 1")})},
       .sent = {{V0("ListExportConfigurations"),
                 R"(pagination { page: 0 size: 100 } filters { } sorts { key: "created_at" desc: true })"}},
       .out = "{\"id\":1}\n"},
      {.name = "list: an unknown schedule before any call",
       .args = {"export-configuration", "list", "--schedules", "later", "--kinds", "s3"},
       .status = 1,
       .err = "corvane-cli: error: invalid schedule filter option: later\n"},
      {.name = "update with only an id drops the schedule and keeps the rest",
       .args = {"export-configuration", "update", "4"},
       .script = {Returns(V0("GetExportConfiguration"),
                          R"(id: 4 display_name: "D" trigger_on_match_success: true
                             export_schedule { period { seconds: 86400 } })")},
       .sent = {{V0("GetExportConfiguration"), "id: 4"},
                {V0("UpdateExportConfiguration"),
                 R"(export_configuration { id: 4 display_name: "D" trigger_on_match_success: true })"}},
       .out = "{}\n"},
      {.name = "update: texts, trigger off, a once schedule",
       .args = {"export-configuration", "update", "4", "--trigger-on-match-success=false", "--description", "",
                "--display-name", "N", "--frequency", "once", "--start-time", "2024-05-01T00:00:00Z"},
       .script = {Returns(V0("GetExportConfiguration"), R"(id: 4 description: "old" trigger_on_match_success: true)")},
       .sent = {{V0("GetExportConfiguration"), "id: 4"},
                {V0("UpdateExportConfiguration"),
                 R"(export_configuration { id: 4 display_name: "N" description: ""
                    export_schedule { start_time { seconds: 1714521600 } } })"}},
       .out = "{}\n"},
      {.name = "a failed read sends no update",
       .args = {"export-configuration", "update", "4"},
       .script = {Fails(V0("GetExportConfiguration"), grpc::Status(grpc::StatusCode::NOT_FOUND, "no such"))},
       .sent = {{V0("GetExportConfiguration"), "id: 4"}},
       .status = 1,
       .err = "corvane-cli: error: NotFound: no such\n"},
      {.name = "run-now",
       .args = {"export-configuration", "run-now", "4"},
       .sent = {{V0("RunNowExportConfiguration"), "id: 4"}},
       .out = "{}\n"},
      {.name = "undelete",
       .args = {"export-configuration", "undelete", "4"},
       .sent = {{V0("UndeleteExportConfiguration"), "id: 4"}},
       .out = "{}\n"},
      {.name = "list-attempts of some configurations",
       .args = {"export-configuration", "list-attempts", "--export-configuration-ids", "4,5", "-s", "5"},
       .sent = {{V0("ListExports"),
                 "pagination { page: 0 size: 5 } filters { export_configuration_ids: [4, 5] }"}},
       .out = "{}\n"},
  });
}

TEST(ExportConfigurationE2ETest, Help) {
  RunGroupCases({
      HelpCase({"export-configuration"}, {"Export configuration commands", "Run an Export attempt now.",
                                          "Pause a running Export Configuration."}),
      HelpCase({"export-configuration", "create", "tiktok"},
               {"\nThe 'export create tiktok' sub-command will export the audience to a TikTok destination.\n"
                "One can list the available destinations with the 'destination list' sub-command.\n\n"
                "See https://docs.corvane.io/destinations/export\nfor more information.\n\n# Usage examples\n\n"
                "\t# Export the audience 8 to the destination 1.\n\t$ corvane-cli audience export tiktok 8 1\n",
                "Semantic of update action for exports (append, replace). Defaults to append.",
                "Exact timestamp at which matching will begin. Is required if the refresh frequency is not 'now'.",
                "Trigger an export when a successful match is completed in the selected audience. Defaults to "
                "false."}),
      HelpCase({"audience", "export", "meta-ads"},
               {"\nThe 'export create meta-ads' sub-command will export the audience to a Meta Ads destination.\n"
                "Supported identifier types are email, idfa, gaid and phone.\n"
                "One can list the available destinations with the 'destination list' sub-command.\n"
                "See https://docs.corvane.io/destinations/sync\nfor more information.\n# Usage examples\n"
                "\t# Export the audience 8 to the destination 1.\n\t$ corvane-cli audience export meta-ads 8 1"}),
      HelpCase({"export-configuration", "create", "dv360"},
               {"\nThe 'export create dv360' sub-command will export the audience to a DV360 destination.\n"
                "One can list the available destinations with the 'destination list' sub-command.\n"
                "See https://docs.corvane.io/destinations/export\nfor more information.\n# Usage examples\n"
                "\t# Export the audience 8 to the destination 1.\n\t$ corvane-cli audience export dv360 8 1",
                "Amount of time (1-540 days) during which IDs remain active. Defaults to 60 days.",
                "Create a Display & Video 360 Export Configuration."}),
      HelpCase({"export-configuration", "create", "amazon-dsp"},
               {"\nThe 'export create amazon-dsp' sub-command will export the audience to an Amazon DSP "
                "destination.\nOne can list the available destinations with the 'destination list' sub-command.\n"
                "See https://docs.corvane.io/destinations/export\nfor more information.\n# Usage examples\n"
                "\t# Export the audience 8 to the destination 1.\n\t$ corvane-cli audience export amazon-dsp 8 1"}),
      HelpCase({"export-configuration", "create", "google-ads"},
               {"\nThe 'export create google-ads' sub-command will export the audience to a Google Ads "
                "destination.\nOne can list the available destinations with the 'destination list' sub-command.\n"
                "See https://docs.corvane.io/destinations/sync\nfor more information.\n# Usage examples\n"
                "\t# Export the audience 8 to the destination 1.\n\t$ corvane-cli audience export google-ads 8 1"}),
      HelpCase({"export-configuration", "create"},
               {"Create an Export Configuration.", "Create a TTD Export Configuration.",
                "Create a File Export Configuration.", "Create a TikTok Export Configuration.",
                "Create an Amazon DSP Export Configuration.", "Create a Meta Ads Export Configuration.",
                "Create a Google Ads Export Configuration."}),
      HelpCase({"export-configuration", "create", "ttd"},
               {"Audience to export.", "Destination of the export.",
                "Segment name in The Trade Desk to add the IDs to.",
                "Amount of time (1-180 days) during which IDs remain active. Defaults to 60 days.",
                "Friendly display name for the export configuration. Defaults to 'Audience Name - YYYY/MM/DD'",
                "Description of the export configuration.",
                "Filter identifiers by type. Options are: email, idfa, gaid, cid, vid, ipv4, ipv6, tifa, rida, afai, "
                "phone, netid, postal_code, id5, utiq, cid1, cid2, cid3, cid4, cid5, cid6, cid7, cid8, cid9. "
                "Defaults to all types.",
                "Ingestion frequency (on-demand, once, daily, weekly). Defaults to on-demand.",
                "Exact timestamp at which the export refresh schedule will end."}),
      HelpCase({"export-configuration", "update"},
               {"ID of the export configuration.",
                "Exact timestamp at which the export refresh scheduled will start.",
                "Trigger an export when a successful match is completed in the selected audience"}),
      HelpCase({"export-configuration", "get"}, {"ID of the Export Configuration."}),
      HelpCase({"export-configuration", "list-attempts"}, {"A flag to filter exports by export configuration id."}),
      HelpCase({"export-configuration"},
               {"Get an Export Configuration.", "List Export Configurations.", "Delete an Export Configuration.",
                "Undelete an Export Configuration.", "Resume a paused Export Configuration.",
                "Update an Export Configuration.", "List Export attempts."}),
      HelpCase({"export-configuration", "create", "file"},
               {"Name of the file to write in the destination bucket. Can include folder(s), like 'path/to/file.csv'",
                "Add a second \"type\" column to discriminate identifier types. Defaults to true.",
                "Include cluster's sources. Defaults to true if JSON file format, otherwise disallowed for parquet "
                "file format.",
                "Format to use for export (id_csv, id_tsv, cluster_parquet, cluster_json). Defaults to cluster_json",
                "Include header. Defaults to true.", "Prefix identifiers with their type. Defaults to false.",
                "Include cluster's traits. Defaults to true.", "Include cluster's typed traits. Defaults to false.",
                "Override existing file of the same name. Defaults to true.", "Write export metadata file"}),
      HelpCase({"export-configuration", "list"},
               {"<gcs|s3|ttd|tiktok|dv360|meta_ads|google_ads>", "<completed|ongoing|upcoming|paused|none>",
                "Sort by fields separated by a comma. Prefix with minus '-' to specify descending order for the "
                "field, for example '-created_at' to order by creation time descending.",
                "Search by audience or destination name.", "Audience IDs to filter by, separated by a comma.",
                "Destination IDs to filter by, separated by a comma.", "Kinds to filter by, separated by a comma.",
                "Last attempt states to filter by, separated by a comma.",
                "Schedules to filter by, separated by a comma.", "Show deleted export configurations.",
                "Show only deleted export configurations."}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
