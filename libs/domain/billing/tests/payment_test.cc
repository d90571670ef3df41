/*
 * Covers the money received against a bill: the balance worked out from payment rows, the guards
 * on a new payment or refund, the reading of payment input and the JSON written back. The guards
 * are given figures directly instead of a computed balance, so a failure in one group does not
 * hide another. A Balance lists total, paid, refunded and due, in paise.
 */
#include "dv/domain/billing/payment.h"

#include <gtest/gtest.h>

#include <limits>

#include "dv/core/json/reader.h"

namespace dv::billing {
namespace {

// Sets just the two members the balance depends on; the others keep their defaults, and the JSON
// test fills in what it needs.
Payment row(const char* kind, std::int64_t amount) {
  Payment p;
  p.kind = kind;
  p.amount = amount;
  return p;
}

// Due is the total less payments plus refunds: 40000 - 50000 + 10000 is 0. Without the refund it
// is -10000, so an overpaid bill goes negative and is not cut off at zero. Both overflows, in the
// due and in the sum of payments, are reported as errors.
TEST(Balance, PaymentsAndRefundsMoveTheDue) {
  EXPECT_EQ(compute_balance(40000, {row("payment", 30000), row("payment", 20000), row("refund", 10000)}).value(),
            (Balance{40000, 50000, 10000, 0}));
  EXPECT_EQ(compute_balance(40000, {row("payment", 30000), row("payment", 20000)}).value(),
            (Balance{40000, 50000, 0, -10000}));
  EXPECT_EQ(compute_balance(0, {}).value(), (Balance{0, 0, 0, 0}));
  const auto big = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(compute_balance(big, {row("refund", 1)}).error(), DomainError::invalid("bill amount is too large"));
  EXPECT_EQ(compute_balance(0, {row("payment", big), row("payment", big)}).error(),
            DomainError::invalid("bill amount is too large"));
}

// Paying exactly the due amount is allowed and one paisa more is refused. What can be refunded is
// the paid amount less earlier refunds, so 500 paid and 500 refunded leaves 0.00. Zero and
// negative payments get their own message, whatever is due.
TEST(PaymentGuards, Messages) {
  const Balance due{31707, 0, 0, 31707};
  EXPECT_TRUE(check_payment_amount(31707, due));
  EXPECT_EQ(check_payment_amount(31708, due).error().text, "payment 317.08 is more than the due amount 317.07");
  EXPECT_EQ(check_payment_amount(0, due).error().text, "payment must be more than zero");
  EXPECT_EQ(check_payment_amount(-5, due).error().text, "payment must be more than zero");
  EXPECT_EQ(check_payment_amount(1, Balance{0, 5000, 0, -5000}).error().text,
            "payment 0.01 is more than the due amount -50.00");
  EXPECT_TRUE(check_refund_amount(500, 500, 0));
  EXPECT_EQ(check_refund_amount(1, 500, 500).error().text, "refund 0.01 is more than the refundable 0.00");
  EXPECT_EQ(check_refund_amount(0, 500, 0).error().text, "refund must be more than zero");
}

// Each mode must survive the trip to text and back. Matching is case-sensitive, so Cash is
// refused.
TEST(PaymentMode, OnlyTheFourTexts) {
  for (auto m : {PaymentMode::cash, PaymentMode::upi, PaymentMode::card, PaymentMode::other}) {
    EXPECT_EQ(parse_payment_mode(payment_mode_text(m)).value(), m);
  }
  EXPECT_EQ(parse_payment_mode("Cash").error(), DomainError::invalid("payment mode Cash"));
}

TEST(PaymentInputReader, NullObjectAndRefusals) {
  // Calls value() on the parse, so each text here must be valid JSON; the refusals concern its
  // shape, not its syntax.
  auto read = [](std::string_view text) { return read_payment_input(json::parse(text).value()); };
  EXPECT_EQ(read("null").value(), std::nullopt);
  // Keys may come in any order, an unknown key is ignored, and the reference keeps its spaces.
  EXPECT_EQ(read(R"({"reference":" r ","mode":"upi","amount":500,"note":1})").value(),
            (PaymentInput{500, PaymentMode::upi, " r "}));
  struct Refused {
    const char* text;
    const char* message;
  };
  // When several keys are absent the first in the order amount, mode, reference is named, so an
  // empty object reports amount. An array is refused even with all three values in order.
  for (const Refused& c : {
           Refused{R"({})", "missing field `amount`"},
           Refused{R"({"amount":1})", "missing field `mode`"},
           Refused{R"({"amount":1,"mode":"cash"})", "missing field `reference`"},
           Refused{R"({"amount":1,"amount":2,"mode":"cash","reference":""})", "duplicate field `amount`"},
           Refused{R"({"amount":1,"mode":"cheque","reference":""})", "unknown variant `cheque`"},
           Refused{R"({"amount":1.5,"mode":"cash","reference":""})", "invalid type"},
           Refused{R"([1,"cash",""])", "invalid type"},
       }) {
    auto r = read(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << c.text << " → " << r.error().message;
  }
}

// write_payments and write_balance each add one key to the open object, so their call order is the
// key order. An absent balance is written as null, as is a payment with no by.
TEST(PaymentJson, KeysInOrderAndNullBalance) {
  Payment p = row("refund", 250);
  p.id = Uuid::parse("0190a5b2-0000-7000-8000-000000000003").value();
  p.mode = PaymentMode::card;
  p.reason = "Order cancelled";
  p.at = 9;
  json::Writer w;
  w.begin_object();
  write_payments(w, {p});
  write_balance(w, std::nullopt);
  w.end_object();
  EXPECT_EQ(w.str(),
            R"({"payments":[{"id":"0190a5b2-0000-7000-8000-000000000003","kind":"refund","amount":250,)"
            R"("mode":"card","reference":"","reason":"Order cancelled","at":9,"by":null}],"balance":null})");
}

}  // namespace
}  // namespace dv::billing
