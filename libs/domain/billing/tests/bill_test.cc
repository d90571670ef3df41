/*
 * Runs compute_bill on hand-worked bills and checks the split of the discount, the rounded tax and
 * the sums, then the refusals and their messages. The accepted cases go through one loop that
 * compares listed figures and also checks the sums that must hold for any bill. The last two tests
 * take line totals to JSON text and back through line_totals_json and parse_line_totals. Amounts
 * are whole paise and rates are basis points, so 1800 means 18%.
 */
#include "dv/domain/billing/bill.h"

#include <gtest/gtest.h>

#include <limits>

namespace dv::billing {
namespace {

// The limit cases build on this value: kMax / 2 twice still adds up within 64 bits, while kMax
// plus 1 does not.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The rows fill this by position, so the member order matters. shares and gst need one entry per
// line, because the loop indexes them with the line's index.
struct BillCase {
  const char* name;
  std::vector<BillLine> lines;
  std::int64_t discount;
  std::vector<std::int64_t> shares;  // each line's discount
  std::vector<std::int64_t> gst;     // each line's GST
  std::int64_t grand_total;
};

// In the worked example 1000 splits as 333.33 and 666.67. Rounding down gives 333 and 666, and the
// leftover paisa goes to the larger remainder, giving 333 and 667. Tax is taken after the
// discount: 18% of 9667 is 1740.06, so 1740, and 5% of 19333 is 966.65, so 967. In the row near
// the limit, amount times discount is far beyond 64 bits although the shares themselves fit.
TEST(ComputeBill, Cases) {
  const std::vector<BillCase> cases = {
      {"worked example", {{"CBC", 10000, 1800}, {"Lipid panel", 20000, 500}}, 1000, {333, 667}, {1740, 967}, 31707},
      {"no lines, no discount", {}, 0, {}, {}, 0},
      {"equal remainders: the earlier line gets the leftover", {{"a", 100, 0}, {"b", 100, 0}, {"c", 100, 0}}, 100,
       {34, 33, 33}, {0, 0, 0}, 200},
      {"whole bill discounted", {{"a", 700, 1800}, {"b", 300, 500}}, 1000, {700, 300}, {0, 0}, 0},
      {"4.5 paise of tax rounds up", {{"a", 25, 1800}}, 0, {0}, {5}, 30},
      {"4.49 paise of tax rounds down", {{"a", 2494, 18}}, 0, {0}, {4}, 2498},
      {"a free line keeps no share", {{"free", 0, 1800}, {"paid", 1000, 0}}, 10, {0, 10}, {0, 0}, 990},
      {"all lines free, no discount", {{"a", 0, 0}, {"b", 0, 0}}, 0, {0, 0}, {0, 0}, 0},
      {"largest amount near the limit, no overflow in the spread", {{"a", kMax / 2, 0}, {"b", kMax / 2, 0}},
       kMax / 2, {kMax / 4 + 1, kMax / 4}, {0, 0}, kMax / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bill = compute_bill(c.lines, c.discount);
    ASSERT_TRUE(bill) << display(bill.error());
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(bill->lines.size(), c.lines.size());
    std::int64_t shares = 0;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const auto& l = bill->lines[i];
      EXPECT_EQ(l.description, c.lines[i].description);
      EXPECT_EQ(l.discount, c.shares[i]) << i;
      EXPECT_EQ(l.gst, c.gst[i]) << i;
      EXPECT_EQ(l.taxable, l.amount - l.discount);
      EXPECT_EQ(l.total, l.taxable + l.gst);
      shares += l.discount;
    }
    // Rounding may neither lose nor invent a paisa: the shares have to add up to exactly the
    // discount asked for.
    EXPECT_EQ(shares, c.discount);
    EXPECT_EQ(bill->discount, c.discount);
    EXPECT_EQ(bill->taxable, bill->subtotal - bill->discount);
    EXPECT_EQ(bill->grand_total, c.grand_total);
    // The bill's tax is the sum of the rounded line taxes, so this agrees with adding up the line
    // totals.
    EXPECT_EQ(bill->grand_total, bill->taxable + bill->gst);
  }
}

TEST(ComputeBill, WorkedExampleSums) {
  auto bill = compute_bill({{"CBC", 10000, 1800}, {"Lipid panel", 20000, 500}}, 1000).value();
  EXPECT_EQ(bill.subtotal, 30000);
  EXPECT_EQ(bill.taxable, 29000);
  EXPECT_EQ(bill.gst, 2707);
  EXPECT_EQ(bill.lines[0].total, 11407);
  EXPECT_EQ(bill.lines[1].total, 20300);
}

// With equal remainders only the position decides who gets a leftover paisa. A sort that does not
// keep equal elements in order could pass with three lines and still fail here.
TEST(ComputeBill, TwentyOneEqualLinesGiveTheLeftoverToTheFirst) {
  std::vector<BillLine> lines(21, BillLine{"x", 100, 0});
  auto bill = compute_bill(lines, 5).value();  // 500/2100 each: shares 0, leftover 5
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(bill.lines[i].discount, i < 5 ? 1 : 0) << i;
}

struct RefusedCase {
  const char* name;
  std::vector<BillLine> lines;
  std::int64_t discount;
  const char* message;
};

// The overflow rows reach the limit at different sums: the subtotal, one line with its tax added,
// and two lines of about 0.55 kMax that fit singly but not together. The row with the negative
// line breaks two rules at once and fixes which message wins.
TEST(ComputeBill, Refusals) {
  const std::vector<RefusedCase> cases = {
      {"no lines with a discount", {}, 1, "discount must be between 0 and the bill amount"},
      {"no lines with a negative discount", {}, -1, "discount must be between 0 and the bill amount"},
      {"negative line comes before the discount check", {{"a", 100, 0}, {"b", -1, 0}}, 500,
       "line amount cannot be negative"},
      {"discount above the subtotal", {{"a", 100, 0}}, 101, "discount must be between 0 and the bill amount"},
      {"negative discount", {{"a", 100, 0}}, -1, "discount must be between 0 and the bill amount"},
      {"free lines with a discount", {{"a", 0, 0}, {"b", 0, 0}}, 1, "discount must be between 0 and the bill amount"},
      {"subtotal beyond 64 bits", {{"a", kMax, 0}, {"b", 1, 0}}, 0, "bill amount is too large"},
      {"tax beyond 64 bits", {{"a", kMax, 2800}}, 0, "bill amount is too large"},
      {"line total beyond 64 bits", {{"a", kMax - 10, 100}}, 0, "bill amount is too large"},
      {"grand total beyond 64 bits", {{"a", kMax / 2, 1000}, {"b", kMax / 2, 1000}}, 0, "bill amount is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bill = compute_bill(c.lines, c.discount);
    ASSERT_FALSE(bill);
    EXPECT_EQ(bill.error(), DomainError::invalid(c.message));
  }
}

// Stored text is compared byte for byte, so key order, spacing and the escaped quote all count.
// Tax is 18% of 9900, which is 1782.
TEST(LineTotalsJson, StoredFormReadsBackInAnyKeyOrder) {
  auto bill = compute_bill({{"CBC \"5\"", 10000, 1800}}, 100).value();
  const std::string text = line_totals_json(bill.lines);
  EXPECT_EQ(text,
            R"([{"description":"CBC \"5\"","amount":10000,"discount":100,"taxable":9900,"gst_rate_bp":1800,)"
            R"("gst":1782,"total":11682}])");
  EXPECT_EQ(parse_line_totals(text).value(), bill.lines);
  EXPECT_EQ(line_totals_json({}), "[]");
  EXPECT_TRUE(parse_line_totals("[]").value().empty());
  // The reader takes stored figures as they stand: 5% of 2 paise would round to 0, yet a gst of 1
  // is accepted. Unknown keys such as extra are passed over.
  auto shuffled = parse_line_totals(
      R"([{"total":3,"gst":1,"extra":true,"gst_rate_bp":500,"taxable":2,"discount":0,"amount":2,"description":"x"}])");
  ASSERT_TRUE(shuffled);
  EXPECT_EQ(shuffled->at(0).total, 3);
}

// A repeated key is refused even when both values agree. The rate of -1 is refused on reading,
// with no check here on the wording.
TEST(LineTotalsJson, MissingRepeatedOrOutOfRangeKeysFail) {
  auto missing = parse_line_totals(
      R"([{"description":"x","amount":1,"discount":0,"taxable":1,"gst_rate_bp":0,"total":1}])");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing field `gst`"), std::string::npos) << missing.error().message;
  auto repeated = parse_line_totals(
      R"([{"description":"x","amount":1,"amount":1,"discount":0,"taxable":1,"gst_rate_bp":0,"gst":0,"total":1}])");
  ASSERT_FALSE(repeated);
  EXPECT_NE(repeated.error().message.find("duplicate field `amount`"), std::string::npos);
  EXPECT_FALSE(parse_line_totals(
      R"([{"description":"x","amount":1,"discount":0,"taxable":1,"gst_rate_bp":-1,"gst":0,"total":1}])"));
}

}  // namespace
}  // namespace dv::billing
