{{- /* The clustering happens in the inner query, which still has batch_id. */ -}}
SELECT uid, segments
FROM (
  SELECT
    named_struct(
      'member0', CAST(NULL AS BIGINT),
      'member1', CAST(NULL AS STRUCT<source: STRING, id: STRING>),
      'member2', CAST(NULL AS STRUCT<id: STRING, type: STRING>),
      'member3', CAST(NULL AS STRUCT<device_model_id: INT, device_make_id: INT, ip: STRING>),
      'member4', CASE WHEN prefix = '{{.CustomIDPrefix}}' THEN named_struct('id', value, 'member_id', {{.MemberID}}) END,
      'member5', CASE prefix
        WHEN 'a' THEN named_struct('id', value, 'domain', 'idfa')
        WHEN 'g' THEN named_struct('id', value, 'domain', 'aaid')
        WHEN 'r' THEN named_struct('id', value, 'domain', 'rida')
      END,
      'member6', CAST(NULL AS STRUCT<ciphertext: BINARY, iv: BINARY, key_id: INT, set_name: STRING>),
      'member7', CASE WHEN prefix = 'e' THEN named_struct('hex_encoded', value) END
    ) AS uid,
    transform(segments, s -> named_struct(
      'id', CAST(s AS INT),
      'code', '',
      'member_id', 0,
      'expiration', CAST({{.ExpirationMinutes}} AS INT),
      'timestamp', CAST(0 AS BIGINT),
      'value', 0
    )) AS segments,
    batch_id
  FROM (
    SELECT split(identifier, ':', 2)[0] AS prefix, split(identifier, ':', 2)[1] AS value, segments, batch_id
    FROM {{.DispatchTable}}
    WHERE split(identifier, ':', 2)[0] IN ({{.IDPrefixesToIncludeStr}})
  )
  CLUSTER BY batch_id
)
