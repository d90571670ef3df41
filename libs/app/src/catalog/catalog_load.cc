#include "dv/app/catalog/catalog_load.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "dv/storage/sqlite.h"

namespace dv::catalog {
namespace {

using storage::DatabaseGuard;

constexpr std::string_view kTestColumns =
    "id, version, code, name, category, sample_type, method, price, gst_rate_bp, tat_minutes, sort_order, active";
constexpr std::string_view kParameterColumns =
    "p.id, p.position, p.name, p.code, p.unit, p.result_kind, p.normal_text, p.formula, p.remarks, p.delta_pct, "
    "p.test_id";
constexpr int kParameterTestIdColumn = 10;

constexpr std::string_view kRangeColumns =
    "r.parameter_id, r.sex, r.age_min_days, r.age_max_days, r.low, r.high, r.critical_low, r.critical_high, "
    "r.display_text";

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

SqliteError conversion_error(int index, const std::string& cause) {
  return SqliteError{0, "Conversion error at index: " + std::to_string(index) + ", " + cause};
}

db::SqlResult<std::uint32_t> get_u32(const db::Statement& st, int i) {
  std::int64_t v = DV_TRY(st.get_int(i));
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(conversion_error(i, "integer " + std::to_string(v) + " out of range for u32"));
  }
  return static_cast<std::uint32_t>(v);
}

db::SqlResult<std::optional<std::uint32_t>> get_opt_u32(const db::Statement& st, int i) {
  DV_TRY(st.check_index(i));
  if (st.is_null(i)) return std::optional<std::uint32_t>{};
  return get_u32(st, i);
}

db::SqlResult<std::optional<double>> get_opt_double(const db::Statement& st, int i) {
  DV_TRY(st.check_index(i));
  if (st.is_null(i)) return std::optional<double>{};
  return st.get_double(i);
}

db::SqlResult<bool> get_bool(const db::Statement& st, int i) { return DV_TRY(st.get_int(i)) != 0; }

db::SqlResult<std::optional<Sex>> get_opt_sex(const db::Statement& st, int i) {
  auto text = DV_TRY(st.get_opt_text(i));
  if (!text) return std::optional<Sex>{};
  auto sex = parse_sex(*text);
  if (!sex) return std::unexpected(conversion_error(i, display(sex.error())));
  return std::optional<Sex>{*sex};
}

db::SqlResult<ResultKind> get_result_kind(const db::Statement& st, int i) {
  std::string text = DV_TRY(st.get_text(i));
  auto kind = parse_result_kind(text);
  if (!kind) return std::unexpected(conversion_error(i, kind.error().display()));
  return std::move(*kind);
}

db::SqlResult<CatalogTest> read_test(const db::Statement& st) {
  CatalogTest t;
  t.id = DV_TRY(db::get_uuid(st, 0));
  t.version = DV_TRY(st.get_int(1));
  t.code = DV_TRY(st.get_text(2));
  t.name = DV_TRY(st.get_text(3));
  t.category = DV_TRY(st.get_text(4));
  t.sample_type = DV_TRY(st.get_text(5));
  t.method = DV_TRY(st.get_text(6));
  t.price = DV_TRY(st.get_int(7));
  t.gst_rate_bp = DV_TRY(get_u32(st, 8));
  t.tat_minutes = DV_TRY(get_u32(st, 9));
  t.sort_order = DV_TRY(st.get_int(10));
  t.active = DV_TRY(get_bool(st, 11));
  return t;
}

// The first ten columns of kParameterColumns; the test id is read apart.
db::SqlResult<CatalogParameter> read_parameter(const db::Statement& st) {
  CatalogParameter p;
  p.id = DV_TRY(db::get_uuid(st, 0));
  p.position = DV_TRY(st.get_int(1));
  p.name = DV_TRY(st.get_text(2));
  p.code = DV_TRY(st.get_opt_text(3));
  p.unit = DV_TRY(st.get_text(4));
  p.result_kind = DV_TRY(get_result_kind(st, 5));
  p.normal_text = DV_TRY(st.get_text(6));
  p.formula = DV_TRY(st.get_opt_text(7));
  p.remarks = DV_TRY(st.get_text(8));
  p.delta_pct = DV_TRY(get_opt_double(st, 9));
  return p;
}

// Columns 1 to 8 of a ranges query; column 0 is the parameter id.
db::SqlResult<RefRange> read_range(const db::Statement& st) {
  RefRange r;
  r.sex = DV_TRY(get_opt_sex(st, 1));
  r.age_min_days = DV_TRY(get_u32(st, 2));
  r.age_max_days = DV_TRY(get_opt_u32(st, 3));
  r.low = DV_TRY(get_opt_double(st, 4));
  r.high = DV_TRY(get_opt_double(st, 5));
  r.critical_low = DV_TRY(get_opt_double(st, 6));
  r.critical_high = DV_TRY(get_opt_double(st, 7));
  r.display_text = DV_TRY(st.get_opt_text(8));
  return r;
}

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
    std::string sql = "SELECT " + std::string(kParameterColumns) + " FROM test_parameters p WHERE p.deleted_at IS NULL";
    if (only_test) sql += " AND p.test_id = ?1";
    auto st = DV_TRY(g.conn().prepare_cached(sql + " ORDER BY p.test_id, p.position"));
    if (only_test) DV_TRY(st.bind(1, *only_test));
    while (DV_TRY(st.step())) {
      Uuid test_id = DV_TRY(db::get_uuid(st, kParameterTestIdColumn));
      CatalogParameter p = DV_TRY(read_parameter(st));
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
    std::string sql = "SELECT " + std::string(kRangeColumns) + " FROM test_ranges r";
    if (only_test) {
      sql += " JOIN test_parameters p ON p.id = r.parameter_id WHERE r.deleted_at IS NULL AND p.deleted_at IS NULL "
             "AND p.test_id = ?1";
    } else {
      sql += " WHERE r.deleted_at IS NULL";
    }
    auto st = DV_TRY(g.conn().prepare_cached(sql + " ORDER BY r.rowid"));
    if (only_test) DV_TRY(st.bind(1, *only_test));
    while (DV_TRY(st.step())) {
      Uuid parameter_id = DV_TRY(db::get_uuid(st, 0));
      if (auto it = parameters.find(parameter_id); it != parameters.end()) {
        it->second->ranges.push_back(DV_TRY(read_range(st)));
      } else if (unlisted.contains(parameter_id)) {
        DV_TRY(read_range(st));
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
    auto st = DV_TRY(g.conn().prepare("SELECT " + std::string(kTestColumns) +
                                      " FROM tests WHERE deleted_at IS NULL ORDER BY category, sort_order, name"));
    while (DV_TRY(st.step())) tests.push_back(DV_TRY(read_test(st)));
  }
  DV_TRY(attach_parameters(g, tests, std::nullopt));
  return tests;
}

Result<CatalogTest, StoreError> load_test(DatabaseGuard& g, const Uuid& id) {
  std::vector<CatalogTest> one;
  {
    auto st = DV_TRY(g.conn().prepare_cached("SELECT " + std::string(kTestColumns) + " FROM tests WHERE id = ?1"));
    DV_TRY(st.bind(1, id));
    if (!DV_TRY(st.step())) return std::unexpected(StoreError::not_found("test"));
    one.push_back(DV_TRY(read_test(st)));
  }
  DV_TRY(attach_parameters(g, one, id));
  return std::move(one.front());
}

Result<LoadedParameter, StoreError> load_parameter(DatabaseGuard& g, const Uuid& id) {
  LoadedParameter out;
  {
    auto st = DV_TRY(
        g.conn().prepare_cached("SELECT " + std::string(kParameterColumns) + " FROM test_parameters p WHERE p.id = ?1"));
    DV_TRY(st.bind(1, id));
    if (!DV_TRY(st.step())) return std::unexpected(StoreError::not_found("parameter"));
    out.parameter = DV_TRY(read_parameter(st));
    out.test_id = DV_TRY(db::get_uuid(st, kParameterTestIdColumn));
  }
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT " + std::string(kRangeColumns) +
      " FROM test_ranges r WHERE r.parameter_id = ?1 AND r.deleted_at IS NULL ORDER BY r.age_min_days, r.rowid"));
  DV_TRY(st.bind(1, id));
  while (DV_TRY(st.step())) out.parameter.ranges.push_back(DV_TRY(read_range(st)));
  return out;
}

