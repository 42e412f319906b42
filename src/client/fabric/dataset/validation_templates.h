// BigQuery validation and ingestion scripts of profile datasets, made from
// text templates built into the program.
//
// The set "validateInputDataset" holds the script that validates a dataset
// loaded into a BigQuery table and its parts; "parsedDatasetRecordsStats",
// "parsedDatasetFieldsStats" and "ingestParsedDataset" stand alone. All are
// parsed once at start-up (`SetUpValidationTemplates`); a template that does
// not parse ends the process. Every outside value (table names, column names
// from file headers, trait keys, error texts, patterns) reaches the SQL only
// through the quoting functions sqlIdent, sqlString and sqlInt.
#ifndef CORVANE_CLIENT_FABRIC_DATASET_VALIDATION_TEMPLATES_H_
#define CORVANE_CLIENT_FABRIC_DATASET_VALIDATION_TEMPLATES_H_

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "lib/gotemplate/template.h"
#include "lib/gotemplate/value.h"

namespace corvane::client::fabric::dataset {

namespace gt = corvane::lib::gotemplate;

// An identifier or neighbour column.
struct IDColumn {
  int index = 0;     // column number
  int col_type = 0;  // column kind
  std::string name;
  bool optional = false;  // an empty cell gives no row rather than "empty identifier"
  std::string prefix;     // kind prefix from the header; empty: inferred
  gt::Value registry;     // the registry's SQL (idtype::SqlRegistryValue)
  bool repeated = false;  // an array column (neighbours only)

  static constexpr std::string_view kTemplateTypeName = "dataset.IDColumn";
  static constexpr auto TemplateFields() {
    return std::tuple{gt::Field("Index", &IDColumn::index),       gt::Field("ColType", &IDColumn::col_type),
                      gt::Field("Name", &IDColumn::name),         gt::Field("Optional", &IDColumn::optional),
                      gt::Field("Prefix", &IDColumn::prefix),     gt::Field("Registry", &IDColumn::registry),
                      gt::Field("Repeated", &IDColumn::repeated)};
  }
};

// A trait or property column; an empty key marks an array column of key (or
// name) and value records.
struct ValueColumn {
  int index = 0;
  int col_type = 0;
  std::string name;
  std::string key;

  static constexpr std::string_view kTemplateTypeName = "dataset.ValueColumn";
  static constexpr auto TemplateFields() {
    return std::tuple{gt::Field("Index", &ValueColumn::index), gt::Field("ColType", &ValueColumn::col_type),
                      gt::Field("Name", &ValueColumn::name), gt::Field("Key", &ValueColumn::key)};
  }
};

// An event-type, event-id or event-timestamp column.
struct EventColumn {
  int index = 0;
  int col_type = 0;
  std::string name;
  bool is_timestamp = false;  // timestamps rather than seconds (timestamp column only)

  static constexpr std::string_view kTemplateTypeName = "dataset.EventColumn";
  static constexpr auto TemplateFields() {
    return std::tuple{gt::Field("Index", &EventColumn::index), gt::Field("ColType", &EventColumn::col_type),
                      gt::Field("Name", &EventColumn::name), gt::Field("IsTimestamp", &EventColumn::is_timestamp)};
  }
};

// The parameters of the validation templates. The limits default to those of
// the in-process record validation.
struct ValidationParams {
  std::string dataset_table_fqn;
  std::string records_table_fqn;
  IDColumn id_col;
  std::vector<IDColumn> neighbor_cols;
  std::vector<ValueColumn> trait_cols;
  std::vector<ValueColumn> prop_cols;
  std::optional<EventColumn> event_type_col;
  std::optional<EventColumn> event_id_col;
  std::optional<EventColumn> ts_col;
  int col_type_count = 8;
  std::string parse_identifier_functions;  // idtype::RenderParseIdentifierFunctions
  gt::Value registry;                      // idtype::SqlRegistryValue
  bool accept_multi_line_fields = false;
  int max_trait_v_runes = 8192;
  int max_trait_v_size = 16384;
  int max_prop_value_runes = 8192;
  int max_prop_value_size = 16384;
  int max_event_id_runes = 128;
  int max_event_id_size = 256;
  int max_neighbors = 64;
  int max_traits = 64;
  int max_props = 64;
  bool validate_neighbor_count = true;
  bool validate_trait_count = true;
  bool validate_prop_count = true;
  std::string suppressions_table_fqn;
  std::string suppressed_profile_error;
  std::string drop_keys_table_fqn;
  std::vector<std::string> drop_device_id_prefixes;
  std::string drop_profile_error;
  std::string tertiary_match_pattern;
  std::string tertiary_profile_error;
  std::vector<std::string> filtered_profile_errors;

