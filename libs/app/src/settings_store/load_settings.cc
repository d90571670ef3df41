/*
 * Keeps the lab settings as one text value under a single meta key, parsed on reading and
 * serialised on writing. read_settings and store_settings work under a guard the caller holds, so
 * they can join a larger transaction; load_settings takes the lock itself.
 */
#include "dv/app/settings_store/load_settings.h"

#include "dv/domain/settings/lab_settings_json.h"
#include "dv/storage/meta.h"

namespace dv::app {
namespace {

constexpr std::string_view kSettingsKey = "settings";

}  // namespace

// A missing value gives the defaults, but a stored value that does not parse is an error and is
// not replaced by defaults.
Result<settings::LabSettings, StoreError> read_settings(storage::DatabaseGuard& g) {
  auto text = DV_TRY(storage::meta_get(g, kSettingsKey));
  if (!text) return settings::default_lab_settings();
  auto stored = settings::parse_lab_settings(*text);
  if (!stored) return std::unexpected(StoreError(stored.error()));
  return std::move(*stored);
}

Result<settings::LabSettings> load_settings(AppCore& app) {
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(read_settings(g));
}

Result<void, StoreError> store_settings(storage::DatabaseGuard& g, const settings::LabSettings& s) {
  std::string text;
  settings::lab_settings_to_text(s, text);
  return storage::meta_set(g, kSettingsKey, text);
}

}  // namespace dv::app
