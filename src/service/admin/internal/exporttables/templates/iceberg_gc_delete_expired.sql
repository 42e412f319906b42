DELETE FROM {{.WaitlistTable}}
WHERE expires_at < current_timestamp()
