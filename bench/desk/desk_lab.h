#pragma once
// The desk benchmark's lab: a work copy of a generated lab (the program's
// data folder, its key store and plain.db, so that the original stays as it
// is), and what the calls need to know of it, read from the plain copy.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data_folder.h"
#include "dv/core/uuid.h"
#include "dv/storage/sqlite.h"

namespace dv::bench {

// Copies `source` to `lab` (datagen::copy_lab, plain.db only with
// `with_plain`) unless `reuse` and `lab` already holds a whole copy. False
// with the reason printed.
bool copy_lab(const datagen::DataFolder& source, const datagen::DataFolder& lab, bool reuse, bool with_plain);

// Applies the program's pending migrations to a work copy, each in its own
// transaction, without the safety copy a start takes (the copy is
// disposable, and a year's copy would need the lab's size again on disk).
// The schema version it then has.
std::int64_t bring_up_to_date(db::Connection& conn);

struct LabFacts {
  std::string last_day;                 // "YYYY-MM-DD": the lab's last generated day, its "today"
  Uuid regular_patient;                 // the patient with the most orders
  std::vector<Uuid> five_tests;         // five active tests for a booking
  std::vector<Uuid> sheet_tests;        // tests whose rows without a formula are 38 in all
  std::vector<Uuid> detail_orders;      // completed orders of the last days, for the order page
  std::string common_name;              // the most frequent patient name
  std::string phone_prefix;             // the first five digits of a frequent phone start
};

LabFacts read_facts(db::Connection& plain);

}  // namespace dv::bench
