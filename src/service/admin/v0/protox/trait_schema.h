// The stored form of trait value types: the JSON text in which the admin
// database keeps an admin.TraitSchema.Type, and the stored texts of the
// standard trait types, computed once at start.
//
// The stored form is the proto3 JSON mapping on one line, with the JSON names
// of the fields (listValue, mergePolicy), enumeration values as numbers, zero
// values and absent messages left out, members in declaration order:
//   {"kind":5,"listValue":{"kind":2},"delimiter":",","mergePolicy":2}
#ifndef CORVANE_SERVICE_ADMIN_V0_PROTOX_TRAIT_SCHEMA_H_
#define CORVANE_SERVICE_ADMIN_V0_PROTOX_TRAIT_SCHEMA_H_

#include <string>

#include <re2/re2.h>

#include "admin/v0/trait_schemas.pb.h"
#include "lib/errors/errors.h"

namespace corvane::service::admin::v0::protox {

// The stored JSON text of `type`; an absent type gives "{}". Fails, with the
// context "protoTraitSchemaSchemaMarshalOptions.Marshal", when a delimiter at
// any depth is not valid UTF-8. Kind and policy numbers that the enumerations
// do not list are written like the others. Safe to call from any thread.
lib::errors::Result<std::string> TraitSchemaSchemaToDB(const ::admin::TraitSchema::Type* type);

// Start-up step of the package: compiles ValidationPrefixPattern, checks
// LegacyInstanceConnectorID against the connector id rule and computes the
// stored texts below; ends the process if any of it fails. Runs once; later
// calls do nothing. The values below are read-only afterwards (and are
// computed on first use should the step not have run).
void Setup();

// Stored texts of the standard trait types: the four scalar kinds, lists of
// them with the delimiter ",", and the int64 list that merges its values.
const std::string& StoredTraitTypeString();
const std::string& StoredTraitTypeBool();
const std::string& StoredTraitTypeInt64();
const std::string& StoredTraitTypeFloat64();
const std::string& StoredTraitTypeStringList();
const std::string& StoredTraitTypeBoolList();
const std::string& StoredTraitTypeInt64List();
const std::string& StoredTraitTypeFloat64List();
const std::string& StoredTraitTypeInt64ListMerge();

// "^validation_": matches every text that begins with validation_.
const RE2& ValidationPrefixPattern();

// The connector id of the legacy instance connector, "instance-legacy".
const std::string& LegacyInstanceConnectorID();

}  // namespace corvane::service::admin::v0::protox

#endif  // CORVANE_SERVICE_ADMIN_V0_PROTOX_TRAIT_SCHEMA_H_
