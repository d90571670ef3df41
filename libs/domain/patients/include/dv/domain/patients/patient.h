#pragma once
// One registered patient as every reader of patients sees it. The age is kept
// as a pair: the age in days on the day it was recorded; every later day's
// age follows from it (age.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/sex.h"
#include "dv/core/time.h"
#include "dv/core/uuid.h"

namespace dv::patients {

struct Patient {
  Uuid id;
  std::int64_t version = 0;
  std::string patient_no;  // "P" and the counter, at least six digits
  std::string name;
  Sex sex = Sex::Other;
  std::optional<Date> dob;
  std::uint32_t age_days = 0;  // the age on age_recorded_on
  Date age_recorded_on;
  std::string phone;     // "" or 10 digits
  std::string whatsapp;  // "" means the same number as phone
  std::string address;
  std::int64_t created_at = 0;

  bool operator==(const Patient&) const = default;
};

// Every key always, dates as "YYYY-MM-DD" (dob null when absent).
void write_json(json::Writer& w, const Patient& p);
void write_json(json::Writer& w, const std::vector<Patient>& list);

}  // namespace dv::patients
