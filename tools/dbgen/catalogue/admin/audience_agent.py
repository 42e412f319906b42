# The audience agent's runs (contexts), the audiences it proposes and its
# settings; the global audience agent's contexts and the audiences proposed in
# them. The global tables name their context, buyer and audience in plain
# columns.

table("agent_contexts",
      columns=[
          col("id", "text", default=UUID),
          col("context_id", "text"),
          col("error_msg", "text", null=True, field="ErrorMSG"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("message", "text", null=True),
          col("completed_at", "timestamp", null=True),
          col("temporal_workflow_id", "text", null=True),
          col("query", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_many("AudienceAgentProposedAudiences", "audience_agent_proposed_audiences",
                  "agent_context_id", back="AgentContext"),
      ])

table("audience_agent_settings",
      columns=[
          col("id", "text", default=UUID),
          col("system_prompt", "text", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("model_override", "text", null=True),
      ],
      key=["id"])

table("audience_agent_proposed_audiences",
      columns=[
          col("id", "text", default=UUID),
          col("segment_id", "text"),
          col("display_name", "text"),
          col("description", "text"),
          col("expression", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("audience_id", "text", null=True),
          col("agent_context_id", "text", null=True),
          col("reasoning", "text", null=True),
          col("confidence", "float32", null=True),
          col("nature", "text", null=True),
          col("source", "text", default=True),
          col("refined_from_audience_id", "text", null=True),
          col("refined_from_expression", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Audience", "audience_id", "audiences", back="AudienceAgentProposedAudiences"),
          to_one("RefinedFromAudience", "refined_from_audience_id", "audiences",
                 back="RefinedFromAudienceAudienceAgentProposedAudiences"),
          to_one("AgentContext", "agent_context_id", "agent_contexts",
                 back="AudienceAgentProposedAudiences"),
      ])

table("global_agent_contexts",
      columns=[
          col("id", "text", default=UUID),
          col("query", "text"),
          col("buyer_id", "text"),
          col("created_at", "timestamp", default=True),
      ],
      key=["id"])

# Across nodes node_id is a plain column: no relation to the node registry,
# and the record operations only.
table("global_audience_agent_proposed_audiences",
      cross_node=True, node_relation=False, record_only="cross_node",
      columns=[
          col("id", "text", default=UUID),
          col("global_agent_context_id", "text"),
          node_id(),
          col("audience_id", "text"),
          col("audience_expression", "text"),
          col("cpm", "decimal", field="CPM"),
          col("summary", "text"),
          col("confidence_score", "float32"),
          col("created_at", "timestamp", default=True),
      ],
      key=["id"])
