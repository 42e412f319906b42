// The listing commands of the `source` group: sources, the ingestions of a
// source, one ingestion, the per-field statistics of an ingestion and their
// errors, and the retry of finished ingestions.
#include <utility>

#include <google/protobuf/empty.pb.h>

#include "admin/v0/common.pb.h"
#include "admin/v0/labels.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/sources.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/source/families.h"
#include "cmd/corvane-cli/cli/commands/source/source.h"
#include "cmd/corvane-cli/cli/sort_fields.h"

namespace corvane::cli::commands::source {
namespace {

namespace rpc = client::admin::rpc;

const WordTable<::admin::SourceIngestionState>& IngestionStates() {
  static const WordTable<::admin::SourceIngestionState> table = {
      {"pending", ::admin::SOURCE_INGESTION_STATE_PENDING},
      {"completed", ::admin::SOURCE_INGESTION_STATE_COMPLETED},
      {"errored", ::admin::SOURCE_INGESTION_STATE_ERRORED},
      {"expired", ::admin::SOURCE_INGESTION_STATE_EXPIRED},
  };
  return table;
}

const WordTable<::admin::SourceRecordKind>& ListRecordKinds() {
  static const WordTable<::admin::SourceRecordKind> table = {
      {"identity", ::admin::SOURCE_RECORD_KIND_IDENTITY},
      {"suppression", ::admin::SOURCE_RECORD_KIND_SUPPRESSION},
  };
  return table;
}

// The field types of ingestion statistics: FIELD_TYPE_ and the word in upper
// case, but for trait and property (matched exactly).
const WordTable<::admin::FieldType>& FieldTypes() {
  static const WordTable<::admin::FieldType> table = {
      {"email", ::admin::FIELD_TYPE_EMAIL},
      {"idfa", ::admin::FIELD_TYPE_IDFA},
      {"gaid", ::admin::FIELD_TYPE_GAID},
      {"cid", ::admin::FIELD_TYPE_CID},
      {"vid", ::admin::FIELD_TYPE_VID},
      {"ipv4", ::admin::FIELD_TYPE_IPV4},
      {"ipv6", ::admin::FIELD_TYPE_IPV6},
      {"tifa", ::admin::FIELD_TYPE_TIFA},
      {"rida", ::admin::FIELD_TYPE_RIDA},
      {"afai", ::admin::FIELD_TYPE_AFAI},
      {"phone", ::admin::FIELD_TYPE_PHONE},
      {"cid1", ::admin::FIELD_TYPE_CID1},
      {"cid2", ::admin::FIELD_TYPE_CID2},
      {"cid3", ::admin::FIELD_TYPE_CID3},
      {"cid4", ::admin::FIELD_TYPE_CID4},
      {"cid5", ::admin::FIELD_TYPE_CID5},
      {"cid6", ::admin::FIELD_TYPE_CID6},
      {"cid7", ::admin::FIELD_TYPE_CID7},
      {"cid8", ::admin::FIELD_TYPE_CID8},
      {"cid9", ::admin::FIELD_TYPE_CID9},
      {"netid", ::admin::FIELD_TYPE_NETID},
      {"catch_all", ::admin::FIELD_TYPE_CATCH_ALL},
      {"trait", ::admin::FIELD_TYPE_TRAITS},
      {"postal_code", ::admin::FIELD_TYPE_POSTAL_CODE},
      {"event_type", ::admin::FIELD_TYPE_EVENT_TYPE},
      {"event_timestamp", ::admin::FIELD_TYPE_EVENT_TIMESTAMP},
      {"property", ::admin::FIELD_TYPE_PROPERTIES},
      {"event_id", ::admin::FIELD_TYPE_EVENT_ID},
      {"id5", ::admin::FIELD_TYPE_ID5},
      {"utiq", ::admin::FIELD_TYPE_UTIQ},
      {"cid10", ::admin::FIELD_TYPE_CID10},
      {"cid11", ::admin::FIELD_TYPE_CID11},
      {"cid12", ::admin::FIELD_TYPE_CID12},
      {"cid13", ::admin::FIELD_TYPE_CID13},
      {"cid14", ::admin::FIELD_TYPE_CID14},
      {"cid15", ::admin::FIELD_TYPE_CID15},
      {"cid16", ::admin::FIELD_TYPE_CID16},
      {"cid17", ::admin::FIELD_TYPE_CID17},
      {"cid18", ::admin::FIELD_TYPE_CID18},
      {"cid19", ::admin::FIELD_TYPE_CID19},
  };
  return table;
}

constexpr char kUnknownFieldType[] =
    "Unknown field type. Possible values: [email, idfa, gaid, ipv4, ipv6, tifa, rida, afai, phone, netid, cid, "
    "vid, cid1, cid2, cid3, cid4, cid5, cid6, cid7, cid8, cid9, trait";

// The sort fields of --order-by, when given.
void AddSorts(const std::optional<std::string>& order_by, bool trim,
              google::protobuf::RepeatedPtrField<::admin::SortField>* sorts) {
  if (!order_by) return;
  for (::admin::SortField& sort : SortFields(*order_by, trim)) *sorts->Add() = std::move(sort);
}

struct SourceListCmd {
  pagination::ListOptions list;
  bool show_deleted = false;
  std::optional<std::string> order_by, labels, record_kinds;
  void Declare(Command& c) {
    list.Declare(c);
    c.Flag("show-deleted", &show_deleted)
        .Negatable()
        .Default("false")
        .Help("Show deleted sources in source listing.");
    c.Flag("order-by", &order_by)
        .Help("Order sources by a field. Supported fields: id, name, create_at, update_at, clusters. Default order "
              "is ascending to show descending order add '-' at the beginning of the selection, e.g.'-id'. ex: "
              "display_name, -update_time");
    c.Flag("labels", &labels).Help("Filter sources by labels. Comma separated list of label ids.");
    c.Flag("record-kinds", &record_kinds)
        .Placeholder("<record-kinds>")
        .Help("Filter sources by record kinds. Comma separated list of record kinds. Possible values: [identity, "
              "suppression].");
  }
  errors::Error Run(CliContext& ctx) {
    ::admin::ListSourcesRequest req;
    req.set_show_deleted(show_deleted);
    AddSorts(order_by, /*trim=*/true, req.mutable_sorts());
    ::admin::SourceFilters* filters = req.mutable_filters();
    if (labels) {
      auto parsed = ParseLabels(*labels);
      if (!parsed) return parsed.error();
      for (::admin::Label& label : *parsed) *filters->add_labels() = std::move(label);
    }
    if (record_kinds) {
      for (const std::string& piece : lib::cli::internal::SplitCommas(*record_kinds)) {
        const auto* kind = ListRecordKinds().Find(piece);
        if (kind == nullptr) return errors::New("invalid record kind: {}", piece);
        filters->add_record_kinds(*kind);
      }
    }
    return ListV0(ctx, list, rpc::v0::ListSources, req, [](const auto& r) -> auto& { return r.data(); });
  }
};

struct SourceIngestionListCmd {
  int32_t id = 0;
  std::optional<std::string> order_by;
  std::string search;
  std::vector<std::string> states;
  pagination::ListOptions list;
  void Declare(Command& c) {
    c.Arg("id", &id).Help("ID of the Source to list ingestions from.");
    c.Flag("order-by", &order_by)
        .Help("Sort by start time of ingestion. Comma separated list of fields. Possible values: [started_at]. "
              "Default order is ascending. To show descending order add '-' at the beginning of the selection, "
              "e.g.'-started_at'.");
    c.Flag("search", &search).Help("Filter source ingestions by file name.");
    c.Flag("state", &states)
        .Placeholder("<states>")
        .Help("Filter ingestions by state. Comma separated list of states. Possible values: [pending, completed, "
              "errored, expired].");
    list.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    ::admin::ListSourceIngestionsRequest req;
    req.set_id(id);
    ::admin::SourceIngestionFilters* filters = req.mutable_filters();
    for (const std::string& word : states) {
      const auto* state = IngestionStates().Find(word);
      if (state == nullptr) return errors::New("unknown ingestion state");
      filters->add_states(*state);
    }
    AddSorts(order_by, /*trim=*/false, req.mutable_sorts());
    if (!search.empty()) req.set_search(search);
    return ListV0(ctx, list, rpc::v0::ListSourceIngestions, req,
                  [](const auto& r) -> auto& { return r.ingestions(); });
  }
};

struct SourceIngestionGetCmd {
  std::string id;
  void Declare(Command& c) { c.Arg("id", &id).Help("ID of the Source ingestion."); }
  errors::Error Run(CliContext& ctx) {
    ::admin::GetSourceIngestionRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::GetSourceIngestion, req);
  }
};

struct SourceIngestionListFieldsStatisticsCmd {
  std::string ingestion_id;
  std::optional<std::string> order_by;
  std::string search;
  std::optional<std::vector<std::string>> types;
  pagination::ListOptions list;
  void Declare(Command& c) {
    c.Arg("ingestion_id", &ingestion_id).Help("ID of the Ingestion to list fields statistics from.");
    c.Flag("order-by", &order_by)
        .Help("Comma separated list of column. Possible values: [field_path, field_type, field_index, "
              "populated_count, rejected_count, suppressed_count]. Default order is ascending. To show descending "
              "order add '-' at the beginning of the selection, e.g.'-field_path'.");
    c.Flag("search", &search).Help("Filter source ingestions by field path.");
    c.Flag("type", &types)
        .Placeholder("<types>")
        .Help("Filter fields by type. Comma separated list of types. Possible values: [email, idfa, gaid, ipv4, "
              "ipv6, tifa, rida, afai, phone, netid, postal_code, id5, utiq, cid, vid, cid1, cid2, cid3, cid4, "
              "cid5, cid6, cid7, cid8, cid9, trait].");
    list.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    ::admin::ListSourceIngestionFieldsStatisticsRequest req;
    req.set_id(ingestion_id);
    *req.mutable_pagination() = list.PageRequest();
    if (types) {
      ::admin::SourceIngestionFieldStatisticsFilters* filters = req.mutable_filters();
      for (const std::string& word : *types) {
        const auto* type = FieldTypes().Find(word);
        if (type == nullptr) return errors::New(kUnknownFieldType);
        filters->add_field_types(*type);
      }
    }
    AddSorts(order_by, /*trim=*/false, req.mutable_sorts());
    if (!search.empty()) req.set_search(search);
    return CallAndPrint(ctx, rpc::v0::ListSourceIngestionFieldsStatistics, req);
  }
};

struct SourceIngestionListFieldsStatisticsErrorsCmd {
  std::string ingestion_id;
  std::optional<std::string> order_by;
  std::string search;
  pagination::ListOptions list;
  void Declare(Command& c) {
    c.Arg("ingestion_id", &ingestion_id).Help("ID of the Ingestion to list fields statistics errors from.");
    c.Flag("order-by", &order_by)
        .Help("Comma separated list of columns. Possible values: [field_path, field_index, error_message, "
              "error_count]. Default order is ascending. To show descending order add '-' at the beginning of the "
              "selection, e.g.'-field_path'.");
    c.Flag("search", &search).Help("Filter source ingestions by field path.");
    list.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    ::admin::ListSourceIngestionFieldsStatisticsErrorsRequest req;
    req.set_id(ingestion_id);
    *req.mutable_pagination() = list.PageRequest();
    AddSorts(order_by, /*trim=*/false, req.mutable_sorts());
    if (!search.empty()) req.set_search(search);
    return CallAndPrint(ctx, rpc::v0::ListSourceIngestionFieldsStatisticsErrors, req);
  }
};

struct SourceIngestionsRetryCmd {
  int32_t source_id = 0;
  std::vector<std::string> ingestion_ids;
  void Declare(Command& c) {
    c.Arg("source_id", &source_id).Help("ID of the parent Source.");
    c.Arg("ingestion_id", &ingestion_ids)
        .Help("List of ingestion IDs to retry, separated by a space. All source ingestions must be done (with "
              "success or failure) and belong to the same parent source.");
  }
  errors::Error Run(CliContext& ctx) {
    ::admin::RetrySourceIngestionsRequest req;
    req.set_id(source_id);
    for (const std::string& id : ingestion_ids) req.add_ingestions(id);
    return CallAndPrint(ctx, rpc::v0::RetrySourceIngestions, req, Output::kNothing);
  }
};

}  // namespace

void DeclareListings(Command& source) {
  source.Leaf<SourceListCmd, CliContext>("list", "List Sources.");
  source.Leaf<SourceIngestionListCmd, CliContext>("list-ingestions", "List ingestions of a Source.");
  source.Leaf<SourceIngestionGetCmd, CliContext>("get-ingestion", "Get an ingestion.");
  source.Leaf<SourceIngestionListFieldsStatisticsCmd, CliContext>("list-ingestion-fields-statistics",
                                                                  "List fields statistics for an ingestion.");
  source.Leaf<SourceIngestionListFieldsStatisticsErrorsCmd, CliContext>(
      "list-ingestion-fields-statistics-errors", "List field statistics errors of an ingestion of a Source.");
  source.Leaf<SourceIngestionsRetryCmd, CliContext>("retry-ingestions", "Retries each given source ingestion.");
}

}  // namespace corvane::cli::commands::source
