#pragma once
// The payments table: rows are only ever inserted. Both run on the caller's
// locked connection inside the caller's transaction.
#include <cstdint>
#include <string_view>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/billing/payment.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::billing {

// A new payment or refund row (texts stored as given; callers trim); its id.
Result<Uuid, StoreError> insert_payment(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                        const Uuid& invoice_id, std::string_view kind, std::int64_t amount,
                                        PaymentMode mode, std::string_view reference, std::string_view reason,
                                        std::int64_t at);

// The invoice's live rows ordered by at.
Result<std::vector<Payment>, StoreError> load_payments(storage::DatabaseGuard& g, const Uuid& invoice_id);

}  // namespace dv::billing
