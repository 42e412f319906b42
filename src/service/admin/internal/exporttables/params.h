// The parameters the export templates are rendered with.
//
// Callers fill a `Params` with plain typed values; `ToTemplateValue` checks
// them and builds the record the templates read, so that no outside text is
// ever spliced into SQL as it is:
//   - table names must be names of one to three dotted parts, each a letter
//     or underscore followed by letters, digits or underscores; the
//     templates get them back-quoted part by part (`db`.`table`), except
//     `Table`, which the maintenance calls also place between single quotes;
//   - lists of prefixes, segment ids, audience numbers, batch ids and VALUES
//     rows are built here, every text through dataplatform::QuoteLiteral;
//   - numbers are numbers; texts the templates quote with quoteLiteral may
//     hold anything;
//   - texts the templates place between single quotes themselves
//     (CustomIDPrefix, the IDTypeByPrefix entries, OlderThan) are refused
//     when they hold a quote or a backslash, and names that stand unquoted
//     as columns (IDType.Header, metadata field names) must match
//     NamePattern().
// Fields a template does not name may stay empty. The texts a template cannot
// do without where it names them (RequiredTexts(): table names, the id
// column's heading, the cut-off time of the maintenance calls) must not.
#ifndef CORVANE_SERVICE_ADMIN_INTERNAL_EXPORTTABLES_PARAMS_H_
#define CORVANE_SERVICE_ADMIN_INTERNAL_EXPORTTABLES_PARAMS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/gotemplate/value.h"

namespace corvane::service::admin::internal::exporttables {

// An audience and the destination's id of its segment.
struct AudienceSegment {
  int64_t audience_num = 0;
  std::string external_id;
};

// The identifier type a destination gives to a prefix.
struct IDTypeForPrefix {
  std::string prefix;
  std::string id_type;
};

// A label of the type column of the tabular file export.
struct IDTypeLabel {
  std::string prefix;
  std::string label;
};

// A constant column of the metadata file export.
struct MetadataField {
  std::string name;
  std::string value;
};

// The outcome of one exported batch.
struct ProcessedBatch {
  int64_t batch_id = 0;
  std::string finished_at;  // a timestamp text, e.g. "2026-01-02 03:04:05"
  std::string error_message;  // empty when the batch went through
};

struct FileAttrs {
  bool cluster_format_include_sources = false;
  bool cluster_format_include_traits = false;
  bool cluster_format_include_typed_traits = false;
  bool id_format_type_prefix = false;
  bool id_format_include_audiences = false;
  bool id_format_type_column = false;
  bool segment_aggregation = false;
};

struct Params {
  // Tables.
  std::string dispatch_table;    // DispatchTable, QuotedDispatchTableName
  std::string metadata_table;    // MetadataTable, QuotedMetadataTableName and the two
                                 // MaterializedAudienceMembershipMetadataTable fields
  std::string clusters_table;    // MaterializedClustersTable(Name)
  std::string membership_table;  // MaterializedAudienceMembershipTable(Name)
  std::string waitlist_table;    // WaitlistTable
  std::string staging_table;     // StagingTable
  std::string processed_table;   // ProcessedTable
  std::string table;             // Table, of the maintenance statements

  // Selections.
  std::vector<std::string> id_prefixes;  // every prefix list of the templates
  std::vector<int64_t> segment_numbers;  // SegmentsNumbers
  std::vector<std::string> segment_ids;  // SegmentsIds
  std::vector<AudienceSegment> audience_segments;  // AudienceSegments, AudienceSegmentsValues
  std::vector<int64_t> batch_ids;        // BatchIDsSQL
  std::vector<ProcessedBatch> processed_batches;  // RowsValues

  // File export.
  FileAttrs file_attrs;
  std::vector<std::string> partitioning_columns;  // "year", "month", "day", "audience_key_value", "external_id"
  std::vector<IDTypeLabel> id_type_labels;        // IDTypeJoinValues
  std::vector<MetadataField> metadata_fields;

  // Destination settings.
  std::string id_type_header;  // IDType.Header
  std::vector<IDTypeForPrefix> id_type_by_prefix;
  std::string custom_id_prefix;
  int64_t member_id = 0;
  int64_t expiration_minutes = 0;
  std::string advertiser_id;
  int64_t seat_id = 0;
  std::string customer_name;
  std::string account_id;
  std::string data_share_setting;
  std::string platform;
  std::string owner;
  std::string data_provider;
  std::string price;
  int64_t ttl_days = 0;  // 0: unset

  // Batching.
  int64_t bucket_count = 0;
  int64_t refresh_threshold_minutes = 0;
  int64_t destination_ttl_days = 0;  // DestinationTTL
  int64_t batch_size = 0;
  int64_t max_retry_count = 0;
  int64_t max_batches = 0;
  bool disable_segment_partitioning = false;
  bool partition_by_prefix = false;
  bool partition_by_batch_id = false;
  std::string older_than;  // OlderThan, a timestamp text
};

// A text without which a template that names it renders broken SQL: the
// parameter, its name in messages and the record fields it fills.
struct RequiredText {
  std::string_view field;  // "dispatch table"
  std::string Params::*member;
  std::vector<std::string_view> template_fields;  // "DispatchTable", "QuotedDispatchTableName"
  bool table = false;  // a table name, back-quoted part by part in template_fields
};
std::span<const RequiredText> RequiredTexts();

// The record the templates read, or the first parameter that is refused
// ("exporttables: <field>: <reason>").
lib::errors::Result<lib::gotemplate::Value> ToTemplateValue(const Params& p);

}  // namespace corvane::service::admin::internal::exporttables

#endif  // CORVANE_SERVICE_ADMIN_INTERNAL_EXPORTTABLES_PARAMS_H_
