#include "dv/app/catalog/catalog_load.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "dv/storage/record_rows.h"
#include "dv/storage/sqlite.h"

namespace dv::catalog {
namespace {

using storage::DatabaseGuard;

// Rows read beside a record: the owner of a parameter or a range, a
// package's member.
struct OwningTest {
  Uuid test_id;
};
constexpr auto declare_record(record::Of<OwningTest>) {
  return record::table<OwningTest>("OwningTest", record::fields::id("test_id", &OwningTest::test_id));
}

struct OwningParameter {
  Uuid parameter_id;
};
constexpr auto declare_record(record::Of<OwningParameter>) {
  return record::table<OwningParameter>("OwningParameter",
                                        record::fields::id("parameter_id", &OwningParameter::parameter_id));
}

thread_local CatalogueMemo* t_memo = nullptr;

// With a memo, an order's parameters are the ones its rows name, each read
// once by load_parameter (a parameter with no row stays out of the map).
Result<LoadedParameters, StoreError> remembered_order_parameters(DatabaseGuard& g, const Uuid& order_id,
                                                                 CatalogueMemo& memo) {
  std::vector<Uuid> ids;
  {
    auto st = DV_TRY(g.conn().prepare_cached("SELECT DISTINCT parameter_id FROM results WHERE order_id = ?1"));
    DV_TRY(st.bind(1, order_id));
    for (const auto& row : DV_TRY(storage::read_rows<OwningParameter>(st))) ids.push_back(row.parameter_id);
  }
  LoadedParameters out;
  for (const Uuid& id : ids) {
    auto it = memo.parameters.find(id);
    if (it == memo.parameters.end()) {
      auto loaded = load_parameter(g, id);
      if (!loaded && loaded.error().kind == StoreError::Kind::NotFound) continue;
      it = memo.parameters.emplace(id, DV_TRY(std::move(loaded))).first;
    }
    out.emplace(id, it->second);
  }
  return out;
}

struct PackageMember {
  Uuid package_id;
  Uuid test_id;
};
constexpr auto declare_record(record::Of<PackageMember>) {
  using namespace record::fields;
  return record::table<PackageMember>("PackageMember", id("package_id", &PackageMember::package_id),
                                      id("test_id", &PackageMember::test_id));
}

const std::string& test_columns() {
  static const std::string columns = storage::select_list<CatalogTest>();
  return columns;
}

// A parameter's columns, then its test's id.
const std::string& parameter_columns() {
  static const std::string columns = storage::select_list<CatalogParameter>("p") + ", p.test_id";
  return columns;
}

// A range's parameter id, then its columns.
const std::string& range_columns() {
  static const std::string columns = "r.parameter_id, " + storage::select_list<RefRange>("r");
  return columns;
}

// The reader of a record's columns beside the reader of its owner's id, both
// found once per statement.
template <class R, class Owner>
struct OwnedRowReader {
  storage::RowReader<R> record;
  storage::RowReader<Owner> owner;

