// Booking an order through the service, as the create_order command does.
#include <gtest/gtest.h>

#include "orders_fixture.h"

namespace dv::orders::testing {
namespace {

using app::testing::err;

// Deriving from the state class lets the tests use its clock, catalogue ids and booking helpers by
// bare name.
struct CreateOrderTest : ::testing::Test, OrdersState {};

TEST_F(CreateOrderTest, TestAndPackageWithDiscountAndFirstPayment) {
  // Amounts are in hundredths. The lines cost 10000 and 20000, so the 1000 discount splits 333 to
  // 667. Tax is taken after the discount: 18% of 9667 gives 1740 and 5% of 19333 gives 967. The
  // totals are then 9667 + 1740 = 11407 and 19333 + 967 = 20300, together 31707.
  auto in = order_of({test_item(glucose), package_item(lipid_panel)}, 1000);
  in.discount_reason = "  staff  ";
  in.payment = billing::PaymentInput{31708, billing::PaymentMode::cash, ""};
  // One hundredth over the total is already refused, which pins the limit exactly.
  EXPECT_EQ(book(in).error(), err(ErrorCode::Validation, "payment 317.08 is more than the due amount 317.07"));
  EXPECT_EQ(count("SELECT count(*) FROM orders"), 0);
  // The refusal must not use up a number either, or the booking below would not get the first
  // ones.
  EXPECT_EQ(count("SELECT count(*) FROM counters"), 0);

  // Only the payment changes, so the second attempt shows that the rest of the order was
  // acceptable all along.
  in.payment = billing::PaymentInput{20000, billing::PaymentMode::upi, " UPI-1 "};
  auto d = book(in);
  ASSERT_TRUE(d) << d.error().message;
  // The number is the lab's date as two-digit year, month and day, then a four-digit count for
  // that day: 260401 and 0001.
  EXPECT_EQ(d->order.order_no, "2604010001");
  // The package expands to two tests, giving three in all, but they yield only two samples.
  ASSERT_EQ(d->samples.size(), 2u);
  EXPECT_EQ(d->samples[0].sample_no, "2604010001");
  EXPECT_EQ(d->samples[0].sample_type, "Serum");
  EXPECT_EQ(d->samples[1].sample_type, "Sample");
  ASSERT_TRUE(d->invoice);
  // The middle part is the financial year from April 2026 to March 2027.
  EXPECT_EQ(d->invoice->invoice_no, "QM/2627/000001");
  EXPECT_EQ(d->invoice->issued_at, kAprilFirstLocal);
  EXPECT_EQ(d->invoice->discount_reason, "staff");
  const auto& lines = d->invoice->totals.lines;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].discount, 333);
  EXPECT_EQ(lines[1].discount, 667);
  EXPECT_EQ(lines[0].gst, 1740);
  EXPECT_EQ(lines[1].gst, 967);
  EXPECT_EQ(lines[0].total, 11407);
  EXPECT_EQ(lines[1].total, 20300);
  EXPECT_EQ(d->invoice->totals.grand_total, 31707);
  // 31707 billed less 20000 paid leaves 11707 due.
  EXPECT_EQ(d->balance, (billing::Balance{31707, 20000, 0, 11707}));
  ASSERT_EQ(d->payments.size(), 1u);
  EXPECT_EQ(d->payments[0].reference, "UPI-1");
  EXPECT_EQ(d->payments[0].at, kAprilFirstLocal);

  ASSERT_EQ(d->tests.size(), 3u);
  EXPECT_EQ(d->tests[1].test.line_description, "Lipid panel");
  // Counting starts at 0: the first test takes position 0, these two results take 1 and 2, and the
  // next test starts at 3.
  EXPECT_EQ(d->tests[1].results.size(), 2u);
  // Result positions run across the whole order.
  EXPECT_EQ(d->tests[2].results.at(0).position, 3);
  EXPECT_EQ(d->tests[2].results.at(0).unit, "mg/dL");
  EXPECT_EQ(d->tests[0].results.at(0).band->high, 110.0);
  EXPECT_EQ(d->age_days_today, 10950u + 10);
  // The audit entry counts tests after the package is expanded, and holds the trimmed reason.
  EXPECT_EQ(one("SELECT detail FROM audit_log WHERE action = 'orders.create'"),
            R"({"discount":1000,"discount_reason":"staff","tests":3,"total":31707})");

