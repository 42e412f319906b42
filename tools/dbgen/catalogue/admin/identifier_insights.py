# Identifier counts: per audience (computation time and scope), per snapshot
# of the identity graph (and scope), and the cached insights that exports,
# export attempts, match results and source ingestions point at. Each count
# table also has a coverage twin: the clusters having each identifier kind.

# The identifier kinds, in the runs in which the tables hold them.
KINDS_HEAD = ["emails", "visitor_ids", "apple_idfas", "google_gaids", "custom_ids", "ipv4s",
              "ipv6s", "amazon_afais", "roku_ridas", "samsung_tifas", "phone_numbers"]
SLOTS_LOW = [f"custom_ids_{i}" for i in range(1, 10)]
KINDS_MID = ["postal_codes", "id5s", "utiqs"]
SLOTS_HIGH = [f"custom_ids_{i}" for i in range(10, 20)]
KINDS_TAIL = ["tul2s", "tul3s", "qzys", "qzy_households", "qzy_persons"]

# Fields that keep the capitals of their identifier kind.
FIELDS = {"id5s": "ID5S", "clusters_having_id5s": "ClustersHavingID5S"}


def counts(names, prefix=""):
    return [col(prefix + n, "int64", default=True, field=FIELDS.get(prefix + n)) for n in names]


def identifier_counts(owner):
    """A count table; its owner column (audience_id, snapshot_id) stands
    after the net IDs."""
    return ([col("computed_at", "timestamp")] +
            counts(["clusters"] + KINDS_HEAD + SLOTS_LOW + ["netids"]) +
            [col(owner, "text")] +
            counts(KINDS_MID + SLOTS_HIGH) +
            [col("scope", "text", default="'default'")] +
            counts(KINDS_TAIL))


def identifier_coverage(owner):
    """A coverage table: the low custom slots come right after the plain
    custom IDs."""
    head = KINDS_HEAD[:5] + SLOTS_LOW + KINDS_HEAD[5:] + ["netids"]
    return ([col("computed_at", "timestamp")] + counts(["clusters"]) +
            counts(head, "clusters_having_") +
            [col(owner, "text")] +
            counts(KINDS_MID + SLOTS_HIGH, "clusters_having_") +
            [col("scope", "text", default="'default'")] +
            counts(KINDS_TAIL, "clusters_having_"))


table("audience_insight_facts",
      columns=identifier_counts("audience_id"),
      key=["audience_id", "computed_at", "scope"],
      relations=[
          to_one("Audience", "audience_id", "audiences", back="AudienceInsightFacts"),
      ])

table("audience_identifier_coverage_insight_facts",
      columns=identifier_coverage("audience_id"),
      key=["audience_id", "computed_at", "scope"],
      relations=[
          to_one("Audience", "audience_id", "audiences", back="AudienceIdentifierCoverageInsightFacts"),
      ])

table("universe_insight_facts",
      columns=identifier_counts("snapshot_id"),
      key=["snapshot_id", "scope"],
      relations=[
          to_one("Snapshot", "snapshot_id", "snapshots", back="UniverseInsightFacts"),
      ])

table("universe_identifier_coverage_insight_facts",
      columns=identifier_coverage("snapshot_id"),
      key=["snapshot_id", "scope"],
      relations=[
          to_one("Snapshot", "snapshot_id", "snapshots", back="UniverseIdentifierCoverageInsightFacts"),
      ])

table("cached_insights",
      cross_node=True,
      columns=([col("number", "integer", default=IDENTITY),
                col("created_at", "timestamp", default=True),
                col("updated_at", "timestamp", default=True)] +
               counts(KINDS_HEAD) +
               [col("computed_at", "timestamp")] +
               counts(["clusters"] + SLOTS_LOW) +
               [col("differential_privacy_threshold", "integer", null=True)] +
               counts(["netids"]) +
               [node_id(),
                col("id", "text", default=UUID)] +
               counts(KINDS_MID) +
               [col("name", "text")] +
               counts(SLOTS_HIGH + KINDS_TAIL)),
      key=["id"],
      relations=[
          to_many("ExportAttempts", "export_attempts", "cached_insights_id", back="CachedInsight"),
          to_many("Exports", "exports", "cached_insight_id", back="CachedInsight"),
          to_many("PublicInsightMatchResults", "match_results", "public_insight_id",
                  back="PublicInsight"),
          to_many("ResultingAudienceInsightMatchResults", "match_results",
                  "resulting_audience_insight_id", back="ResultingAudienceInsight"),
          to_many("SRCAudienceInsightMatchResults", "match_results", "src_audience_insight_id",
                  back="SRCAudienceInsight"),
          to_many("SourceIngestions", "source_ingestions", "cached_insight_id", back="CachedInsight"),
      ])