  static db::SqlResult<OwnedRowReader> of(const db::Statement& st) {
    return OwnedRowReader{DV_TRY(storage::RowReader<R>::of(st)), DV_TRY(storage::RowReader<Owner>::of(st))};
  }
};

using ParameterRowReader = OwnedRowReader<CatalogParameter, OwningTest>;
using RangeRowReader = OwnedRowReader<RefRange, OwningParameter>;

db::SqlResult<LoadedParameter> read_loaded_parameter(const ParameterRowReader& rows, const db::Statement& st) {
  LoadedParameter out;
  out.parameter = DV_TRY(rows.record.read(st));
  out.test_id = DV_TRY(rows.owner.read(st)).test_id;
  return out;
}

struct UuidHash {
  std::size_t operator()(const Uuid& id) const noexcept {
    // The last eight bytes of a version-7 id are random.
    std::uint64_t tail = 0;
    std::memcpy(&tail, id.bytes.data() + 8, sizeof tail);
    std::uint64_t head = 0;
    std::memcpy(&head, id.bytes.data(), sizeof head);
    return static_cast<std::size_t>(tail ^ (head * 0x9E3779B97F4A7C15ULL));
  }
};

template <class T>
using ById = std::unordered_map<Uuid, T, UuidHash>;

// Fills the parameter lists of `tests` from two more result sets merged in
// memory through maps keyed by id: the live parameters (by test, then
// position), then the live ranges of live parameters, each parameter's
// ranges ordered by lowest age, equal ages in the order they were written.
// Rows of tests that are not in the list are read and dropped.
Result<void, StoreError> attach_parameters(DatabaseGuard& g, std::vector<CatalogTest>& tests,
                                           const std::optional<Uuid>& only_test) {
  ById<std::size_t> test_index;
  test_index.reserve(tests.size());
  for (std::size_t i = 0; i < tests.size(); ++i) test_index.emplace(tests[i].id, i);

  // Live parameters of tests outside the list: their ranges are read as the
  // ranges of any live parameter, then dropped with them.
  std::unordered_set<Uuid, UuidHash> unlisted;
  {
    std::string sql = "SELECT " + parameter_columns() + " FROM test_parameters p WHERE p.deleted_at IS NULL";
    if (only_test) sql += " AND p.test_id = ?1";
    auto st = DV_TRY(g.conn().prepare_cached(sql + " ORDER BY p.test_id, p.position"));
    if (only_test) DV_TRY(st.bind(1, *only_test));
    const auto rows = DV_TRY(ParameterRowReader::of(st));
    while (DV_TRY(st.step())) {
      Uuid test_id = DV_TRY(rows.owner.read(st)).test_id;
      CatalogParameter p = DV_TRY(rows.record.read(st));
      if (auto it = test_index.find(test_id); it != test_index.end()) {
        tests[it->second].parameters.push_back(std::move(p));
      } else {
        unlisted.insert(p.id);
      }
    }
  }

  ById<CatalogParameter*> parameters;
  for (auto& t : tests) {
    for (auto& p : t.parameters) parameters.emplace(p.id, &p);
  }
  {
    // The whole catalogue reads the ranges table once in storage order and
    // leaves out, by id, the ranges of parameters that are not live; one
    // test reaches its ranges through the indexes.
    std::string sql = "SELECT " + range_columns() + " FROM test_ranges r";
    if (only_test) {
      sql += " JOIN test_parameters p ON p.id = r.parameter_id WHERE r.deleted_at IS NULL AND p.deleted_at IS NULL "
             "AND p.test_id = ?1";
    } else {
      sql += " WHERE r.deleted_at IS NULL";
    }
    auto st = DV_TRY(g.conn().prepare_cached(sql + " ORDER BY r.rowid"));
    if (only_test) DV_TRY(st.bind(1, *only_test));
    const auto rows = DV_TRY(RangeRowReader::of(st));
    while (DV_TRY(st.step())) {
      Uuid parameter_id = DV_TRY(rows.owner.read(st)).parameter_id;
      if (auto it = parameters.find(parameter_id); it != parameters.end()) {
        it->second->ranges.push_back(DV_TRY(rows.record.read(st)));
      } else if (unlisted.contains(parameter_id)) {
        DV_TRY(rows.record.read(st));
      }
    }
  }
  for (auto& [id, p] : parameters) {
    std::ranges::stable_sort(p->ranges, {}, &RefRange::age_min_days);
  }
  return {};
}

}  // namespace

Result<std::vector<CatalogTest>, StoreError> load_tests(DatabaseGuard& g) {
  std::vector<CatalogTest> tests;
  {
    auto st = DV_TRY(g.conn().prepare("SELECT " + test_columns() +
                                      " FROM tests WHERE deleted_at IS NULL ORDER BY category, sort_order, name"));
    tests = DV_TRY(storage::read_rows<CatalogTest>(st));
  }
  DV_TRY(attach_parameters(g, tests, std::nullopt));
  return tests;
}

CatalogueMemo::CatalogueMemo() : outer_(t_memo) { t_memo = this; }

CatalogueMemo::~CatalogueMemo() { t_memo = outer_; }

Result<CatalogTest, StoreError> load_test(DatabaseGuard& g, const Uuid& id) {
  if (t_memo) {
    if (auto it = t_memo->tests.find(id); it != t_memo->tests.end()) return it->second;
  }
  std::vector<CatalogTest> one;
  {
    auto st = DV_TRY(g.conn().prepare_cached("SELECT " + test_columns() + " FROM tests WHERE id = ?1"));
    DV_TRY(st.bind(1, id));
    auto test = DV_TRY(storage::read_row<CatalogTest>(st));
    if (!test) return std::unexpected(StoreError::not_found("test"));
    one.push_back(std::move(*test));
  }
  DV_TRY(attach_parameters(g, one, id));
  if (t_memo) t_memo->tests.emplace(id, one.front());
  return std::move(one.front());
}

Result<LoadedParameter, StoreError> load_parameter(DatabaseGuard& g, const Uuid& id) {
  LoadedParameter out;
  {
    auto st = DV_TRY(
        g.conn().prepare_cached("SELECT " + parameter_columns() + " FROM test_parameters p WHERE p.id = ?1"));
    DV_TRY(st.bind(1, id));
    const auto rows = DV_TRY(ParameterRowReader::of(st));
    if (!DV_TRY(st.step())) return std::unexpected(StoreError::not_found("parameter"));
    out = DV_TRY(read_loaded_parameter(rows, st));
  }
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT " + range_columns() +
      " FROM test_ranges r WHERE r.parameter_id = ?1 AND r.deleted_at IS NULL ORDER BY r.age_min_days, r.rowid"));
  DV_TRY(st.bind(1, id));
  const auto rows = DV_TRY(RangeRowReader::of(st));
  while (DV_TRY(st.step())) out.parameter.ranges.push_back(DV_TRY(rows.record.read(st)));
  return out;
}

