{{- /*
  Identifier functions for BigQuery scripts: temporary functions that check and
  normalise identifiers the way the identifier-kind registry does. Every parse
  function yields STRUCT<id STRING, error STRING> with exactly one of the two
  set: the prefixed, normalised identifier, or the error text.

  Parameters: KindSeparator, MinIDLength, MaxIDLength, MaxPrefixLength,
  RawEmailPattern, RawPhonePattern, RawUUIDPattern (RE2), Ipv6PrefixLens, and
  Registry, the kinds in registry order, each with Prefix and the method
  ParseQuery (a value expression to the kind's fragment).
*/ -}}
{{- $sep := sqlString .KindSeparator -}}
-- Splitting and joining at the separator.
CREATE TEMP FUNCTION get_prefix(id STRING) RETURNS STRING AS (
  IF(STRPOS(id, {{$sep}}) > 0, SUBSTR(id, 1, STRPOS(id, {{$sep}}) - 1), '')
);
CREATE TEMP FUNCTION get_value(id STRING) RETURNS STRING AS (
  IF(STRPOS(id, {{$sep}}) > 0, SUBSTR(id, STRPOS(id, {{$sep}}) + CHAR_LENGTH({{$sep}})), '')
);
CREATE TEMP FUNCTION get_id(prefix STRING, value STRING) RETURNS STRING AS (
  CONCAT(prefix, {{$sep}}, value)
);

-- Length limits of a whole identifier, in bytes.
CREATE TEMP FUNCTION is_too_long(id STRING) RETURNS BOOL AS (
  BYTE_LENGTH(id) > {{sqlInt .MaxIDLength}}
);
CREATE TEMP FUNCTION is_too_short(id STRING) RETURNS BOOL AS (
  BYTE_LENGTH(id) < {{sqlInt .MinIDLength}}
);

-- Results.
CREATE TEMP FUNCTION parse_error(label STRING) RETURNS STRING AS (
  CONCAT('cannot parse ID of type ', label)
);
CREATE TEMP FUNCTION id_ok(id STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  STRUCT(id AS id, CAST(NULL AS STRING) AS error)
);
CREATE TEMP FUNCTION id_error(error STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  STRUCT(CAST(NULL AS STRING) AS id, error AS error)
);
CREATE TEMP FUNCTION id_result(prefix STRING, normalised STRING, label STRING)
RETURNS STRUCT<id STRING, error STRING> AS (
  IF(normalised IS NULL, id_error(parse_error(label)), id_ok(get_id(prefix, normalised)))
);

