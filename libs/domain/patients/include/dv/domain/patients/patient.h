#pragma once
// One registered patient as every reader of patients sees it. The age is kept
// as a pair: the age in days on the day it was recorded; every later day's
// age follows from it (age.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/record/sex_name.h"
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

// A sex by its lower-case name, in JSON and in the column.
using record::codec::SexName;

// Every key always, dates as "YYYY-MM-DD" (dob null when absent). The SELECT
// list keeps the column order the table has had since WhatsApp numbers came.
constexpr auto declare_record(record::Of<Patient>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<Patient>("Patient", id("id", &Patient::id), integer("version", &Patient::version),
                                text("patient_no", &Patient::patient_no), text("name", &Patient::name),
                                field<SexName>("sex", &Patient::sex), field<Optional<LabDate>>("dob", &Patient::dob),
                                u32("age_days", &Patient::age_days),
                                lab_date("age_recorded_on", &Patient::age_recorded_on),
                                text("phone", &Patient::phone), text("whatsapp", &Patient::whatsapp),
                                text("address", &Patient::address), time_ms("created_at", &Patient::created_at))
      .selecting_in_order("id", "version", "patient_no", "name", "sex", "dob", "age_days", "age_recorded_on",
                          "phone", "address", "created_at", "whatsapp");
}

using record::write_json;
void write_json(json::Writer& w, const std::vector<Patient>& list);

}  // namespace dv::patients
