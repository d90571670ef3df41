#pragma once
// The writers of the catalogue tables. Each runs on the caller's locked
// connection inside a transaction the caller began, writes through the
// store's row writers (standard columns, versions, change journal) and
// neither begins nor ends a transaction. Callers check their input first:
// these write what they are given.
#include <cstdint>
#include <optional>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/catalog/inputs.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/writer_identity.h"

namespace dv::catalog {

// The ten (column, value) pairs of a tests row.
storage::Columns test_column_values(const TestInput& t);

// A new tests row with a fresh id; answers the id.
Result<Uuid, StoreError> insert_test(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                     const TestInput& t);

// Rewrites a live tests row of the expected version. A stale version is
// Conflict; no live row is NotFound "tests".
Result<void, StoreError> update_test(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                     const Uuid& id, std::int64_t expected_version, const TestInput& t);

// Writes a test's parameters in the given order (positions 0, 1, 2 …) and
// every listed parameter's ranges as fresh rows. A parameter that carries the
// id of one of the test's live parameters keeps that row; any other is a new
// row. Live parameters left out, and the old ranges of kept parameters, are
// marked deleted. Answers the parameters' ids in input order.
Result<std::vector<Uuid>, StoreError> save_test_children(storage::DatabaseGuard& g,
                                                         const storage::WriterIdentity& writer, const Uuid& test_id,
                                                         const std::vector<ParameterInput>& parameters);

// Writes a package row (rewritten with a key, new without one) and replaces
// its member rows with the members in order. The code must be final.
Result<Uuid, StoreError> save_package_rows(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                           const std::optional<PackageKey>& key, const PackageInput& input);

}  // namespace dv::catalog
