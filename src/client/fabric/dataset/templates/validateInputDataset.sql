{{- /*
  BigQuery script that validates a profile dataset already loaded into
  DatasetTableFQN: it parses every cell into parsed_dataset (row, column,
  column_type, path, result), lists the rejected rows in rejected_records and
  sums the results into parsed_dataset_stats_pre_agg.
*/ -}}
{{template "parseFunctions" .}}

{{template "parseDataset" .}}

CREATE TEMP TABLE rejected_records AS
{{template "rejectedRecords" .}};

CREATE TEMP TABLE parsed_dataset_stats_pre_agg AS
{{template "parsedDatasetStatsPreAgg" .}};
