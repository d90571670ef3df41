#pragma once
// The invoices table: one live invoice per order, written with the order and
// rebuilt in place by order edits. All run on the caller's locked connection
// inside the caller's transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/billing/invoice.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::billing {

// A new invoice row; its id. A number or order already invoiced fails with
// the database's uniqueness error.
Result<Uuid, StoreError> insert_invoice(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                        std::string_view invoice_no, const Uuid& order_id, std::string_view fy,
                                        std::int64_t issued_at, const BillTotals& bill,
                                        std::string_view discount_reason);

// The order's live invoice with its lines decoded, or none.
Result<std::optional<Invoice>, StoreError> load_invoice(storage::DatabaseGuard& g, const Uuid& order_id);

// Rewrites the bill (sums, lines) and the reason, with no expected version.
Result<void, StoreError> update_invoice_totals(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                               const Uuid& invoice_id, const BillTotals& bill,
                                               std::string_view discount_reason);

}  // namespace dv::billing
