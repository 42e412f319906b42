-- Information value of a feature held by a share p of the match and a share q
-- of the universe ("A Sub-linear, Massive-scale Look-alike Audience Extension
-- System"); at p = 1 a 0.05 perturbation avoids a division by zero.
CREATE TEMP FUNCTION feature_information_value(p FLOAT64, q FLOAT64) AS (
  CASE
    WHEN q = 1 OR q = 0 THEN 0.0
    WHEN p = 1 THEN (p - q - 0.05) * LN(((p - 0.05) * (1 - q)) / (q * (1 - (p - 0.05))))
    WHEN p > 0 AND p < 1 THEN (p - q) * LN((p * (1 - q)) / (q * (1 - p)))
    ELSE 0.0
  END
);