-- Value rules: the normalised value, or NULL when the rule rejects the value.
CREATE TEMP FUNCTION norm_sha256(v STRING) RETURNS STRING AS (
  IF(REGEXP_CONTAINS(v, r'^[0-9A-Fa-f]{64}$'), LOWER(v), NULL)
);
CREATE TEMP FUNCTION norm_sha1(v STRING) RETURNS STRING AS (
  IF(REGEXP_CONTAINS(v, r'^[0-9A-Fa-f]{40}$'), LOWER(v), NULL)
);
CREATE TEMP FUNCTION uuid_hex(v STRING) RETURNS STRING AS (
  LOWER(REGEXP_REPLACE(REGEXP_REPLACE(v, r'^urn:uuid:', ''), r'[^0-9A-Fa-f]', ''))
);
CREATE TEMP FUNCTION format_uuid(h STRING) RETURNS STRING AS (
  CONCAT(SUBSTR(h, 1, 8), '-', SUBSTR(h, 9, 4), '-', SUBSTR(h, 13, 4), '-', SUBSTR(h, 17, 4), '-', SUBSTR(h, 21, 12))
);
CREATE TEMP FUNCTION norm_uuid(v STRING) RETURNS STRING AS (
  IF(REGEXP_CONTAINS(v, {{sqlString .RawUUIDPattern}}), format_uuid(uuid_hex(v)), NULL)
);
CREATE TEMP FUNCTION norm_uuid_or_sha256(v STRING) RETURNS STRING AS (
  COALESCE(norm_uuid(v), norm_sha256(v))
);
CREATE TEMP FUNCTION norm_qzy(v STRING) RETURNS STRING AS (
  COALESCE(norm_uuid(v), IF(REGEXP_CONTAINS(v, r'^[A-Za-z0-9_-]{36}$'), v, NULL))
);
CREATE TEMP FUNCTION norm_visitor(v STRING) RETURNS STRING AS (
  IF(REGEXP_CONTAINS(v, r'^(?:[A-Za-z0-9]{22}|[A-Za-z0-9]{27})$'), v, NULL)
);
CREATE TEMP FUNCTION norm_netid(v STRING) RETURNS STRING AS (
  IF(REGEXP_CONTAINS(v, r'^[A-Za-z0-9_-]{70}$'), v, NULL)
);
CREATE TEMP FUNCTION norm_id5(v STRING) RETURNS STRING AS (
  IF(STARTS_WITH(v, 'ID5-') AND CHAR_LENGTH(v) = 46 AND v != 'ID5-UNRECOGNIZED-----------------------------w', v, NULL)
);
CREATE TEMP FUNCTION norm_postal_code(v STRING) RETURNS STRING AS (
  IF(CHAR_LENGTH(v) <= 10 AND REGEXP_CONTAINS(v, r'[A-Za-z0-9]'), REGEXP_REPLACE(LOWER(v), r'[^a-z0-9]', ''), NULL)
);
CREATE TEMP FUNCTION norm_ipv4_address(v STRING) RETURNS STRING AS (
  IF(REGEXP_CONTAINS(v, r'^(?:(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])$'), v, NULL)
);
CREATE TEMP FUNCTION norm_ipv4(v STRING) RETURNS STRING AS (
  COALESCE(norm_ipv4_address(v), IF(NET.SAFE_IP_FROM_STRING(v) IS NULL, norm_sha256(v), NULL))
);
CREATE TEMP FUNCTION ipv6_bytes(v STRING) RETURNS BYTES AS (
  IF(STRPOS(v, ':') > 0 AND BYTE_LENGTH(NET.SAFE_IP_FROM_STRING(v)) = 16, NET.SAFE_IP_FROM_STRING(v), NULL)
);
CREATE TEMP FUNCTION norm_ipv6_network(v STRING) RETURNS STRING AS (
  IF(REGEXP_CONTAINS(v, r'^[^/]+/[0-9]{1,3}$')
       AND SAFE_CAST(SPLIT(v, '/')[SAFE_OFFSET(1)] AS INT64) IN ({{range $i, $len := .Ipv6PrefixLens}}{{if $i}}, {{end}}{{sqlInt $len}}{{end}})
       AND ipv6_bytes(SPLIT(v, '/')[SAFE_OFFSET(0)]) IS NOT NULL,
     CONCAT(NET.IP_TO_STRING(SAFE.NET.IP_TRUNC(ipv6_bytes(SPLIT(v, '/')[SAFE_OFFSET(0)]),
                                               SAFE_CAST(SPLIT(v, '/')[SAFE_OFFSET(1)] AS INT64))),
            '/', CAST(SAFE_CAST(SPLIT(v, '/')[SAFE_OFFSET(1)] AS INT64) AS STRING)),
     NULL)
);
CREATE TEMP FUNCTION norm_ipv6_address(v STRING) RETURNS STRING AS (
  COALESCE(NET.IP_TO_STRING(ipv6_bytes(v)), IF(NET.SAFE_IP_FROM_STRING(v) IS NULL, norm_sha256(v), NULL))
);
CREATE TEMP FUNCTION norm_ipv6_or_network(v STRING) RETURNS STRING AS (
  IF(STRPOS(v, '/') > 0, norm_ipv6_network(v), norm_ipv6_address(v))
);

-- Raw e-mail addresses and phone numbers, hashed; NULL when the text is neither.
CREATE TEMP FUNCTION hash_email(v STRING) RETURNS STRING AS (
  IF(REGEXP_CONTAINS(v, {{sqlString .RawEmailPattern}}), TO_HEX(SHA256(LOWER(TRIM(v)))), NULL)
);
CREATE TEMP FUNCTION hash_phone(v STRING) RETURNS STRING AS (
  IF(REGEXP_CONTAINS(v, {{sqlString .RawPhonePattern}}), TO_HEX(SHA256(CONCAT('+', REGEXP_REPLACE(v, r'[^0-9]', '')))), NULL)
);

