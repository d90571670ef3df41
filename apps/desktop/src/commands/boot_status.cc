#include "dv/core/json/reader.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/shell_commands.h"
#include "dv/storage/meta.h"

namespace dv::desktop {
namespace {

// Live users: soft-deleted ones do not count, disabled ones do.
Result<std::int64_t, StoreError> count_live_users(storage::DatabaseGuard& g) {
  auto st = DV_TRY(g.conn().prepare("SELECT count(*) FROM users WHERE deleted_at IS NULL"));
  DV_TRY(st.step());
  return DV_TRY(st.get_int(0));
}

// The lab's name from the stored settings; empty while none are stored.
Result<std::string> stored_lab_name(AppState& app) {
  auto g = DV_TRY(storage::lock_database(app.db));
  auto text = DV_TRY(storage::meta_get(g, "settings"));
  if (!text) return std::string();
  auto settings = json::parse(*text);
  if (!settings || !settings->is_object()) {
    return std::unexpected(store_error_to_api(StoreError(settings ? JsonError{"invalid type: settings is not an object"}
                                                                  : settings.error())));
  }
  const json::Value* name = settings->find("lab_name");
  return name && name->is_string() ? name->as_string() : std::string();
}

}  // namespace

void write_json(json::Writer& w, const BootStatus& s) {
  w.begin_object();
  w.member("needs_setup", s.needs_setup);
  w.member("lab_name", s.lab_name);
  w.member("app_version", s.app_version);
  w.end_object();
}

Result<BootStatus> boot_status(AppState& app) {
  std::int64_t users = 0;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    users = DV_TRY(count_live_users(g));
  }
  // Read after the count's lock is released: the two never nest.
  auto lab_name = DV_TRY(stored_lab_name(app));
  return BootStatus{users == 0, std::move(lab_name), app.app_version};
}

}  // namespace dv::desktop
