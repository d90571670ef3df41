// Cancelling and restoring tests and changing the discount on the fixture's
// bill: a test line of 10000 at 1800 bp and a package of 20000 at 500 bp
// holding two tests, discount 1000 (grand total 31707).
#include "dv/app/orders/order_edits.h"

#include <gtest/gtest.h>

#include "order_fixture.h"

namespace dv::orders {
namespace {

using testing::kStart;
using testing::OrderRows;

// Checks how cancelling or restoring a test and changing the discount rewrite the stored bill, the
// order's version and the audit trail. The helpers read the order's present version just before
// the call, so they do not run into a stale one; tests that want a stale version call the services
// directly. After an edit, bill() shows the recomputed invoice and last_audit() the totals before
// and after. Edits that succeed carry over to the next lines of a test, so the expected numbers
// depend on the order of the calls.
struct OrderEdits : ::testing::Test {
  OrderRows o;
  Uuid order = Uuid::parse(o.order).value();
  app::AppCore& app = *o.state.app;
  // Needs o to be built first, and gives each test the same starting bill of 30000/1000/31707.
  std::string invoice = o.add_invoice();

  // Index 0 is the test line; 1 and 2 share the package line.
  Uuid ot(std::size_t i) { return Uuid::parse(o.order_tests[i]).value(); }
  Result<void> cancel(std::size_t i, std::string_view reason = "doctor dropped it") {
    return cancel_test(app, o.token, order, o.order_version(), ot(i), reason);
  }
  Result<void> restore(std::size_t i) { return restore_test(app, o.token, order, o.order_version(), ot(i)); }
  Result<void> discount(std::int64_t amount, std::string_view reason = "senior citizen") {
    return edit_discount(app, o.token, order, o.order_version(), amount, reason);
  }
  // subtotal/discount/grand_total|reason of the invoice.
  std::string bill() {
    return o.one("SELECT subtotal || '/' || discount || '/' || grand_total || '|' || discount_reason FROM invoices "
                 "WHERE id = " + OrderRows::q(invoice))
        .value();
  }
};

TEST_F(OrderEdits, APackageStaysBilledWhileAnyOfItsTestsIsLive) {
  o.add_payment(invoice, "payment", 20000);
  // Test 3 keeps the package's 20000 on the bill. The 20000 paid is below the total of 31707, so
  // no refund is due.
  ASSERT_TRUE(cancel(1, "  not needed  "));
  EXPECT_EQ(bill(), "30000/1000/31707|Staff family");
  EXPECT_EQ(o.last_audit(), R"(orders.cancel_test {"discount_capped_from":null,"package":"Package P",)"
                            R"("reason":"not needed","refund_due":0,"test":"Test 2","total_after":31707,)"
                            R"("total_before":31707})");
  EXPECT_EQ(o.one("SELECT cancelled_by || '|' || cancel_reason FROM order_tests WHERE id = " +
                  OrderRows::q(o.order_tests[1])),
            o.user.to_string() + "|not needed");

  // The test line leaves the bill: 20000 less 1000 at 5 % is 19950, 50 below
  // what was paid.
  ASSERT_TRUE(cancel(0));
  EXPECT_EQ(bill(), "20000/1000/19950|Staff family");
  EXPECT_EQ(o.last_audit(), R"(orders.cancel_test {"discount_capped_from":null,"package":null,)"
                            R"("reason":"doctor dropped it","refund_due":50,"test":"Test 1","total_after":19950,)"
                            R"("total_before":31707})");
  EXPECT_EQ(o.count("SELECT count(*) FROM payments"), 1);  // no money moves
  // Cancelling deletes no result rows: three tests with two rows each still make 6.
  EXPECT_EQ(o.count("SELECT count(*) FROM results WHERE value = ''"), 6);

  EXPECT_EQ(cancel(2).error(), ApiError::validation("This is the only test left — cancel the whole order instead"));
  // Test 3 is the only live one by now, yet this call hears about its own test's state: that check
  // comes before the one for the last test.
  EXPECT_EQ(cancel(1).error(), ApiError::validation("This test is already cancelled"));
  EXPECT_EQ(cancel_test(app, o.token, order, o.order_version(), new_uuid_v7(), "no such test").error(),
            ApiError::not_found("order test not found"));

  // The discount is spread over both lines again, 333 and 667, so GST is 1740 + 967 and the total
  // 29000 + 2707 = 31707.
  ASSERT_TRUE(restore(0));
  EXPECT_EQ(bill(), "30000/1000/31707|Staff family");
  EXPECT_EQ(o.last_audit(), R"(orders.restore_test {"test":"Test 1","total_after":31707,"total_before":19950,)"
                            R"("was_reason":"doctor dropped it"})");
  EXPECT_EQ(restore(0).error(), ApiError::validation("This test isn't cancelled"));
  // Two cancels and one restore take the version from 1 to 4; the refused calls did not move it.
  EXPECT_EQ(o.order_version(), 4);
}

TEST_F(OrderEdits, TestChecksComeBeforeTheVersionTest) {
  const std::int64_t stale = o.order_version() - 1;
  EXPECT_EQ(cancel_test(app, o.token, order, stale, new_uuid_v7(), "no such test").error(),
            ApiError::not_found("order test not found"));
  EXPECT_EQ(restore_test(app, o.token, order, stale, ot(0)).error(), ApiError::validation("This test isn't cancelled"));
  // The test is live and the reason long enough, so the stale version is what is left to fail.
  EXPECT_EQ(cancel_test(app, o.token, order, stale, ot(0), "doctor dropped it").error().code, ErrorCode::Conflict);
  EXPECT_EQ(cancel(0, " abcd ").error(), ApiError::validation("Give a reason (5+ characters)"));
  EXPECT_EQ(cancel(0, std::string(201, 'r')).error(), ApiError::validation("Reason: 200 characters at most"));
  EXPECT_EQ(bill(), "30000/1000/31707|Staff family");
  EXPECT_EQ(o.order_version(), 1);

  struct Case {
    std::string_view status;
    std::string_view message;
  };
  for (const Case& c :
       {Case{"awaiting_verification", "Results are waiting for verification — send the order back to testing first"},
        Case{"completed", "The report is released — tests can't be cancelled now (amend the report instead)"},
        Case{"cancelled", "This order is cancelled"}}) {
    // The fixture holds a single order, so the update needs no WHERE.
    o.state.exec("UPDATE orders SET status = " + OrderRows::q(c.status));
    EXPECT_EQ(cancel(0).error(), ApiError::validation(std::string(c.message)));
    // Test 1 is not cancelled, yet the answer is about the order's status: that is checked before
    // the test.
    EXPECT_EQ(restore(0).error(), ApiError::validation(std::string(c.message)));
  }
}

TEST_F(OrderEdits, ADiscountAboveTheNewSubtotalIsCappedAndStaysCapped) {
  // The shares of 8333 and 16667 leave 1667 and 3333 taxable; with GST of 300 + 167 the total is
  // 5467, the total_before below.
  ASSERT_TRUE(discount(25000, "  charity camp "));
  EXPECT_EQ(bill().substr(0, 11), "30000/25000");
  // The subtotal drops to 20000, so the discount is cut from 25000 to that and the total becomes
  // 0.
  ASSERT_TRUE(cancel(0));
  EXPECT_EQ(bill(), "20000/20000/0|charity camp");
  EXPECT_EQ(o.last_audit(), R"(orders.cancel_test {"discount_capped_from":25000,"package":null,)"
                            R"("reason":"doctor dropped it","refund_due":0,"test":"Test 1","total_after":0,)"
                            R"("total_before":5467})");
  // The 25000 is no longer on the invoice, only in the audit trail, so restoring the test leaves
  // the discount at 20000.
  ASSERT_TRUE(restore(0));
  EXPECT_EQ(bill().substr(0, 11), "30000/20000");
}

TEST_F(OrderEdits, RaisingTheDiscountBelowWhatWasPaidIsRefused) {
  o.add_payment(invoice, "payment", 20000);
  // Split 4000 and 8000, the discount leaves 6000 + 12000 taxable; with GST of 1080 + 600 the
  // total would be 19680, which is 320 below the payment.
  EXPECT_EQ(discount(12000).error(),
            ApiError::validation(
                "₹200.00 is already paid — the bill can't be discounted below that. Refund the patient instead."));
  EXPECT_EQ(bill(), "30000/1000/31707|Staff family");
  EXPECT_EQ(o.order_version(), 1);
  // After a refund the net paid is lower, and lowering is never refused.
  o.add_payment(invoice, "refund", 1000);
  // Net paid is now 20000 - 1000 = 19000, which the same total of 19680 covers.
  ASSERT_TRUE(discount(12000));
  EXPECT_EQ(bill(), "30000/12000/19680|senior citizen");
  EXPECT_EQ(o.last_audit(), R"(billing.discount {"from":1000,"reason":"senior citizen","to":12000,)"
                            R"("total_after":19680,"total_before":31707})");
  ASSERT_TRUE(discount(500, "pharmacy error"));
  EXPECT_EQ(bill(), "30000/500/32253|pharmacy error");
}

TEST_F(OrderEdits, DiscountChecks) {
  EXPECT_EQ(discount(-1).error(), ApiError::validation("Discount can't be negative"));
  EXPECT_EQ(discount(1, "abcd").error(), ApiError::validation("Give a reason (5+ characters)"));
  EXPECT_EQ(discount(1, std::string(201, 'r')).error(), ApiError::validation("Reason: 200 characters at most"));
  // The limit is the subtotal of 30000, not the total of 31707 with GST.
  EXPECT_EQ(discount(30001).error(), ApiError::validation("Discount can't be more than the bill (₹300.00)"));
  EXPECT_EQ(o.order_version(), 1);

  // Unchanged: nothing written, even with a stale version.
  const auto entries = o.count("SELECT count(*) FROM audit_log");
  // Amount and reason are those the fixture stored, so the call succeeds before version 99 is held
  // against it.
  ASSERT_TRUE(edit_discount(app, o.token, order, 99, 1000, "Staff family"));
  EXPECT_EQ(o.count("SELECT count(*) FROM audit_log"), entries);
  // One more character in the reason makes it a change, and now the version counts.
  EXPECT_EQ(edit_discount(app, o.token, order, 99, 1000, "Staff family!").error().code, ErrorCode::Conflict);

  // Without a discount there is no reason to keep, so the text is dropped. The total is 30000 +
  // 1800 + 1000 = 32800.
  ASSERT_TRUE(discount(0, "whatever was sent"));
  EXPECT_EQ(bill(), "30000/0/32800|");
  // The discount may equal the subtotal: 30000 passes where 30001 was refused, and nothing is left
  // to pay.
  ASSERT_TRUE(discount(30000, "ééééé"));  // five letters of two bytes
  EXPECT_EQ(bill(), "30000/30000/0|ééééé");

  o.state.exec("UPDATE orders SET status = 'completed'");
  // A completed order no longer lets its tests be cancelled, but its discount can still change.
  ASSERT_TRUE(discount(100));
  o.state.exec("UPDATE orders SET status = 'cancelled'");
  EXPECT_EQ(discount(200).error(), ApiError::validation("This order is cancelled — its bill is void"));
  EXPECT_EQ(edit_discount(app, o.token, new_uuid_v7(), 1, 0, "").error(), ApiError::not_found("order not found"));
}

TEST(NetPaid, RefundsCountNegative) {
  std::vector<billing::Payment> rows(3);
  rows[0].kind = "payment";
  rows[0].amount = 30000;
  rows[1].kind = "refund";
  rows[1].amount = 10000;
  rows[2].kind = "payment";
  rows[2].amount = 20000;
  // 30000 - 10000 + 20000 = 40000.
  EXPECT_EQ(net_paid(rows), 40000);
  EXPECT_EQ(net_paid({}), 0);
  // INT64_MAX - 10000 still fits, but adding 20000 goes past the limit; the result is an error,
  // not a wrapped sum.
  rows[0].amount = INT64_MAX;
  EXPECT_EQ(net_paid(rows).error(), DomainError::invalid("bill amount is too large"));
}

}  // namespace
}  // namespace dv::orders
