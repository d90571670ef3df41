/*
 * Fills an empty catalogue with the starter tests and packages in one transaction. Tests go in
 * first, and each leaves its code and new id in a map, because the packages name their members by
 * code. A live test already present, or an error at any step, returns before the commit in
 * run_seed_catalog.
 */
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_write.h"
#include "dv/app/catalog/starter_catalog.h"
#include "dv/core/json/value.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::catalog {

// Keeps the order of the codes, which becomes the member position in save_package_rows. One
// unknown code fails the whole seed.
Result<std::vector<Uuid>, StoreError> resolve_seed_package_tests(const std::vector<std::string>& codes,
                                                                 const SeedCodeMap& code_map) {
  std::vector<Uuid> ids;
  ids.reserve(codes.size());
  for (const std::string& code : codes) {
    auto it = code_map.find(code);
    if (it == code_map.end()) return std::unexpected(StoreError::not_found(code));
    ids.push_back(it->second);
  }
  return ids;
}

Result<std::uint32_t, StoreError> seed_catalog(storage::DatabaseGuard& g, const storage::WriterIdentity& writer) {
  // Any live test, active or not, means the lab has begun its own catalogue.
  if (!DV_TRY(load_tests(g)).empty()) {
    return std::unexpected(StoreError(DomainError::invalid("The catalogue already has tests")));
  }

  SeedCodeMap code_map;
  std::vector<StarterTest> starters = build_default_catalog();
  for (std::size_t i = 0; i < starters.size(); ++i) {
    const StarterTest& s = starters[i];
    // Filled by position. The price goes from rupees to paise, so 350 becomes 35000, and i keeps
    // the order of the starter list.
    TestInput input{s.code, s.name, s.category, s.sample_type, "", s.price_rupees * 100, 0, s.tat_minutes,
                    static_cast<std::int64_t>(i), true};
    Uuid id = DV_TRY(insert_test(g, writer, input));
    DV_TRY(save_test_children(g, writer, id, s.parameters));
    code_map[s.code] = id;
  }

  for (const StarterPackage& p : build_starter_packages()) {
    PackageInput input{p.code, p.name, p.price_rupees * 100, 0, true,
                       DV_TRY(resolve_seed_package_tests(p.member_codes, code_map))};
    DV_TRY(save_package_rows(g, writer, std::nullopt, input));
  }

  // Counts distinct codes, which equals the number of tests as long as no starter code is
  // repeated.
  auto created = static_cast<std::uint32_t>(code_map.size());
  json::Object detail;
  detail.emplace_back("tests", created);
  // No entity is given, as the entry stands for the whole seed and not for one row.
  DV_TRY(storage::append_audit(g, writer.user_id, "catalog.seed", std::nullopt, json::Value(std::move(detail))));
  return created;
}

Result<std::uint32_t> run_seed_catalog(storage::Database& db, const storage::WriterIdentity& writer) {
  auto g = DV_TRY(storage::lock_database(db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  std::uint32_t created = DV_TRY(seed_catalog(g, writer));
  DV_TRY(tx.commit());
  return created;
}

}  // namespace dv::catalog
