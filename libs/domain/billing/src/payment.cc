/*
 * Derives an invoice's balance from its payment rows and checks new payments and refunds against
 * such figures. Rows are split by kind, summed with the bill's checked arithmetic and combined
 * into the due amount, which then caps the next payment; a refund is capped by what was paid less
 * what was already given back. Nothing is stored here, so callers must supply up-to-date rows and
 * sums.
 */
#include "dv/domain/billing/payment.h"

#include <array>

#include "dv/domain/billing/bill.h"
#include "dv/domain/billing/billing_sentences.h"
#include "dv/domain/billing/money.h"

namespace dv::billing {
namespace {

// Indexed by the enum's value in both directions, so the order must match PaymentMode.
constexpr std::array<std::string_view, 4> kModes{"cash", "upi", "card", "other"};

}  // namespace

std::string_view payment_mode_text(PaymentMode m) { return kModes[static_cast<std::size_t>(m)]; }

Result<PaymentMode, DomainError> parse_payment_mode(std::string_view text) {
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    if (kModes[i] == text) return static_cast<PaymentMode>(i);
  }
  return std::unexpected(DomainError::invalid("payment mode " + std::string(text)));
}

std::vector<std::int64_t> amounts_of_kind(const std::vector<Payment>& payments, std::string_view kind) {
  std::vector<std::int64_t> out;
  for (const auto& p : payments) {
    // Rows of another kind are passed over without an error and so count in neither sum.
    if (p.kind == kind) out.push_back(p.amount);
  }
  return out;
}

Result<Balance, DomainError> compute_balance(std::int64_t billed, const std::vector<Payment>& payments) {
  Balance b;
  b.billed = billed;
  for (auto a : amounts_of_kind(payments, "payment")) b.paid = DV_TRY(add_money(b.paid, a));
  for (auto a : amounts_of_kind(payments, "refund")) b.refunded = DV_TRY(add_money(b.refunded, a));
  // Refunds raise the due again: billed 1000, paid 600, refunded 100 leaves 500.
  b.due = DV_TRY(add_money(DV_TRY(sub_money(billed, b.paid)), b.refunded));
  return b;
}

Result<void, DomainError> check_payment_amount(std::int64_t amount, const Balance& balance) {
  if (amount <= 0) return std::unexpected(DomainError::invalid("payment must be more than zero"));
  // With a due of zero or below, every positive amount is refused here; paying exactly the due is
  // allowed.
  if (amount > balance.due) {
    return std::unexpected(DomainError::invalid("payment " + format_money(amount) + " is more than the due amount " +
                                                format_money(balance.due)));
  }
  return {};
}

Result<void, DomainError> check_refund_amount(std::int64_t amount, std::int64_t paid, std::int64_t refunded) {
  if (amount <= 0) return std::unexpected(DomainError::invalid(kRefundNotPositive()));
  // Checked first because the refusal text needs this figure as well as the comparison.
  const std::int64_t refundable = DV_TRY(sub_money(paid, refunded));
  if (amount > refundable) {
    return std::unexpected(DomainError::invalid(kRefundOverRefundable(format_money(amount), format_money(refundable))));
  }
  return {};
}

Result<std::optional<PaymentInput>, JsonError> read_payment_input(const json::Value& v) {
  return json::read_as<std::optional<PaymentInput>>(v);
}

void write_payments(json::Writer& w, const std::vector<Payment>& payments) {
  // The key must come directly before its value, so the writer has to be inside an open object.
  w.key("payments");
  record::codec::List<record::codec::Record<Payment>>::write(w, payments);
}

void write_balance(json::Writer& w, const std::optional<Balance>& balance) {
  w.key("balance");
  record::codec::Optional<record::codec::Record<Balance>>::write(w, balance);
}

}  // namespace dv::billing
