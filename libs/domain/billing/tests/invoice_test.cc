/*
 * Checks how an invoice gets its financial year code and number, and how it is written as JSON.
 * The year code forms the middle part of the number, so the first two tests cover the pieces that
 * the third puts together by hand in an Invoice.
 */
#include "dv/domain/billing/invoice.h"

#include <gtest/gtest.h>

namespace dv::billing {
namespace {

// The year turns on 1 April, so January to March belong to the year that began before. Each half
// is two digits with its leading zero, and the century wraps: 10 January 2000 falls in 1999-2000,
// giving 9900.
TEST(FinancialYear, AprilToMarch) {
  struct Case {
    Date date;
    const char* code;
  };
  for (const Case& c : {Case{{2025, 4, 1}, "2526"}, Case{{2026, 3, 31}, "2526"}, Case{{2026, 4, 1}, "2627"},
                        Case{{2009, 7, 15}, "0910"}, Case{{1999, 7, 15}, "9900"}, Case{{2000, 1, 10}, "9900"}}) {
    EXPECT_EQ(financial_year_code(c.date), c.code) << c.date.to_string();
  }
}

// Six is a minimum width: smaller numbers are padded with zeros and longer ones are kept whole.
// The largest unsigned 32-bit value must not come out negative.
TEST(InvoiceNumber, SixDigitsAtLeast) {
  EXPECT_EQ(format_invoice_no("QM", "2526", 1), "QM/2526/000001");
  EXPECT_EQ(format_invoice_no("QM", "2526", 1234567), "QM/2526/1234567");
  EXPECT_EQ(format_invoice_no("A1", "2627", 4294967295u), "A1/2627/4294967295");
}

TEST(InvoiceJson, ReasonFollowsTotalsAndNullWithoutInvoice) {
  Invoice inv;
  inv.id = Uuid::parse("0190a5b2-0000-7000-8000-000000000001").value();
  inv.order_id = Uuid::parse("0190a5b2-0000-7000-8000-000000000002").value();
  inv.invoice_no = "QM/2627/000001";
  inv.fy = "2627";
  inv.issued_at = 5;
  inv.totals = compute_bill({{"a", 100, 0}}, 0).value();
  inv.discount_reason = "staff";
  json::Writer w;
  // write_invoice adds the invoice key and its value to an object that is already open, so the
  // caller opens and closes it.
  w.begin_object();
  write_invoice(w, inv);
  w.end_object();
  EXPECT_EQ(w.str(),
            R"({"invoice":{"id":"0190a5b2-0000-7000-8000-000000000001","invoice_no":"QM/2627/000001",)"
            R"("order_id":"0190a5b2-0000-7000-8000-000000000002","fy":"2627","issued_at":5,"totals":{"lines":[)"
            R"({"description":"a","amount":100,"discount":0,"taxable":100,"gst_rate_bp":0,"gst":0,"total":100}],)"
            R"("subtotal":100,"discount":0,"taxable":100,"gst":0,"grand_total":100},"discount_reason":"staff"}})");
  json::Writer none;
  none.begin_object();
  write_invoice(none, std::nullopt);
  none.end_object();
  EXPECT_EQ(none.str(), R"({"invoice":null})");
}

}  // namespace
}  // namespace dv::billing
