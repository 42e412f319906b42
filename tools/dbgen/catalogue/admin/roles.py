# Role-based access control: roles, permissions and the join table that binds
# permissions to roles. Accounts name their role in accounts.role.

table("rbac_permissions",
      columns=[
          col("name", "text"),
          col("description", "text"),
      ],
      key=["name"],
      relations=[
          many_to_many("RoleNameRbacRoles", "rbac_roles", "rbac_role_permissions_bind",
                       "permission_name", "role_name", local="name", foreign="name",
                       back="PermissionNameRbacPermissions"),
      ])

table("rbac_roles",
      columns=[
          col("name", "text"),
          col("title", "text"),
          col("description", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["name"],
      relations=[
          to_many("RoleAccounts", "accounts", "role", local="name", back="RoleRbacRole"),
          many_to_many("PermissionNameRbacPermissions", "rbac_permissions",
                       "rbac_role_permissions_bind", "role_name", "permission_name",
                       local="name", foreign="name", back="RoleNameRbacRoles"),
      ])
