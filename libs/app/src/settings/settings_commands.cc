/*
 * Reads and changes the lab settings record. The token functions in dv::app check the session and
 * pass an actor to the functions in dv::settings, which do the work. Reading needs only a current
 * session, while saving needs the settings_manage permission. A save validates the record first,
 * then stores it together with an audit entry.
 */
#include "dv/app/settings/settings_commands.h"

#include <utility>

#include "dv/app/auth/session_check.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/domain/settings/validate_lab_settings.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::app {
namespace {

// The record and its audit entry share one transaction, so neither is committed without the other.
// Any failed step returns before commit. The caller must already hold the database lock.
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
}  // namespace dv::app

namespace dv::settings {

Result<LabSettings> get_settings(app::AppCore& app, const auth::Actor&) { return app::load_settings(app); }

Result<LabSettings> save_settings(app::AppCore& app, const auth::Actor& actor, LabSettings record) {
  // Validation comes before the lock, so a bad record never reaches the store.
  DV_TRY(validate_lab_settings(record));
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    DV_TRY(app::write_settings(g, actor, record));
  }
  // The answer is the record as passed in, not one read back from the database.
  return record;
}

}  // namespace dv::settings

namespace dv::app {

Result<settings::LabSettings> get_settings(AppCore& app, std::string_view token) {
  const auth::Actor actor = DV_TRY(auth::current_session(app, token));
  return settings::get_settings(app, actor);
}

Result<settings::LabSettings> save_settings(AppCore& app, std::string_view token, settings::LabSettings record) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::settings_manage));
  return settings::save_settings(app, actor, std::move(record));
}

}  // namespace dv::app
