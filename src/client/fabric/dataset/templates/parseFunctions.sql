{{- /* The temporary functions of the script: the identifier functions, then
       the parsers of traits, event types, timestamps, properties and event
       ids. Each parser yields STRUCT<value STRING, error STRING>, or NULL when
       the cell gives no row. */ -}}
{{.ParseIdentifierFunctions}}

CREATE TEMP FUNCTION result_value(value STRING) RETURNS STRUCT<value STRING, error STRING> AS (
  STRUCT(value AS value, CAST(NULL AS STRING) AS error)
);
CREATE TEMP FUNCTION result_error(error STRING) RETURNS STRUCT<value STRING, error STRING> AS (
  STRUCT(CAST(NULL AS STRING) AS value, error AS error)
);
CREATE TEMP FUNCTION id_to_result(r STRUCT<id STRING, error STRING>) RETURNS STRUCT<value STRING, error STRING> AS (
  STRUCT(r.id AS value, r.error AS error)
);
{{- if .DROPKeysTableFQN}}

-- The drop-table key of a device identifier whose value is a UUID: the same
-- prefix with the SHA-256 of the UUID's 32 hex digits.
CREATE TEMP FUNCTION drop_device_id_hash_key(id STRING) RETURNS STRING AS (
  IF(get_prefix(id) IN UNNEST(ARRAY<STRING>[{{range $i, $p := .DROPDeviceIDPrefixes}}{{if $i}}, {{end}}{{sqlString $p}}{{end}}])
       AND REGEXP_CONTAINS(get_value(id), r'^[0-9A-Fa-f]{8}-?[0-9A-Fa-f]{4}-?[0-9A-Fa-f]{4}-?[0-9A-Fa-f]{4}-?[0-9A-Fa-f]{12}$'),
     get_id(get_prefix(id), TO_HEX(SHA256(LOWER(REPLACE(get_value(id), '-', ''))))),
     NULL)
);
{{- end}}

CREATE TEMP FUNCTION parse_trait(key STRING, value STRING) RETURNS STRUCT<value STRING, error STRING> AS (
  CASE
    WHEN value IS NULL OR value = '' THEN NULL
    WHEN key = 'oevs' THEN result_value(TO_JSON_STRING(STRUCT(key AS key, value AS value)))
{{- if not .AcceptMultiLineFields}}
    WHEN STRPOS(value, '\n') > 0 THEN result_error('field contains new line')
{{- end}}
    WHEN key IS NULL OR CHAR_LENGTH(key) < 1 OR CHAR_LENGTH(key) > 128
      THEN result_error('profile trait key should have at least 1 character, at most 128')
    WHEN BYTE_LENGTH(key) < 1 OR BYTE_LENGTH(key) > 256
      THEN result_error('profile trait key should have at least 1 byte, at most 256')
    WHEN CHAR_LENGTH(value) > {{sqlInt .MaxTraitVRunes}}
      THEN result_error('profile trait value should have at least 1 character, at most {{sqlInt .MaxTraitVRunes}}')
    WHEN BYTE_LENGTH(value) > {{sqlInt .MaxTraitVSize}}
      THEN result_error('profile trait value should be at least 1 byte, at most {{sqlInt .MaxTraitVSize}}')
    ELSE result_value(TO_JSON_STRING(STRUCT(key AS key, value AS value)))
  END
);

CREATE TEMP FUNCTION parse_event_type(value STRING) RETURNS STRUCT<value STRING, error STRING> AS (
  CASE
    WHEN value IS NULL OR value = '' THEN result_error('missing value')
    WHEN CHAR_LENGTH(value) > 128 THEN result_error('event type should have at least 1 character, at most 128')
    WHEN BYTE_LENGTH(value) > 256 THEN result_error('event type should have at least 1 byte, at most 256')
    WHEN value = 'profile' THEN result_error('profile event type is reserved')
    ELSE result_value(value)
  END
);
{{- with .TSCol}}

CREATE TEMP FUNCTION parse_ts(value STRING) RETURNS STRUCT<value STRING, error STRING> AS (
  CASE
    WHEN value IS NULL THEN result_error('missing value')
{{- if .IsTimestamp}}
    WHEN SAFE_CAST(value AS TIMESTAMP) IS NOT NULL THEN result_value(CAST(SAFE_CAST(value AS TIMESTAMP) AS STRING))
{{- end}}
    WHEN SAFE.TIMESTAMP_SECONDS(SAFE_CAST(value AS INT64)) IS NOT NULL
      THEN result_value(CAST(SAFE.TIMESTAMP_SECONDS(SAFE_CAST(value AS INT64)) AS STRING))
    ELSE result_error('invalid timestamp')
  END
);
{{- end}}

CREATE TEMP FUNCTION parse_property(name STRING, value STRING) RETURNS STRUCT<value STRING, error STRING> AS (
  CASE
    WHEN value IS NULL OR value = '' THEN NULL
    WHEN name IS NULL OR CHAR_LENGTH(name) < 1 OR CHAR_LENGTH(name) > 128
      THEN result_error('event property name should have at least 1 character, at most 128')
    WHEN BYTE_LENGTH(name) < 1 OR BYTE_LENGTH(name) > 256
      THEN result_error('event property name should have at least 1 byte, at most 256')
    WHEN CHAR_LENGTH(value) > {{sqlInt .MaxPropValueRunes}}
      THEN result_error('event property value should have at least 1 character, at most {{sqlInt .MaxPropValueRunes}}')
    WHEN BYTE_LENGTH(value) > {{sqlInt .MaxPropValueSize}}
      THEN result_error('event property value should be at least 1 byte, at most {{sqlInt .MaxPropValueSize}}')
    ELSE result_value(TO_JSON_STRING(STRUCT(name AS name, value AS value)))
  END
);

CREATE TEMP FUNCTION parse_event_id(value STRING) RETURNS STRUCT<value STRING, error STRING> AS (
  CASE
    WHEN value IS NULL OR value = '' THEN NULL
    WHEN CHAR_LENGTH(value) > {{sqlInt .MaxEventIDRunes}}
      THEN result_error('event id should have at most {{sqlInt .MaxEventIDRunes}} characters')
    WHEN BYTE_LENGTH(value) > {{sqlInt .MaxEventIDSize}}
      THEN result_error('event id should have at most {{sqlInt .MaxEventIDSize}} bytes')
    ELSE result_value(value)
  END
);
