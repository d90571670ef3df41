#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/shell_commands.h"
#include "dv/domain/settings/lab_settings_json.h"
#include "dv/storage/meta.h"

namespace dv::desktop {
namespace {

// Live users: soft-deleted ones do not count, disabled ones do.
Result<std::int64_t, StoreError> count_live_users(storage::DatabaseGuard& g) {
  auto st = DV_TRY(g.conn().prepare("SELECT count(*) FROM users WHERE deleted_at IS NULL"));
  DV_TRY(st.step());
  return DV_TRY(st.get_int(0));
}

// The stored lab settings, or the defaults while none are stored. Takes and
// releases the database lock itself.
Result<settings::LabSettings> load_lab_settings(AppState& app) {
  auto g = DV_TRY(storage::lock_database(app.db));
  auto text = DV_TRY(storage::meta_get(g, "settings"));
  if (!text) return settings::default_lab_settings();
  auto stored = settings::parse_lab_settings(*text);
  if (!stored) return std::unexpected(store_error_to_api(StoreError(stored.error())));
  return std::move(*stored);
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
  auto lab = DV_TRY(load_lab_settings(app));
  return BootStatus{users == 0, std::move(lab.lab_name), app.app_version};
}

}  // namespace dv::desktop
