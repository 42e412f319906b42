DELETE FROM `exports`.`waitlist_7`
WHERE expires_at < current_timestamp()
