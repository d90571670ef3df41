/*
 * Checks how a ready-to-open WhatsApp link is built for a finished order. The fixture signs in a
 * receptionist and stores a lab name, and each test adds a patient with an order and asks for the
 * link. Number, greeting, lab name and order number all end up in the link, so the tests compare
 * its text and then count audit entries, which only a successful call may add.
 */
#include "dv/app/orders/whatsapp_link.h"

#include <gtest/gtest.h>

#include "order_rows_fixture.h"

namespace dv::orders {
namespace {

using app::testing::err;
using testing::kT0;
using testing::OrderRowsState;

class WhatsappLink : public ::testing::Test {
 protected:
  WhatsappLink() {
    state.add_user("desk", auth::Role::reception);
    token = state.sign_in("desk");
    // The name is stored with outer spaces on purpose; the link must show it trimmed.
    state.set_settings(R"({"lab_name":"  Sunrise Diagnostics "})");
  }
  // The counter goes up before the order number is built, so the first order is "24031000"
  // followed by 11, the 2403100011 seen in the expected link.
  Uuid order_for(std::string name, std::string phone, std::string whatsapp) {
    Uuid p = state.add_patient("P" + std::to_string(++patients_), std::move(name), std::move(phone),
                               std::move(whatsapp));
    return state.add_order({.order_no = "24031000" + std::to_string(10 + patients_), .patient = p,
                            .ordered_at = kT0, .status = "completed"});
  }
  std::int64_t audits() { return state.count("SELECT count(*) FROM audit_log WHERE action = 'orders.whatsapp'"); }

  OrderRowsState state;
  std::string token;
  int patients_ = 0;
};

TEST_F(WhatsappLink, BuildsTheLinkAndAuditsIt) {
  // The leading 0 is dropped and 91 put in front: 09876543210 becomes 919876543210. The WhatsApp
  // field is empty, so the phone is used.
  Uuid order = order_for(" Asha Rao ", "09876543210", "");
  auto link = prepare_whatsapp_link(*state.app, token, order);
  ASSERT_TRUE(link) << link.error().message;
  EXPECT_EQ(*link,
            "https://wa.me/919876543210?text=Hello%20Asha%20Rao%2C%20your%20lab%20report%20from%20Sunrise%20"
            "Diagnostics%20%28Lab%20No%202403100011%29%20is%20ready.");
  // The detail is an empty object, so neither the number nor the message text goes into the log.
  EXPECT_EQ(state.one("SELECT entity || ' ' || entity_id || ' ' || detail FROM audit_log "
                      "WHERE action = 'orders.whatsapp'"),
            "orders " + order.to_string() + " {}");

  // The WhatsApp number wins over the phone.
  Uuid other = order_for("", "9876543210", "+91 91234 56789");
  auto second = prepare_whatsapp_link(*state.app, token, other);
  ASSERT_TRUE(second);
  // With no patient name the greeting shrinks to "Hello," without a gap before the comma.
  EXPECT_TRUE(second->starts_with("https://wa.me/919123456789?text=Hello%2C%20your%20lab")) << *second;
  EXPECT_EQ(audits(), 2);
}

TEST_F(WhatsappLink, RefusalsLeaveNoAuditEntry) {
  // Five digits make no usable number, and there is no WhatsApp number to take instead.
  Uuid no_number = order_for("Ravi", "12345", "");
  EXPECT_EQ(prepare_whatsapp_link(*state.app, token, no_number).error(),
            err(ErrorCode::Validation, "No WhatsApp number for this patient — add one with Edit patient"));
  EXPECT_EQ(prepare_whatsapp_link(*state.app, token, new_uuid_v7()).error(),
            err(ErrorCode::NotFound, "order not found"));
  EXPECT_EQ(prepare_whatsapp_link(*state.app, "nope", no_number).error(),
            err(ErrorCode::Unauthenticated, "Please sign in"));
  EXPECT_EQ(audits(), 0);
}

}  // namespace
}  // namespace dv::orders
