#include "lib/dbx/relation.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "lib/dbx/key_array.h"
#include "lib/dbx/linking.h"

namespace corvane::lib::dbx {
namespace {

using errors::New;
using errors::Wrap;
using Shared = std::shared_ptr<void>;

std::string Q(std::string_view name) {
  std::string out = "\"";
  out += name;
  out += '"';
  return out;
}

const RelationSpec& Rel(const TableDef& t, std::size_t rel) { return t.spec().relations[rel]; }

const ColumnSpec& Column(const TableDef& t, std::string_view column) {
  return t.column(static_cast<std::size_t>(t.ColumnIndex(column)));
}

// The column's statement value; secret columns stay masked in the trace.
Value Get(const TableDef& t, std::string_view column, const void* rec) {
  const ColumnSpec& c = Column(t, column);
  Value v = c.access.encode(rec);
  if (c.flags & kSecret) v.secret = true;
  return v;
}

// Sets the column's field from a statement value (NULL makes a nullable field
// not valid, a value makes it valid).
Error Put(const TableDef& t, std::string_view column, void* rec, const Value& v) {
  const ColumnSpec& c = Column(t, column);
  return c.access.scan(rec, Cell{v.data, v.is_null()});
}

// Join values and keys compare by their text form; NULL equals nothing.
bool SameKey(const Value& a, const Value& b) {
  return !a.is_null() && !b.is_null() && a.data == b.data;
}

// `"k1"=$n AND "k2"=$n+1` over the table's key.
void AppendKeyClause(std::string* out, const TableDef& t, int* next) {
  for (std::size_t i = 0; i < t.key().size(); ++i) {
    if (i) *out += " AND ";
    *out += Q(t.column(static_cast<std::size_t>(t.key()[i])).name);
    *out += "=$" + std::to_string((*next)++);
  }
}

// Past the arguments one statement takes, a list of keys goes as one array
// argument, cast to the declared type of `typed`, and its statement stays
// one statement:
//   "tag_id" = ANY($2::text[])
// Planned for the array it carries, the server knows its length and tests
// each row against a hash of its elements, or looks each one up by an index,
// as its estimate decides; a join with unnest() of the array would be
// estimated at 200 rows whatever its length.
std::string AnyClause(std::string_view column, std::string_view placeholder, const ColumnSpec& typed) {
  std::string out(column);
  out += " = ANY(";
  out += placeholder;
  out += "::";
  out += typed.sql_type;
  out += "[])";
  return out;
}

// The array argument of the keys, values of `column`.
Value KeyArrayOf(std::span<const Value> keys, const ColumnSpec& column) {
  return internal::KeyArray(
      keys.size(), [&](std::size_t i) -> const Value& { return keys[i]; }, (column.flags & kSecret) != 0);
}

void* Holder(const TableDef& t, void* rec, bool create) { return t.spec().ops.holder(rec, create); }

Link* OneOf(const TableDef& t, const RelationSpec& r, void* rec, bool create) {
  void* h = Holder(t, rec, create);
  return h ? r.one(h) : nullptr;
}

std::vector<Link>* ManyOf(const TableDef& t, const RelationSpec& r, void* rec, bool create) {
  void* h = Holder(t, rec, create);
  return h ? r.many(h) : nullptr;
}

const RelationSpec* BackOf(const RelationSpec& r) {
  if (r.back_index < 0) return nullptr;
  return &r.target().spec().relations[static_cast<std::size_t>(r.back_index)];
}

Shared Self(const TableDef& t, void* rec) { return t.spec().ops.self(rec); }

// The forward links from `owner` to the records it is given, one by one:
// owning, unless that would close a cycle of owning links. The records found
// not to reach `owner` are not visited again for the next record given: a
// link the caller adds from `owner` opens no new way to it.
class Forwards {
 public:
  Forwards(void* owner, const TableDef& rt) : owner_(owner), rt_(rt) {}

  Link Of(const Shared& related) {
    if (related.get() == owner_ || Reaches(related.get())) return Link::Weak(related);
    return Link::Owning(related);
  }

 private:
  // True when `owner_` can be reached from `from` through owning links.
  bool Reaches(void* from) {
    std::vector<std::pair<const TableDef*, void*>> stack{{&rt_, from}};
    std::unordered_set<const void*> seen;
    while (!stack.empty()) {
      auto [tt, rec] = stack.back();
      stack.pop_back();
      if (rec == owner_) return true;
      if (clear_.contains(rec) || !seen.insert(rec).second) continue;
      void* h = Holder(*tt, rec, false);
      if (h == nullptr) continue;
      for (const RelationSpec& r : tt->spec().relations) {
        auto visit = [&](const Link& l) {
          if (l.owning()) stack.emplace_back(&r.target(), l.owned());
        };
        if (r.one) {
          visit(*r.one(h));
        } else {
          for (const Link& l : *r.many(h)) visit(l);
        }
      }
    }
    clear_.merge(seen);
    return false;
  }

