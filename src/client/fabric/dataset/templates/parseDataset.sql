{{- /* Numbers the input rows into `dataset` and parses every column into
       `parsed_dataset`, partitioned by column kind. */ -}}
CREATE TEMP TABLE dataset AS
SELECT *, ROW_NUMBER() OVER () AS row
FROM {{sqlIdent .DatasetTableFQN}};

CREATE TEMP TABLE parsed_dataset
PARTITION BY RANGE_BUCKET(column_type, GENERATE_ARRAY(0, {{sqlInt .ColTypeCount}}, 1))
AS
{{template "parsedIDCol" .}};
{{- if .NeighborCols}}

INSERT INTO parsed_dataset (row, column, column_type, path, result)
{{template "parsedNeighborCols" .}};
{{- end}}
{{- if .TraitCols}}

INSERT INTO parsed_dataset (row, column, column_type, path, result)
{{template "parsedTraitCols" .}};
{{- end}}
{{- if .EventTypeCol}}

INSERT INTO parsed_dataset (row, column, column_type, path, result)
{{template "parsedEventTypeCol" .}};
{{- end}}
{{- if .PropCols}}

INSERT INTO parsed_dataset (row, column, column_type, path, result)
{{template "parsedPropCols" .}};
{{- end}}
{{- if .TSCol}}

INSERT INTO parsed_dataset (row, column, column_type, path, result)
{{template "parsedTSCol" .}};
{{- end}}
{{- if .EventIDCol}}

INSERT INTO parsed_dataset (row, column, column_type, path, result)
{{template "parsedEventIDCol" .}};
{{- end}}
{{- if and .NeighborCols .ValidateNeighborCount}}

INSERT INTO parsed_dataset (row, column, column_type, path, result)
{{template "validateNeighborCount" .}};
{{- end}}
{{- if and .TraitCols .ValidateTraitCount}}

INSERT INTO parsed_dataset (row, column, column_type, path, result)
{{template "validateTraitCount" .}};
{{- end}}
{{- if and .PropCols .ValidatePropCount}}

INSERT INTO parsed_dataset (row, column, column_type, path, result)
{{template "validatePropCount" .}};
{{- end}}