  static constexpr std::string_view kTemplateTypeName = "dataset.ValidationParams";
  static constexpr auto TemplateFields() {
    using P = ValidationParams;
    return std::tuple{
        gt::Field("DatasetTableFQN", &P::dataset_table_fqn),
        gt::Field("RecordsTableFQN", &P::records_table_fqn),
        gt::Field("IDCol", &P::id_col),
        gt::Field("NeighborCols", &P::neighbor_cols),
        gt::Field("TraitCols", &P::trait_cols),
        gt::Field("PropCols", &P::prop_cols),
        gt::Field("EventTypeCol", &P::event_type_col),
        gt::Field("EventIDCol", &P::event_id_col),
        gt::Field("TSCol", &P::ts_col),
        gt::Field("ColTypeCount", &P::col_type_count),
        gt::Field("ParseIdentifierFunctions", &P::parse_identifier_functions),
        gt::Field("Registry", &P::registry),
        gt::Field("AcceptMultiLineFields", &P::accept_multi_line_fields),
        gt::Field("MaxTraitVRunes", &P::max_trait_v_runes),
        gt::Field("MaxTraitVSize", &P::max_trait_v_size),
        gt::Field("MaxPropValueRunes", &P::max_prop_value_runes),
        gt::Field("MaxPropValueSize", &P::max_prop_value_size),
        gt::Field("MaxEventIDRunes", &P::max_event_id_runes),
        gt::Field("MaxEventIDSize", &P::max_event_id_size),
        gt::Field("MaxNeighbors", &P::max_neighbors),
        gt::Field("MaxTraits", &P::max_traits),
        gt::Field("MaxProps", &P::max_props),
        gt::Field("ValidateNeighborCount", &P::validate_neighbor_count),
        gt::Field("ValidateTraitCount", &P::validate_trait_count),
        gt::Field("ValidatePropCount", &P::validate_prop_count),
        gt::Field("SuppressionsTableFQN", &P::suppressions_table_fqn),
        gt::Field("SuppressedProfileError", &P::suppressed_profile_error),
        gt::Field("DROPKeysTableFQN", &P::drop_keys_table_fqn),
        gt::Field("DROPDeviceIDPrefixes", &P::drop_device_id_prefixes),
        gt::Field("DROPProfileError", &P::drop_profile_error),
        gt::Field("TertiaryMatchPattern", &P::tertiary_match_pattern),
        gt::Field("TertiaryProfileError", &P::tertiary_profile_error),
        gt::Field("FilteredProfileErrors", &P::filtered_profile_errors),
    };
  }
};

// Parses the 19 templates; a parse failure ends the process. Runs at
// start-up; later calls return at once.
void SetUpValidationTemplates();

// The templates (each sets the package up when needed).
const gt::Template& ValidateInputDatasetTemplate();  // the set rooted at "validateInputDataset"
const gt::Template& ParseFunctionsTemplate();        // "parseFunctions" of that set
const gt::Template& ParseIdentifierTemplate();       // "parseIdentifier" of that set
const gt::Template& ParsedDatasetRecordsStatsTemplate();
const gt::Template& ParsedDatasetFieldsStatsTemplate();
const gt::Template& IngestParsedDatasetTemplate();

}  // namespace corvane::client::fabric::dataset

#endif  // CORVANE_CLIENT_FABRIC_DATASET_VALIDATION_TEMPLATES_H_
