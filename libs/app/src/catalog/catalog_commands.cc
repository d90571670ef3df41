#include "dv/app/catalog/catalog_commands.h"

#include <utility>

#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/app/catalog/check_formula.h"
#include "dv/app/catalog/starter_catalog.h"
#include "dv/app/catalog/tavrosk_import.h"
#include "dv/app/catalog/tests_csv.h"
#include "dv/platform/file_read.h"
#include "dv/platform/save_target.h"

namespace dv::catalog {

Result<json::JsonText> list_tests(app::AppCore& app, const auth::Actor&) {
  auto g = DV_TRY(storage::lock_database(app.db));
  return json::JsonText{DV_TRY(list_tests_json(g))};
}

Result<json::JsonText> list_packages(app::AppCore& app, const auth::Actor&) {
  auto g = DV_TRY(storage::lock_database(app.db));
  return json::JsonText{DV_TRY(list_packages_json(g))};
}

Result<json::JsonText> check_formula(app::AppCore&, const auth::Actor&, std::string formula, std::string own_name,
                                     std::vector<std::string> siblings) {
  return json::JsonText{check_formula_json(formula, own_name, siblings)};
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
  auto target = platform::check_save_target(dest, app.own_folders());
  if (!target) return std::unexpected(save_failure(target.error()));
  return run_export_tests_csv(app.db, *target);
}

Result<json::JsonText> import_tavrosk_catalog(app::AppCore& app, const auth::Actor& actor, std::string path) {
  const std::string text = DV_TRY(
      platform::read_text_file(path, platform::ReadLimit{kTavroskListMaxBytes, std::string(kTavroskListTooLarge)}));
  const auto reply = DV_TRY(run_import_tavrosk(app.db, actor.writer, text));
  return json::JsonText{tavrosk_import_reply_json(reply)};
}

Result<std::uint32_t> seed_catalog(app::AppCore& app, const auth::Actor& actor) {
  return run_seed_catalog(app.db, actor.writer);
}

}  // namespace dv::catalog
