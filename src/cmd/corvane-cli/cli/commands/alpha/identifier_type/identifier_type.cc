// `alpha identifier-type`: the node's identifier types, their descriptive
// fields and their scope in graph clustering, edited one at a time or several
// in one batch (version-1 API).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/identifier_type/group.h"

namespace corvane::cli::commands {
namespace {

namespace errors = lib::errors;
namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

const WordTable<v1::IdentifierType::Scope>& ScopeNames() {
  static const WordTable<v1::IdentifierType::Scope> table = {
      {"primary", v1::IdentifierType::PRIMARY},
      {"secondary", v1::IdentifierType::SECONDARY},
      {"tertiary", v1::IdentifierType::TERTIARY},
  };
  return table;
}

struct IdentifierTypeGetCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("name", &name); }
  Error Run(CliContext& ctx) {
    v1::GetIdentifierTypeRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetIdentifierType, req);
  }
};

struct IdentifierTypeListCmd {
  std::string page_token, order_by, filter;
  int32_t page_size = 0, skip = 0;
  void Declare(Command& c) {
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("skip", &skip);
    c.Flag("order-by", &order_by)
        .Help("Sort by field. Comma separated list of fields. Possible values: [display_name, slug, prefix, "
              "create_time, update_time, insights_count, primary_insights_count, secondary_insights_count]. Default "
              "order is ascending. To show descending order add ' desc' at the end of the selection, "
              "e.g.'display_name desc'.");
    c.Flag("filter", &filter);
  }
  Error Run(CliContext& ctx) {
    v1::ListIdentifierTypesRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_filter(filter);
    req.set_order_by(order_by);
    return CallAndPrint(ctx, rpc::v1::ListIdentifierTypes, req);
  }
};

// Reads the identifier type and writes it back whole with the given fields
// replaced (an empty text too).
struct IdentifierTypeUpdateCmd {
  std::string name;
  std::optional<std::string> display_name, description, scope;
  void Declare(Command& c) {
    c.Arg("name", &name);
    c.Flag("display-name", &display_name).Placeholder("<name>");
    c.Flag("description", &description);
    c.Flag("scope", &scope).Enum(ScopeNames().Words()).Placeholder("<primary/secondary/tertiary>");
  }
  Error Run(CliContext& ctx) {
    v1::GetIdentifierTypeRequest get;
    get.set_name(name);
    auto type = ctx.Call(rpc::v1::GetIdentifierType, get);
    if (!type) return type.error();
    if (display_name) type->set_display_name(*display_name);
    if (description) type->set_description(*description);
    if (scope) type->set_scope(*ScopeNames().Find(*scope));
    v1::UpdateIdentifierTypeRequest req;
    *req.mutable_identifier_type() = std::move(*type);
    return CallAndPrint(ctx, rpc::v1::UpdateIdentifierType, req);
  }
};

// The node's name of an identifier type is <parent>/identifierTypes/<id>.
errors::Result<std::string> ParentOf(std::string_view name) {
  constexpr std::string_view kCollection = "/identifierTypes/";
  const size_t at = name.find(kCollection);
  if (at == std::string_view::npos || at == 0) {
    return errors::Fail(errors::New("could not determine parent from identifier type name"));
  }
  return std::string(name.substr(0, at));
}

// Every name is read first, so that nothing is changed unless all exist; the
// batch goes under the parent of the first, whatever node the others are on.
struct IdentifierTypeBatchUpdateCmd {
  std::string names;
  std::string scope;
  void Declare(Command& c) {
    c.Arg("names", &names)
        .Placeholder("<name1,name2,...>")
        .Help("Comma-separated fully qualified identifier type names. ex: "
              "nodes/exampleCo/identifierTypes/cid,nodes/exampleCo/identifierTypes/cid2");
    c.Flag("scope", &scope).Required().Enum(ScopeNames().Words()).Help("Scope to set on all identifier types.");
  }
  Error Run(CliContext& ctx) {
    const v1::IdentifierType::Scope value = *ScopeNames().Find(scope);
    v1::BatchUpdateIdentifierTypesRequest req;
    // Every piece between commas is a name, empty ones and blanks included.
    size_t start = 0;
    while (true) {
      const size_t comma = names.find(',', start);
      v1::GetIdentifierTypeRequest get;
      get.set_name(names.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      auto type = ctx.Call(rpc::v1::GetIdentifierType, get);
      if (!type) return errors::Wrap(type.error(), "cli.NodeV1.GetIdentifierType");
      type->set_scope(value);
      *req.add_requests()->mutable_identifier_type() = std::move(*type);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    auto parent = ParentOf(req.requests(0).identifier_type().name());
    if (!parent) return parent.error();
    req.set_parent(*parent);
    return CallAndPrint(ctx, rpc::v1::BatchUpdateIdentifierTypes, req);
  }
};

}  // namespace

void DeclareAlphaIdentifierType(Command& alpha) {
  Command& group = alpha.Group("identifier-type", "Identifier Type commands.");
  group.Leaf<IdentifierTypeGetCmd, CliContext>("get", "Get an Identifier Type.");
  group.Leaf<IdentifierTypeListCmd, CliContext>("list", "List all Identifier Types.");
  group.Leaf<IdentifierTypeUpdateCmd, CliContext>("update", "Update an Identifier Type.");
  group.Leaf<IdentifierTypeBatchUpdateCmd, CliContext>("batch-update",
                                                       "Batch update multiple Identifier Types at once.");
}

}  // namespace corvane::cli::commands
