{{- /* The result of one identifier cell, the SQL column `cell`, of the
       identifier column given as dot (Optional, Prefix, Registry). */ -}}
CASE
      WHEN cell IS NULL OR cell = '' THEN {{if .Optional}}NULL{{else}}result_error('empty identifier'){{end}}
{{- if not .Prefix}}
      ELSE id_to_result({{.Registry.InferIDQuery "cell"}})
{{- else if eq .Prefix "e"}}
      ELSE id_to_result({{.Registry.InferEmailQuery "cell"}})
{{- else if eq .Prefix "p"}}
      ELSE id_to_result({{.Registry.InferPhoneQuery "cell"}})
{{- else}}
      WHEN is_too_long(get_id({{sqlString .Prefix}}, cell)) THEN result_error('identifier too long')
      WHEN is_too_short(get_id({{sqlString .Prefix}}, cell)) THEN result_error('identifier too short')
      ELSE id_to_result({{.Registry.ParseQuery .Prefix "cell"}})
{{- end}}
    END
