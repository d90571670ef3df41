// Collecting, rejecting and taking back tubes on rows written by the fixture.
#include "dv/app/orders/sample_collection.h"

#include <gtest/gtest.h>

#include "order_fixture.h"

namespace dv::orders {
namespace {

using testing::kStart;
using testing::OrderRows;

// Drives one tube of the fixture's order through collect, reject and take back. Both helpers read
// the tube's current version just before the call, so a version conflict can arise only where a
// test passes a version by hand.
struct SampleCollection : ::testing::Test {
  OrderRows o;
  Uuid tube = Uuid::parse(o.tube).value();

  // One service call does two jobs: with no reason or a blank one the tube is collected, with any
  // other text it is rejected for that reason.
  Result<void> collect(std::optional<std::string> reason) {
    return collect_sample(*o.state.app, o.token, tube, o.tube_version(), reason);
  }
  Result<void> uncollect(std::string_view reason) {
    return uncollect_sample(*o.state.app, o.token, tube, o.tube_version(), reason);
  }
  // Joins status, time, user and reject reason with bars, showing NULL as "-", so one comparison
  // covers all four columns, including those that must be cleared.
  std::string tube_row() {
    return o.one("SELECT status || '|' || ifnull(collected_at, '-') || '|' || ifnull(collected_by, '-') || '|' || "
                 "ifnull(reject_reason, '-') FROM samples WHERE id = " + OrderRows::q(o.tube))
        .value();
  }
  // Writes a result row directly with a chosen entry time; no time is stored as NULL. This lets a
  // test place a result before or after the collection without moving the clock.
  void enter_result(std::size_t row, std::string_view value, std::optional<std::int64_t> at) {
    o.state.exec("UPDATE results SET value = " + OrderRows::q(value) + ", entered_at = " +
                 (at ? std::to_string(*at) : std::string("NULL")) + " WHERE id = " + OrderRows::q(o.results[row]));
  }
};

TEST_F(SampleCollection, ABlankReasonCollectsAndAReasonRejects) {
  const std::string user = o.user.to_string();
  // No reason, an empty one and one of space, tab and U+3000 all count as blank, so trimming must
  // know Unicode spaces as well as ASCII ones.
  for (std::optional<std::string> blank : {std::optional<std::string>(), std::optional<std::string>(""),
                                           std::optional<std::string>(" \t\u3000")}) {
    // Moving the clock each round shows that collecting an already collected tube stamps it with
    // the new time.
    o.state.clock.advance(1000);
    ASSERT_TRUE(collect(blank));
    EXPECT_EQ(tube_row(), "collected|" + std::to_string(o.state.clock.now_ms()) + "|" + user + "|-");
    EXPECT_EQ(o.last_audit(), R"(samples.collect {"after_results":false,"type":"Serum"})");
  }

  enter_result(0, "5.1", kStart);  // a result on the tube: rejecting is still allowed
  ASSERT_TRUE(collect("  haemolysed  "));
  // Rejecting clears the collection time but still names the user, and the reason is stored
  // without its outer spaces.
  EXPECT_EQ(tube_row(), "rejected|-|" + user + "|haemolysed");
  EXPECT_EQ(o.last_audit(), R"(samples.reject {"reason":"haemolysed","type":"Serum"})");

  ASSERT_TRUE(collect(std::nullopt));  // collecting a rejected tube clears its reason
  EXPECT_EQ(tube_row(), "collected|" + std::to_string(o.state.clock.now_ms()) + "|" + user + "|-");
  // The value entered in row 0 is still there, so this collection is logged as made after results.
  EXPECT_EQ(o.last_audit(), R"(samples.collect {"after_results":true,"type":"Serum"})");
}

TEST_F(SampleCollection, CollectRefusesAStaleVersionAndAMissingTube) {
  o.state.exec("UPDATE orders SET status = 'cancelled'");
  ASSERT_TRUE(collect(std::nullopt));  // a cancelled order's tube is collected all the same
  // The collect above raised the version, so version 1 is now out of date.
  auto stale = collect_sample(*o.state.app, o.token, tube, 1, std::nullopt);
  EXPECT_EQ(stale.error().code, ErrorCode::Conflict);
  auto missing = collect_sample(*o.state.app, o.token, new_uuid_v7(), 1, std::nullopt);
  EXPECT_EQ(missing.error(), ApiError::not_found("samples not found"));
  // The tube and its version are right here, so only the unknown token can be the cause.
  auto nobody = collect_sample(*o.state.app, "nope", tube, o.tube_version(), std::nullopt);
  EXPECT_EQ(nobody.error().code, ErrorCode::Unauthenticated);
}

TEST_F(SampleCollection, TakingBackDependsOnWhenResultsWereEntered) {
  // Every case compares its entry time with this collection time.
  const std::int64_t collected = kStart + 60'000;  // within the session's idle time
  struct Case {
    std::string_view name;
    std::optional<std::int64_t> entered_at;  // of one result with a value; none: no value at all
    bool on_cancelled_test;
    std::optional<std::string_view> refusal;
    bool after_results;
  };
  const std::string_view blocked = "Results were entered from this tube — reject it instead";
  // The limit is the collection time itself: a result entered one second earlier lets the tube be
  // taken back, one entered in the same millisecond or later blocks it. Rows without a value never
  // block.
  const Case cases[] = {
      {"only empty rows", std::nullopt, false, std::nullopt, false},
      {"entered a second before", collected - 1000, false, std::nullopt, true},
      {"entered at the same millisecond", collected, false, blocked, false},
      {"entered after", collected + 1, false, blocked, false},
      {"on a cancelled test", collected + 1, true, blocked, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round clears what the last one left: values, entry times and the cancelled test. The
    // tube may be collected or pending by now; collecting it again stamps it with the same time in
    // either state.
    o.state.exec("UPDATE results SET value = '', entered_at = NULL");
    o.state.exec("UPDATE order_tests SET cancelled_at = NULL");
    o.state.clock.set(collected);
    auto collected_now = collect(std::nullopt);
    ASSERT_TRUE(collected_now) << collected_now.error().message;
    if (c.entered_at) {
      enter_result(5, "12", *c.entered_at);
      // Cancelling the test does not release the tube: its result still counts and the refusal is
      // the same.
      if (c.on_cancelled_test) o.state.exec("UPDATE order_tests SET cancelled_at = 1 WHERE id = " + OrderRows::q(o.order_tests[2]));
    }
    auto r = uncollect(" undo ");
    if (c.refusal) {
      EXPECT_EQ(r.error(), ApiError::validation(std::string(*c.refusal)));
      // A refusal must leave the tube as it was, still collected.
      EXPECT_TRUE(tube_row().starts_with("collected|"));
    } else {
      ASSERT_TRUE(r) << r.error().message;
      // Taking back clears the collection time but keeps the user in the row. The lost time
      // survives only in the audit entry, as was_collected_at.
      EXPECT_EQ(tube_row(), "pending|-|" + o.user.to_string() + "|-");
      EXPECT_EQ(o.last_audit(), std::string(R"(samples.uncollect {"after_results":)") +
                                    (c.after_results ? "true" : "false") +
                                    R"(,"reason":"undo","type":"Serum","was_collected_at":)" +
                                    std::to_string(collected) + "}");
    }
  }
}

TEST_F(SampleCollection, TakingBackRefusesInThisOrder) {
  // Without its spaces the reason has two characters, and "abc" gets through below, so three is
  // the least. The tube is still pending here, so the reason is judged before the state.
  EXPECT_EQ(uncollect(" ab ").error(), ApiError::validation("Give a reason"));
  // A missing tube is a validation error here, whereas collecting one gives not found.
  EXPECT_EQ(uncollect_sample(*o.state.app, o.token, new_uuid_v7(), 1, "wrong tube").error(),
            ApiError::validation("Sample not found"));
  EXPECT_EQ(uncollect("abc").error(), ApiError::validation("This sample isn't marked collected"));  // pending
  ASSERT_TRUE(collect("clotted"));
  EXPECT_EQ(uncollect("abc").error(), ApiError::validation("This sample isn't marked collected"));  // rejected
  // Collected again, so the state check passes and the cancelled order is the next thing that can
  // refuse. Collecting, by contrast, is allowed on a cancelled order.
  ASSERT_TRUE(collect(std::nullopt));
  o.state.exec("UPDATE orders SET status = 'cancelled'");
  EXPECT_EQ(uncollect("abc").error(), ApiError::validation("This order is cancelled"));
  o.state.exec("UPDATE orders SET status = 'queue'");
  // The version comes last: it is compared only once reason, tube, state and order have all
  // passed. The same call with the current version succeeds on the next line.
  EXPECT_EQ(uncollect_sample(*o.state.app, o.token, tube, 1, "abc").error().code, ErrorCode::Conflict);
  EXPECT_TRUE(uncollect("abc"));
}

// The tube's tests and results are reached through the order indexes, never
// by a scan of order_tests or results.
TEST_F(SampleCollection, TheStateReadUsesTheOrderIndexes) {
  auto g = o.state.lock();
  // Asks SQLite for its plan instead of running the query, so no parameters need binding. Column 3
  // of each plan row holds the readable step.
  auto st = g.conn()
                .prepare("EXPLAIN QUERY PLAN " + std::string(kSampleStateSql))
                .value();
  std::string plan;
  while (st.step().value()) plan += st.column_text(3) + "\n";
  EXPECT_NE(plan.find("USING INDEX order_tests_order"), std::string::npos) << plan;
  EXPECT_NE(plan.find("USING INDEX results_order"), std::string::npos) << plan;
  // These two checks look for the aliases ot and r, so they have to match the aliases used in
  // kSampleStateSql.
  EXPECT_EQ(plan.find("SCAN ot"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("SCAN r"), std::string::npos) << plan;
}

}  // namespace
}  // namespace dv::orders
