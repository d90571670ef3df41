/*
 * Tests the checks made on an order edit: the reason given, the order's status, and the name of an
 * outside lab with the number of tests picked. Reasons and lab names are both trimmed first, but
 * reasons are measured in characters and lab names in bytes, so many cases use letters of two or
 * three bytes to tell the two apart.
 */
#include "dv/domain/orders/edit_rules.h"

#include <gtest/gtest.h>

#include "dv/core/store_error.h"

namespace dv::orders {
namespace {

// The count is of units, not bytes: repeat("é", 41) is 82 bytes long.
std::string repeat(std::string_view unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(EditReason, CountsCharactersOfTheTrimmedText) {
  struct Case {
    std::string text;
    std::string expected;  // the stored reason, or the refusal
    bool ok;
  };
  const std::string deva5 = repeat("क", 5);  // three bytes each
  // The lengths sit on both sides of the limits, 4 and 5, 200 and 201. Four Devanagari letters are
  // 12 bytes, so a minimum counted in bytes would wrongly let them pass.
  const Case cases[] = {
      {"  abcd \t", "Give a reason (5+ characters)", false},
      {"\u3000abcde\u00a0", "abcde", true},  // ideographic and no-break spaces trimmed
      {repeat("क", 4), "Give a reason (5+ characters)", false},
      {deva5, deva5, true},
      {repeat("é", 5), repeat("é", 5), true},  // five letters of two bytes
      {" " + repeat("x", 200) + " ", repeat("x", 200), true},
      {repeat("x", 201), "Reason: 200 characters at most", false},
      {repeat("क", 201), "Reason: 200 characters at most", false},
  };
  for (const auto& c : cases) {
    auto r = check_edit_reason(c.text);
    // Stops on a mismatch, so that neither the value nor the error is read from a result that
    // lacks it.
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*r, c.expected);
    } else {
      EXPECT_EQ(r.error(), ApiError::validation(c.expected));
    }
  }
}

TEST(EditReason, AMinimumWithoutUpperBound) {
  // Four characters as typed but two once trimmed, so it falls short of 3.
  EXPECT_EQ(check_reason_at_least(" ab ", 3, "Give a reason").error(), ApiError::validation("Give a reason"));
  EXPECT_EQ(check_reason_at_least(" abc ", 3, "Give a reason").value(), "abc");
  // Far past the 200 at which check_edit_reason refuses.
  EXPECT_EQ(check_reason_at_least(repeat("y", 5000), 5, "m").value().size(), 5000u);
}

TEST(OrderEditable, OnlyQueueAndTestingPass) {
  EXPECT_TRUE(check_order_editable(OrderStatus::queue));
  EXPECT_TRUE(check_order_editable(OrderStatus::testing));
  const std::pair<OrderStatus, std::string_view> refused[] = {
      {OrderStatus::awaiting_verification,
       "Results are waiting for verification — send the order back to testing first"},
      {OrderStatus::completed, "The report is released — tests can't be cancelled now (amend the report instead)"},
      {OrderStatus::cancelled, "This order is cancelled"},
  };
  for (auto [status, message] : refused) {
    auto r = check_order_editable(status);
    ASSERT_FALSE(r);
    // Compared after conversion to an API error, so the message must come through
    // domain_error_to_api unchanged.
    EXPECT_EQ(domain_error_to_api(r.error()), ApiError::validation(std::string(message)));
  }
}

TEST(OutsideLab, CountsBytesNotCharacters) {
  const std::string_view refusal = "Pick the tests and enter the external lab's name";
  struct Case {
    std::string lab;
    std::size_t picked;
    bool ok;
  };
  // The second case is 84 bytes as typed and passes, so trimming comes before the limit. No picked
  // test is refused with the same message as a bad name.
  const Case cases[] = {
      {repeat("a", 80), 1, true},
      {"  " + repeat("a", 80) + "  ", 1, true},
      {repeat("a", 81), 1, false},
      {repeat("é", 40), 1, true},   // 80 bytes
      {repeat("é", 41), 1, false},  // 82 bytes, 41 characters
      {"   ", 1, false},
      {"City Lab", 0, false},
  };
  for (const auto& c : cases) {
    auto r = check_outside_lab(c.lab, c.picked);
    ASSERT_EQ(r.has_value(), c.ok) << c.lab;
    if (!c.ok) {
      EXPECT_EQ(r.error(), ApiError::validation(std::string(refusal)));
    }
  }
  EXPECT_EQ(check_outside_lab(" City Lab\t", 2).value(), "City Lab");
}

}  // namespace
}  // namespace dv::orders
