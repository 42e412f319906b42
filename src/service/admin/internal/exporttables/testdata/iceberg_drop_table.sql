DROP TABLE IF EXISTS exports.waitlist_7
