#pragma once
// The commands of patients and referring doctors. Each hands its decoded
// arguments to its service, which checks the session or permission first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/desktop/command.h"
#include "dv/desktop/command_args.h"
#include "dv/domain/patients/patient.h"
#include "dv/domain/patients/patient_input.h"
#include "dv/domain/patients/referrer.h"

namespace dv::desktop {

struct AppState;

// Registers a patient (no id) or corrects one ([id, version]); answers the
// patient as read back.
Result<patients::Patient> save_patient(AppState& app, std::string token, std::optional<IdVersion> id,
                                       patients::PatientInput input);
// At most 50 patients, newest first.
Result<std::vector<patients::Patient>> search_patients(AppState& app, std::string token, std::string q);

Result<std::vector<patients::Referrer>> list_referrers(AppState& app, std::string token);
// Answers the referrer's id.
Result<std::string> save_referrer(AppState& app, std::string token, std::optional<IdVersion> id, std::string name,
                                  std::string phone, bool active);
Result<std::vector<patients::ReferrerStats>> referrer_stats(AppState& app, std::string token, std::string day,
                                                            std::uint32_t days);

}  // namespace dv::desktop
