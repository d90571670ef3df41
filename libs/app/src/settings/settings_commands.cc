#include "dv/app/settings/settings_commands.h"

#include "dv/app/auth/session_check.h"
#include "dv/app/settings/load_settings.h"
#include "dv/domain/settings/validate_lab_settings.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::app {
namespace {

Result<void, StoreError> write_settings(storage::DatabaseGuard& g, const auth::Actor& actor,
                                        const settings::LabSettings& record) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  DV_TRY(store_settings(g, record));
  // The entry says only that the record changed, not how.
  DV_TRY(storage::append_audit(g, actor.user_id, "settings.update", std::nullopt, json::Value(json::Object{})));
  DV_TRY(tx.commit());
  return {};
}

}  // namespace

Result<settings::LabSettings> get_settings(AppCore& app, std::string_view token) {
  DV_TRY(auth::current_session(app, token));
  return load_settings(app);
}

Result<settings::LabSettings> save_settings(AppCore& app, std::string_view token, settings::LabSettings record) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::settings_manage));
  DV_TRY(settings::validate_lab_settings(record));
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    DV_TRY(write_settings(g, actor, record));
  }
  return record;
}

}  // namespace dv::app
