#pragma once
// The seeded lab data generator: years of bookings written through the
// program's own routines (patient registration, referrer save, catalogue
// save, order booking, row updates, payment storage) under a manual clock,
// so that benchmarks and later features meet data shaped like a real lab's.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "dv/app/auth/actor.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/time.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"

namespace dv::datagen {

struct Preset {
  int days = 3;             // the last one is today: its orders stay in queue or testing
  int orders_per_day = 20;  // the mean; each day draws within ±20 %
  int patients = 50;        // registered over the whole span
  int referrers = 5;
  int tests = 30;  // catalogue size; about five tests an order
  int parameters_per_test = 3;
  int packages = 4;
  // Regular patients (the first ones registered) take this share of orders,
  // so that some have 20–60 over five years: delta checks and histories.
  int regulars = 2;
  unsigned regular_per_mille = 36;
  std::int64_t first_day_ms = 1'735'669'800'000;  // a lab midnight (1 January 2025, +05:30)
};

// Three days of 20 orders: what tests build on.
Preset small_preset();
// Five years at about 300 orders a day: ~550 000 orders, ~2.7 M order tests.
Preset full_preset();
// The preset cut to its first `days` days (when fewer), with patients and
// regulars in proportion: as many visits per patient, and regulars who
// still come 20–60 times.
Preset shortened(Preset preset, int days);

// Who works in the generated lab: the owner (who books and tests) and a
// pathologist (who verifies and amends); the clock the generator moves.
struct Staff {
  auth::Actor technician;
  auth::Actor pathologist;
  ManualClock& clock;
};

// What the results work adds: `complete` is called inside the day's
// transaction for each order the generator finishes, with the order in
// testing and the clock at its completion time; it must leave the order
// completed. Without it the generator completes the order by a row update.
struct Hooks {
  std::function<Result<void, StoreError>(storage::DatabaseGuard&, const Staff&, const Uuid& order_id,
                                         std::int64_t completed_at)>
      complete;
  // Called at the end of each day with the day's index (from 0) and the
  // orders booked so far: the tool prints its rate from it.
  std::function<void(int day, std::int64_t orders)> day_done;
};

struct Summary {
  std::int64_t orders = 0;
  std::int64_t order_tests = 0;
  std::int64_t results = 0;
  std::int64_t patients = 0;
  std::string digest;  // of the business columns: same seed, same digest
};

// Generates into a new, migrated database at `db_file` (the data folder is
// its directory), keyed with `key`, set up as the program's first run would
// (owner kUser with kPassword, see data_folder.h). The clock is moved by the
// generator.
Result<Summary, StoreError> generate(const std::filesystem::path& db_file, std::span<const std::uint8_t, 32> key,
                                     const Preset& preset, std::uint64_t seed, ManualClock& clock,
                                     const Hooks& hooks = {});

// SHA-256 (hex) over the business columns of orders, their tests, samples,
// result values, report versions, invoices and payments, in order-number
// order; ids and times of writing left out.
Result<std::string, StoreError> business_digest(storage::DatabaseGuard& g);

// An unencrypted copy of the open database, for baselines of bare SQL.
Result<void, StoreError> write_plain_copy(storage::DatabaseGuard& g, const std::filesystem::path& target);

}  // namespace dv::datagen