  void* const owner_;
  const TableDef& rt_;
  std::unordered_set<const void*> clear_;
};

// Points the back link of `other` (a record of r's other table) at the
// record `self`; gives `other` a holder where it has none.
void LinkBack(const RelationSpec& r, void* other, const Shared& self) {
  void* h = Holder(r.target(), other, true);
  const RelationSpec* b = BackOf(r);
  if (b == nullptr || self == nullptr) return;
  if (b->one) {
    b->one(h)->Refer(self);
  } else {
    b->many(h)->push_back(Link::Weak(self));
  }
}

// RemoveIdentical for each of `related` in turn, in one pass over the list.
void RemoveEachIdentical(std::vector<Link>* list, std::span<const Shared> related) {
  if (list == nullptr) return;
  std::vector<const void*> recs;
  recs.reserve(related.size());
  for (const Shared& o : related) recs.push_back(o.get());
  internal::RemoveEachIdentical(list, recs);
}

// Takes the first entry that is `rec` itself out of the list: the last entry
// moves into its place.
void RemoveIdentical(std::vector<Link>* list, const void* rec) {
  if (list == nullptr) return;
  for (std::size_t i = 0; i < list->size(); ++i) {
    if ((*list)[i].Is(rec)) {
      if (i + 1 != list->size()) (*list)[i] = std::move(list->back());
      list->pop_back();
      return;
    }
  }
}

// Clears the back link of `other` (when it has a holder): a single back
// reference is dropped; `rec` itself is taken out of a back-link list.
void UnlinkBack(const RelationSpec& r, void* other, const void* rec) {
  const RelationSpec* b = BackOf(r);
  void* h = Holder(r.target(), other, false);
  if (b == nullptr || h == nullptr) return;
  if (b->one) {
    b->one(h)->Reset();
  } else {
    RemoveIdentical(b->many(h), rec);
  }
}

// Takes out of the many-to-many back-link list of each of `related`, once
// for each time it is given, the first entry whose key equals `key`. Each
// list is read once: the entries before the one taken out do not match, and
// the next search on that list starts where the last ended.
void UnlinkBacksByKey(const TableDef& t, const RelationSpec& r, std::span<const Shared> related,
                      const Value& key) {
  const RelationSpec* b = BackOf(r);
  if (b == nullptr || b->many == nullptr) return;
  auto matches = [&](const Link& l) {
    Shared o = l.lock();
    return o && SameKey(Get(t, r.local_column, o.get()), key);
  };
  std::unordered_map<std::vector<Link>*, std::size_t> from;
  for (const Shared& other : related) {
    void* h = Holder(r.target(), other.get(), false);
    if (h == nullptr) continue;
    std::vector<Link>* list = b->many(h);
    std::size_t& start = from.try_emplace(list, 0).first->second;
    internal::RemoveFirstMatching(list, &start, matches);
  }
}

// `for_keys`: the statement carries keys its plan depends on; the server
// plans it for those keys at every run.
Error Run(const Context& ctx, Executor& exec, const Layer& layer, const std::string& sql,
          const std::vector<Value>& args, bool for_keys = false) {
  Trace(ctx, layer, sql, args, TraceForm::kList);
  auto r = for_keys ? exec.ExecPlannedForArgs(ctx, sql, args) : exec.Exec(ctx, sql, args);
  return r ? Error() : r.error();
}

Result<std::int64_t> RunCounted(const Context& ctx, Executor& exec, const Layer& layer,
                                const std::string& sql, const std::vector<Value>& args) {
  Trace(ctx, layer, sql, args, TraceForm::kList);
  auto r = exec.Exec(ctx, sql, args);
  if (!r) return errors::Fail(r.error());
  return r->RowsAffected();
}

Error CheckGiven(const RelationSpec& r, std::span<const Shared> related) {
  for (const Shared& p : related) {
    if (p == nullptr) return New("relation {}: no related record given", r.name);
  }
  return {};
}

std::string_view KindName(RelationKind k) {
  switch (k) {
    case RelationKind::kToOne:
      return "to-one";
    case RelationKind::kOneToOne:
      return "one-to-one";
    case RelationKind::kToMany:
      return "to-many";
    case RelationKind::kManyToMany:
      return "many-to-many";
  }
  return "unknown";
}

Error NoSuchOperation(const RelationSpec& r, std::string_view op) {
  return New("relation {} ({}{}) has no {} operation", r.name, KindName(r.kind),
             r.nullable ? ", nullable" : "", op);
}

// Whether a key of `r`'s loader and relationship query, matched to `r`'s
// column in the other table `rt`, names at most one row there whatever its
// value: the column a to-one relation points at (its foreign key references
// it, and PostgreSQL takes only a unique column for that, the other's key
// or a column made unique) and the other's column of a one-to-one relation
// (unique, so that it holds at most one record's). A to-many relation's
// keys name the other's foreign key, which one key may hold in few rows or
// in many, unless that column is the other's whole key (a layer that keys
// the other's rows without the node column its cross-node rows carry); a
// many-to-many's name the join table's column of this side, as many rows
// as the record has links.
bool KeyNamesOneRow(const RelationSpec& r, const TableDef& rt) {
  switch (r.kind) {
    case RelationKind::kToOne:
    case RelationKind::kOneToOne:
      return true;
    case RelationKind::kToMany:
      return rt.key().size() == 1 && rt.key()[0] >= 0 &&
             rt.column(static_cast<std::size_t>(rt.key()[0])).name == r.foreign_column;
    case RelationKind::kManyToMany:
      return false;
  }
  return false;
}

// --- loading --------------------------------------------------------------------

struct Loaded {
  std::vector<Shared> rows;
  // Many-to-many: the number of each row's owner key among the targets'
  // keys, or kNoMatch.
  std::vector<std::size_t> join;
};

// The loader's query for the keys: each key an argument of its own, or all
// of them one array argument when `as_array` is set.
Query LoaderQuery(const RelationSpec& r, const TableDef& t, const TableDef& rt,
                  std::vector<Value> keys, bool as_array, const std::vector<QueryMod>& mods) {
  Query q(&rt.dialect());
  // The condition that `column` holds one of the keys; an array is cast to
  // the declared type of `typed`.
  auto where_keys = [&](std::string column, const ColumnSpec& typed) {
    if (!as_array) {
      q.AppendWhere({Query::WhereKind::kIn, false, std::move(column) + " in ?", std::move(keys)});
      return;
    }
    q.AppendWhere({Query::WhereKind::kPlain, false, AnyClause(column, "?", typed),
                   {KeyArrayOf(keys, typed)}});
  };
  if (r.kind == RelationKind::kManyToMany) {
    std::string sel;
    for (std::size_t i = 0; i < rt.num_columns(); ++i) {
      sel += Q(rt.name()) + "." + Q(rt.column(i).name) + ", ";
    }
    sel += "\"a\"." + Q(r.join_local_column);
    q.AppendSelect({sel});
    q.AppendFrom(Q(rt.name()));
    q.AppendInnerJoin({Q(r.join_table) + " as \"a\" on " + Q(rt.name()) + "." + Q(r.foreign_column) +
                           " = \"a\"." + Q(r.join_foreign_column),
                       {}});
    // The join column pairs with this table's column and has its type.
    where_keys("\"a\"." + Q(r.join_local_column), Column(t, r.local_column));
    if (rt.soft_delete()) q.AppendSoftDelete(Q(rt.name()) + "." + Q(rt.spec().soft_delete_column));
  } else {
    const std::string table(rt.name());
    q.AppendFrom(table);
    // The renderer quotes the listed form's names; the array's clause is
    // written as it goes out.
    where_keys(as_array ? Q(table) + "." + Q(r.foreign_column) : table + "." + std::string(r.foreign_column),
               Column(rt, r.foreign_column));
    if (rt.soft_delete()) q.AppendSoftDelete(table + "." + std::string(rt.spec().soft_delete_column));
  }
  q.Apply(mods);
  return q;
}

Error ScanJoinRows(const TableDef& rt, const Rows& rows, std::string_view table,
                   const internal::KeyIndex& owners, Loaded* out) {
  const std::size_t n = rt.num_columns();
  out->rows.reserve(static_cast<std::size_t>(rows.size()));
  out->join.reserve(static_cast<std::size_t>(rows.size()));
  for (int i = 0; i < rows.size(); ++i) {
    if (static_cast<std::size_t>(rows.columns()) != n + 1) {
      return Wrap(New("expected {} columns, got {}", n + 1, rows.columns()),
                  "failed to scan eager loaded results for {}", table);
    }
    Shared rec = rt.spec().ops.make();
    for (std::size_t c = 0; c < n; ++c) {
      if (Error e = rt.column(c).access.scan(rec.get(), rows.Get(i, static_cast<int>(c)))) {
        return Wrap(e, "failed to scan eager loaded results for {}", table);
      }
    }
    Cell k = rows.Get(i, static_cast<int>(n));
    out->join.push_back(k.null ? internal::kNoMatch : owners.Find(k.text));
    out->rows.push_back(std::move(rec));
  }
  return {};
}

Error Fetch(const RelationSpec& r, const TableDef& t, const TableDef& rt, const Context& ctx,
            Executor& exec, std::vector<Value> keys, const internal::KeyIndex& owners,
            const std::vector<QueryMod>& mods, Loaded* out) {
  const bool to_one = r.kind == RelationKind::kToOne || r.kind == RelationKind::kOneToOne;
  // Messages name the related record (to-one kinds) or table (list kinds).
  const std::string what(to_one ? rt.spec().record : rt.name());
  // The modifiers' own arguments share the statement with the keys.
  const std::size_t extra = LoaderQuery(r, t, rt, {}, false, mods).Build().args.size();
  if (extra >= kMaxParams) {
    return Wrap(New("load modifiers take {} arguments", extra), "failed to eager load {}", what);
  }
  // One statement at any length, so that the load reads one snapshot.
  const bool as_array = keys.size() > kMaxParams - extra;
  // Up to kRepeatedKeyLimit keys, each naming one row, with no modifier of
  // the caller's (so each key is an argument of its own): whatever the
  // values, a plan probes a unique index once per key, and the statement
  // runs prepared as the statements of one record do. Any other load's plan
  // follows its keys: the server plans it for them at every run.
  const bool for_keys = keys.size() > kRepeatedKeyLimit || !mods.empty() || !KeyNamesOneRow(r, rt);
  Query q = LoaderQuery(r, t, rt, std::move(keys), as_array, mods);
  // A many-to-many load reads its own select list (ScanJoinRows).
  const RowSource src = r.kind == RelationKind::kManyToMany ? OwnRows() : BindingOf(rt, &q, ctx, exec);
  const Query::Statement& st = q.Build();
  Trace(ctx, rt.layer(), st.sql, st.args, TraceForm::kList);
  auto rows = for_keys ? exec.QueryPlannedForArgs(ctx, st.sql, st.args) : exec.Query(ctx, st.sql, st.args);
  if (!rows) return Wrap(rows.error(), "failed to eager load {}", what);
  if (r.kind == RelationKind::kManyToMany) return ScanJoinRows(rt, *rows, rt.name(), owners, out);
  out->rows.reserve(static_cast<std::size_t>(rows->size()));
  Error e = BindAll(rt, *rows, src, [&]() -> void* {
    out->rows.push_back(rt.spec().ops.make());
    return out->rows.back().get();
  });
  if (e) return Wrap(e, "failed to bind eager loaded slice {}", what);
  return {};
}

}  // namespace

Query RelationQuery(const TableDef& t, std::size_t rel, const void* rec,
                    const std::vector<QueryMod>& mods) {
  const RelationSpec& r = Rel(t, rel);
  const TableDef& rt = r.target();
  const Value local = Get(t, r.local_column, rec);
  std::vector<QueryMod> all;
  switch (r.kind) {
    case RelationKind::kToOne:
    case RelationKind::kOneToOne:
      all.push_back(qm::Where(Q(r.foreign_column) + " = ?", local));
      all.insert(all.end(), mods.begin(), mods.end());
      break;
    case RelationKind::kToMany:
      all = mods;
      all.push_back(qm::Where(Q(rt.name()) + "." + Q(r.foreign_column) + "=?", local));
      break;
    case RelationKind::kManyToMany:
      all = mods;
      all.push_back(qm::InnerJoin(Q(r.join_table) + " on " + Q(rt.name()) + "." + Q(r.foreign_column) +
                                  " = " + Q(r.join_table) + "." + Q(r.join_foreign_column)));
      all.push_back(qm::Where(Q(r.join_table) + "." + Q(r.join_local_column) + "=?", local));
      break;
  }
  Query q = StartQuery(rt, all);
  // Where the record's key names one row of the other table, without the
  // caller's modifiers every plan of the query is a probe of a unique
  // index, and it runs as a query of one record does.
  if (!mods.empty() || !KeyNamesOneRow(r, rt)) q.SetPlannedForArgs();
  return q;
}

namespace {

// How a loader pairs the records of a list with the rows it read.
enum class Pairing {
  // The loader's own rule (relation.h): each row of a list goes to the first
  // record of its key, after what that record's list held; a record that no
  // row of a to-one kind matches keeps what it had.
  kFirstRecord,
  // A step of a load by name, as the join of its path gives it: every
  // record gets every row of its key and nothing else (its list is replaced,
  // its to-one link cleared when no row matches); records of one key share
  // the row objects. The targets are distinct records.
  kJoin,
};

// The loader; `attached` receives each row that was attached to a target,
// once, for the next step of a dotted path.
Error LoadAttached(const TableDef& t, std::size_t rel, const Context& ctx, Executor& exec,
                   bool singular, const LoadTarget& target, const std::vector<QueryMod>& mods,
                   Pairing pairing, std::vector<Shared>* attached) {
  const RelationSpec& r = Rel(t, rel);
  const bool join = pairing == Pairing::kJoin;
  const bool shape_ok = singular ? (!target.list && target.records.size() == 1) : target.list;
  if (!shape_ok || std::count(target.records.begin(), target.records.end(), nullptr) > 0) {
    const std::string rec(t.spec().record);
    return New("failed to set {} from embedded struct {}", singular ? rec : rec + "Slice",
               target.list ? rec + "Slice" : rec);
  }
  const TableDef& rt = r.target();

  // Every target gets a holder; each distinct key is sent once, in the
  // order the records first name it. `key_of` numbers each record's key
  // text (kNoMatch: NULL), `first_of` gives each number the first record
  // with that text.
  internal::KeyIndex index(target.records.size());
  std::vector<std::size_t> key_of(target.records.size(), internal::kNoMatch);
  std::vector<std::size_t> first_of;
  std::vector<Value> keys;
  for (std::size_t i = 0; i < target.records.size(); ++i) {
    void* rec = target.records[i];
    Holder(t, rec, true);
    if (join) {
      if (r.one) {
        OneOf(t, r, rec, true)->Reset();
      } else {
        ManyOf(t, r, rec, true)->clear();
      }
    }
    Value v = Get(t, r.local_column, rec);
    if (v.is_null()) continue;
    key_of[i] = index.Add(v.data);
    if (key_of[i] == first_of.size()) {
      first_of.push_back(i);
      keys.push_back(std::move(v));
    }
  }
  if (keys.empty()) return {};

  Loaded loaded;
  if (Error e = Fetch(r, t, rt, ctx, exec, std::move(keys), index, mods, &loaded)) return e;
  // The number of a loaded row's key text among the targets', or kNoMatch.
  auto row_key = [&](const Shared& row) {
    const Value v = Get(rt, r.foreign_column, row.get());
    return v.is_null() ? internal::kNoMatch : index.Find(v.data);
  };

  switch (r.kind) {
    case RelationKind::kToOne:
    case RelationKind::kOneToOne: {
      if (loaded.rows.empty()) return {};
      // Each row goes to the next step once, when it is first attached.
      std::vector<bool> passed(attached ? loaded.rows.size() : 0);
      auto attach = [&](void* rec, std::size_t i) {
        const Shared& row = loaded.rows[i];
        OneOf(t, r, rec, true)->Own(row);
        LinkBack(r, row.get(), Self(t, rec));
        if (attached && !passed[i]) {
          passed[i] = true;
          attached->push_back(row);
        }
      };
      if (singular) {
        attach(target.records[0], 0);
        return {};
      }
      // Each record gets the first row with its key.
      std::vector<std::size_t> row_of(first_of.size(), internal::kNoMatch);
      for (std::size_t i = 0; i < loaded.rows.size(); ++i) {
        const std::size_t k = row_key(loaded.rows[i]);
        if (k != internal::kNoMatch && row_of[k] == internal::kNoMatch) row_of[k] = i;
      }
      for (std::size_t o = 0; o < target.records.size(); ++o) {
        if (key_of[o] != internal::kNoMatch && row_of[key_of[o]] != internal::kNoMatch) {
          attach(target.records[o], row_of[key_of[o]]);
        }
      }
      return {};
    }
    case RelationKind::kToMany:
    case RelationKind::kManyToMany: {
      if (singular) {
        void* rec = target.records[0];
        std::vector<Link>* list = ManyOf(t, r, rec, true);
        list->clear();
        const Shared self = Self(t, rec);
        for (const Shared& row : loaded.rows) {
          list->push_back(Link::Owning(row));
          LinkBack(r, row.get(), self);
        }
        if (attached) *attached = loaded.rows;
        return {};
      }
      // The rows of each key, in row order.
      std::vector<std::size_t> key_of_row(loaded.rows.size());
      std::vector<std::size_t> start(first_of.size() + 1);
      for (std::size_t i = 0; i < loaded.rows.size(); ++i) {
        key_of_row[i] = r.kind == RelationKind::kManyToMany ? loaded.join[i] : row_key(loaded.rows[i]);
        if (key_of_row[i] != internal::kNoMatch) ++start[key_of_row[i] + 1];
      }
      for (std::size_t k = 0; k < first_of.size(); ++k) start[k + 1] += start[k];
      std::vector<std::size_t> by_key(start.back());
      {
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < key_of_row.size(); ++i) {
          if (key_of_row[i] != internal::kNoMatch) by_key[next[key_of_row[i]]++] = i;
        }
      }
      // Record by record in list order, each record's rows in row order: the
      // lists and back links a pass in row order makes, with each list grown
      // once and the records read one after the other. The loader's own rule
      // gives a key's rows to its first record only.
      for (std::size_t o = 0; o < target.records.size(); ++o) {
        const std::size_t k = key_of[o];
        if (k == internal::kNoMatch || start[k] == start[k + 1] || (!join && first_of[k] != o)) continue;
        std::vector<Link>* list = ManyOf(t, r, target.records[o], true);
        list->reserve(list->size() + (start[k + 1] - start[k]));
        const Shared self = Self(t, target.records[o]);
        for (std::size_t j = start[k]; j < start[k + 1]; ++j) {
          const Shared& row = loaded.rows[by_key[j]];
          list->push_back(Link::Owning(row));
          LinkBack(r, row.get(), self);
        }
      }
      if (attached) {
        attached->reserve(attached->size() + by_key.size());
        for (std::size_t i = 0; i < key_of_row.size(); ++i) {
          if (key_of_row[i] != internal::kNoMatch) attached->push_back(loaded.rows[i]);
        }
      }
      return {};
    }
  }
  return {};
}

}  // namespace

