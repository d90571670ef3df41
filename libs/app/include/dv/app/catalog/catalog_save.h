#pragma once
// Saving a test or a package: the whole write of one save with its audit
// entry. Two layers:
//   - save_checked_*: the writes and the audit entry on the caller's locked
//     connection inside the caller's transaction, for input already checked;
//   - run_save_*: the check (before the lock), the lock, one transaction
//     around save_checked_*, and the commit; what a command body calls once
//     the acting user's permission is established.
// The audit entries name the writer's user.
#include <optional>

#include "dv/core/api_error.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/catalog/inputs.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::catalog {

// Writes a TestSave that validate_test_input has passed: an edit of the
// stored test when both id and version are given (a stale version is
// Conflict, a test that is not live NotFound "tests"), else a new test; then
// its parameters and ranges, and the audit entry "catalog.test_save" with
// {"code", "parameters"}. Answers the test's id.
Result<Uuid, StoreError> save_checked_test(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                           const TestSave& input);

// validate_test_input, then under the lock one transaction around
// save_checked_test. Nothing remains of a save that fails.
Result<Uuid> run_save_test(storage::Database& db, const storage::WriterIdentity& writer, TestSave input);

// The checks of a package before the lock, normalising the input: the code
// (made from the name when blank), the name and the number of members
// ("A package needs a name and 1 to 60 tests"), and repeated members ("A
// test is listed twice in this package"). The name is kept as entered.
Result<void> check_package_input(PackageInput& input);

// Writes a package that check_package_input has passed: proves every member
// exists (NotFound "test" otherwise; inactive and deleted tests are members
// like any other), writes the package and its members, and the audit entry
// "catalog.package_save" with {"code"}. Answers the package's id.
Result<Uuid, StoreError> save_checked_package(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                              const std::optional<PackageKey>& key, const PackageInput& input);

// check_package_input, then under the lock one transaction around
// save_checked_package.
Result<Uuid> run_save_package(storage::Database& db, const storage::WriterIdentity& writer,
                              const std::optional<PackageKey>& key, PackageInput input);

}  // namespace dv::catalog