  // The next booking of the day takes the next numbers.
  auto second = book(order_of({test_item(glucose)}));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->order.order_no, "2604010002");
  // Samples have a counter of their own. The first booking used two sample numbers and one order
  // number, so the two now differ.
  EXPECT_EQ(second->samples.at(0).sample_no, "2604010003");
  EXPECT_EQ(second->invoice->invoice_no, "QM/2627/000002");
}

// Works through the refusals one defect at a time, then books a valid order to prove that none of
// them left a trace.
TEST_F(CreateOrderTest, RefusalsLeaveNothingWritten) {
  const Uuid silent = add_test("Silent", "Urine", 100, 0, {"x"});
  // The test itself stays active; only its parameters are soft-deleted, so it counts as having
  // none.
  exec("UPDATE test_parameters SET deleted_at = 1 WHERE test_id = '" + silent.to_string() + "'");
  const Uuid retired = add_test("Retired", "Serum", 100, 0, {"x"});
  exec("UPDATE tests SET active = 0 WHERE id = '" + retired.to_string() + "'");
  // Shares cholesterol with the lipid panel, which makes the two packages clash when booked
  // together.
  const Uuid second_panel = add_package("Cardiac panel", 9000, 0, {cholesterol});
  const Uuid resting = new_uuid_v7();
  exec("INSERT INTO referrers (id, org_id, branch_id, device_id, created_at, updated_at, name, active) VALUES ('" +
       resting.to_string() + "', 'o', 'b', 'd', 0, 0, 'Dr Idle', 0)");

  struct Case {
    const char* name;
    CreateOrder input;
    ApiError expected;
  };
  // Starts from an otherwise valid order and applies one change, so the expected error can only
  // come from that change.
  auto with = [&](std::vector<OrderItem> items, auto&& change) {
    auto in = order_of(std::move(items));
    change(in);
    return in;
  };
  const auto same = [](CreateOrder&) {};
  // Values sit just past their limits where there is one: 61 characters against 60, a discount of
  // 10001 against a subtotal of 10000. The unknown package uses a test's id, showing that ids are
  // looked up within their own kind.
  const std::vector<Case> cases = {
      {"no items", order_of({}), err(ErrorCode::Validation, "Add at least one test")},
      {"department too long", with({test_item(glucose)}, [](CreateOrder& in) { in.department = std::string(61, 'w'); }),
       err(ErrorCode::Validation, "Department / ward: up to 60 characters")},
      {"unknown patient", with({test_item(glucose)}, [](CreateOrder& in) { in.patient_id = new_uuid_v7(); }),
       err(ErrorCode::NotFound, "patient not found")},
      {"inactive referrer", with({test_item(glucose)}, [&](CreateOrder& in) { in.referrer_id = resting; }),
       err(ErrorCode::NotFound, "referring doctor not found")},
      {"kind spelled otherwise", order_of({{"Test", glucose}}), err(ErrorCode::Validation, "unknown item kind Test")},
      {"unknown test", order_of({test_item(new_uuid_v7())}), err(ErrorCode::NotFound, "test not found")},
      {"unknown package", order_of({package_item(glucose)}), err(ErrorCode::NotFound, "package not found")},
      {"inactive test", order_of({test_item(retired)}), err(ErrorCode::Validation, "Retired is inactive")},
      {"test then its package", order_of({test_item(cholesterol), package_item(lipid_panel)}),
       err(ErrorCode::Validation,
           "Cholesterol is already included in Lipid panel — remove the separate Cholesterol test")},
      {"package then its test", order_of({package_item(lipid_panel), test_item(cholesterol)}),
       err(ErrorCode::Validation,
           "Cholesterol is already included in Lipid panel — remove the separate Cholesterol test")},
      {"same test twice", order_of({test_item(glucose), test_item(glucose)}),
       err(ErrorCode::Validation, "Glucose is already included in Glucose — remove the separate Glucose test")},
      {"two packages sharing a test", order_of({package_item(lipid_panel), package_item(second_panel)}),
       err(ErrorCode::Validation, "Cholesterol is in both Lipid panel and Cardiac panel — it would be billed twice")},
      {"test without parameters", order_of({test_item(silent)}),
       err(ErrorCode::Validation, "Silent has no parameters — fix it in Lab settings")},
      {"discount above the subtotal", order_of({test_item(glucose)}, 10001),
       err(ErrorCode::Validation, "discount must be between 0 and the bill amount")},
      {"negative discount", order_of({test_item(glucose)}, -1),
       err(ErrorCode::Validation, "discount must be between 0 and the bill amount")},
      {"long reason with a discount",
       with({test_item(glucose)}, [](CreateOrder& in) {
         // The smallest discount is enough to make the reason's length count; 201 characters is
         // one too many.
         in.discount = 1;
         in.discount_reason = std::string(201, 'r');
       }),
       err(ErrorCode::Validation, "Discount reason: 200 characters at most")},
  };
  (void)same;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(book(c.input).error(), c.expected);
  }
  EXPECT_EQ(count("SELECT count(*) FROM orders"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM results"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM counters WHERE scope LIKE 'order:%'"), 0);

  // What the refusals drew is given back: the first booking is number 1.
  auto ok = book(with({test_item(glucose)}, [](CreateOrder& in) {
    in.discount = 0;
    in.discount_reason = std::string(300, 'r');  // dropped unchecked without a discount
    // 63 characters as typed but 60 once trimmed, so the limit is applied after the outer spaces
    // are removed.
    in.department = "  " + std::string(60, 'w') + " ";
    // A payment of zero is accepted and treated as none: no payment row is expected below.
    in.payment = billing::PaymentInput{0, billing::PaymentMode::cash, ""};
  }));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->order.order_no, "2604010001");
  EXPECT_EQ(ok->order.department, std::string(60, 'w'));
  EXPECT_EQ(ok->invoice->discount_reason, "");
  EXPECT_TRUE(ok->payments.empty());
}

