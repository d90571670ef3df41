/*
 * Checks typed patient details and saves them, either as a new patient or as a correction of a
 * stored one. check_patient_input turns the raw input into normalised values without touching the
 * database; write_patient then opens a transaction, and the presence of a row key decides between
 * insert and update. Each path adds an audit entry beside the row. run_save_patient joins these
 * steps and reads the patient back.
 */
#include "dv/app/auth/session_check.h"
#include "dv/app/patients/patient_commands.h"
#include "dv/core/unicode.h"
#include "dv/domain/patients/phone.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/counters.h"
#include "dv/storage/transaction.h"

namespace dv::patients {
namespace {

constexpr std::size_t kMaxNameChars = 120;

// The age in days from a date of birth, or from the typed age when there is
// no date of birth; the date of birth alone when both came.
Result<std::pair<std::uint32_t, std::optional<Date>>> check_age(const PatientInput& input, const Date& today) {
  // An empty date string counts as no date, so the typed age is used.
  if (input.dob && !input.dob->empty()) {
    auto dob = parse_sql_date(*input.dob);
    if (!dob) return std::unexpected(ApiError::validation("Date of birth must be YYYY-MM-DD"));
    if (*dob > today) return std::unexpected(DomainError::invalid("date of birth is in the future"));
    // The future check above keeps this difference from going negative before the unsigned cast.
    // Born 2024-03-01 and saved on 2024-03-31 gives 30; born today gives 0.
    const auto days = static_cast<std::uint32_t>(days_since_epoch(today) - days_since_epoch(*dob));
    return std::pair{days, dob};
  }
  if (input.age) return std::pair{DV_TRY(age_input_days(*input.age)), std::optional<Date>()};
  return std::unexpected(ApiError::validation("Enter age or date of birth"));
}

std::string patient_number(std::uint32_t n) {
  std::string digits = std::to_string(n);
  // Six digits is a minimum width: 42 becomes P000042, while 1234567 stays whole as P1234567.
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return "P" + digits;
}

Result<Uuid, StoreError> insert_patient(storage::DatabaseGuard& g, const auth::Actor& actor,
                                        const CheckedPatient& patient) {
  // When reached through write_patient, the transaction is already open, so the counter step and
  // the insert belong to the same commit.
  const std::uint32_t n = DV_TRY(storage::next_counter(g, "patient"));
  const Uuid id = new_uuid_v7();
  auto columns = build_patient_columns(patient.values);
  columns.push_back({"patient_no", patient_number(n)});
  DV_TRY(storage::insert_row(g, storage::Table::patients, actor.writer, id, columns));
  // A registration records no reason, even when one was sent.
  DV_TRY(storage::append_audit(g, actor.user_id, "patients.save", storage::AuditEntity{storage::Table::patients, id},
                               json::Value(json::Object{})));
  return id;
}

Result<Uuid, StoreError> correct_patient(storage::DatabaseGuard& g, const auth::Actor& actor, const RowKey& key,
                                         const CheckedPatient& patient) {
  const Patient stored = DV_TRY(load_patient(g, key.id));
  PatientValues v = patient.values;
  // An age typed again unchanged keeps counting from the day it was first
  // recorded; a date of birth on either side always records today.
  if (!v.dob && !stored.dob && v.age_days == stored.age_days) v.age_recorded_on = stored.age_recorded_on;

  // Collects the names of the changed fields for the audit entry, not their old or new values; it
  // stays an empty array if nothing changed.
  json::Array fields;
  if (v.name != stored.name) fields.emplace_back("name");
  if (v.sex != stored.sex) fields.emplace_back("sex");
  // With a date of birth on either side the dates are compared, because age_days grows daily and
  // would report a change for the same birth date.
  const bool age_changed = (v.dob || stored.dob) ? v.dob != stored.dob : v.age_days != stored.age_days;
  if (age_changed) fields.emplace_back("age");
  if (v.phone != stored.phone) fields.emplace_back("phone");
  if (v.whatsapp != stored.whatsapp) fields.emplace_back("whatsapp");
  if (v.address != stored.address) fields.emplace_back("address");

  // Written even when nothing changed, so the version always rises.
  DV_TRY(storage::update_row(g, storage::Table::patients, actor.writer, key.id, key.version,
                             build_patient_columns(v)));
  json::Value reason = patient.reason ? json::Value(*patient.reason) : json::Value(nullptr);
  DV_TRY(storage::append_audit(g, actor.user_id, "patients.correct",
                               storage::AuditEntity{storage::Table::patients, key.id},
                               json::Value(json::Object{{"fields", std::move(fields)}, {"reason", std::move(reason)}})));
  return key.id;
}

}  // namespace

Result<CheckedPatient> check_patient_input(const PatientInput& input, const Date& today) {
  CheckedPatient out;
  PatientValues& v = out.values;
  v.name = std::string(trim(input.name));
  // Length is measured after trimming, and a name of exactly 120 characters passes.
  if (v.name.empty() || char_count(v.name) > kMaxNameChars) {
    return std::unexpected(ApiError::validation("Patient name is required (max 120 characters)"));
  }
  v.sex = input.sex;
  std::tie(v.age_days, v.dob) = DV_TRY(check_age(input, today));
  v.age_recorded_on = today;
  v.phone = DV_TRY(normalize_phone(input.phone));
  auto whatsapp = normalize_phone(input.whatsapp.value_or(""));
  // A failure here is replaced by one that names the WhatsApp number, so it can't be mistaken for
  // a problem with the phone.
  if (!whatsapp) return std::unexpected(ApiError::validation("WhatsApp number must be 10 digits"));
  // The same number as the phone is kept as "same as phone".
  v.whatsapp = *whatsapp == v.phone ? std::string() : *whatsapp;
  v.address = std::string(trim(input.address));
  // A blank reason is left unset, so a correction audits it as null.
  if (input.reason) {
    std::string reason(trim(*input.reason));
    if (!reason.empty()) out.reason = std::move(reason);
  }
  return out;
}

Result<Uuid, StoreError> write_patient(storage::DatabaseGuard& g, const auth::Actor& actor,
                                       const std::optional<RowKey>& key, const CheckedPatient& patient) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const Uuid id = DV_TRY(write_patient_rows(g, actor, key, patient));
  DV_TRY(tx.commit());
  return id;
}

