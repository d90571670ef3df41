#pragma once
// Reading the catalogue back from the store. Every loader runs on the
// caller's locked connection (inside the caller's transaction when there is
// one, so it sees that transaction's rows) and opens no transaction itself.
// The whole catalogue costs three queries whatever its size; one test three
// queries restricted to it; one parameter two.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/catalog/records.h"
#include "dv/storage/database_lock.h"

namespace dv::catalog {

// Every live test, inactive ones included, ordered by category, sort order,
// name (byte order), each with its live parameters (by position) and their
// live ranges (by lowest age, then in the order they were written).
Result<std::vector<CatalogTest>, StoreError> load_tests(storage::DatabaseGuard& g);

// One test by id whatever its state (deactivated or deleted tests too), with
// its live parameters and ranges. No row: NotFound "test".
Result<CatalogTest, StoreError> load_test(storage::DatabaseGuard& g, const Uuid& id);

// One parameter by id whatever its state, with its live ranges, and the id of
// its test beside it. No row: NotFound "parameter".
struct LoadedParameter {
  Uuid test_id;
  CatalogParameter parameter;

  bool operator==(const LoadedParameter&) const = default;
};
Result<LoadedParameter, StoreError> load_parameter(storage::DatabaseGuard& g, const Uuid& id);

// The parameters of an order's result rows (of every row, those of cancelled
// tests included), each as load_parameter reads it, in two statements. A
// parameter with no row is missing from the map: the caller decides what that
// means.
using LoadedParameters = std::map<Uuid, LoadedParameter>;
Result<LoadedParameters, StoreError> load_order_parameters(storage::DatabaseGuard& g, const Uuid& order_id);

// A long run that books and completes many orders while nobody edits the
// catalogue (the data generator) may keep what the loaders read: while a
// CatalogueMemo lives, load_test, load_packages and load_order_parameters on
// the thread that made it answer what they read there the first time, and
// read only which parameters an order's rows name. The program never makes
// one: an edit of the catalogue would not be seen.
class CatalogueMemo {
 public:
  CatalogueMemo();
  ~CatalogueMemo();
  CatalogueMemo(const CatalogueMemo&) = delete;
  CatalogueMemo& operator=(const CatalogueMemo&) = delete;

  std::map<Uuid, CatalogTest> tests;
  std::optional<std::vector<CatalogPackage>> packages;
  LoadedParameters parameters;

 private:
  CatalogueMemo* outer_;
};

// Every live package, inactive ones included, by name, each with its member
// test ids in the package's order (members listed whatever their state).
Result<std::vector<CatalogPackage>, StoreError> load_packages(storage::DatabaseGuard& g);

// The replies of list_tests and list_packages: one JSON array each.
Result<std::string, StoreError> list_tests_json(storage::DatabaseGuard& g);
Result<std::string, StoreError> list_packages_json(storage::DatabaseGuard& g);

}  // namespace dv::catalog
