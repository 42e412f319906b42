#include "service/admin/internal/exporttables/params.h"

#include <string_view>
#include <utility>

#include <re2/re2.h>

#include "lib/base/no_destructor.h"
#include "lib/dataplatform/dataplatform.h"
#include "service/admin/internal/exporttables/exporttables.h"

namespace corvane::service::admin::internal::exporttables {

namespace errors = corvane::lib::errors;
namespace {

namespace gt = corvane::lib::gotemplate;
namespace dataplatform = corvane::lib::dataplatform;

// One to three dotted parts, each usable unquoted.
const RE2& TableNamePattern() {
  static const lib::base::NoDestructor<RE2> pattern(R"(^[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*){0,2}$)");
  return *pattern;
}

errors::Error Refuse(std::string_view field, std::string_view reason) {
  return errors::New("exporttables: {}: {}", field, reason);
}

// The table name back-quoted part by part; empty stays empty.
errors::Result<std::string> QuotedTable(std::string_view field, const std::string& name) {
  if (name.empty()) return std::string();
  if (!RE2::FullMatch(name, TableNamePattern())) return errors::Fail(Refuse(field, "invalid table name"));
  std::string out = "`";
  for (char c : name) out += c == '.' ? std::string("`.`") : std::string(1, c);
  return out + "`";
}

// A text that a template places between single quotes itself.
errors::Error CheckBare(std::string_view field, std::string_view text) {
  if (text.find_first_of("'\\") != std::string_view::npos) {
    return Refuse(field, "must not hold a quote or a backslash");
  }
  return {};
}

errors::Error CheckName(std::string_view field, const std::string& name) {
  if (!RE2::FullMatch(name, NamePattern())) return Refuse(field, "invalid column name");
  return {};
}

template <typename T>
std::string JoinNumbers(const std::vector<T>& numbers) {
  std::string out;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(numbers[i]);
  }
  return out;
}

gt::Value Texts(const std::vector<std::string>& texts) { return gt::ToValue(texts); }

}  // namespace

std::span<const RequiredText> RequiredTexts() {
  static const lib::base::NoDestructor<std::vector<RequiredText>> texts({
      {"dispatch table", &Params::dispatch_table, {"DispatchTable", "QuotedDispatchTableName"}, true},
      {"metadata table",
       &Params::metadata_table,
       {"MetadataTable", "QuotedMetadataTableName", "MaterializedAudienceMembershipMetadataTable",
        "MaterializedAudienceMembershipMetadataTableName"},
       true},
      {"clusters table", &Params::clusters_table, {"MaterializedClustersTable", "MaterializedClustersTableName"},
       true},
      {"membership table",
       &Params::membership_table,
       {"MaterializedAudienceMembershipTable", "MaterializedAudienceMembershipTableName"},
       true},
      {"waitlist table", &Params::waitlist_table, {"WaitlistTable"}, true},
      {"staging table", &Params::staging_table, {"StagingTable"}, true},
      {"processed table", &Params::processed_table, {"ProcessedTable"}, true},
      {"table", &Params::table, {"Table"}},
      {"id type header", &Params::id_type_header, {"IDType.Header"}},
      {"older than", &Params::older_than, {"OlderThan"}},
  });
  return *texts;
}

