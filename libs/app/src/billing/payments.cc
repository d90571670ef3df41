/*
 * Stores money movements as rows of the payments table and reads an invoice's live ones back,
 * oldest first. Neither function opens a transaction, so a caller that checks a balance before
 * inserting must wrap both steps itself.
 */
#include "dv/app/billing/payments.h"

#include "dv/storage/row_writer.h"
#include "dv/storage/sqlite.h"

namespace dv::billing {

Result<Uuid, StoreError> insert_payment(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                        const Uuid& invoice_id, std::string_view kind, std::int64_t amount,
                                        PaymentMode mode, std::string_view reference, std::string_view reason,
                                        std::int64_t at) {
  const Uuid id = new_uuid_v7();
  // A refund's amount is stored as given, without a minus: the kind column tells which way the
  // money went, and the report sums negate by it.
  DV_TRY(storage::insert_row(g, storage::Table::payments, writer, id,
                             {{"invoice_id", invoice_id},
                              {"kind", kind},
                              {"amount", amount},
                              {"mode", payment_mode_text(mode)},
                              {"reference", reference},
                              {"reason", reason},
                              {"at", at}}));
  return id;
}

Result<std::vector<Payment>, StoreError> load_payments(storage::DatabaseGuard& g, const Uuid& invoice_id) {
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT id, kind, amount, mode, reference, reason, at, created_by FROM payments "
      "WHERE invoice_id = ?1 AND deleted_at IS NULL ORDER BY at"));
  DV_TRY(st.bind(1, invoice_id));
  std::vector<Payment> out;
  while (DV_TRY(st.step())) {
    Payment p;
    p.id = DV_TRY(db::get_uuid(st, 0));
    p.kind = DV_TRY(st.get_text(1));
    p.amount = DV_TRY(st.get_int(2));
    auto mode = parse_payment_mode(DV_TRY(st.get_text(3)));
    // One unreadable mode fails the whole load, so a balance is not worked out from a partial
    // list.
    if (!mode) return std::unexpected(StoreError::sqlite("Conversion error from type Text at index: 3, " + mode.error().text));
    p.mode = *mode;
    p.reference = DV_TRY(st.get_text(4));
    p.reason = DV_TRY(st.get_text(5));
    p.at = DV_TRY(st.get_int(6));
    // The creator may be null; the collection reports show such a row under System.
    p.by = DV_TRY(db::get_opt_uuid(st, 7));
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace dv::billing
