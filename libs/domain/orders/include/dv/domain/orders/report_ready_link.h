#pragma once
// The chat link that tells a patient the report is ready: the number to
// write to, the one-line message and the click-to-chat address.
#include <optional>
#include <string>
#include <string_view>

namespace dv::orders {

// The number of the patient's WhatsApp (or, when that is empty, phone) as
// the chat address wants it: "91" and ten digits. Only ASCII digits count,
// one leading 0 is dropped; ten digits gain "91", twelve starting with "91"
// stay; anything else has no chat number.
std::optional<std::string> whatsapp_chat_number(std::string_view whatsapp, std::string_view phone);

// "Hello {name}, your lab report from {lab} (Lab No {order_no}) is ready."
// with "Hello" alone for a blank name and "the lab" for a blank lab name.
std::string compose_report_ready_message(std::string_view patient_name, std::string_view lab_name,
                                         std::string_view order_no);

// https://wa.me/<number>?text=<message, each byte outside A-Z a-z 0-9 - . _ ~
// as %XX>.
std::string build_whatsapp_link(std::string_view chat_number, std::string_view message);

}  // namespace dv::orders
