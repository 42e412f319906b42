{{- /* Rows with any error; a neighbour error rejects its row only when it is
       the neighbour-count or the self-reference error (any other only drops
       that neighbour). */ -}}
SELECT DISTINCT row
FROM parsed_dataset
WHERE result.error IS NOT NULL
{{- with .NeighborCols}}
  AND (column_type != {{sqlInt (index . 0).ColType}}
       OR result.error IN ("neighbor id can't be a self reference",
                           "profile neighbors can't be greater than {{sqlInt $.MaxNeighbors}}"))
{{- end}}