Result<LoadedParameters, StoreError> load_order_parameters(DatabaseGuard& g, const Uuid& order_id) {
  if (t_memo) return remembered_order_parameters(g, order_id, *t_memo);
  LoadedParameters out;
  {
    auto st = DV_TRY(g.conn().prepare_cached(
        "SELECT " + parameter_columns() +
        " FROM test_parameters p WHERE p.id IN (SELECT parameter_id FROM results WHERE order_id = ?1)"));
    DV_TRY(st.bind(1, order_id));
    const auto rows = DV_TRY(ParameterRowReader::of(st));
    while (DV_TRY(st.step())) {
      LoadedParameter loaded = DV_TRY(read_loaded_parameter(rows, st));
      const Uuid id = loaded.parameter.id;
      out.emplace(id, std::move(loaded));
    }
  }
  // Each parameter's ranges in load_parameter's order: lowest age first,
  // then as they were written.
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT " + range_columns() +
      " FROM test_ranges r WHERE r.parameter_id IN (SELECT parameter_id FROM results WHERE order_id = ?1) "
      "AND r.deleted_at IS NULL ORDER BY r.parameter_id, r.age_min_days, r.rowid"));
  DV_TRY(st.bind(1, order_id));
  const auto rows = DV_TRY(RangeRowReader::of(st));
  while (DV_TRY(st.step())) {
    const Uuid parameter_id = DV_TRY(rows.owner.read(st)).parameter_id;
    RefRange range = DV_TRY(rows.record.read(st));
    if (auto it = out.find(parameter_id); it != out.end()) it->second.parameter.ranges.push_back(std::move(range));
  }
  return out;
}

Result<std::vector<CatalogPackage>, StoreError> load_packages(DatabaseGuard& g) {
  if (t_memo && t_memo->packages) return *t_memo->packages;
  std::vector<CatalogPackage> packages;
  {
    static const std::string sql = "SELECT " + storage::select_list<CatalogPackage>() +
                                   " FROM packages WHERE deleted_at IS NULL ORDER BY name";
    auto st = DV_TRY(g.conn().prepare(sql));
    packages = DV_TRY(storage::read_rows<CatalogPackage>(st));
  }
  ById<std::vector<Uuid>> members;
  {
    auto st = DV_TRY(g.conn().prepare("SELECT package_id, test_id FROM package_tests ORDER BY package_id, position"));
    const auto rows = DV_TRY(storage::RowReader<PackageMember>::of(st));
    while (DV_TRY(st.step())) {
      const PackageMember m = DV_TRY(rows.read(st));
      members[m.package_id].push_back(m.test_id);
    }
  }
  for (auto& p : packages) {
    if (auto it = members.find(p.id); it != members.end()) p.test_ids = std::move(it->second);
  }
  if (t_memo) t_memo->packages = packages;
  return packages;
}

Result<std::string, StoreError> list_tests_json(DatabaseGuard& g) {
  return catalog_tests_json(DV_TRY(load_tests(g)));
}

Result<std::string, StoreError> list_packages_json(DatabaseGuard& g) {
  return catalog_packages_json(DV_TRY(load_packages(g)));
}

}  // namespace dv::catalog
