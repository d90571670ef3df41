// The collection reports on rows written straight through the store: one lab
// day worked out by hand, the edges of the day and of the span, the dues
// beyond the listed 500, and the plans of the statements.
#include <gtest/gtest.h>

#include <limits>

#include "collection_sql.h"
#include "dv/app/billing/collections.h"
#include "dv/core/json/writer.h"
#include "order_rows_fixture.h"

namespace dv::billing {
namespace {

using orders::testing::kDay;
using orders::testing::OrderRowsState;
using storage::Table;

// The lab's midnight starting 2024-03-10 is 2024-03-09 18:30 UTC.
constexpr std::int64_t kMidnight = 1'710'009'000'000;
constexpr std::int64_t kHour = 3'600'000;

struct Collections : ::testing::Test, OrderRowsState {
  std::string token;
  Uuid patient;
  int orders = 0;

  Collections() {
    add_user("boss", auth::Role::admin);
    token = sign_in("boss");
    patient = add_patient("P000001", "Asha Verma", "9876543210");
  }

  // An order booked at `at` with its bill issued at the same instant.
  Uuid bill(std::int64_t at, std::int64_t total, std::string status = "completed", std::int64_t discount = 0) {
    const std::string no = std::to_string(2403100000 + ++orders);
    const Uuid order = add_order({.order_no = no, .patient = patient, .ordered_at = at, .status = status});
    const Uuid invoice = new_uuid_v7();
    write(Table::invoices, invoice,
          {{"invoice_no", "QM/2324/" + no}, {"order_id", order}, {"fy", "2324"}, {"issued_at", at},
           {"subtotal", total + discount}, {"discount", discount}, {"taxable", total}, {"gst", 0},
           {"grand_total", total}, {"lines", "[]"}});
    return invoice;
  }
  void pay(const Uuid& invoice, std::string kind, std::int64_t amount, std::string mode, std::int64_t at,
           std::string reason = "") {
    write(Table::payments, new_uuid_v7(),
          {{"invoice_id", invoice}, {"kind", kind}, {"amount", amount}, {"mode", mode}, {"at", at},
           {"reason", reason}});
  }
  std::string detail_json(std::string_view day, std::uint32_t days) {
    auto d = run_collection_detail(*app, token, day, days);
    if (!d) return d.error().message;
    json::Writer w;
    write_json(w, *d);
    return w.take();
  }
};

TEST_F(Collections, OneDayAddsUpAsWorkedByHand) {
  // 2024-03-10 in the lab runs from 2024-03-09 18:30 UTC to 2024-03-10 18:30 UTC.
  const Uuid paid = bill(kMidnight + 2 * kHour, 31707, "completed", 1000);
  pay(paid, "payment", 20000, "cash", kMidnight + 2 * kHour);
  pay(paid, "payment", 11707, "upi", kMidnight + kDay - 1);  // 18:29:59.999 UTC: still the 10th
  pay(paid, "refund", 500, "cash", kMidnight + 3 * kHour, "charged twice");
  const Uuid cancelled = bill(kMidnight + 4 * kHour, 10000, "cancelled");
  pay(cancelled, "payment", 3000, "card", kMidnight + 4 * kHour);
  const Uuid owing = bill(kMidnight + 5 * kHour, 8000);
  pay(owing, "payment", 1000, "cash", kMidnight + kDay);  // the 11th: outside, yet it lowers the due
  const Uuid earlier = bill(kMidnight - kHour, 6000);     // issued on the 9th
  pay(earlier, "payment", 6000, "other", kMidnight + 6 * kHour);
  {
    auto g = lock();
    ASSERT_TRUE(g.conn().exec("UPDATE payments SET created_by = (SELECT id FROM users) WHERE mode = 'upi'"));
  }

  const auto d = run_collection_detail(*app, token, "2024-03-10", 1).value();
  EXPECT_EQ(d.summary.by_mode, (std::vector<ModeTotal>{{"card", 3000, 0, 1}, {"cash", 20000, 500, 2},
                                                        {"other", 6000, 0, 1}, {"upi", 11707, 0, 1}}));
  EXPECT_EQ(d.summary.net, 3000 + 19500 + 6000 + 11707);
  EXPECT_EQ(d.summary.billed, 31707 + 8000);  // the cancelled order's bill left out
  EXPECT_EQ(d.summary.discount, 1000);
  EXPECT_EQ(d.summary.invoices, 2);
  EXPECT_EQ(d.refunds, 500);
  ASSERT_EQ(d.dues.size(), 2u);  // the refund left 500 owed on the first bill
  EXPECT_EQ(d.dues[0].due, 7000);
  EXPECT_EQ(d.dues[0].total, 8000);
  EXPECT_EQ(d.dues[0].phone, "9876543210");
  EXPECT_EQ(d.dues[1].due, 500);
  EXPECT_EQ(d.outstanding, 7500);
  ASSERT_EQ(d.transactions.size(), 5u);
  EXPECT_EQ(d.transactions.front().amount, 11707);  // newest first
  EXPECT_EQ(d.transactions.front().by_name, "Name of boss");
  EXPECT_EQ(d.transactions.back().by_name, std::nullopt);
  EXPECT_EQ(d.transactions[3].reason, "charged twice");
  EXPECT_EQ(d.transactions[3].patient_name, "Asha Verma");
  // The cancelled order's bill counts in the day's billing.
  EXPECT_EQ(d.daily, (std::vector<LabelValues>{{"2024-03-10", 40207, 31707 + 10000 + 8000}}));
  EXPECT_EQ(d.by_staff, (std::vector<LabelValues>{{"System", 28500, 4}, {"Name of boss", 11707, 1}}));

  const auto s = run_collection(*app, token, "2024-03-10", 1).value();
  EXPECT_EQ(s, d.summary);
  // The 11th has the late payment alone, and no bill.
  EXPECT_EQ(run_collection_detail(*app, token, "2024-03-11", 1)->daily,
            (std::vector<LabelValues>{{"2024-03-11", 1000, 0}}));
  // Two days: the bill of the 9th is in the span, and it is paid.
  const auto two = run_collection_detail(*app, token, "2024-03-10", 2).value();
  EXPECT_EQ(two.summary.billed, 31707 + 8000 + 6000);
  EXPECT_EQ(two.daily.size(), 2u);
  EXPECT_EQ(two.outstanding, 7500);
}

TEST_F(Collections, AnEmptySpanAndTheDayRule) {
  EXPECT_EQ(detail_json("2024-03-10", 7),
            R"({"summary":{"by_mode":[],"net":0,"billed":0,"discount":0,"invoices":0},"refunds":0,)"
            R"("outstanding":0,"transactions":[],"dues":[],"daily":[],"by_staff":[]})");
  const Uuid first = bill(kMidnight - 365 * kDay, 100);
  pay(first, "refund", 100, "cash", kMidnight - 365 * kDay);
  // 0 days is one day; 400 is 366, which reaches back to the first bill.
  EXPECT_EQ(run_collection(*app, token, "2024-03-10", 0)->invoices, 0);
  EXPECT_EQ(run_collection(*app, token, "2023-03-11", 0)->invoices, 1);
  const auto year = run_collection_detail(*app, token, "2024-03-10", 400).value();
  EXPECT_EQ(year.summary.invoices, 1);
  EXPECT_EQ(year.summary.net, -100);  // refunds only: negative takings
  EXPECT_EQ(year.daily, (std::vector<LabelValues>{{"2023-03-11", -100, 100}}));
  EXPECT_EQ(run_collection_detail(*app, token, "2024-03-10", 365)->summary.invoices, 0);

  for (std::string_view day : {"10-03-2024", "2024-3-10", "", "2024-02-30"}) {
    EXPECT_EQ(run_collection_detail(*app, token, day, 1).error(), ApiError::validation("Date must be YYYY-MM-DD"))
        << day;
    EXPECT_EQ(run_collection(*app, token, day, 1).error(), ApiError::validation("Date must be YYYY-MM-DD"));
  }
  add_user("desk", auth::Role::reception);
  const std::string desk = sign_in("desk");
  EXPECT_EQ(run_collection_detail(*app, desk, "2024-03-10", 1).error().code, ErrorCode::Forbidden);
  EXPECT_EQ(run_collection(*app, "no such token", "2024-03-10", 1).error().code, ErrorCode::Unauthenticated);
}

TEST_F(Collections, OutstandingCountsEveryDueNotOnlyTheListed) {
  for (int i = 0; i < kMaxDues + 3; ++i) bill(kMidnight + i * 1000, 100 + i);
  const auto d = run_collection_detail(*app, token, "2024-03-10", 1).value();
  ASSERT_EQ(d.dues.size(), static_cast<std::size_t>(kMaxDues));
  EXPECT_EQ(d.dues.front().due, 100 + kMaxDues + 2);
  std::int64_t all = 0;
  for (int i = 0; i < kMaxDues + 3; ++i) all += 100 + i;
  EXPECT_EQ(d.outstanding, all);
}

TEST_F(Collections, AFigurePastSixtyFourBitsIsAnErrorNotAWrappedNumber) {
  const std::int64_t big = std::numeric_limits<std::int64_t>::max() - 10;
  const Uuid a = bill(kMidnight + kHour, big);
  const Uuid b = bill(kMidnight + 2 * kHour, big);
  pay(a, "payment", big, "cash", kMidnight + kHour);
  pay(b, "payment", big, "cash", kMidnight + 2 * kHour);
  const auto s = run_collection(*app, token, "2024-03-10", 1);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code, ErrorCode::Internal) << s.error().message;  // sum() refuses to overflow
  EXPECT_EQ(net_of_modes({{"cash", big, 0, 1}, {"upi", big, 0, 1}}).error(),
            DomainError::invalid("bill amount is too large"));
  EXPECT_EQ(refunds_of_modes({{"cash", 0, big, 1}, {"upi", 0, big, 1}}).error(),
            DomainError::invalid("bill amount is too large"));
  EXPECT_EQ(net_of_modes({{"cash", 5, big, 1}}).value(), 5 - big);
}

// Every statement reaches its rows through an index; the bills of a span
// through the orders' booking time, which is their issue time.
TEST_F(Collections, EveryStatementUsesItsIndexes) {
  auto g = lock();
  for (const char* statement : {sql::kByMode, sql::kBilled, sql::kTransactions, sql::kSpanPayments, sql::kSpanBills,
                                sql::kPatientsOf}) {
    auto st = g.conn().prepare(std::string("EXPLAIN QUERY PLAN ") + statement).value();
    std::string plan;
    while (st.step().value()) plan += st.column_text(3) + "\n";
    for (const char* table : {"SCAN payments", "SCAN pm", "SCAN invoices", "SCAN i", "SCAN orders", "SCAN o",
                              "SCAN p "}) {
      EXPECT_EQ(plan.find(table), std::string::npos) << table << " in\n" << plan << "of " << statement;
    }
    if (std::string_view(statement).find("JOIN invoices") != std::string_view::npos &&
        std::string_view(statement).find("FROM orders o") != std::string_view::npos) {
      EXPECT_NE(plan.find("USING INDEX orders_at"), std::string::npos) << plan;
    }
  }
}

}  // namespace
}  // namespace dv::billing
