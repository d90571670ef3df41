/*
 * Tests the names of order statuses in both directions and the rule for moving between them. The
 * rule is checked over every pair of the five statuses against a set of moves written out by hand,
 * so a change to the rule must be made here too.
 */
#include "dv/domain/orders/order_status.h"

#include <gtest/gtest.h>

#include <set>

namespace dv::orders {
namespace {

TEST(OrderStatusText, EveryStatusReadsBackFromItsName) {
  for (auto s : {OrderStatus::queue, OrderStatus::testing, OrderStatus::awaiting_verification, OrderStatus::completed,
                 OrderStatus::cancelled}) {
    EXPECT_EQ(parse_order_status(order_status_name(s)), s);
  }
  // Reading back would succeed with any five distinct names, so this pins one actual spelling.
  EXPECT_EQ(order_status_name(OrderStatus::awaiting_verification), "awaiting_verification");
}

TEST(OrderStatusText, OnlyTheExactNamesAreRead) {
  // Neither case nor surrounding spaces are forgiven, and the error repeats the text as it came.
  for (std::string_view bad : {"Queue", "queue ", " testing", "", "done"}) {
    auto r = parse_order_status(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "order status " + std::string(bad));
  }
}

}  // namespace
}  // namespace dv::orders

namespace dv::orders {
namespace {

TEST(StatusTransition, OnlyTheMovesOfTheRule) {
  using enum OrderStatus;
  const OrderStatus all[] = {queue, testing, awaiting_verification, completed, cancelled};
  // Seven of the 25 pairs; the other 18, among them the five moves of a status to itself, must be
  // refused.
  const std::set<std::pair<OrderStatus, OrderStatus>> allowed = {
      {queue, testing},   {queue, cancelled},   {testing, queue},  {testing, awaiting_verification},
      {testing, completed}, {awaiting_verification, testing}, {awaiting_verification, completed}};
  for (auto from : all) {
    for (auto to : all) {
      auto r = check_status_transition(from, to);
      EXPECT_EQ(r.has_value(), allowed.contains({from, to})) << order_status_name(from) << " -> "
                                                             << order_status_name(to);
    }
  }
  EXPECT_EQ(display(check_status_transition(testing, testing).error()),
            "transition not allowed: testing -> testing");
  EXPECT_EQ(display(check_status_transition(queue, completed).error()),
            "transition not allowed: queue -> completed");
}

}  // namespace
}  // namespace dv::orders
