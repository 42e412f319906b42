{{- /*
  Inserts one record per input row that is not rejected into RecordsTableFQN
  (id, neighbors ARRAY<STRING>, traits ARRAY<STRUCT<key, value>>, event_type,
  timestamp, properties ARRAY<STRUCT<name, value>>, event_id, source_id,
  tx_ts); single-valued fields take their first value. Then, with neighbour
  columns, every neighbour of every record in the table gets a record that
  points back to that record.
*/ -}}
{{- $id := .IDCol -}}
CREATE TEMP FUNCTION trait_from_json(j STRING) RETURNS STRUCT<key STRING, value STRING> AS (
  STRUCT(JSON_VALUE(j, '$.key') AS key, JSON_VALUE(j, '$.value') AS value)
);
CREATE TEMP FUNCTION property_from_json(j STRING) RETURNS STRUCT<name STRING, value STRING> AS (
  STRUCT(JSON_VALUE(j, '$.name') AS name, JSON_VALUE(j, '$.value') AS value)
);

INSERT INTO {{sqlIdent .RecordsTableFQN}} (
  id
{{- if .NeighborCols}}, neighbors{{end}}
{{- if .TraitCols}}, traits{{end}}
{{- if .EventTypeCol}}, event_type{{end}}
{{- if .TSCol}}, timestamp{{end}}
{{- if .PropCols}}, properties{{end}}
{{- if .EventIDCol}}, event_id{{end}}, source_id, tx_ts)
SELECT
  ARRAY_AGG(IF(p.column = {{sqlInt $id.Index}} AND p.column_type = {{sqlInt $id.ColType}}, p.result.value, NULL)
            IGNORE NULLS ORDER BY p.column LIMIT 1)[SAFE_OFFSET(0)] AS id,
{{- with .NeighborCols}}
  ARRAY_AGG(IF(p.column_type = {{sqlInt (index . 0).ColType}} AND p.column IS NOT NULL AND p.result.error IS NULL,
               p.result.value, NULL) IGNORE NULLS) AS neighbors,
{{- end}}
{{- with .TraitCols}}
  ARRAY_AGG(IF(p.column_type = {{sqlInt (index . 0).ColType}} AND p.column IS NOT NULL AND p.result.error IS NULL,
               trait_from_json(p.result.value), NULL) IGNORE NULLS) AS traits,
{{- end}}
{{- with .EventTypeCol}}
  ARRAY_AGG(IF(p.column = {{sqlInt .Index}} AND p.column_type = {{sqlInt .ColType}}, p.result.value, NULL)
            IGNORE NULLS ORDER BY p.column LIMIT 1)[SAFE_OFFSET(0)] AS event_type,
{{- end}}
{{- with .TSCol}}
  CAST(ARRAY_AGG(IF(p.column = {{sqlInt .Index}} AND p.column_type = {{sqlInt .ColType}}, p.result.value, NULL)
                 IGNORE NULLS ORDER BY p.column LIMIT 1)[SAFE_OFFSET(0)] AS TIMESTAMP) AS timestamp,
{{- end}}
{{- with .PropCols}}
  ARRAY_AGG(IF(p.column_type = {{sqlInt (index . 0).ColType}} AND p.column IS NOT NULL AND p.result.error IS NULL,
               property_from_json(p.result.value), NULL) IGNORE NULLS) AS properties,
{{- end}}
{{- with .EventIDCol}}
  ARRAY_AGG(IF(p.column = {{sqlInt .Index}} AND p.column_type = {{sqlInt .ColType}}, p.result.value, NULL)
            IGNORE NULLS ORDER BY p.column LIMIT 1)[SAFE_OFFSET(0)] AS event_id,
{{- end}}
  0 AS source_id,
  TIMESTAMP_SECONDS(0) AS tx_ts
FROM parsed_dataset AS p
WHERE p.row NOT IN (SELECT row FROM rejected_records)
GROUP BY p.row
{{- if .TertiaryMatchPattern}}
HAVING NOT IFNULL(REGEXP_CONTAINS(id, {{sqlString .TertiaryMatchPattern}}), FALSE)
{{- end}};
{{- with .NeighborCols}}

INSERT INTO {{sqlIdent $.RecordsTableFQN}} (id, neighbors, source_id, tx_ts)
SELECT neighbor AS id, [r.id] AS neighbors, 0 AS source_id, TIMESTAMP_SECONDS(0) AS tx_ts
FROM {{sqlIdent $.RecordsTableFQN}} AS r, UNNEST(r.neighbors) AS neighbor
WHERE r.id IS NOT NULL
{{- if $.TertiaryMatchPattern}}
  AND NOT REGEXP_CONTAINS(neighbor, {{sqlString $.TertiaryMatchPattern}})
{{- end}};
{{- end}}
