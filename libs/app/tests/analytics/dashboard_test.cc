// The dashboard as a service: who may ask, and that it reads its own
// snapshot while another holder keeps the database lock.
#include "dv/app/analytics/dashboard.h"

#include <gtest/gtest.h>

#include "services_fixture.h"

namespace dv::analytics {
namespace {

using app::testing::ServiceState;

TEST(Dashboard, FinanceOnly) {
  ServiceState s;
  s.add_user("desk", auth::Role::reception);
  auto r = run_analytics(*s.app, s.sign_in("desk"), {.from_day = "2026-03-01", .to_day = "2026-03-01"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::Forbidden);
}

TEST(Dashboard, ReadsItsSnapshotWhileTheDatabaseLockIsHeldAndEmptyIsZero) {
  ServiceState s;
  const DashboardPeriods periods = check_analytics_query({.from_day = "2026-03-01", .to_day = "2026-03-31"}).value();
  auto held = s.lock();  // a writer holds the lock for the whole read
  auto d = s.app->snapshots.with_snapshot(
      [&](db::Connection& c) { return query_dashboard(c, periods, s.app->clock); });
  ASSERT_TRUE(d.has_value()) << d.error().text;
  json::Writer w;
  write_json(w, *d);
  EXPECT_TRUE(w.str().starts_with(
      R"({"days":31,"kpis":{"orders":0,"cancelled":0,"patients":0,"new_patients":0,"tests":0,"gross":0,)"
      R"("discount":0,"billed":0,"collected":0,"due":0,"refunds":0,"avg_tat_min":null,"on_time_pct":null},)"
      R"("previous":{"orders":0,)"))
      << w.str();
  EXPECT_NE(w.str().find(R"("patients":{"male":0,"female":0,"other":0,"ages":[],"avg_bill":null})"), std::string::npos);
}

}  // namespace
}  // namespace dv::analytics
