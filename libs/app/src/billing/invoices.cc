/*
 * Writes, reads and rewrites an order's row in the invoices table, with the per-line totals kept
 * as JSON text in one column. Inserting returns the new id, loading finds the live row by its
 * order, and updating takes that row's id. The functions work on a database guard the caller
 * already holds and open no transaction, so the caller decides what commits together.
 */
#include "dv/app/billing/invoices.h"

#include "dv/storage/row_writer.h"
#include "dv/storage/sqlite.h"

namespace dv::billing {

Result<Uuid, StoreError> insert_invoice(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                        std::string_view invoice_no, const Uuid& order_id, std::string_view fy,
                                        std::int64_t issued_at, const BillTotals& bill,
                                        std::string_view discount_reason) {
  // The id is made here and not by the database, so it can be returned without a read after the
  // insert.
  const Uuid id = new_uuid_v7();
  DV_TRY(storage::insert_row(g, storage::Table::invoices, writer, id,
                             {{"invoice_no", invoice_no},
                              {"order_id", order_id},
                              {"fy", fy},
                              {"issued_at", issued_at},
                              {"subtotal", bill.subtotal},
                              {"discount", bill.discount},
                              {"taxable", bill.taxable},
                              {"gst", bill.gst},
                              {"grand_total", bill.grand_total},
                              {"lines", line_totals_json(bill.lines)},
                              {"discount_reason", discount_reason}}));
  return id;
}

Result<std::optional<Invoice>, StoreError> load_invoice(storage::DatabaseGuard& g, const Uuid& order_id) {
  // The column order fixes the indexes 0 to 11 used below; a column added or moved here means
  // renumbering them.
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT id, invoice_no, order_id, fy, issued_at, subtotal, discount, taxable, gst, grand_total, lines, "
      "discount_reason\nFROM invoices WHERE order_id = ?1 AND deleted_at IS NULL"));
  DV_TRY(st.bind(1, order_id));
  // No live row is an empty result, not an error, and a soft-deleted invoice counts as none.
  if (!DV_TRY(st.step())) return std::optional<Invoice>{};
  Invoice i;
  i.id = DV_TRY(db::get_uuid(st, 0));
  i.invoice_no = DV_TRY(st.get_text(1));
  i.order_id = DV_TRY(db::get_uuid(st, 2));
  i.fy = DV_TRY(st.get_text(3));
  i.issued_at = DV_TRY(st.get_int(4));
  i.totals.subtotal = DV_TRY(st.get_int(5));
  i.totals.discount = DV_TRY(st.get_int(6));
  i.totals.taxable = DV_TRY(st.get_int(7));
  i.totals.gst = DV_TRY(st.get_int(8));
  i.totals.grand_total = DV_TRY(st.get_int(9));
  const std::string lines = DV_TRY(st.get_text(10));
  i.discount_reason = DV_TRY(st.get_text(11));
  // Stored lines that do not parse fail the whole load, so no invoice comes back with its lines
  // silently missing.
  i.totals.lines = DV_TRY(parse_line_totals(lines));
  return std::optional<Invoice>(std::move(i));
}

Result<void, StoreError> update_invoice_totals(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                               const Uuid& invoice_id, const BillTotals& bill,
                                               std::string_view discount_reason) {
  // The number, the order and issued_at are left out, so a changed bill stays on its day in the
  // collection reports. The discount reason is overwritten each time; pass the old one to keep it.
  return storage::update_row(g, storage::Table::invoices, writer, invoice_id, std::nullopt,
                             {{"subtotal", bill.subtotal},
                              {"discount", bill.discount},
                              {"taxable", bill.taxable},
                              {"gst", bill.gst},
                              {"grand_total", bill.grand_total},
                              {"lines", line_totals_json(bill.lines)},
                              {"discount_reason", discount_reason}});
}

}  // namespace dv::billing
