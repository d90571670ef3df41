/*
 * Saves a referrer and returns its id as text; as with patients, the row key is filled only when
 * an id and version are given.
 */
#include "dv/app/patients/referrer_commands.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/patient_commands.h"

namespace dv::desktop {

Result<std::string> save_referrer(AppState& app, std::string token, std::optional<IdVersion> id, std::string name,
                                  std::string phone, bool active) {
  std::optional<patients::RowKey> key;
  if (id) key = patients::RowKey{id->id, id->version};
  const Uuid saved = DV_TRY(patients::save_referrer(app, token, key, name, phone, active));
  return saved.to_string();
}

}  // namespace dv::desktop
