# Destinations. Only the columns that the relations of activations, export
# configurations and export attempts use so far; the destination tables
# complete it.

table("destinations",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          node_id(),
      ],
      key=["id"],
      relations=[
          to_many("Activations", "activations", "destination_id", back="Destination"),
          to_many("ExportConfigurations", "export_configurations", "destination_id",
                  back="Destination"),
          to_many("ExportAttempts", "export_attempts", "destination_id", back="Destination"),
      ])