// Opens no transaction of its own, so a caller that already holds one can use it and must do the
// commit itself.
Result<Uuid, StoreError> write_patient_rows(storage::DatabaseGuard& g, const auth::Actor& actor,
                                            const std::optional<RowKey>& key, const CheckedPatient& patient) {
  return key ? correct_patient(g, actor, *key, patient) : insert_patient(g, actor, patient);
}

Result<Patient> run_save_patient(app::AppCore& app, const auth::Actor& actor, const std::optional<RowKey>& key,
                                 const PatientInput& input) {
  const CheckedPatient patient = DV_TRY(check_patient_input(input, local_date_of_ms(app.clock.now_ms())));
  Uuid id;
  {
    // The inner block releases this lock before the one below is taken. What the caller gets back
    // is the stored row, not the typed input.
    auto g = DV_TRY(storage::lock_database(app.db));
    id = DV_TRY(write_patient(g, actor, key, patient));
  }
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(load_patient(g, id));
}

Result<Patient> save_patient(app::AppCore& app, const auth::Actor& actor, std::optional<RowKey> id,
                             PatientInput input) {
  return run_save_patient(app, actor, id, input);
}

Result<Patient> save_patient(app::AppCore& app, std::string_view token, const std::optional<RowKey>& key,
                             const PatientInput& input) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::patients_write));
  return run_save_patient(app, actor, key, input);
}

}  // namespace dv::patients