Error AddRelation(const TableDef& t, std::size_t rel, void* rec, const Context& ctx, Executor& exec,
                  bool insert, std::span<const Shared> related) {
  const AbandonOnThrow scope(exec);
  const RelationSpec& r = Rel(t, rel);
  const TableDef& rt = r.target();
  if (r.kind != RelationKind::kToMany && r.kind != RelationKind::kManyToMany) {
    return NoSuchOperation(r, "Add");
  }
  if (Error e = CheckGiven(r, related)) return e;
  const Value local = Get(t, r.local_column, rec);

  if (r.kind == RelationKind::kToMany) {
    for (const Shared& o : related) {
      if (insert) {
        if (Error e = Put(rt, r.foreign_column, o.get(), local)) return e;
        if (Error e = InsertRow(rt, o.get(), ctx, exec, Columns::Infer())) {
          return Wrap(e, "failed to insert into foreign table");
        }
        continue;
      }
      std::string sql = "UPDATE " + rt.quoted() + " SET " + Q(r.foreign_column) + "=$1 WHERE ";
      int next = 2;
      AppendKeyClause(&sql, rt, &next);
      std::vector<Value> args{local};
      for (Value& v : KeyValues(rt, o.get())) args.push_back(std::move(v));
      if (Error e = Run(ctx, exec, rt.layer(), sql, args)) return Wrap(e, "failed to update foreign table");
      if (Error e = Put(rt, r.foreign_column, o.get(), local)) return e;
    }
  } else {
    if (insert) {
      for (const Shared& o : related) {
        if (Error e = InsertRow(rt, o.get(), ctx, exec, Columns::Infer())) {
          return Wrap(e, "failed to insert into foreign table");
        }
      }
    }
    const std::string sql = "insert into " + Q(r.join_table) + " (" + Q(r.join_local_column) + ", " +
                            Q(r.join_foreign_column) + ") values ($1, $2)";
    for (const Shared& o : related) {
      const std::vector<Value> args{local, Get(rt, r.foreign_column, o.get())};
      if (Error e = Run(ctx, exec, t.layer(), sql, args)) return Wrap(e, "failed to insert into join table");
    }
  }

  std::vector<Link>* list = ManyOf(t, r, rec, true);
  Forwards forwards(rec, rt);
  for (const Shared& o : related) list->push_back(forwards.Of(o));
  const Shared self = Self(t, rec);
  for (const Shared& o : related) LinkBack(r, o.get(), self);
  return {};
}