Result<LoadedParameters, StoreError> load_order_parameters(DatabaseGuard& g, const Uuid& order_id) {
  LoadedParameters out;
  {
    auto st = DV_TRY(g.conn().prepare_cached(
        "SELECT " + std::string(kParameterColumns) +
        " FROM test_parameters p WHERE p.id IN (SELECT parameter_id FROM results WHERE order_id = ?1)"));
    DV_TRY(st.bind(1, order_id));
    while (DV_TRY(st.step())) {
      LoadedParameter loaded;
      loaded.parameter = DV_TRY(read_parameter(st));
      loaded.test_id = DV_TRY(db::get_uuid(st, kParameterTestIdColumn));
      const Uuid id = loaded.parameter.id;
      out.emplace(id, std::move(loaded));
    }
  }
  // Each parameter's ranges in load_parameter's order: lowest age first,
  // then as they were written.
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT " + std::string(kRangeColumns) +
      " FROM test_ranges r WHERE r.parameter_id IN (SELECT parameter_id FROM results WHERE order_id = ?1) "
      "AND r.deleted_at IS NULL ORDER BY r.parameter_id, r.age_min_days, r.rowid"));
  DV_TRY(st.bind(1, order_id));
  while (DV_TRY(st.step())) {
    const Uuid parameter_id = DV_TRY(db::get_uuid(st, 0));
    RefRange range = DV_TRY(read_range(st));
    if (auto it = out.find(parameter_id); it != out.end()) it->second.parameter.ranges.push_back(std::move(range));
  }
  return out;
}

