#pragma once
// The built-in starter catalogue: 17 common tests with their parameters,
// formulas and textbook reference ranges, and 3 packages made of them,
// loaded into a catalogue that has no live test. The lab reviews the ranges
// against its own analyzers and kits and edits them like any other test.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/catalog/inputs.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::catalog {

struct StarterTest {
  std::string code;
  std::string name;
  std::string category;
  std::string sample_type;
  std::int64_t price_rupees = 0;
  std::uint32_t tat_minutes = 0;
  std::vector<ParameterInput> parameters;
};

struct StarterPackage {
  std::string code;
  std::string name;
  std::int64_t price_rupees = 0;
  std::vector<std::string> member_codes;
};

// The 17 starter tests in the order they are written.
std::vector<StarterTest> build_default_catalog();
// The 3 starter packages in the order they are written.
std::vector<StarterPackage> build_starter_packages();

// A choice parameter whose one normal option is also its normal text.
ParameterInput seed_choice_parameter(std::string name, std::vector<std::string> options, std::string normal);
// A text parameter with its normal text.
ParameterInput seed_text_parameter(std::string name, std::string normal_text);

// Test code to the id of the row written for it in this run.
using SeedCodeMap = std::unordered_map<std::string, Uuid>;

// The ids of the member codes in order; the first unknown code is NotFound
// carrying that code.
Result<std::vector<Uuid>, StoreError> resolve_seed_package_tests(const std::vector<std::string>& codes,
                                                                 const SeedCodeMap& code_map);

// On the caller's locked connection inside the caller's transaction: refuses
// a catalogue with any live test (active or not) with Validation "The
// catalogue already has tests", else writes the starter tests (sort order
// 0 to 16) and packages straight through the writers, and the audit entry
// "catalog.seed" with {"tests"}. Answers the number of tests written.
Result<std::uint32_t, StoreError> seed_catalog(storage::DatabaseGuard& g, const storage::WriterIdentity& writer);

// The lock and one transaction around seed_catalog.
Result<std::uint32_t> run_seed_catalog(storage::Database& db, const storage::WriterIdentity& writer);

}  // namespace dv::catalog
