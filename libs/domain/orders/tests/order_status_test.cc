#include "dv/domain/orders/order_status.h"

#include <gtest/gtest.h>

namespace dv::orders {
namespace {

TEST(OrderStatusText, EveryStatusReadsBackFromItsName) {
  for (auto s : {OrderStatus::queue, OrderStatus::testing, OrderStatus::awaiting_verification, OrderStatus::completed,
                 OrderStatus::cancelled}) {
    EXPECT_EQ(parse_order_status(order_status_name(s)), s);
  }
  EXPECT_EQ(order_status_name(OrderStatus::awaiting_verification), "awaiting_verification");
}

TEST(OrderStatusText, OnlyTheExactNamesAreRead) {
  for (std::string_view bad : {"Queue", "queue ", " testing", "", "done"}) {
    auto r = parse_order_status(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "order status " + std::string(bad));
  }
}

}  // namespace
}  // namespace dv::orders
