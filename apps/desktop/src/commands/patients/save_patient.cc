/*
 * Saves a patient and returns the saved record; an id with its version becomes the row key, and
 * without one the key stays empty.
 */
#include "dv/app/patients/patient_commands.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/patient_commands.h"

namespace dv::desktop {

Result<patients::Patient> save_patient(AppState& app, std::string token, std::optional<IdVersion> id,
                                       patients::PatientInput input) {
  std::optional<patients::RowKey> key;
  if (id) key = patients::RowKey{id->id, id->version};
  return patients::save_patient(app, token, key, input);
}

}  // namespace dv::desktop
