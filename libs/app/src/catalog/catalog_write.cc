/*
 * Turns catalogue inputs into column lists and writes them as rows. A test takes two calls:
 * insert_test or update_test for its own row, then save_test_children with the same id for its
 * parameters and their ranges; save_package_rows does a package and its members in one call.
 * Dropped parameters and ranges are soft-deleted, while package member rows are deleted outright.
 * These functions run several statements without beginning or committing a transaction, so the
 * caller must hold one.
 */
#include "dv/app/catalog/catalog_write.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "dv/storage/record_rows.h"
#include "dv/storage/sqlite.h"
#include "dv/storage/tables.h"

namespace dv::catalog {
namespace {

using storage::Columns;
using storage::DatabaseGuard;
using storage::Table;
using storage::WriterIdentity;

// Puts the owner and position first, as they do not come from p, and moves the columns of p in
// behind them. p.ranges is left out because the ranges get rows of their own.
storage::Columns parameter_columns(const Uuid& test_id, std::int64_t position, const ParameterInput& p) {
  Columns columns = {{"test_id", test_id}, {"position", position}};
  std::ranges::move(storage::columns_of<&ParameterInput::name, &ParameterInput::code, &ParameterInput::unit,
                                        &ParameterInput::result_kind, &ParameterInput::normal_text,
                                        &ParameterInput::formula, &ParameterInput::remarks,
                                        &ParameterInput::delta_pct>(p),
                    std::back_inserter(columns));
  return columns;
}

storage::Columns range_columns(const Uuid& parameter_id, const RefRange& r) {
  Columns columns = {{"parameter_id", parameter_id}};
  std::ranges::move(storage::row_columns_of(r), std::back_inserter(columns));
  return columns;
}

// An owner's child rows, by id.
struct ChildId {
  Uuid id;
};
constexpr auto declare_record(record::Of<ChildId>) {
  return record::table<ChildId>("ChildId", record::fields::id("id", &ChildId::id));
}

// The ids that one query with one text parameter answers.
Result<std::vector<Uuid>, StoreError> ids_of(DatabaseGuard& g, std::string_view sql, const Uuid& owner) {
  auto st = DV_TRY(g.conn().prepare(sql));
  DV_TRY(st.bind(1, owner));
  std::vector<Uuid> ids;
  for (const ChildId& row : DV_TRY(storage::read_rows<ChildId>(st))) ids.push_back(row.id);
  return ids;
}

}  // namespace

Columns test_column_values(const TestInput& t) { return storage::row_columns_of(t); }

Result<Uuid, StoreError> insert_test(DatabaseGuard& g, const WriterIdentity& writer, const TestInput& t) {
  Uuid id = new_uuid_v7();
  DV_TRY(storage::insert_row(g, Table::tests, writer, id, test_column_values(t)));
  return id;
}

Result<void, StoreError> update_test(DatabaseGuard& g, const WriterIdentity& writer, const Uuid& id,
                                     std::int64_t expected_version, const TestInput& t) {
  // The expected version goes along with the values, so the edit is tied to the version the caller
  // read.
  return storage::update_row(g, Table::tests, writer, id, expected_version, test_column_values(t));
}

// Brings the stored parameters into line with the list and returns their ids in list order. With A
// and B live and the input holding B and then an entry without an id, A is soft-deleted, B is
// updated at position 0 and a new row is inserted at position 1. An empty list soft-deletes all
// live parameters of the test.
Result<std::vector<Uuid>, StoreError> save_test_children(DatabaseGuard& g, const WriterIdentity& writer,
                                                         const Uuid& test_id,
                                                         const std::vector<ParameterInput>& parameters) {
  std::vector<Uuid> live =
      DV_TRY(ids_of(g, "SELECT id FROM test_parameters WHERE test_id = ?1 AND deleted_at IS NULL", test_id));
  auto is_live = [&](const Uuid& id) { return std::ranges::find(live, id) != live.end(); };
  auto is_carried = [&](const Uuid& id) {
    // p.id is optional, and an empty one equals no id, so new entries never keep an old row alive.
    return std::ranges::any_of(parameters, [&](const ParameterInput& p) { return p.id == id; });
  };

  for (const Uuid& id : live) {
    if (!is_carried(id)) DV_TRY(storage::soft_delete(g, Table::test_parameters, writer, id));
  }

  std::vector<Uuid> saved;
  saved.reserve(parameters.size());
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const ParameterInput& p = parameters[i];
    // The position is the index in the list, so reordering the input reorders the stored
    // parameters.
    Columns columns = parameter_columns(test_id, static_cast<std::int64_t>(i), p);
    Uuid id;
    if (p.id && is_live(*p.id)) {
      id = *p.id;
      // No expected version is passed for a parameter; the version is given for the test's own row
      // in update_test.
      DV_TRY(storage::update_row(g, Table::test_parameters, writer, id, std::nullopt, columns));
      auto old_ranges =
          DV_TRY(ids_of(g, "SELECT id FROM test_ranges WHERE parameter_id = ?1 AND deleted_at IS NULL", id));
      // Old ranges are not matched against the new ones: all are soft-deleted, and the loop below
      // inserts the input's ranges under fresh ids, even if nothing changed.
      for (const Uuid& range_id : old_ranges) DV_TRY(storage::soft_delete(g, Table::test_ranges, writer, range_id));
    } else {
      // A carried id that is no live parameter of this test is not reused.
      id = new_uuid_v7();
      DV_TRY(storage::insert_row(g, Table::test_parameters, writer, id, columns));
    }
    for (const RefRange& r : p.ranges) {
      DV_TRY(storage::insert_row(g, Table::test_ranges, writer, new_uuid_v7(), range_columns(id, r)));
    }
    saved.push_back(id);
  }
  return saved;
}

Result<Uuid, StoreError> save_package_rows(DatabaseGuard& g, const WriterIdentity& writer,
                                           const std::optional<PackageKey>& key, const PackageInput& input) {
  const Columns columns = storage::columns_of<&PackageInput::code, &PackageInput::name, &PackageInput::price,
                                              &PackageInput::gst_rate_bp, &PackageInput::active>(input);
  Uuid id;
  // With a key the existing row is updated against key->version; without one a new id is made.
  // Either way id is set before the member rows that refer to it.
  if (key) {
    id = key->id;
    DV_TRY(storage::update_row(g, Table::packages, writer, id, key->version, columns));
  } else {
    id = new_uuid_v7();
    DV_TRY(storage::insert_row(g, Table::packages, writer, id, columns));
  }

  // Member rows carry no history: they are replaced whole on every save.
  auto remove = DV_TRY(g.conn().prepare("DELETE FROM package_tests WHERE package_id = ?1"));
  DV_TRY(remove.bind(1, id));
  DV_TRY(remove.run());
  auto add = DV_TRY(g.conn().prepare("INSERT INTO package_tests(package_id, test_id, position) VALUES (?1, ?2, ?3)"));
  for (std::size_t i = 0; i < input.test_ids.size(); ++i) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // must come before bind_all on each pass.
    add.reset();
    DV_TRY(add.bind_all(id, input.test_ids[i], static_cast<std::int64_t>(i)));
    DV_TRY(add.run());
  }
  return id;
}

}  // namespace dv::catalog