Error SetRelation(const TableDef& t, std::size_t rel, void* rec, const Context& ctx, Executor& exec,
                  bool insert, std::span<const Shared> related) {
  const AbandonOnThrow scope(exec);
  const RelationSpec& r = Rel(t, rel);
  const TableDef& rt = r.target();
  if (Error e = CheckGiven(r, related)) return e;
  const Value local = Get(t, r.local_column, rec);

  switch (r.kind) {
    case RelationKind::kToOne:
    case RelationKind::kOneToOne: {
      if (related.size() != 1) return New("relation {}: no related record given", r.name);
      void* other = related[0].get();
      if (r.kind == RelationKind::kToOne) {
        if (insert) {
          if (Error e = InsertRow(rt, other, ctx, exec, Columns::Infer())) {
            return Wrap(e, "failed to insert into foreign table");
          }
        }
        const Value v = Get(rt, r.foreign_column, other);
        std::string sql = "UPDATE " + t.quoted() + " SET " + Q(r.local_column) + "=$1 WHERE ";
        int next = 2;
        AppendKeyClause(&sql, t, &next);
        std::vector<Value> args{v};
        for (Value& k : KeyValues(t, rec)) args.push_back(std::move(k));
        if (Error e = Run(ctx, exec, t.layer(), sql, args)) return Wrap(e, "failed to update local table");
        if (Error e = Put(t, r.local_column, rec, v)) return e;
      } else if (insert) {
        if (Error e = Put(rt, r.foreign_column, other, local)) return e;
        if (Error e = InsertRow(rt, other, ctx, exec, Columns::Infer())) {
          return Wrap(e, "failed to insert into foreign table");
        }
      } else {
        std::string sql = "UPDATE " + rt.quoted() + " SET " + Q(r.foreign_column) + "=$1 WHERE ";
        int next = 2;
        AppendKeyClause(&sql, rt, &next);
        std::vector<Value> args{local};
        for (Value& k : KeyValues(rt, other)) args.push_back(std::move(k));
        if (Error e = Run(ctx, exec, rt.layer(), sql, args)) return Wrap(e, "failed to update foreign table");
        if (Error e = Put(rt, r.foreign_column, other, local)) return e;
      }
      *OneOf(t, r, rec, true) = Forwards(rec, rt).Of(related[0]);
      LinkBack(r, other, Self(t, rec));
      return {};
    }
    case RelationKind::kToMany: {
      if (!r.nullable) return NoSuchOperation(r, "Set");
      const std::string sql = "update " + rt.quoted() + " set " + Q(r.foreign_column) +
                              " = null where " + Q(r.foreign_column) + " = $1";
      if (Error e = Run(ctx, exec, rt.layer(), sql, {local})) {
        return Wrap(e, "failed to remove relationships before set");
      }
      if (std::vector<Link>* list = ManyOf(t, r, rec, false)) {
        for (const Link& l : *list) {
          if (Shared o = l.lock()) {
            if (Error e = Put(rt, r.foreign_column, o.get(), Value::Null())) return e;
            UnlinkBack(r, o.get(), rec);
          }
        }
        list->clear();
      }
      return AddRelation(t, rel, rec, ctx, exec, insert, related);
    }
    case RelationKind::kManyToMany: {
      const std::string sql =
          "delete from " + Q(r.join_table) + " where " + Q(r.join_local_column) + " = $1";
      if (Error e = Run(ctx, exec, t.layer(), sql, {local})) {
        return Wrap(e, "failed to remove relationships before set");
      }
      UnlinkBacksByKey(t, r, related, local);
      if (std::vector<Link>* list = ManyOf(t, r, rec, false)) list->clear();
      return AddRelation(t, rel, rec, ctx, exec, insert, related);
    }
  }
  return {};
}

