/*
 * Books orders at chosen distances from the start of one lab day and checks which lists they land
 * in, in what order. The board splits orders into queue, testing, completed and collected, and
 * names the late ones separately; the range listing and the scan lookup read the same rows by
 * status and by number. Most expectations rest on single steps across a boundary, such as one
 * millisecond before midnight or one minute past a turnaround. Row times are offsets from the
 * start of the day or from the test clock, so no result depends on the real date.
 */
#include "dv/app/orders/board.h"

#include <gtest/gtest.h>

#include "dv/app/orders/scan.h"
#include "order_rows_fixture.h"

namespace dv::orders {
namespace {

using app::testing::err;
using testing::kDay;
using testing::kT0;
using testing::OrderRowsState;

constexpr std::int64_t kMinute = 60'000;
// Must name the day that starts at kT0, since the rows are placed relative to that instant.
constexpr const char* kToday = "2024-03-10";

// Keeps the rows' order, so comparing the result checks sorting as well as membership.
std::vector<std::string> numbers(const std::vector<OrderRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.order_no);
  return out;
}

using Nos = std::vector<std::string>;

class BoardTest : public ::testing::Test {
 protected:
  BoardTest() {
    state.clock.set(kT0 + 12 * 60 * kMinute);  // noon on the board's day
    state.add_user("admin", auth::Role::admin);
    token = state.sign_in("admin");
    patient = state.add_patient("P000001", "Asha", "9876543210");
  }
  // A failed call is recorded as a test failure and yields an empty board, so the caller's
  // comparisons still run without touching a missing value.
  Board board(bool include_earlier, std::uint32_t days = 1, std::string q = "") {
    auto b = run_board(*state.app, token, kToday, days, q, include_earlier);
    EXPECT_TRUE(b) << (b ? "" : b.error().message);
    return b ? *b : Board{};
  }
  OrderRowsState state;
  std::string token;
  Uuid patient;
};

// Covers which date decides each list. Queue, testing and completed go by the time of ordering,
// collected goes by the time of handover, and cancelled orders appear in none of them.
TEST_F(BoardTest, ListsBySpanStatusAndHandover) {
  auto& s = state;
  s.add_order({.order_no = "Q-3DAYS", .patient = patient, .ordered_at = kT0 - 3 * kDay});
  s.add_order({.order_no = "Q-TODAY", .patient = patient, .ordered_at = kT0 + 10});
  s.add_order({.order_no = "TODAY-OTHER", .patient = patient, .ordered_at = kT0 + 11, .status = "cancelled"});
  s.add_order({.order_no = "Q-TOMORROW", .patient = patient, .ordered_at = kT0 + kDay + 10});
  s.add_order({.order_no = "T-TODAY", .patient = patient, .ordered_at = kT0 + 20, .status = "testing",
               .testing_started_at = kT0 + 30});
  s.add_order({.order_no = "V-TODAY", .patient = patient, .ordered_at = kT0 + 21,
               .status = "awaiting_verification"});
  s.add_order({.order_no = "C-TODAY", .patient = patient, .ordered_at = kT0 + 40, .status = "completed"});
  s.add_order({.order_no = "C-LASTWEEK", .patient = patient, .ordered_at = kT0 - 6 * kDay, .status = "completed"});
  // Ordered a week ago but handed over 50 ms into today, so it belongs to today's collected list.
  s.add_order({.order_no = "D-LASTWEEK", .patient = patient, .ordered_at = kT0 - 7 * kDay, .status = "completed",
               .delivered_at = kT0 + 50});
  // Handed over 1 ms before today begins: outside a one-day span, inside a two-day one.
  s.add_order({.order_no = "D-YESTERDAY", .patient = patient, .ordered_at = kT0 - kDay, .status = "completed",
               .delivered_at = kT0 - 1});
  s.add_order({.order_no = "X-TODAY", .patient = patient, .ordered_at = kT0 + 60, .status = "cancelled"});

  Board today = board(false);
  EXPECT_EQ(numbers(today.queue), Nos{"Q-TODAY"});
  // Newest order first: V-TODAY was ordered at +21 and T-TODAY at +20. Orders awaiting
  // verification share this list with those in testing.
  EXPECT_EQ(numbers(today.testing), (Nos{"V-TODAY", "T-TODAY"}));
  EXPECT_EQ(numbers(today.completed), Nos{"C-TODAY"});
  EXPECT_EQ(numbers(today.collected), Nos{"D-LASTWEEK"});

  Board all = board(true);
  // Including earlier orders lifts the date limits in both directions, as tomorrow's order shows
  // up too.
  EXPECT_EQ(numbers(all.queue), (Nos{"Q-TOMORROW", "Q-TODAY", "Q-3DAYS"}));
  EXPECT_EQ(numbers(all.testing), (Nos{"V-TODAY", "T-TODAY"}));
  EXPECT_EQ(numbers(all.completed), (Nos{"C-TODAY", "C-LASTWEEK"}));
  // The handover span still applies here, so D-YESTERDAY stays out even with earlier orders
  // included.
  EXPECT_EQ(numbers(all.collected), Nos{"D-LASTWEEK"});

  // Two days reach back to yesterday's handover; 0 days is one.
  EXPECT_EQ(numbers(board(false, 2).collected), (Nos{"D-LASTWEEK", "D-YESTERDAY"}));
  EXPECT_EQ(numbers(board(false, 0).queue), Nos{"Q-TODAY"});
  // A longer span grows only backwards: the order from three days ago comes in, tomorrow's does
  // not.
  EXPECT_EQ(numbers(board(false, 400).queue), (Nos{"Q-TODAY", "Q-3DAYS"}));

  // The search ignores case and also narrows the lists when earlier orders are included.
  EXPECT_EQ(numbers(board(true, 1, "q-today").queue), Nos{"Q-TODAY"});
  EXPECT_TRUE(board(true, 1, "nobody").queue.empty());

  json::Writer w;
  // An empty board still writes all five keys, with empty arrays rather than null.
  write_json(w, Board{});
  EXPECT_EQ(w.str(), R"({"queue":[],"testing":[],"completed":[],"collected":[],"overdue_ids":[]})");
}

TEST_F(BoardTest, OverdueIdsComeFromTheTestingList) {
  auto& s = state;
  Uuid hour = s.add_test("H", "One hour", 60);
  // A turnaround of 0 means no limit, so this test can never make an order late.
  Uuid none = s.add_test("Z", "No turnaround", 0);
  std::int64_t now = s.clock.now_ms();
  // 61 minutes have passed against a limit of 60. The second test, with no limit, does not hide
  // the first one's lateness.
  Uuid late = s.add_order({.order_no = "LATE", .patient = patient, .ordered_at = kT0 + 1, .status = "testing",
                           .testing_started_at = now - 61 * kMinute},
                          {{.test = hour}, {.test = none}});
  // Exactly 60 minutes is still on time; the limit has to be exceeded.
  s.add_order({.order_no = "ON-TIME", .patient = patient, .ordered_at = kT0 + 2, .status = "testing",
               .testing_started_at = now - 60 * kMinute},
              {{.test = hour}});
  s.add_order({.order_no = "NO-TAT", .patient = patient, .ordered_at = kT0 + 3, .status = "testing",
               .testing_started_at = now - 600 * kMinute},
              {{.test = none}});
  // Ten hours in, but already awaiting verification: such an order is in the testing list and yet
  // not reported as overdue.
  s.add_order({.order_no = "VERIFYING", .patient = patient, .ordered_at = kT0 + 4,
               .status = "awaiting_verification", .testing_started_at = now - 600 * kMinute},
              {{.test = hour}});
  EXPECT_EQ(board(false).overdue_ids, std::vector<Uuid>{late});
}

TEST_F(BoardTest, ListOrdersByStatus) {
  auto& s = state;
  s.add_order({.order_no = "Q", .patient = patient, .ordered_at = kT0 + 1});
  s.add_order({.order_no = "X", .patient = patient, .ordered_at = kT0 + 2, .status = "cancelled"});
  s.add_order({.order_no = "X-OLD", .patient = patient, .ordered_at = kT0 - kDay, .status = "cancelled"});

  // No status means every status, so unlike the board this listing shows the cancelled order too.
  auto all = list_orders_in_range(*state.app, token, kToday, 1, "", std::nullopt);
  ASSERT_TRUE(all);
  EXPECT_EQ(numbers(*all), (Nos{"X", "Q"}));
  auto cancelled = list_orders_in_range(*state.app, token, kToday, 1, "", OrderStatus::cancelled);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(numbers(*cancelled), Nos{"X"});
  auto week = list_orders_in_range(*state.app, token, kToday, 7, "", OrderStatus::cancelled);
  ASSERT_TRUE(week);
  EXPECT_EQ(numbers(*week), (Nos{"X", "X-OLD"}));
}

TEST_F(BoardTest, RefusalsBeforeAnyRead) {
  EXPECT_EQ(run_board(*state.app, token, "10-03-2024", 1, "", false).error(),
            err(ErrorCode::Validation, "Date must be YYYY-MM-DD"));
  // Well formed but not a real day: February 2024 ends on the 29th, so checking the pattern alone
  // would let it through.
  EXPECT_EQ(list_orders_in_range(*state.app, token, "2024-02-30", 1, "", std::nullopt).error(),
            err(ErrorCode::Validation, "Date must be YYYY-MM-DD"));
  EXPECT_EQ(run_board(*state.app, "nope", kToday, 1, "", false).error(),
            err(ErrorCode::Unauthenticated, "Please sign in"));
  EXPECT_EQ(list_orders_in_range(*state.app, "nope", kToday, 1, "", std::nullopt).error(),
            err(ErrorCode::Unauthenticated, "Please sign in"));
  EXPECT_EQ(resolve_scan(*state.app, "nope", "X").error(), err(ErrorCode::Unauthenticated, "Please sign in"));
}

TEST_F(BoardTest, ScanFindsOrdersByOrderOrTubeNumber) {
  auto& s = state;
  Uuid older = s.add_order({.order_no = "2403100001", .patient = patient, .ordered_at = kT0 + 1});
  Uuid newer = s.add_order({.order_no = "2403100002", .patient = patient, .ordered_at = kT0 + 2});
  // The scanned code 2403100001 now leads to two orders, one by order number and one by tube
  // number, and both must be returned.
  s.add_sample(newer, "2403100001");  // a tube number equal to the other order's number
  s.add_sample(older, "S-ABC");
  Uuid gone = s.add_order({.order_no = "2403100003", .patient = patient, .ordered_at = kT0 + 3,
                           .status = "cancelled"});
  s.add_sample(gone, "S-GONE");
  Uuid live = s.add_order({.order_no = "2403100004", .patient = patient, .ordered_at = kT0 + 4});
  s.add_sample(live, "S-GONE-2");
  // A cancelled order's tube carries the live order's number, which sets up the case where the
  // cancelled match must give way.
  s.add_sample(gone, "2403100004");
  Uuid deleted = s.add_order({.order_no = "2403100005", .patient = patient, .ordered_at = kT0 + 5});
  // The row stays in the table, so the empty answer for 2403100005 shows that the lookup skips
  // soft-deleted orders.
  s.exec("UPDATE orders SET deleted_at = 1 WHERE id = '" + deleted.to_string() + "'");

  struct Case {
    std::string code;
    std::vector<Uuid> ids;
  };
  const Case cases[] = {
      {"2403100001", {newer, older}},
      {"  s-abc\t", {older}},        // trimmed and upper-cased
      {"s-gone", {gone}},            // only a cancelled order matches: it is answered
      {"2403100004", {live}},        // a cancelled and a live one: only the live one
      {"2403100005", {}},
      {"S-AB", {}},                  // whole numbers only
      {"   ", {}},
      {"", {}},
  };
  // A code that matches nothing, even a blank one, is a successful call with an empty list. The
  // ids are compared in order.
  for (const auto& c : cases) {
    auto ids = resolve_scan(*state.app, token, c.code);
    ASSERT_TRUE(ids) << c.code;
    EXPECT_EQ(*ids, c.ids) << "code = '" << c.code << "'";
  }
}

}  // namespace
}  // namespace dv::orders
