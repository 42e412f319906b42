# Announcements shown to nodes, the rows that pair them with nodes, and
# reusable announcement templates.

table("announcements",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("type", "text"),
          col("message", "text"),
          col("eta", "timestamp", null=True),
          col("expires_at", "timestamp", null=True),
          col("created_by", "text", default=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_many("AnnouncementNodes", "announcement_nodes", "announcement_id",
                  back="Announcement"),
          many_to_many("NodeTenants", "tenants", "announcement_nodes", "announcement_id",
                       "node_id", back="Announcements", cross_node_only=True),
      ])

# The pairs of announcements and nodes. The per-node layer sees one column, at
# once the key and the reference to the announcement; the node that a row
# belongs to is the session's. The cross-node layer has no record for it and
# reaches it through the many-to-many pairing of announcements and nodes.
table("announcement_nodes",
      columns=[
          col("announcement_id", "text"),
          node_id(),
      ],
      key=["announcement_id", "node_id"],
      relations=[
          to_one("Announcement", "announcement_id", "announcements", back="AnnouncementNodes"),
      ])

# Named announcement texts; nothing here makes an announcement from one.
table("announcement_templates",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("type", "text"),
          col("message", "text"),
          col("default_eta_hours", "integer", null=True),
          col("auto_expire_at_eta", "bool", default=True),
          col("created_by", "text", default=True),
          col("updated_by", "text", default=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"])
