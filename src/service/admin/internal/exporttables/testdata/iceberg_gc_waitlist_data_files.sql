SELECT COALESCE(SUM(file_count), 0) AS data_files
FROM `exports`.`waitlist_7`.partitions
