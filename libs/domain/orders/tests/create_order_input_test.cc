/*
 * Tests the text of day counter keys and day numbers, and which JSON texts are read as a
 * CreateOrder. The accepted texts show what missing optional keys turn into; the refused ones each
 * break one thing and are matched by a part of the error message.
 */
#include "dv/domain/orders/create_order_input.h"

#include <gtest/gtest.h>

#include "dv/core/json/reader.h"

namespace dv::orders {
namespace {

TEST(DayNumbers, DateThenSequenceOfAtLeastFourDigits) {
  EXPECT_EQ(day_counter_key({2026, 12, 15}), "day:2026-12-15");
  // Two digits each of year, month and day, then the sequence padded to four: 26 12 15 0007.
  EXPECT_EQ(format_day_number({2026, 12, 15}, 7), "2612150007");
  EXPECT_EQ(format_day_number({2000, 1, 5}, 1), "0001050001");
  // A sequence past 9999 is not cut, so the number grows from ten digits to eleven.
  EXPECT_EQ(format_day_number({2026, 12, 15}, 10000), "26121510000");
}

Result<CreateOrder, JsonError> read(std::string_view text) { return json::from_text<CreateOrder>(text); }

TEST(CreateOrderReader, OptionalKeysAndRefusals) {
  // A member without braces, so that each text below can add its own keys after it.
  const std::string patient = R"("patient_id":"0190a5b2-0000-7000-8000-000000000001")";
  auto minimal = read("{" + patient + R"(,"department":"","notes":"","items":[],"discount":0})");
  ASSERT_TRUE(minimal) << minimal.error().message;
  EXPECT_EQ(minimal->referrer_id, std::nullopt);
  // A missing discount_reason reads as "", but a null one is refused below, unlike referrer_id,
  // which may be null.
  EXPECT_EQ(minimal->discount_reason, "");
  EXPECT_EQ(minimal->payment, std::nullopt);

  auto full = read("{" + patient +
                   R"(,"referrer_id":null,"department":"OPD","notes":"n","items":[{"kind":"test",)"
                   R"("id":"0190a5b2-0000-7000-8000-000000000002"}],"discount":5,"discount_reason":"staff",)"
                   R"("payment":{"amount":100,"mode":"upi","reference":"x"}})");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->items.at(0).kind, "test");
  EXPECT_EQ(full->payment->mode, billing::PaymentMode::upi);

  struct Refused {
    std::string text;
    const char* message;
  };
  for (const Refused& c : {
           Refused{"{" + patient + R"(,"department":"","notes":"","items":[]})", "missing field `discount`"},
           Refused{"{" + patient + R"(,"department":"","notes":"","items":[],"discount":1.5})", "invalid type"},
           Refused{"{" + patient + R"(,"department":"","notes":"","items":[],"discount":0,"discount_reason":null})",
                   "invalid type: null"},
           Refused{"{" + patient +
                       R"(,"department":"","notes":"","items":[],"discount":0,)"
                       R"("payment":{"amount":1,"mode":"cheque","reference":""}})",
                   "unknown variant `cheque`"},
           Refused{R"({"patient_id":"nope","department":"","notes":"","items":[],"discount":0})", "nope"},
       }) {
    auto r = read(c.text);
    ASSERT_FALSE(r) << c.text;
    // Looks for a part of the message only, so other text around it does not fail the case.
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
  }
}

}  // namespace
}  // namespace dv::orders