-- The functions the kinds' fragments call, given the value after the prefix.
CREATE TEMP FUNCTION parse_sha256(prefix STRING, value STRING, label STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  id_result(prefix, norm_sha256(value), label)
);
CREATE TEMP FUNCTION parse_maid(prefix STRING, value STRING, label STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  id_result(prefix, COALESCE(norm_sha256(value), norm_uuid(value)), label)
);
CREATE TEMP FUNCTION parse_uuid(prefix STRING, value STRING, label STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  id_result(prefix, norm_uuid(value), label)
);
CREATE TEMP FUNCTION parse_qzy(prefix STRING, value STRING, label STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  id_result(prefix, norm_qzy(value), label)
);
CREATE TEMP FUNCTION parse_visitor(value STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  id_result('v', norm_visitor(value), 'vid')
);
CREATE TEMP FUNCTION parse_netid(value STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  id_result('n', norm_netid(value), 'netid')
);
CREATE TEMP FUNCTION parse_ipv4(value STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  id_result('i4', norm_ipv4(value), 'ipv4')
);
CREATE TEMP FUNCTION parse_ipv6_or_network(value STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  id_result('i6', norm_ipv6_or_network(value), 'ipv6')
);
CREATE TEMP FUNCTION parse_postal_code(value STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  id_result('z', norm_postal_code(value), 'postal_code')
);
CREATE TEMP FUNCTION parse_id5(value STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  id_result('id5', norm_id5(value), 'id5')
);
CREATE TEMP FUNCTION parse_tul2(value STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  id_result('tul2', norm_sha1(value), 'tul2')
);
CREATE TEMP FUNCTION parse_tul3(value STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  id_result('tul3', norm_sha1(value), 'tul3')
);

-- A prefixed identifier: the length checks, then the kind of its prefix.
CREATE TEMP FUNCTION parse_id(id STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  CASE
    WHEN is_too_long(id) THEN id_error('identifier too long')
    WHEN is_too_short(id) THEN id_error('identifier too short')
    WHEN STRPOS(id, {{$sep}}) = 0 THEN id_error('identifier should have a colon separator')
{{- range .Registry}}
    WHEN get_prefix(id) = {{sqlString .Prefix}} THEN {{.ParseQuery "get_value(id)"}}
{{- end}}
    ELSE id_error(CONCAT("unknown kind '", get_prefix(id), "'"))
  END
);

-- Any identifier text: prefixed, else a raw e-mail address, else a raw phone number.
CREATE TEMP FUNCTION infer_id(raw STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  CASE
    WHEN STRPOS(raw, {{$sep}}) BETWEEN 1 AND {{sqlInt .MaxPrefixLength}} + 1 THEN parse_id(raw)
    WHEN hash_email(raw) IS NOT NULL THEN id_ok(get_id('e', hash_email(raw)))
    WHEN hash_phone(raw) IS NOT NULL THEN id_ok(get_id('p', hash_phone(raw)))
    ELSE id_error('cannot parse id')
  END
);

-- Values of e-mail and phone columns: a SHA-256 digest, or a raw value to hash.
CREATE TEMP FUNCTION infer_email(raw STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  CASE
    WHEN norm_sha256(raw) IS NOT NULL THEN id_ok(get_id('e', norm_sha256(raw)))
    WHEN hash_email(raw) IS NOT NULL THEN id_ok(get_id('e', hash_email(raw)))
    ELSE id_error('cannot parse email')
  END
);
CREATE TEMP FUNCTION infer_phone(raw STRING) RETURNS STRUCT<id STRING, error STRING> AS (
  CASE
    WHEN norm_sha256(raw) IS NOT NULL THEN id_ok(get_id('p', norm_sha256(raw)))
    WHEN hash_phone(raw) IS NOT NULL THEN id_ok(get_id('p', hash_phone(raw)))
    ELSE id_error('cannot parse phone number')
  END
);