Error RemoveRelation(const TableDef& t, std::size_t rel, void* rec, const Context& ctx,
                     Executor& exec, std::span<const Shared> related) {
  const AbandonOnThrow scope(exec);
  const RelationSpec& r = Rel(t, rel);
  const TableDef& rt = r.target();
  switch (r.kind) {
    case RelationKind::kToOne: {
      if (!r.nullable) return NoSuchOperation(r, "Remove");
      if (Error e = Put(t, r.local_column, rec, Value::Null())) return e;
      auto n = UpdateRow(t, rec, ctx, exec, Columns::Whitelist({std::string(r.local_column)}));
      if (!n) return Wrap(n.error(), "failed to update local table");
      if (Link* l = OneOf(t, r, rec, false)) l->Reset();
      if (!related.empty() && related[0]) UnlinkBack(r, related[0].get(), rec);
      return {};
    }
    case RelationKind::kOneToOne: {
      if (!r.nullable) return NoSuchOperation(r, "Remove");
      if (related.size() != 1 || related[0] == nullptr) {
        return New("relation {}: no related record given", r.name);
      }
      void* other = related[0].get();
      const Value local = Get(t, r.local_column, rec);
      // Only the other record's link to this record is undone.
      std::string sql = "UPDATE " + rt.quoted() + " SET " + Q(r.foreign_column) + "=$1 WHERE ";
      int next = 2;
      AppendKeyClause(&sql, rt, &next);
      sql += " AND " + Q(r.foreign_column) + "=$" + std::to_string(next);
      std::vector<Value> args{Value::Null()};
      for (Value& k : KeyValues(rt, other)) args.push_back(std::move(k));
      args.push_back(local);
      auto n = RunCounted(ctx, exec, rt.layer(), sql, args);
      if (!n) return Wrap(n.error(), "failed to update local table");
      Link* mine = OneOf(t, r, rec, false);
      if (mine && (*n > 0 || mine->Is(other))) mine->Reset();
      if (*n > 0) {
        if (Error e = Put(rt, r.foreign_column, other, Value::Null())) return e;
        UnlinkBack(r, other, rec);
      }
      return {};
    }
    case RelationKind::kToMany: {
      if (!r.nullable) return NoSuchOperation(r, "Remove");
      if (Error e = CheckGiven(r, related)) return e;
      if (related.empty()) return {};
      const Value local = Get(t, r.local_column, rec);
      const std::string name(rt.name());
      for (const Shared& o : related) {
        // Only a row that belongs to this owner is unlinked.
        std::string sql = "UPDATE " + rt.quoted() + " SET " + Q(r.foreign_column) + "=$1 WHERE ";
        int next = 2;
        AppendKeyClause(&sql, rt, &next);
        sql += " AND " + Q(r.foreign_column) + "=$" + std::to_string(next);
        std::vector<Value> args{Value::Null()};
        for (Value& k : KeyValues(rt, o.get())) args.push_back(std::move(k));
        args.push_back(local);
        auto n = RunCounted(ctx, exec, rt.layer(), sql, args);
        if (!n) return Wrap(n.error(), rt.Msg("unable to update " + name + " row"));
        if (*n > 0) {
          if (Error e = Put(rt, r.foreign_column, o.get(), Value::Null())) return e;
          UnlinkBack(r, o.get(), rec);
        }
      }
      RemoveEachIdentical(ManyOf(t, r, rec, false), related);
      return {};
    }
    case RelationKind::kManyToMany: {
      if (Error e = CheckGiven(r, related)) return e;
      if (related.empty()) return {};
      const Value local = Get(t, r.local_column, rec);
      std::vector<Value> keys;
      keys.reserve(related.size());
      for (const Shared& o : related) keys.push_back(Get(rt, r.foreign_column, o.get()));
      // One statement at any length: outside a transaction it is all or
      // nothing. Planned for its keys at every run, at any length: the
      // owner's key leads the join table's key and the others are tested
      // beside it, and a plan made without the values may read every link
      // of the owner by its key and filter them (a generic plan of 16 keys
      // does, where the plan for an owner of 100,000 links probes both
      // columns).
      std::string sql = "delete from " + Q(r.join_table) + " where " + Q(r.join_local_column) +
                        " = $1 and ";
      std::vector<Value> args{local};
      if (keys.size() < kMaxParams) {
        sql += Q(r.join_foreign_column) + " in (";
        for (std::size_t i = 0; i < keys.size(); ++i) {
          if (i) sql += ',';
          sql += '$' + std::to_string(i + 2);
          args.push_back(std::move(keys[i]));
        }
        sql += ')';
      } else {
        // The join column pairs with the other table's column and has its type.
        const ColumnSpec& typed = Column(rt, r.foreign_column);
        sql += AnyClause(Q(r.join_foreign_column), "$2", typed);
        args.push_back(KeyArrayOf(keys, typed));
      }
      if (Error e = Run(ctx, exec, t.layer(), sql, args, /*for_keys=*/true)) {
        return Wrap(e, "failed to remove relationships before set");
      }
      UnlinkBacksByKey(t, r, related, local);
      RemoveEachIdentical(ManyOf(t, r, rec, false), related);
      return {};
    }
  }
  return {};
}

