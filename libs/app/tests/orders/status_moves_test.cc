// Status moves and the report handover on fixture rows.
#include "dv/app/orders/status_moves.h"

#include <gtest/gtest.h>

#include "order_fixture.h"

namespace dv::orders {
namespace {

using testing::kStart;
using testing::OrderRows;

// Works on the fixture's order, which starts in the queue at version 1. The member o must stay
// first, because order and app are both initialised from it.
struct StatusMoves : ::testing::Test {
  OrderRows o;
  Uuid order = Uuid::parse(o.order).value();
  app::AppCore& app = *o.state.app;

  // Joins status, testing start, cancel reason and version, so one comparison shows both what a
  // move changed and that it raised the version by one.
  std::string order_row() {
    return o.one("SELECT status || '|' || ifnull(testing_started_at, '-') || '|' || ifnull(cancel_reason, '-') || "
                 "'|' || version FROM orders WHERE id = " + OrderRows::q(o.order))
        .value();
  }
};

TEST_F(StatusMoves, StartBackAndStartAgain) {
  o.state.clock.set(kStart + 100);
  ASSERT_TRUE(start_testing(app, o.token, order, 1));
  EXPECT_EQ(order_row(), "testing|" + std::to_string(kStart + 100) + "|-|2");
  EXPECT_EQ(o.last_audit(), R"(orders.start_testing {"from":"queue","to":"testing"})");

  // The status rule comes before the version test: a second click on the
  // same board row reads as a refused move.
  for (std::int64_t version : {1, 2}) {
    EXPECT_EQ(start_testing(app, o.token, order, version).error(),
              ApiError::validation("transition not allowed: testing -> testing"));
  }
  // The reason is long enough and the version is current, so only the status can refuse: an order
  // in testing must go back to the queue before it can be cancelled.
  EXPECT_EQ(cancel_order(app, o.token, order, 2, "wrong patient").error(),
            ApiError::validation("transition not allowed: testing -> cancelled"));

  ASSERT_TRUE(back_to_queue(app, o.token, order, 2));
  // Going back clears the testing start; the later start stamps a new time instead of restoring
  // the first one.
  EXPECT_EQ(order_row(), "queue|-|-|3");
  EXPECT_EQ(o.last_audit(), R"(orders.back_to_queue {"from":"testing","to":"queue"})");
  // A stale version on an order that allows the move is a conflict.
  EXPECT_EQ(start_testing(app, o.token, order, 1).error().code, ErrorCode::Conflict);
  o.state.clock.set(kStart + 200);
  ASSERT_TRUE(start_testing(app, o.token, order, 3));
  EXPECT_EQ(order_row(), "testing|" + std::to_string(kStart + 200) + "|-|4");
}

TEST_F(StatusMoves, RefusedMovesNameBothStatuses) {
  struct Case {
    std::string_view status;
    std::string_view message;
  };
  for (const Case& c : {Case{"awaiting_verification", "transition not allowed: awaiting_verification -> testing"},
                        Case{"completed", "transition not allowed: completed -> testing"},
                        Case{"cancelled", "transition not allowed: cancelled -> testing"}}) {
    // Sets the status without touching the version, so version 1 stays current and each refusal
    // comes from the status alone.
    o.state.exec("UPDATE orders SET status = " + OrderRows::q(c.status));
    EXPECT_EQ(start_testing(app, o.token, order, 1).error(), ApiError::validation(std::string(c.message)));
  }
  // The loop left the order cancelled, which cannot return to the queue either.
  EXPECT_EQ(back_to_queue(app, o.token, order, 1).error(),
            ApiError::validation("transition not allowed: cancelled -> queue"));
  EXPECT_EQ(start_testing(app, o.token, new_uuid_v7(), 1).error(), ApiError::not_found("order not found"));
  // Neither a refused move nor an unknown order leaves an audit entry.
  EXPECT_EQ(o.count("SELECT count(*) FROM audit_log WHERE action LIKE 'orders.%'"), 0);
}

TEST_F(StatusMoves, CancelJudgesItsReasonFirst) {
  // The token is bad as well, so this message proves the reason is checked before the session.
  // Trimmed, "ab" has two characters.
  EXPECT_EQ(cancel_order(app, "no such token", order, 1, "  ab  ").error(),
            ApiError::validation("Give a reason (5+ characters)"));
  // Four letters but twelve bytes in UTF-8: the minimum of five counts characters, not bytes.
  EXPECT_EQ(cancel_order(app, o.token, order, 1, "कखगघ").error(), ApiError::validation("Give a reason (5+ characters)"));
  EXPECT_EQ(cancel_order(app, "no such token", order, 1, "duplicate booking").error().code,
            ErrorCode::Unauthenticated);
  const std::string long_reason(300, 'x');  // no upper bound
  ASSERT_TRUE(cancel_order(app, o.token, order, 1, " " + long_reason + " "));
  EXPECT_EQ(order_row(), "cancelled|-|" + long_reason + "|2");
  // The audit entry holds only the two statuses; the reason is kept on the order row.
  EXPECT_EQ(o.last_audit(), R"(orders.cancel {"from":"queue","to":"cancelled"})");
}

}  // namespace
}  // namespace dv::orders
