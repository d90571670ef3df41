/*
 * Tests the overdue rule at its limits and the collecting of overdue rows. All times are offsets
 * from one fixed start and "now" is passed in, so nothing depends on the clock.
 */
#include "dv/domain/orders/overdue.h"

#include <gtest/gtest.h>

namespace dv::orders {
namespace {

constexpr std::int64_t kStart = 1'710'000'000'000;
constexpr std::int64_t kMinute = 60'000;

TEST(Overdue, TheRuleAtItsEdges) {
  struct Case {
    OrderStatus status;
    std::uint32_t tat;
    std::optional<std::int64_t> started;
    std::int64_t now;
    bool overdue;
  };
  // The first three cases move the clock around a 60-minute limit. The next four let 1000 minutes
  // pass, far over it, so only the missing limit, missing start or other status can make the
  // answer false. The largest limit times 60 000 is about 2.6e14, which fits 64 bits.
  const Case cases[] = {
      {OrderStatus::testing, 60, kStart, kStart + 61 * kMinute, true},
      {OrderStatus::testing, 60, kStart, kStart + 60 * kMinute, false},  // exactly at the turnaround
      {OrderStatus::testing, 60, kStart, kStart + 60 * kMinute + 1, true},
      {OrderStatus::testing, 0, kStart, kStart + 1000 * kMinute, false},
      {OrderStatus::testing, 60, std::nullopt, kStart + 1000 * kMinute, false},
      {OrderStatus::awaiting_verification, 60, kStart, kStart + 1000 * kMinute, false},
      {OrderStatus::queue, 60, kStart, kStart + 1000 * kMinute, false},
      // Past 35 791 minutes a 32-bit product would wrap negative and call
      // every such order overdue.
      {OrderStatus::testing, 40'000, kStart, kStart + 39'999 * kMinute, false},
      {OrderStatus::testing, 40'000, kStart, kStart + 40'001 * kMinute, true},
      {OrderStatus::testing, 0xFFFF'FFFFu, kStart, kStart + 1000 * kMinute, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_overdue(c.status, c.tat, c.started, c.now), c.overdue)
        << order_status_name(c.status) << " tat " << c.tat << " after " << (c.now - kStart) << " ms";
  }
}

TEST(Overdue, CollectsTheOverdueRowsInRowOrder) {
  // Each row starts testing at kStart, so only the limit separates them. The id must be a valid
  // UUID, as the parse result is dereferenced unchecked.
  auto row = [](const char* id, OrderStatus s, std::uint32_t tat) {
    OrderRow r;
    r.id = *Uuid::parse(id);
    r.status = s;
    r.max_tat_minutes = tat;
    r.testing_started_at = kStart;
    return r;
  };
  // After 30 minutes the limits of 10 and 5 are passed and 600 is not. The overdue ids end in 3
  // and then 2, so a result sorted by id would fail.
  std::vector<OrderRow> rows{row("00000000-0000-7000-8000-000000000003", OrderStatus::testing, 10),
                             row("00000000-0000-7000-8000-000000000001", OrderStatus::testing, 600),
                             row("00000000-0000-7000-8000-000000000002", OrderStatus::testing, 5)};
  auto ids = collect_overdue_ids(rows, kStart + 30 * kMinute);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], rows[0].id);
  EXPECT_EQ(ids[1], rows[2].id);
}

}  // namespace
}  // namespace dv::orders
