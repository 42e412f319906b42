# Destinations. Only the columns that the relations to them use so far;
# the destination tables complete it.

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
          to_many("MetaCapiEventActivations", "meta_capi_event_activations", "destination_id",
                  back="Destination"),
      ])
