# Probe tables of the runtime's own tests: every value type, NULL and not; a
# composite key with a timestamp; timestamps; soft delete; a secret column; a
# generated column; a record-only table keyed by node and name; a reference
# to a column that is not a key; a generated key.

table("dbx_probes",
      columns=[
          col("id", "text"),
          col("at", "timestamp"),
          col("t_text", "text", default=True),
          col("n_text", "text", null=True),
          col("t_int16", "int16", default=True),
          col("n_int16", "int16", null=True),
          col("t_int32", "int32", default=True),
          col("n_int32", "int32", null=True),
          col("t_int64", "int64", default=True),
          col("n_int64", "int64", null=True),
          col("t_bool", "bool", default=True),
          col("n_bool", "bool", null=True),
          col("t_float32", "float32", default=True),
          col("n_float32", "float32", null=True),
          col("t_float64", "float64", default=True),
          col("n_float64", "float64", null=True),
          col("t_time", "timestamp", default=True),
          col("n_time", "timestamp", null=True),
          col("t_json", "json", default=True),
          col("n_json", "json", null=True),
          col("t_bytes", "bytes", default=True),
          col("n_bytes", "bytes", null=True),
          col("t_texts", "text[]", default=True),
          col("n_texts", "text[]", null=True),
          col("t_ints", "int64[]", default=True),
          col("n_ints", "int64[]", null=True),
          col("t_decimal", "decimal", default=True),
          col("n_decimal", "decimal", null=True),
          col("n_vector", "vector", null=True),
          col("secret", "text", null=True, secret=True),
          col("text_length", "int32", generated="length(\"t_text\")"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
      ],
      key=["id", "at"])

# A plain table without timestamps or soft delete, for counting and caching.
table("dbx_items",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("size", "int64", default=True),
          col("note", "text", null=True),
      ],
      key=["id"])

# Relation probes: a tree of nodes whose rows are deleted softly (to-one and
# to-many on one table), a one-to-one note per node with a nullable key, and
# tags bound to nodes many-to-many (tags are deleted softly too).
table("dbx_nodes",
      columns=[
          col("id", "text"),
          col("parent_id", "text", null=True),
          col("name", "text", default=True),
          col("deleted_at", "timestamp", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Parent", "parent_id", "dbx_nodes", back="ParentChildren"),
          to_many("ParentChildren", "dbx_nodes", "parent_id", back="Parent"),
          one_to_one("Note", "dbx_notes", "node_id", back="Node"),
          many_to_many("Tags", "dbx_tags", "dbx_node_tags", "node_id", "tag_id", back="Nodes"),
      ])

table("dbx_notes",
      columns=[
          col("id", "text", default=UUID),
          col("node_id", "text", null=True),
          col("body", "text", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Node", "node_id", "dbx_nodes", back="Note"),
      ])

table("dbx_tags",
      columns=[
          col("id", "text"),
          col("label", "text", default=True),
          col("deleted_at", "timestamp", null=True),
      ],
      key=["id"],
      relations=[
          many_to_many("Nodes", "dbx_nodes", "dbx_node_tags", "tag_id", "node_id", back="Tags"),
      ])

# A table whose rows are reached by key only: no query starter, query type or
# list type.
table("dbx_key_rows",
      columns=[
          col("id", "text", default=UUID),
          col("label", "text"),
          col("expires_at", "timestamp", default=True),
      ],
      key=["id"],
      record_only=True)

# A record-only table: the record operations, no list, query or starter.
table("dbx_records",
      record_only=True,
      columns=[
          col("id", "text", default=UUID),
          col("body", "text", default=True),
      ],
      key=["id"])

# Reserved words as column names, one of them giving the field Table (the
# table accessor then reads Def()); and a relation to a table that does not
# declare the reverse yet, which waits.
table("dbx_drafts",
      columns=[
          col("id", "text", default=UUID),
          col("table", "text"),
          col("schema", "text", default=True),
          col("item_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Item", "item_id", "dbx_items", back="Drafts"),
      ])

# A record-only table keyed by the node and a name: the layer that does not
# see the node column keys it by the name alone.
table("dbx_node_marks",
      record_only=True,
      columns=[
          node_id(),
          col("name", "text"),
          col("mark", "int64", default=True),
      ],
      key=["node_id", "name"])

# A to-one relation to a column that is not its table's key.
table("dbx_codes",
      columns=[
          col("id", "text", default=UUID),
          col("code", "text"),
      ],
      key=["id"],
      relations=[
          to_many("CodeUses", "dbx_code_uses", "code", local="code", back="UsedCode"),
      ])

table("dbx_code_uses",
      columns=[
          col("id", "text", default=UUID),
          col("code", "text"),
      ],
      key=["id"],
      relations=[
          to_one("UsedCode", "code", "dbx_codes", foreign="code", back="CodeUses"),
      ])

# Columns whose SQL type the catalogue names (a UUID key, a varchar, a time
# without zone), a named primary key and an index.
table("dbx_envelopes",
      record_only=True,
      columns=[
          col("id", "text", sql="uuid"),
          col("topic", "text", sql="varchar"),
          col("sent_at", "timestamp", sql="timestamp"),
      ],
      key=["id"],
      key_name="dbx_envelopes_id_pk",
      indexes=[index("dbx_envelopes_topic", "topic")])

# A key the database computes from another column: an update that writes the
# label moves the row to a new key, which it reads back.
table("dbx_hashed_rows",
      columns=[
          col("label", "text"),
          col("note", "text", default=True),
          col("label_hash", "text", generated="md5(\"label\")"),
      ],
      key=["label_hash"])
