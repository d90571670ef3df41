#pragma once
// Money taken and given back against an invoice, the balance computed from
// it, and the guards that keep a payment within the due and a refund within
// what was paid.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/domain_error.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"

namespace dv::billing {

enum class PaymentMode { cash, upi, card, other };

// "cash", "upi", "card", "other".
std::string_view payment_mode_text(PaymentMode m);
// Only the four exact texts; else Invalid "payment mode {text}".
Result<PaymentMode, DomainError> parse_payment_mode(std::string_view text);

// One payments row as read back.
struct Payment {
  Uuid id;
  std::string kind;  // "payment" or "refund"
  std::int64_t amount = 0;  // paise, above 0
  PaymentMode mode = PaymentMode::cash;
  std::string reference;
  std::string reason;
  std::int64_t at = 0;
  std::optional<Uuid> by;  // who recorded it

  bool operator==(const Payment&) const = default;
};

// Never stored: billed is the invoice's grand total, due = billed - paid +
// refunded (negative when more was received than is now billed).
struct Balance {
  std::int64_t billed = 0;
  std::int64_t paid = 0;
  std::int64_t refunded = 0;
  std::int64_t due = 0;

  bool operator==(const Balance&) const = default;
};

// The amount of every payment of exactly this kind, in list order.
std::vector<std::int64_t> amounts_of_kind(const std::vector<Payment>& payments, std::string_view kind);

// The balance of an invoice; sums that would leave 64 bits are refused with
// "bill amount is too large".
Result<Balance, DomainError> compute_balance(std::int64_t billed, const std::vector<Payment>& payments);

// "payment must be more than zero"; "payment {amount} is more than the due
// amount {due}" (both as format_money writes them).
Result<void, DomainError> check_payment_amount(std::int64_t amount, const Balance& balance);
// "refund must be more than zero"; "refund {amount} is more than the
// refundable {paid - refunded}".
Result<void, DomainError> check_refund_amount(std::int64_t amount, std::int64_t paid, std::int64_t refunded);

// The optional first payment of order creation.
struct PaymentInput {
  std::int64_t amount = 0;
  PaymentMode mode = PaymentMode::cash;
  std::string reference;

  bool operator==(const PaymentInput&) const = default;
};

// null is no payment; an object needs "amount", "mode" and "reference" (a
// missing one reported in that order, a repeated one refused, other keys
// ignored); any other JSON type is refused.
Result<std::optional<PaymentInput>, JsonError> read_payment_input(const json::Value& v);

constexpr record::EnumNames<PaymentMode> declare_enum(record::Of<PaymentMode>) {
  return {"PaymentMode", payment_mode_text, 4};
}

// A payment mode as the payments table stores it; a text of no mode is
// refused with parse_payment_mode's reason.
struct StoredPaymentMode : record::codec::Enum<PaymentMode> {
  static record::Converted<PaymentMode> from_stored(const std::string& raw) {
    auto mode = parse_payment_mode(raw);
    if (!mode) return std::unexpected(mode.error().text);
    return *mode;
  }
};

// Read from payments; "by" is its created_by.
constexpr auto declare_record(record::Of<Payment>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<Payment>("Payment", id("id", &Payment::id), text("kind", &Payment::kind),
                                paise("amount", &Payment::amount), field<StoredPaymentMode>("mode", &Payment::mode),
                                text("reference", &Payment::reference), text("reason", &Payment::reason),
                                time_ms("at", &Payment::at),
                                field<Optional<Id>>("by", &Payment::by).stored_as("created_by"));
}

constexpr auto declare_record(record::Of<Balance>) {
  using namespace record::fields;
  return record::table<Balance>("Balance", paise("billed", &Balance::billed), paise("paid", &Balance::paid),
                                paise("refunded", &Balance::refunded), paise("due", &Balance::due));
}

// The order form's first payment: "amount", "mode" and "reference", all required.
constexpr auto declare_record(record::Of<PaymentInput>) {
  using namespace record::fields;
  return record::table<PaymentInput>("PaymentInput", paise("amount", &PaymentInput::amount),
                                     field<record::codec::Enum<PaymentMode>>("mode", &PaymentInput::mode),
                                     text("reference", &PaymentInput::reference));
}

using record::write_json;

// The members "payments" (array) and "balance" (object or null).
void write_payments(json::Writer& w, const std::vector<Payment>& payments);
void write_balance(json::Writer& w, const std::optional<Balance>& balance);

}  // namespace dv::billing
