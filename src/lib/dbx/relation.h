// The relation operations of every table, driven by the catalogue's
// RelationSpec entries: relationship queries, eager loaders, Set, Add and
// Remove of the four relation kinds, and eager loading by relation name.
//
// Records are passed type-erased (void* with their TableDef); the typed
// wrappers of record.h and the generated code call these. Relation `rel` is
// the index of the relation among its table's relations. No operation opens a
// transaction: a caller that needs several statements to stand or fall
// together passes a transaction as the executor. Error texts carry no layer
// prefix; the errors of the record operations they run come back wrapped.
#ifndef CORVANE_LIB_DBX_RELATION_H_
#define CORVANE_LIB_DBX_RELATION_H_

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "lib/dbx/table.h"

namespace corvane::lib::dbx {

// The target of a loader: one record, or the records of a list.
struct LoadTarget {
  std::vector<void*> records;
  bool list = false;
};

// The relationship query: a query of the other table limited to the records
// related to `rec`, with the caller's modifiers; nothing runs. Its runs are
// planned for the key at every run (Query::SetPlannedForArgs), but for a
// query with no modifiers whose key names one row of the other table (a
// to-one or one-to-one relation's, or a to-many's by the other's whole key).
Query RelationQuery(const TableDef& t, std::size_t rel, const void* rec,
                    const std::vector<QueryMod>& mods);

// The eager loader: one statement for all targets, each distinct key sent
// once (as one array argument when the keys and the modifiers' arguments
// pass kMaxParams); attaches the rows both ways. A list's records take their
// rows by key text (to-one kinds: each record the first row of its key;
// list kinds: each row, in row order, the first record of its key, after
// what its list held), in time linear in the records and rows.
// `singular` tells whether the target is one record. The statement is
// planned for its keys at every run, but for a load of up to
// kRepeatedKeyLimit keys with no modifiers whose keys each name one row of
// the other table, as the relationship query's key does. A qm::Load among
// the modifiers names relations of the other table and loads them, as a load
// by name does (EagerLoad), from the rows this load attached; every name is
// looked up before anything is sent.
Error LoadRelation(const TableDef& t, std::size_t rel, const Context& ctx, Executor& exec,
                   bool singular, const LoadTarget& target, const std::vector<QueryMod>& mods);

// To-one and one-to-one: links `rec` to `related[0]` (inserting it first
// when `insert` is set). To-many with a nullable foreign key and
// many-to-many: replaces the related records with `related`.
Error SetRelation(const TableDef& t, std::size_t rel, void* rec, const Context& ctx, Executor& exec,
                  bool insert, std::span<const std::shared_ptr<void>> related);
// To-many and many-to-many: links the records (inserting them first when
// `insert` is set) in addition to those linked already.
Error AddRelation(const TableDef& t, std::size_t rel, void* rec, const Context& ctx, Executor& exec,
                  bool insert, std::span<const std::shared_ptr<void>> related);
// Unlinks: the record's own nullable foreign key (to-one), the given records
// from this one (one-to-one, to-many with a nullable foreign key,
// many-to-many). Only links that belong to `rec` are undone in the database.
// In memory each given record, in turn, takes the first entry that is
// itself out of the list, the last entry moving into its place.
// A many-to-many removal is one statement at any length (past kMaxParams - 1
// records, its keys as one array argument).
Error RemoveRelation(const TableDef& t, std::size_t rel, void* rec, const Context& ctx,
                     Executor& exec, std::span<const std::shared_ptr<void>> related);

// Whether each step of every load request's path names a relation of the
// table that the step before it reaches (the first step: of `t`), and so
// for the loads nested in a request's modifiers (qm::Load there), in the
// table its last step reaches: else "could not find Load<name> method for
// eager loading" for the first step that does not, "could not find Load
// method for eager loading: step 2 of "Parent..Tags" is empty" for an empty
// one, a nested load's error in the context "loads nested in "Parent"". A
// query's One and All check before its statement is sent, so that the
// answer does not depend on whether rows come back.
Error CheckLoads(const TableDef& t, const std::vector<LoadRequest>& loads);

// Runs the load requests of a query over the records it read (`singular`:
// One read one record), path step by path step, one statement a step: the
// requests and nested loads that share a step load it together. Each step
// gives what the join of its path gives: every record reached gets all the
// rows related to it and only those (a list is replaced, a to-one link with
// no row cleared), also where records of one key were reached twice (each
// many-to-many row is an object of its own) and where an earlier step's
// back link filled the list; records of one key share the row objects, and
// each row goes on to the next step once. A step's modifiers apply to its
// query.
Error EagerLoad(const TableDef& t, const Context& ctx, Executor& exec,
                const std::vector<LoadRequest>& loads, bool singular,
                std::span<void* const> records);

}  // namespace corvane::lib::dbx

#endif  // CORVANE_LIB_DBX_RELATION_H_
