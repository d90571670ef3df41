/*
 * Builders fill in ordinary values so that a test states only what it is about, and the fixture
 * base gives each test its own migrated database and one fixed writer. Each SQL helper takes the
 * database lock for its own call and drops it on return. A test must therefore not call one while
 * it holds a guard from lock(); it queries through that guard's connection instead.
 */
#pragma once
// A keyed temporary catalogue database and small builders of test input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dv/core/time.h"
#include "dv/domain/catalog/inputs.h"
#include "dv/storage/writer_identity.h"
#include "store_fixture.h"

namespace dv::catalog::testing {

using namespace dv::storage::testing;

inline const storage::DeviceIdentity kDevice{"0190a5b2-0000-7000-8000-00000000000a",
                                             "0190a5b2-0000-7000-8000-00000000000b",
                                             "0190a5b2-0000-7000-8000-00000000000c"};
inline const Uuid kUser = Uuid::parse("0190a5b2-0000-7000-8000-0000000000ff").value();

inline RefRange any_range(std::optional<double> low, std::optional<double> high, std::uint32_t from = 0) {
  RefRange r;
  r.age_min_days = from;
  r.low = low;
  r.high = high;
  return r;
}

inline ParameterInput numeric_parameter(std::string name, std::vector<RefRange> ranges = {},
                                        std::optional<std::string> formula = std::nullopt) {
  ParameterInput p;
  p.name = std::move(name);
  p.unit = "g/dL";
  p.result_kind = NumericKind{1};
  p.formula = std::move(formula);
  p.ranges = std::move(ranges);
  return p;
}

inline TestSave new_test(std::string name, std::string code, std::vector<ParameterInput> parameters,
                         std::string category = "Biochemistry") {
  // id and version stay unset, so saving this creates a new test; an edit needs both.
  TestSave s;
  s.test.code = std::move(code);
  s.test.name = std::move(name);
  s.test.category = std::move(category);
  s.test.sample_type = "Serum";
  s.test.price = 25000;
  s.test.gst_rate_bp = 0;
  s.test.tat_minutes = 60;
  s.parameters = std::move(parameters);
  return s;
}

class CatalogDb : public ::testing::Test {
 protected:
  // Members are built in declaration order and m takes the clock, so clock must stay above it.
  ManualClock clock{1'700'000'000'000};
  MigratedDb m{clock};
  storage::WriterIdentity writer = storage::WriterIdentity::of(kDevice, kUser);

  storage::Database& db() { return *m.db; }
  storage::DatabaseGuard lock() { return m.lock(); }

  std::int64_t count(const std::string& sql) {
    auto g = lock();
    return query_int(g.conn(), sql);
  }
  std::optional<std::string> one(const std::string& sql) {
    auto g = lock();
    return query_one(g.conn(), sql);
  }
  void exec(const std::string& sql) {
    auto g = lock();
    // ASSERT_TRUE only leaves this helper: the test is marked failed, but its body runs on.
    ASSERT_TRUE(g.conn().exec(sql)) << sql;
  }
  // Every value of the first column, as text.
  std::vector<std::string> column(const std::string& sql) {
    auto g = lock();
    auto st = g.conn().prepare(sql).value();
    std::vector<std::string> out;
    while (st.step().value()) out.push_back(st.column_text(0));
    return out;
  }
};

}  // namespace dv::catalog::testing