// --- eager loading by name ------------------------------------------------------

namespace {

struct LoadNode {
  std::string name;
  std::vector<QueryMod> mods;
  std::vector<LoadNode> children;
};

int RelationIndex(const TableDef& t, std::string_view name) {
  const auto& rels = t.spec().relations;
  for (std::size_t i = 0; i < rels.size(); ++i) {
    if (rels[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// The relation names of a load's path, "Account.Roles": one a step.
std::vector<std::string_view> PathParts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    parts.push_back(path.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// The loads among the modifiers of a load whose last step reaches `rt`
// (qm::Load there names relations of `rt`).
std::vector<LoadRequest> NestedLoads(const TableDef& rt, const std::vector<QueryMod>& mods) {
  if (mods.empty()) return {};
  Query q(&rt.dialect());
  q.Apply(mods);
  return q.loads();
}

// The context of an error in the loads nested in the modifiers of `path`.
Error InNested(Error e, std::string_view path) { return Wrap(std::move(e), "loads nested in \"{}\"", path); }

Error CheckLoad(const TableDef& t, const LoadRequest& l) {
  const TableDef* at = &t;
  const std::vector<std::string_view> parts = PathParts(l.path);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) {
      return New("could not find Load method for eager loading: step {} of \"{}\" is empty", i + 1, l.path);
    }
    const int idx = RelationIndex(*at, parts[i]);
    if (idx < 0) return New("could not find Load{} method for eager loading", parts[i]);
    at = &Rel(*at, static_cast<std::size_t>(idx)).target();
  }
  for (const LoadRequest& nested : NestedLoads(*at, l.mods)) {
    if (Error e = CheckLoad(*at, nested)) return InNested(std::move(e), l.path);
  }
  return {};
}

// Adds the steps of `l` to the tree of steps `level` of table `t`, and under
// its last step the loads nested in its modifiers, each step once: the
// requests that share a step load it together. A name `t` does not have
// ends the walk there (CheckLoad tells).
void AddLoad(const TableDef& t, std::vector<LoadNode>* level, const LoadRequest& l) {
  const TableDef* at = &t;
  LoadNode* node = nullptr;
  for (std::string_view part : PathParts(l.path)) {
    auto it = std::find_if(level->begin(), level->end(), [&](const LoadNode& n) { return n.name == part; });
    if (it == level->end()) {
      level->push_back(LoadNode{std::string(part), {}, {}});
      it = level->end() - 1;
    }
    node = &*it;
    level = &node->children;
    const int idx = at ? RelationIndex(*at, part) : -1;
    at = idx < 0 ? nullptr : &Rel(*at, static_cast<std::size_t>(idx)).target();
  }
  node->mods.insert(node->mods.end(), l.mods.begin(), l.mods.end());
  if (at == nullptr) return;
  for (const LoadRequest& nested : NestedLoads(*at, l.mods)) AddLoad(*at, level, nested);
}

Error LoadLevel(const TableDef& t, const Context& ctx, Executor& exec,
                const std::vector<LoadNode>& nodes, bool singular, std::vector<void*> records) {
  for (const LoadNode& n : nodes) {
    const int idx = RelationIndex(t, n.name);
    if (idx < 0) return New("could not find Load{} method for eager loading", n.name);
    const std::size_t rel = static_cast<std::size_t>(idx);
    // The next step loads from the records this step attached.
    std::vector<Shared> attached;
    std::vector<Shared>* want = n.children.empty() ? nullptr : &attached;
    if (Error e = LoadAttached(t, rel, ctx, exec, singular, LoadTarget{records, !singular}, n.mods,
                               Pairing::kJoin, want)) {
      return Wrap(e, "failed to eager load {}", n.name);
    }
    if (n.children.empty()) continue;
    const RelationSpec& r = Rel(t, rel);
    std::vector<void*> next;
    next.reserve(attached.size());
    for (const Shared& o : attached) next.push_back(o.get());
    if (next.empty()) continue;
    if (Error e = LoadLevel(r.target(), ctx, exec, n.children, false, std::move(next))) return e;
  }
  return {};
}

}  // namespace

Error LoadRelation(const TableDef& t, std::size_t rel, const Context& ctx, Executor& exec,
                   bool singular, const LoadTarget& target, const std::vector<QueryMod>& mods) {
  const AbandonOnThrow scope(exec);
  const RelationSpec& r = Rel(t, rel);
  const TableDef& rt = r.target();
  const std::vector<LoadRequest> nested = NestedLoads(rt, mods);
  if (nested.empty()) {
    return LoadAttached(t, rel, ctx, exec, singular, target, mods, Pairing::kFirstRecord, nullptr);
  }
  for (const LoadRequest& l : nested) {
    if (Error e = CheckLoad(rt, l)) return InNested(std::move(e), r.name);
  }
  std::vector<Shared> attached;
  if (Error e = LoadAttached(t, rel, ctx, exec, singular, target, mods, Pairing::kFirstRecord, &attached)) {
    return e;
  }
  std::vector<LoadNode> roots;
  for (const LoadRequest& l : nested) AddLoad(rt, &roots, l);
  std::vector<void*> next;
  next.reserve(attached.size());
  for (const Shared& o : attached) next.push_back(o.get());
  if (next.empty()) return {};
  return InNested(LoadLevel(rt, ctx, exec, roots, false, std::move(next)), r.name);
}

Error CheckLoads(const TableDef& t, const std::vector<LoadRequest>& loads) {
  for (const LoadRequest& l : loads) {
    if (Error e = CheckLoad(t, l)) return e;
  }
  return {};
}

Error EagerLoad(const TableDef& t, const Context& ctx, Executor& exec,
                const std::vector<LoadRequest>& loads, bool singular,
                std::span<void* const> records) {
  const AbandonOnThrow scope(exec);
  if (loads.empty() || records.empty()) return {};
  if (Error e = CheckLoads(t, loads)) return e;
  std::vector<LoadNode> roots;
  for (const LoadRequest& l : loads) AddLoad(t, &roots, l);
  return LoadLevel(t, ctx, exec, roots, singular, std::vector<void*>(records.begin(), records.end()));
}

}  // namespace corvane::lib::dbx
