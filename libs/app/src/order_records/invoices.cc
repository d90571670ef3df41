/*
 * Stores, loads and rewrites the invoice of an order. InvoiceRow mirrors the table row, and
 * declare_record ties its members to column names for both reading and writing. The insert and the
 * totals update build their bill columns through bill_row and bill_columns, so the two write the
 * same set. load_invoice goes the other way and rebuilds the bill's totals and lines from the row.
 */
#include "dv/app/order_records/invoices.h"

#include <string>
#include <utility>

#include "dv/core/record/table.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/sqlite.h"

namespace dv::billing {
namespace {

// An invoices row as stored: the bill's sums beside its lines, kept as their
// JSON text and decoded after the read.
struct InvoiceRow {
  Uuid id;
  std::string invoice_no;
  Uuid order_id;
  std::string fy;
  std::int64_t issued_at = 0;
  std::int64_t subtotal = 0;
  std::int64_t discount = 0;
  std::int64_t taxable = 0;
  std::int64_t gst = 0;
  std::int64_t grand_total = 0;
  std::string lines;
  std::string discount_reason;
};

// A new column needs more than an entry here: it also has to be listed in insert_invoice or
// bill_columns to be written, and copied in load_invoice to be returned.
constexpr auto declare_record(record::Of<InvoiceRow>) {
  using namespace record::fields;
  return record::table<InvoiceRow>(
      "InvoiceRow", id("id", &InvoiceRow::id), text("invoice_no", &InvoiceRow::invoice_no),
      id("order_id", &InvoiceRow::order_id), text("fy", &InvoiceRow::fy), time_ms("issued_at", &InvoiceRow::issued_at),
      paise("subtotal", &InvoiceRow::subtotal), paise("discount", &InvoiceRow::discount),
      paise("taxable", &InvoiceRow::taxable), paise("gst", &InvoiceRow::gst),
      paise("grand_total", &InvoiceRow::grand_total), text("lines", &InvoiceRow::lines),
      text("discount_reason", &InvoiceRow::discount_reason));
}

// The bill's columns: what an insert and a totals rewrite both write.
InvoiceRow bill_row(const BillTotals& bill, std::string_view discount_reason) {
  // Just the bill's members are filled; id, invoice_no, order_id, fy and issued_at keep their
  // defaults, so insert_invoice has to set the ones it writes.
  InvoiceRow r;
  r.subtotal = bill.subtotal;
  r.discount = bill.discount;
  r.taxable = bill.taxable;
  r.gst = bill.gst;
  r.grand_total = bill.grand_total;
  r.lines = line_totals_json(bill.lines);
  r.discount_reason = std::string(discount_reason);
  return r;
}

storage::Columns bill_columns(const InvoiceRow& r) {
  return storage::columns_of<&InvoiceRow::subtotal, &InvoiceRow::discount, &InvoiceRow::taxable, &InvoiceRow::gst,
                             &InvoiceRow::grand_total, &InvoiceRow::lines, &InvoiceRow::discount_reason>(r);
}

}  // namespace

// Takes the invoice number and fy as given and does not itself look for an earlier invoice of the
// order. The new id is made here and returned once the row is in.
Result<Uuid, StoreError> insert_invoice(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                        std::string_view invoice_no, const Uuid& order_id, std::string_view fy,
                                        std::int64_t issued_at, const BillTotals& bill,
                                        std::string_view discount_reason) {
  const Uuid id = new_uuid_v7();
  InvoiceRow r = bill_row(bill, discount_reason);
  r.invoice_no = std::string(invoice_no);
  r.order_id = order_id;
  r.fy = std::string(fy);
  r.issued_at = issued_at;
  storage::Columns columns =
      storage::columns_of<&InvoiceRow::invoice_no, &InvoiceRow::order_id, &InvoiceRow::fy, &InvoiceRow::issued_at>(r);
  for (auto& c : bill_columns(r)) columns.push_back(std::move(c));
  DV_TRY(storage::insert_row(g, storage::Table::invoices, writer, id, std::move(columns)));
  return id;
}

// Finds the invoice by its order, not by its own id. An order without an invoice, or with only
// deleted ones, gives an empty optional rather than an error.
Result<std::optional<Invoice>, StoreError> load_invoice(storage::DatabaseGuard& g, const Uuid& order_id) {
  static const std::string sql =
      "SELECT " + storage::select_list<InvoiceRow>() + "\nFROM invoices WHERE order_id = ?1 AND deleted_at IS NULL";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, order_id));
  auto row = DV_TRY(storage::read_row<InvoiceRow>(st));
  if (!row) return std::optional<Invoice>{};
  Invoice i;
  i.id = row->id;
  i.invoice_no = std::move(row->invoice_no);
  i.order_id = row->order_id;
  i.fy = std::move(row->fy);
  i.issued_at = row->issued_at;
  i.totals.subtotal = row->subtotal;
  i.totals.discount = row->discount;
  i.totals.taxable = row->taxable;
  i.totals.gst = row->gst;
  i.totals.grand_total = row->grand_total;
  i.discount_reason = std::move(row->discount_reason);
  // Lines that cannot be parsed fail the whole load, so totals are not returned without their
  // lines.
  i.totals.lines = DV_TRY(parse_line_totals(row->lines));
  return std::optional<Invoice>(std::move(i));
}

Result<void, StoreError> update_invoice_totals(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                               const Uuid& invoice_id, const BillTotals& bill,
                                               std::string_view discount_reason) {
  // The number, order, fy and issue time are left out of the columns passed on, so a rewrite does
  // not set them. The temporary row lives until update_row returns.
  return storage::update_row(g, storage::Table::invoices, writer, invoice_id, std::nullopt,
                             bill_columns(bill_row(bill, discount_reason)));
}

}  // namespace dv::billing
