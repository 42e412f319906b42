# The data-access layers the generator writes. Each is a view of one database
# of the catalogue (the folder of the same name); they differ only in these
# settings.
#
#   package    the package name (also the umbrella header's name)
#   prefix     the text every record-operation message begins with
#   created    the creation-time column that Insert and Upsert stamp when zero
#   updated    the update-time column that Insert (when zero), Update and Upsert stamp
#   secrets    how the debug trace shows values of secret columns: "mask" or "omit"
#   node_column  whether the layer sees the node_id column of the admin tables
#   only       "cross_node": only the tables marked cross_node=True
#   index      a file of this folder that lists the layer's tables as they must
#              look there (checked; see cross_node_index.py)
#   sorted_relations  the holder's fields in a fixed order (dbgen.relation_order)
#              instead of the catalogue's
#   mirrors    the package of another layer of the same database whose column
#              lists must equal this layer's, node_id aside (checked)

LAYERS = [
    dict(package="models", database="admin", out="src/service/admin/models",
         namespace="corvane::service::admin::models", target="corvane_admin_models",
         doc="the per-node admin database.",
         prefix="models: ", created="created_at", updated="updated_at", secrets="mask",
         node_column=False),
    dict(package="unsafemodels", database="admin", out="src/service/admin/unsafemodels",
         namespace="corvane::service::admin::unsafemodels", target="corvane_admin_unsafemodels",
         doc="the admin database across all nodes; node-owned rows carry their node_id.",
         prefix="unsafemodels: ", created="created_at", updated="updated_at", secrets="mask",
         node_column=True, only="cross_node", index="cross_node_index.py", mirrors="models",
         sorted_relations=True),
    dict(package="models", database="fabric", out="src/service/fabric/models",
         namespace="corvane::service::fabric::models", target="corvane_fabric_models",
         doc="the data-fabric database of a node's identity-graph service.",
         prefix="models: ", created="create_time", updated="update_time", secrets="mask",
         node_column=False),
    dict(package="models", database="cleanroom", out="src/service/cleanroom/models",
         namespace="corvane::service::cleanroom::models", target="corvane_cleanroom_models",
         doc="the clean-room database.",
         prefix="models: ", created="created_at", updated="updated_at", secrets="mask",
         node_column=False),
    # Test tables of the runtime itself; linked only into tests.
    dict(package="dbxtest", database="dbxtest", out="src/lib/dbx/dbxtest",
         namespace="corvane::lib::dbx::dbxtest", target="corvane_dbx_testmodels",
         doc="probe tables that the runtime's tests use.",
         prefix="models: ", created="created_at", updated="updated_at", secrets="mask",
         node_column=False),
]
