#pragma once
// The start's check of the kept result figures (result_figures) against the
// results they are counted from: read beside the program, a slice of orders
// at a time, each slice in one read transaction; the order tests whose
// figures differ are counted again from their results under the database
// lock, a batch at a time, so that no hold is long.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/storage/sqlite.h"

namespace dv::analytics {

struct FiguresCheck {
  std::int64_t order_tests = 0;          // order tests whose results count for something
  std::vector<std::string> differing;    // order test ids, in id order
};

// The order tests whose kept figures differ from a count of their results,
// read on `reader` (read-only, not in a transaction).
Result<FiguresCheck, StoreError> find_differing_result_figures(db::Connection& reader);

// Counts those order tests' figures again from their results and writes
// them in place of what is kept, a batch to a transaction.
Result<void> mend_result_figures(storage::Database& db, const std::vector<std::string>& order_tests);

// Both, for the start's check once the file has passed: the log says how
// many order tests were checked and how long it took (nothing for a lab
// without results), or how many differed and the first of them before they
// are mended, or the failure. Gives up quietly when `stop` is requested (the
// program is ending) or the state is gone.
void check_result_figures(std::stop_token stop, db::Connection& reader, const std::weak_ptr<app::AppCore>& app,
                          const std::filesystem::path& log_path);

}  // namespace dv::analytics
