/*
 * Saves one test or one package, with its child rows and an audit entry, as a single unit of work.
 * The run_ functions check the input, lock the database, begin a transaction, call the matching
 * save_checked_ function and commit, so an error at any step returns before the commit. The
 * save_checked_ functions work on a guard they are given and never commit, so their caller must
 * hold the transaction and have checked the input.
 */
#include "dv/app/catalog/catalog_save.h"

#include <set>

#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_write.h"
#include "dv/core/json/value.h"
#include "dv/core/unicode.h"
#include "dv/domain/catalog/codes.h"
#include "dv/domain/catalog/test_rules.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/tables.h"
#include "dv/storage/transaction.h"

namespace dv::catalog {
namespace {

// The error text in check_package_input spells this limit out as 60, so the two must change
// together.
constexpr std::size_t kMaxPackageMembers = 60;

}  // namespace

Result<Uuid, StoreError> save_checked_test(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                           const TestSave& input) {
  Uuid id;
  if (input.id && input.version) {
    id = *input.id;
    DV_TRY(update_test(g, writer, id, *input.version, input.test));
  } else {
    // An id without its version (or the reverse) is no edit: a new test.
    id = DV_TRY(insert_test(g, writer, input.test));
  }
  // Comes after the test row is written, because the parameter rows carry its id. On an edit,
  // stored parameters that the input no longer lists are soft-deleted here.
  DV_TRY(save_test_children(g, writer, id, input.parameters));

  json::Object detail;
  detail.emplace_back("code", input.test.code);
  detail.emplace_back("parameters", static_cast<std::uint64_t>(input.parameters.size()));
  DV_TRY(storage::append_audit(g, writer.user_id, "catalog.test_save", storage::AuditEntity{storage::Table::tests, id},
                               json::Value(std::move(detail))));
  return id;
}

Result<Uuid> run_save_test(storage::Database& db, const storage::WriterIdentity& writer, TestSave input) {
  DV_TRY(validate_test_input(input));
  auto g = DV_TRY(storage::lock_database(db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  Uuid id = DV_TRY(save_checked_test(g, writer, input));
  DV_TRY(tx.commit());
  return id;
}

// Changes input.code in place, and run_save_package then saves the changed copy. A blank code is
// made from the name before the name itself is checked, but a blank name is refused just below.
Result<void> check_package_input(PackageInput& input) {
  if (trim(input.code).empty()) {
    input.code = make_code_from_name(input.name);
  } else {
    input.code = DV_TRY(normalize_code(input.code));
  }
  if (trim(input.name).empty() || input.test_ids.empty() || input.test_ids.size() > kMaxPackageMembers) {
    return std::unexpected(ApiError::validation("A package needs a name and 1 to 60 tests"));
  }
  std::set<Uuid> seen;
  for (const Uuid& id : input.test_ids) {
    // insert answers false for an id already in the set, so the list A, B, A fails at its third
    // entry.
    if (!seen.insert(id).second) {
      return std::unexpected(ApiError::validation("A test is listed twice in this package"));
    }
  }
  return {};
}

Result<Uuid, StoreError> save_checked_package(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                              const std::optional<PackageKey>& key, const PackageInput& input) {
  // The loaded tests are dropped: the loads serve to stop the save, before any row is written,
  // when a member cannot be loaded.
  for (const Uuid& member : input.test_ids) DV_TRY(load_test(g, member));
  Uuid id = DV_TRY(save_package_rows(g, writer, key, input));

  json::Object detail;
  detail.emplace_back("code", input.code);
  DV_TRY(storage::append_audit(g, writer.user_id, "catalog.package_save",
                               storage::AuditEntity{storage::Table::packages, id}, json::Value(std::move(detail))));
  return id;
}

Result<Uuid> run_save_package(storage::Database& db, const storage::WriterIdentity& writer,
                              const std::optional<PackageKey>& key, PackageInput input) {
  DV_TRY(check_package_input(input));
  auto g = DV_TRY(storage::lock_database(db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  Uuid id = DV_TRY(save_checked_package(g, writer, key, input));
  DV_TRY(tx.commit());
  return id;
}

}  // namespace dv::catalog
