# Activations of audiences on destinations, and the segments each made at
# the destination.

table("activations",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("audience_id", "text"),
          col("destination_id", "text"),
          col("external_id", "text"),
          col("enabled", "bool", default="true"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("last_sync", "timestamp", null=True),
          col("registered_at", "timestamp", null=True),
          col("last_error", "text", null=True),
          col("application_id", "text", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Audience", "audience_id", "audiences", back="Activations"),
          to_one("Destination", "destination_id", "destinations", back="Activations"),
          to_many("ActivationExternalSegments", "activation_external_segments", "activation_id",
                  back="Activation"),
      ])

table("activation_external_segments",
      columns=[
          col("id", "text", default=UUID),
          col("activation_id", "text"),
          col("segment_type", "text"),
          col("external_id", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Activation", "activation_id", "activations", back="ActivationExternalSegments"),
      ])