TEST_F(CreateOrderTest, PackageMembersAreBookedWhateverTheirStateAndAnEmptyPackageBooksNoTests) {
  // An inactive test is refused when ordered by itself, but here it is still booked as part of its
  // package.
  exec("UPDATE tests SET active = 0 WHERE id = '" + triglycerides.to_string() + "'");
  auto d = book(order_of({package_item(lipid_panel)}));
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->tests.size(), 2u);

  const Uuid hollow = add_package("Hollow", 500, 0, {glucose});
  // Leaves a package that has a price but no members; it is billed at its full 500 with no tests
  // or samples.
  exec("DELETE FROM package_tests WHERE package_id = '" + hollow.to_string() + "'");
  auto empty = book(order_of({package_item(hollow)}));
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->tests.empty());
  EXPECT_TRUE(empty->samples.empty());
  EXPECT_EQ(empty->invoice->totals.grand_total, 500);
}

// Two bookings 1 ms apart fall on either side of local midnight, which is also the turn of the
// financial year.
TEST_F(CreateOrderTest, TheLabDayDecidesNumbersAndFinancialYear) {
  // The constant is 00:30 local time on 1 April, so taking off 30 minutes gives midnight and 1 ms
  // more gives the last instant of March.
  clock.set(kAprilFirstLocal - 30 * 60'000 - 1);  // 18:29:59.999 UTC on 31 March: still 31 March here
  auto march = book(order_of({test_item(glucose)}));
  ASSERT_TRUE(march) << march.error().message;
  EXPECT_EQ(march->order.order_no, "2603310001");
  EXPECT_EQ(march->invoice->invoice_no, "QM/2526/000001");
  clock.set(kAprilFirstLocal - 30 * 60'000);  // 18:30 UTC: 1 April
  auto april = book(order_of({test_item(glucose)}));
  ASSERT_TRUE(april) << april.error().message;
  // Both counters start again at 1: the order number for the new day, the invoice number for the
  // new financial year.
  EXPECT_EQ(april->order.order_no, "2604010001");
  EXPECT_EQ(april->invoice->invoice_no, "QM/2627/000001");
}

}  // namespace
}  // namespace dv::orders::testing
