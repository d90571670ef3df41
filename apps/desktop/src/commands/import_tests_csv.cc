#include "dv/app/auth/session_check.h"
#include "dv/app/catalog/tests_csv.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/catalog_commands.h"
#include "dv/platform/file_read.h"

namespace dv::desktop {

// The permission is checked before the file is read, so a caller without it
// learns nothing of the path, and again before each row's save: a session
// signed out or locked during a long import stops it.
Result<JsonText> import_tests_csv(AppState& app, std::string token, std::string path) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::catalog_write));
  const std::string text = DV_TRY(platform::read_text_file(
      path, platform::ReadLimit{catalog::kTestsCsvMaxBytes, std::string(catalog::kTestsCsvTooLarge)}));
  auto gate = [&app, &token]() -> Result<void> {
    DV_TRY(auth::require_permission(app, token, auth::Permission::catalog_write));
    return {};
  };
  const auto counts = DV_TRY(catalog::run_import_tests_csv(app.db, actor.writer, text, gate));
  return JsonText{catalog::csv_import_counts_json(counts)};
}

}  // namespace dv::desktop
