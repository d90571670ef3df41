#pragma once
// The results table: reading an order's rows with their parameters, and the
// two writers of a row (its value, and its unit and reference override). All
// run on the caller's locked connection, inside the caller's transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/sqlite_error.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/results/result_row.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/sqlite.h"
#include "dv/storage/writer_identity.h"

namespace dv::results {

// The shared select list (24 columns, read by name) and its FROM clause;
// callers append their own condition.
extern const std::string_view result_row_select;

// One row of result_row_select; band is left absent.
db::SqlResult<ResultRow> map_result_row(const db::Statement& st);

// The order's live rows in position order, leaving out the rows of cancelled
// tests; a removed catalogue parameter still joins.
Result<std::vector<ResultRow>, StoreError> load_order_results(storage::DatabaseGuard& g, const Uuid& order_id);

struct ResultValueWrite {
  std::string value;
  std::string range_text;
  std::string source;
  std::int64_t entered_at = 0;
  Flag flag = Flag::none;
  bool delta_alert = false;
};

// Writes value, flag, range_text, delta_alert, source, entered_by (the
// writer's user) and entered_at, with no expected version.
Result<void, StoreError> save_result_value(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                           const Uuid& result_id, const ResultValueWrite& write);

struct ResultOverrideWrite {
  std::string unit;
  bool unit_overridden = false;
  std::optional<RefOverride> reference;
  Flag flag = Flag::none;
  std::string range_text;
};

// Writes unit, unit_overridden, ref_low, ref_high, ref_text, flag and
// range_text, with no expected version; never the value.
Result<void, StoreError> save_result_override(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                              const Uuid& result_id, const ResultOverrideWrite& write);

// A row read before one of the writes above, brought to what the store holds
// after it (the version included), so that one command's later steps need
// not read its rows again.
void apply_value_write(ResultRow& row, const storage::WriterIdentity& writer, const ResultValueWrite& write);
void apply_override_write(ResultRow& row, const ResultOverrideWrite& write);

}  // namespace dv::results