Result<std::vector<CatalogPackage>, StoreError> load_packages(DatabaseGuard& g) {
  std::vector<CatalogPackage> packages;
  {
    auto st = DV_TRY(g.conn().prepare(
        "SELECT id, version, code, name, price, gst_rate_bp, active FROM packages WHERE deleted_at IS NULL "
        "ORDER BY name"));
    while (DV_TRY(st.step())) {
      CatalogPackage p;
      p.id = DV_TRY(db::get_uuid(st, 0));
      p.version = DV_TRY(st.get_int(1));
      p.code = DV_TRY(st.get_text(2));
      p.name = DV_TRY(st.get_text(3));
      p.price = DV_TRY(st.get_int(4));
      p.gst_rate_bp = DV_TRY(get_u32(st, 5));
      p.active = DV_TRY(get_bool(st, 6));
      packages.push_back(std::move(p));
    }
  }
  ById<std::vector<Uuid>> members;
  {
    auto st = DV_TRY(g.conn().prepare("SELECT package_id, test_id FROM package_tests ORDER BY package_id, position"));
    while (DV_TRY(st.step())) {
      Uuid package_id = DV_TRY(db::get_uuid(st, 0));
      members[package_id].push_back(DV_TRY(db::get_uuid(st, 1)));
    }
  }
  for (auto& p : packages) {
    if (auto it = members.find(p.id); it != members.end()) p.test_ids = std::move(it->second);
  }
  return packages;
}

Result<std::string, StoreError> list_tests_json(DatabaseGuard& g) {
  return catalog_tests_json(DV_TRY(load_tests(g)));
}

Result<std::string, StoreError> list_packages_json(DatabaseGuard& g) {
  return catalog_packages_json(DV_TRY(load_packages(g)));
}

}  // namespace dv::catalog
