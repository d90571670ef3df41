#pragma once
// Registering, correcting and finding patients. The command bodies take the
// acting user (the command table checks the session and permission first);
// the token-taking forms check for callers that hold a token. The checks of
// the input come before the database lock; nothing is written by a save that
// fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/patients/patient_store.h"
#include "dv/core/result.h"
#include "dv/domain/patients/patient.h"
#include "dv/domain/patients/patient_input.h"
#include "dv/domain/patients/row_key.h"

namespace dv::patients {

// A registration or correction that has passed its checks.
struct CheckedPatient {
  PatientValues values;  // age_recorded_on is today
  std::optional<std::string> reason;  // trimmed; none when blank
};

// The checks of save_patient in their order, on the lab day `today`: name,
// age (date of birth first), phone, WhatsApp number, address, reason.
Result<CheckedPatient> check_patient_input(const PatientInput& input, const Date& today);

// One transaction on the locked connection: a new patient (its number from
// the "patient" counter, "patients.save") or a correction of the live
// patient with the expected version ("patients.correct" with the changed
// fields and the reason). Answers the patient's id; rolls back on failure.
Result<Uuid, StoreError> write_patient(storage::DatabaseGuard& g, const auth::Actor& actor,
                                       const std::optional<RowKey>& key, const CheckedPatient& patient);

// What write_patient writes, inside a transaction the caller holds (bulk
// writers that register many patients in one transaction).
Result<Uuid, StoreError> write_patient_rows(storage::DatabaseGuard& g, const auth::Actor& actor,
                                            const std::optional<RowKey>& key, const CheckedPatient& patient);

// The checks, then write_patient under the lock, then the patient as read
// back under a fresh lock.
Result<Patient> run_save_patient(app::AppCore& app, const auth::Actor& actor, const std::optional<RowKey>& key,
                                 const PatientInput& input);

// save_patient (patients_write): run_save_patient. Registers a patient (no
// id) or corrects one ([id, version]).
Result<Patient> save_patient(app::AppCore& app, const auth::Actor& actor, std::optional<RowKey> id,
                             PatientInput input);
Result<Patient> save_patient(app::AppCore& app, std::string_view token, const std::optional<RowKey>& key,
                             const PatientInput& input);

// The 50 newest live patients found by a trimmed query: the patient number
// equal to it in upper case, a phone beginning with it, or a name containing
// it (ASCII letters in any case); "%", "_" and "\" match only themselves. An
// empty query finds the 50 newest.
Result<std::vector<Patient>, StoreError> find_patients(storage::DatabaseGuard& g, std::string_view query);

// The statements find_patients runs: the whole condition walked newest first
// (an empty query, or more than 2 000 candidates), the candidates from the
// number, phone and name indexes, and the chosen candidates newest first.
struct PatientSearchSql {
  std::string newest;
  std::string candidates;
  std::string chosen;
};
const PatientSearchSql& patient_search_sql();

// search_patients (patients_read): find_patients under the lock, then for a
// non-blank query "patients.search" with the number of hits in a
// transaction of its own.
Result<std::vector<Patient>> search_patients(app::AppCore& app, const auth::Actor& actor, std::string q);
Result<std::vector<Patient>> search_patients(app::AppCore& app, std::string_view token, std::string_view q);

}  // namespace dv::patients
