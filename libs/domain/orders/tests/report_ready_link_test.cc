/*
 * Tests the three steps towards a WhatsApp link: choosing and normalising the number, wording the
 * message, and encoding it into the address. Expected texts are written out in full, so a change
 * of wording or escaping shows up here.
 */
#include "dv/domain/orders/report_ready_link.h"

#include <gtest/gtest.h>

namespace dv::orders {
namespace {

TEST(WhatsappChatNumber, WhichNumbersMakeAChatAddress) {
  struct Case {
    const char* whatsapp;
    const char* phone;
    std::optional<std::string> number;
  };
  // Other characters go first, then one leading 0, and then the length decides. "0091 9876543210"
  // has 14 digits, keeps 13 and is refused.
  const Case cases[] = {
      {"", "9876543210", "919876543210"},
      {"", "+91 98765 43210", "919876543210"},
      {"91234 56789", "9876543210", "919123456789"},  // the WhatsApp number wins
      {"", "09876543210", "919876543210"},          // one leading 0 dropped
      {"", "0091 9876543210", std::nullopt},        // only one
      {"", "(098) 765-43210", "919876543210"},
      {"", "987654321", std::nullopt},              // nine digits
      {"", "19876543210", std::nullopt},            // eleven without a 0
      {"", "929876543210", std::nullopt},           // twelve not from 91
      {"", "", std::nullopt},
      {"", "phone", std::nullopt},
      {"", "९८७६५४३२१०", std::nullopt},             // other scripts' digits are dropped
      {"  ", "9876543210", std::nullopt},           // a blank WhatsApp is not empty
  };
  for (const auto& c : cases) {
    EXPECT_EQ(whatsapp_chat_number(c.whatsapp, c.phone), c.number) << c.whatsapp << " / " << c.phone;
  }
}

TEST(ReportReadyMessage, GreetingAndLabName) {
  EXPECT_EQ(compose_report_ready_message("  Asha Rao ", " City Lab ", "2403100001"),
            "Hello Asha Rao, your lab report from City Lab (Lab No 2403100001) is ready.");
  // With a blank name the space after "Hello" goes too, and a blank lab becomes "the lab".
  EXPECT_EQ(compose_report_ready_message(" \t", "", "2403100001"),
            "Hello, your lab report from the lab (Lab No 2403100001) is ready.");
}

TEST(WhatsappLink, EncodesEveryByteOutsideTheUnreservedSet) {
  EXPECT_EQ(build_whatsapp_link("919876543210", "Hello A, lab (No 1) is ready."),
            "https://wa.me/919876543210?text=Hello%20A%2C%20lab%20%28No%201%29%20is%20ready.");
  // Left bare, "&" or "#" would end the text parameter early and "+" could be read as a space.
  EXPECT_EQ(build_whatsapp_link("919876543210", "é-._~&=?#%+/"),
            "https://wa.me/919876543210?text=%C3%A9-._~%26%3D%3F%23%25%2B%2F");
}

}  // namespace
}  // namespace dv::orders
