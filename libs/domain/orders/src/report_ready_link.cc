/*
 * Provides the parts of a WhatsApp link saying that a report is ready: the chat number, the
 * message and the link around both. The link percent-encodes the message but inserts the number as
 * given, so it should come from whatsapp_chat_number.
 */
#include "dv/domain/orders/report_ready_link.h"

#include "dv/core/unicode.h"

namespace dv::orders {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned, because a negative char would give a negative index into kHex. "é" is the bytes C3
  // A9 and becomes "%C3%A9".
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> whatsapp_chat_number(std::string_view whatsapp, std::string_view phone) {
  std::string_view source = whatsapp.empty() ? phone : whatsapp;
  std::string digits;
  for (char c : source) {
    if (c >= '0' && c <= '9') digits += c;
  }
  // Goes before the length checks: "09876543210" has eleven digits, drops to ten and then gets
  // "91" in front.
  if (!digits.empty() && digits.front() == '0') digits.erase(0, 1);
  if (digits.size() == 12 && digits.starts_with("91")) return digits;
  if (digits.size() == 10) return "91" + digits;
  return std::nullopt;
}

std::string compose_report_ready_message(std::string_view patient_name, std::string_view lab_name,
                                         std::string_view order_no) {
  std::string_view name = trim(patient_name);
  std::string_view lab = trim(lab_name);
  std::string greeting = name.empty() ? "Hello" : "Hello " + std::string(name);
  return greeting + ", your lab report from " + std::string(lab.empty() ? "the lab" : lab) + " (Lab No " +
         std::string(order_no) + ") is ready.";
}

std::string build_whatsapp_link(std::string_view chat_number, std::string_view message) {
  return "https://wa.me/" + std::string(chat_number) + "?text=" + percent_encode(message);
}

}  // namespace dv::orders
