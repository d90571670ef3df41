/*
 * Writes one payment row for an invoice, and reads an invoice's payments back in order of time.
 * Both directions go through Payment's record description, so the column names come from one
 * place, and both take a database guard that the caller already holds.
 */
#include "dv/app/order_records/payments.h"

#include "dv/storage/record_rows.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/sqlite.h"

namespace dv::billing {

Result<Uuid, StoreError> insert_payment(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                        const Uuid& invoice_id, std::string_view kind, std::int64_t amount,
                                        PaymentMode mode, std::string_view reference, std::string_view reason,
                                        std::int64_t at) {
  // The id is made here, so it can be handed back as soon as the insert succeeds.
  const Uuid id = new_uuid_v7();
  Payment p;
  p.kind = std::string(kind);
  p.amount = amount;
  p.mode = mode;
  p.reference = std::string(reference);
  p.reason = std::string(reason);
  p.at = at;
  // The invoice link is added by hand because it comes from the argument and not from Payment's
  // fields.
  storage::Columns columns{{"invoice_id", invoice_id}};
  for (auto& c : storage::columns_of<&Payment::kind, &Payment::amount, &Payment::mode, &Payment::reference,
                                     &Payment::reason, &Payment::at>(p)) {
    columns.push_back(std::move(c));
  }
  DV_TRY(storage::insert_row(g, storage::Table::payments, writer, id, std::move(columns)));
  return id;
}

Result<std::vector<Payment>, StoreError> load_payments(storage::DatabaseGuard& g, const Uuid& invoice_id) {
  // Built on the first call and reused; rows marked deleted are left out.
  static const std::string sql = "SELECT " + storage::select_list<Payment>() +
                                 " FROM payments WHERE invoice_id = ?1 AND deleted_at IS NULL ORDER BY at";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, invoice_id));
  return DV_TRY(storage::read_rows<Payment>(st));
}

}  // namespace dv::billing
