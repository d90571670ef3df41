/*
 * Refuses an order whose results are incomplete, giving the text from incomplete_results_message
 * as the reason.
 */
#include "dv/app/order_records/order_loaders.h"
#include "dv/app/results/result_engine.h"
#include "dv/app/order_records/result_rows.h"
#include "dv/domain/results/value_checks.h"

namespace dv::results {

// Reads tests and rows from the database, so it sees what is stored; check_complete applies the
// same rule to a save's copies.
Result<void, StoreError> check_results_complete(storage::DatabaseGuard& g, const Uuid& order_id) {
  const auto tests = DV_TRY(orders::load_order_tests(g, order_id, orders::TestFilter::live));
  const auto rows = DV_TRY(load_order_results(g, order_id));
  if (auto refusal = incomplete_results_message(tests, rows)) {
    return std::unexpected(StoreError(DomainError::invalid(std::move(*refusal))));
  }
  return {};
}

}  // namespace dv::results
