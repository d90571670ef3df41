#include "dv/app/auth/session_check.h"
#include "dv/app/catalog/tavrosk_import.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/catalog_commands.h"
#include "dv/platform/file_read.h"

namespace dv::desktop {

// The permission is checked before the file is read, so a caller without it
// learns nothing of the path.
Result<JsonText> import_tavrosk_catalog(AppState& app, std::string token, std::string path) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::catalog_write));
  const std::string text = DV_TRY(platform::read_text_file(
      path, platform::ReadLimit{catalog::kTavroskListMaxBytes, std::string(catalog::kTavroskListTooLarge)}));
  const auto reply = DV_TRY(catalog::run_import_tavrosk(app.db, actor.writer, text));
  return JsonText{catalog::tavrosk_import_reply_json(reply)};
}

}  // namespace dv::desktop
