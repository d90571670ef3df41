/*
 * Entry points for the test catalogue: listing, saving, formula checks, file import and export,
 * and the starter seed. They are thin: a listing locks the database and loads, the others mostly
 * hand app.db and the actor's writer identity to a run_ function. Only import_tests_csv takes a
 * token and checks the permission itself; the rest take an actor.
 */
#include "dv/app/catalog/catalog_commands.h"

#include <utility>

#include "dv/app/auth/session_check.h"
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/app/catalog/starter_catalog.h"
#include "dv/app/catalog/tavrosk_import.h"
#include "dv/app/catalog/tests_csv.h"
#include "dv/platform/file_read.h"
#include "dv/platform/save_target.h"

namespace dv::catalog {

Result<std::vector<CatalogTest>> list_tests(app::AppCore& app, const auth::Actor&) {
  // The guard is held for the whole load, because tests, parameters and ranges are read by
  // separate statements that must agree.
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(load_tests(g));
}

Result<std::vector<CatalogPackage>> list_packages(app::AppCore& app, const auth::Actor&) {
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(load_packages(g));
}

Result<FormulaCheck> check_formula(app::AppCore&, const auth::Actor&, std::string formula, std::string own_name,
                                   std::vector<std::string> siblings) {
  // Works on the passed texts alone, without the database, so a formula can be checked before its
  // test is saved.
  return check_formula_text(formula, own_name, siblings);
}

Result<std::string> save_test(app::AppCore& app, const auth::Actor& actor, TestSave input) {
  const Uuid id = DV_TRY(run_save_test(app.db, actor.writer, std::move(input)));
  return id.to_string();
}

Result<std::string> save_package(app::AppCore& app, const auth::Actor& actor, std::optional<PackageKey> id,
                                 PackageInput input) {
  const Uuid saved = DV_TRY(run_save_package(app.db, actor.writer, id, std::move(input)));
  return saved.to_string();
}

Result<void> export_tests_csv(app::AppCore& app, const auth::Actor&, std::string dest) {
  // The destination is checked against the app's own folders before any export work, and the
  // export gets the checked target, not the raw path.
  auto target = platform::check_save_target(dest, app.own_folders());
  if (!target) return std::unexpected(save_failure(target.error()));
  return run_export_tests_csv(app.db, *target);
}

Result<TavroskImportReply> import_tavrosk_catalog(app::AppCore& app, const auth::Actor& actor, std::string path) {
  const std::string text = DV_TRY(
      platform::read_text_file(path, platform::ReadLimit{kTavroskListMaxBytes, std::string(kTavroskListTooLarge)}));
  return run_import_tavrosk(app.db, actor.writer, text);
}

Result<CsvImportCounts> import_tests_csv(app::AppCore& app, std::string token, std::string path) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::catalog_write));
  const std::string text =
      DV_TRY(platform::read_text_file(path, platform::ReadLimit{kTestsCsvMaxBytes, std::string(kTestsCsvTooLarge)}));
  // Lets the import ask for the permission again once the file has been read, when the session may
  // have ended or lost the right. It holds app and token by reference, so it must not be kept
  // beyond this call.
  auto gate = [&app, &token]() -> Result<void> {
    DV_TRY(auth::require_permission(app, token, auth::Permission::catalog_write));
    return {};
  };
  return run_import_tests_csv(app.db, actor.writer, text, gate);
}

Result<std::uint32_t> seed_catalog(app::AppCore& app, const auth::Actor& actor) {
  return run_seed_catalog(app.db, actor.writer);
}

}  // namespace dv::catalog