errors::Result<gt::Value> ToTemplateValue(const Params& p) {
  gt::Record r("exporttables.Params");

  for (const RequiredText& t : RequiredTexts()) {
    if (!t.table) continue;
    auto quoted = QuotedTable(t.field, p.*t.member);
    if (!quoted) return errors::Fail(quoted.error());
    for (std::string_view f : t.template_fields) r.Set(std::string(f), *quoted);
  }
  // The maintenance statements use the name unquoted and between single
  // quotes; the pattern admits neither a quote nor a back-quote.
  if (!p.table.empty() && !RE2::FullMatch(p.table, TableNamePattern())) {
    return errors::Fail(Refuse("table", "invalid table name"));
  }
  r.Set("Table", p.table);

  // Prefix lists: ready SQL lists and plain lists for prefixesInList.
  const std::string quoted_prefixes = dataplatform::QuoteLiterals(p.id_prefixes);
  for (const char* f : {"IDPrefixesToIncludeStringified", "IDPrefixesStringified", "IDPrefixesToIncludeStr",
                        "PrefixesInList", "IDPrefixesInList"}) {
    r.Set(f, quoted_prefixes);
  }
  r.Set("AllPrefixes", Texts(p.id_prefixes));
  r.Set("Prefixes", Texts(p.id_prefixes));

  r.Set("SegmentsNumbers", JoinNumbers(p.segment_numbers));
  r.Set("SegmentsIds", dataplatform::QuoteLiterals(p.segment_ids));
  r.Set("BatchIDsSQL", JoinNumbers(p.batch_ids));

  gt::List segments;
  std::string segment_values;
  for (const AudienceSegment& s : p.audience_segments) {
    segments.push_back(gt::MakeRecord(
        gt::Record("exporttables.AudienceSegment").Set("AudienceNum", s.audience_num).Set("ExternalID", s.external_id)));
    if (!segment_values.empty()) segment_values += ", ";
    segment_values += "(" + std::to_string(s.audience_num) + ", " + dataplatform::QuoteLiteral(s.external_id) + ")";
  }
  r.Set("AudienceSegments", std::move(segments));
  r.Set("AudienceSegmentsValues", segment_values);

  std::string rows;
  for (const ProcessedBatch& b : p.processed_batches) {
    if (!rows.empty()) rows += ", ";
    rows += "(" + std::to_string(b.batch_id) + ", TIMESTAMP " + dataplatform::QuoteLiteral(b.finished_at) + ", " +
            dataplatform::QuoteLiteral(b.error_message) + ")";
  }
  r.Set("RowsValues", rows);

  r.Set("FileAttrs", gt::MakeRecord(gt::Record("exporttables.FileAttrs")
                                        .Set("ClusterFormatIncludeSources", p.file_attrs.cluster_format_include_sources)
                                        .Set("ClusterFormatIncludeTraits", p.file_attrs.cluster_format_include_traits)
                                        .Set("ClusterFormatIncludeTypedTraits",
                                             p.file_attrs.cluster_format_include_typed_traits)
                                        .Set("IDFormatTypePrefix", p.file_attrs.id_format_type_prefix)
                                        .Set("IDFormatIncludeAudiences", p.file_attrs.id_format_include_audiences)
                                        .Set("IDFormatTypeColumn", p.file_attrs.id_format_type_column)
                                        .Set("SegmentAggregation", p.file_attrs.segment_aggregation)));

  for (const std::string& c : p.partitioning_columns) {
    if (c != "year" && c != "month" && c != "day" && c != "audience_key_value" && c != "external_id") {
      return errors::Fail(Refuse("partitioning column", "unknown column \"" + c + "\""));
    }
  }
  r.Set("PartitioningColumns", Texts(p.partitioning_columns));

  std::string labels;
  for (const IDTypeLabel& l : p.id_type_labels) {
    if (!labels.empty()) labels += ", ";
    labels += "(" + dataplatform::QuoteLiteral(l.prefix) + ", " + dataplatform::QuoteLiteral(l.label) + ")";
  }
  r.Set("IDTypeJoinValues", labels);

  gt::List fields;
  for (const MetadataField& f : p.metadata_fields) {
    if (auto err = CheckName("metadata field", f.name)) return errors::Fail(err);
    fields.push_back(
        gt::MakeRecord(gt::Record("exporttables.MetadataField").Set("Name", f.name).Set("Value", f.value)));
  }
  r.Set("MetadataFields", std::move(fields));

  if (!p.id_type_header.empty()) {
    if (auto err = CheckName("id type header", p.id_type_header)) return errors::Fail(err);
  }
  r.Set("IDType", gt::MakeRecord(gt::Record("exporttables.IDType").Set("Header", p.id_type_header)));

  gt::List by_prefix;
  for (const IDTypeForPrefix& e : p.id_type_by_prefix) {
    if (auto err = CheckBare("id type prefix", e.prefix)) return errors::Fail(err);
    if (auto err = CheckBare("id type", e.id_type)) return errors::Fail(err);
    by_prefix.push_back(
        gt::MakeRecord(gt::Record("exporttables.IDTypeByPrefix").Set("Prefix", e.prefix).Set("IDType", e.id_type)));
  }
  r.Set("IDTypeByPrefix", std::move(by_prefix));
  if (auto err = CheckBare("custom id prefix", p.custom_id_prefix)) return errors::Fail(err);
  r.Set("CustomIDPrefix", p.custom_id_prefix);

  r.Set("MemberID", p.member_id);
  r.Set("ExpirationMinutes", p.expiration_minutes);
  r.Set("AdvertiserID", p.advertiser_id);
  r.Set("SeatID", p.seat_id);
  r.Set("CustomerName", p.customer_name);
  r.Set("AccountID", p.account_id);
  r.Set("DataShareSetting", p.data_share_setting);
  r.Set("Platform", p.platform);
  r.Set("Owner", p.owner);
  r.Set("DataProvider", p.data_provider);
  r.Set("Price", p.price);
  r.Set("TTLDays", p.ttl_days);

  r.Set("BucketCount", p.bucket_count);
  r.Set("RefreshThresholdMinutes", p.refresh_threshold_minutes);
  r.Set("DestinationTTL", p.destination_ttl_days);
  r.Set("BatchSize", p.batch_size);
  r.Set("MaxRetryCount", p.max_retry_count);
  r.Set("MaxBatches", p.max_batches);
  r.Set("DisableSegmentPartitioning", p.disable_segment_partitioning);
  r.Set("PartitionByPrefix", p.partition_by_prefix);
  r.Set("PartitionByBatchID", p.partition_by_batch_id);
  if (auto err = CheckBare("older than", p.older_than)) return errors::Fail(err);
  r.Set("OlderThan", p.older_than);

  return gt::MakeRecord(std::move(r));
}

}  // namespace corvane::service::admin::internal::exporttables
