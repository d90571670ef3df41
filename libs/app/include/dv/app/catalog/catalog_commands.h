#pragma once
// The test catalogue's commands in the shape the command table runs them: the
// table checks the session, and catalog_write for every write, before a body
// runs, and hands it the acting user. So a caller without the permission
// learns nothing of a path it names.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/catalog/tavrosk_import.h"
#include "dv/app/catalog/tests_csv.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/domain/catalog/formula_check.h"
#include "dv/domain/catalog/inputs.h"
#include "dv/domain/catalog/records.h"

namespace dv::catalog {

// Reading the catalogue (load_tests, load_packages).
Result<std::vector<CatalogTest>> list_tests(app::AppCore& app, const auth::Actor& actor);
Result<std::vector<CatalogPackage>> list_packages(app::AppCore& app, const auth::Actor& actor);

// The editor's formula check while the user types; the texts are taken
// exactly as typed.
Result<FormulaCheck> check_formula(app::AppCore& app, const auth::Actor& actor, std::string formula,
                                   std::string own_name, std::vector<std::string> siblings);

// Saving (run_save_test, run_save_package); both answer the saved record's id
// as text.
Result<std::string> save_test(app::AppCore& app, const auth::Actor& actor, TestSave input);
Result<std::string> save_package(app::AppCore& app, const auth::Actor& actor, std::optional<PackageKey> id,
                                 PackageInput input);

// The tests CSV written to `dest`, only where the path guard allows.
Result<void> export_tests_csv(app::AppCore& app, const auth::Actor& actor, std::string dest);

// The sibling product's test list read from `path` and imported.
Result<TavroskImportReply> import_tavrosk_catalog(app::AppCore& app, const auth::Actor& actor, std::string path);

// A tests CSV read from `path` and imported row by row. catalog_write is
// checked before the file is read, and again before each row's save: a
// session signed out or locked during a long import stops it.
Result<CsvImportCounts> import_tests_csv(app::AppCore& app, std::string token, std::string path);

// The starter catalogue; answers how many tests it added.
Result<std::uint32_t> seed_catalog(app::AppCore& app, const auth::Actor& actor);

}  // namespace dv::catalog
