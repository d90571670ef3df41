#pragma once
// The result rules that run on a held connection inside the caller's
// transaction: judging one value for a patient, recomputing an order's
// calculated results, and the completeness check. Result entry, release and
// the acceptance of analyzer results share them, so a value is judged the
// same way whatever its source.
#include <optional>
#include <string>
#include <string_view>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/order_records/previous_results.h"
#include "dv/domain/catalog/records.h"
#include "dv/domain/patients/patient.h"
#include "dv/domain/results/result_row.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::results {

struct ResultEvaluation {
  std::string range_text;
  bool delta_alert = false;
  Flag flag = Flag::none;

  bool operator==(const ResultEvaluation&) const = default;
};

// The flag, range text and delta alert of `value` on `row` for the patient
// today (lab day, +05:30). Reads the parameter again for its bands, delta_pct
// and normal text; the kind and override come from the row.
Result<ResultEvaluation, StoreError> evaluate_result(storage::DatabaseGuard& g, const patients::Patient& patient,
                                                     const ResultRow& row, std::string_view value);
// The same with the row's parameter already read (load_parameter's record).
Result<ResultEvaluation, StoreError> evaluate_result(storage::DatabaseGuard& g, const patients::Patient& patient,
                                                     const ResultRow& row, std::string_view value,
                                                     const catalog::CatalogParameter& p);


// Brings every calculated row of the order up to date from the stored
// values, writing only rows whose text changed (source "calc", no delta
// alert). Passes repeat until one changes nothing, at most one more than the
// test's formulas (at least five), so any chain of formulas settles.
Result<void, StoreError> compute_calculated_results(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                                    const patients::Patient& patient, const Uuid& order_id);
// The same on rows the caller has read (load_order_results' rows, as the
// store now holds them) with their parameters (load_order_parameters); the
// rows written are brought up to date in place.
Result<void, StoreError> compute_calculated_results(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                                    const patients::Patient& patient, std::vector<ResultRow>& rows,
                                                    const catalog::LoadedParameters& parameters);

// Nothing, or the Invalid refusal of the first incomplete test (an empty
// required row, or a row holding "ERR:").
Result<void, StoreError> check_results_complete(storage::DatabaseGuard& g, const Uuid& order_id);

}  // namespace dv::results
