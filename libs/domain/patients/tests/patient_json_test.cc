/*
 * Pins the JSON of patients and referrers as exact text, key order included, and the decoding of
 * the patient form's input. The writing tests share one helper that hands a fresh writer to
 * whichever write_json overload fits the value. The reading test decodes raw text and compares
 * either the fields or a fragment of the error message.
 */
#include <gtest/gtest.h>

#include "dv/domain/patients/patient.h"
#include "dv/domain/patients/patient_input.h"
#include "dv/domain/patients/referrer.h"

namespace dv::patients {
namespace {

const Uuid kId = Uuid::parse("0190a5b2-0000-7000-8000-000000000001").value();

template <class T>
std::string to_json(const T& v) {
  json::Writer w;
  write_json(w, v);
  return w.take();
}

TEST(PatientJson, EveryKeyInOrder) {
  Patient p{kId, 3, "P000001", "Asha \"A\"", Sex::Female, std::nullopt, 10950, Date{2026, 1, 5}, "9876543210",
            "", "12 Main Rd", 1'767'000'000'000};
  EXPECT_EQ(to_json(p),
            R"({"id":"0190a5b2-0000-7000-8000-000000000001","version":3,"patient_no":"P000001","name":"Asha \"A\"",)"
            R"("sex":"female","dob":null,"age_days":10950,"age_recorded_on":"2026-01-05","phone":"9876543210",)"
            R"("whatsapp":"","address":"12 Main Rd","created_at":1767000000000})");
  // Setting dob turns its null into a quoted ISO date; passing a vector also exercises the list
  // overload.
  p.dob = Date{1996, 1, 5};
  EXPECT_NE(to_json(std::vector<Patient>{p}).find(R"("dob":"1996-01-05")"), std::string::npos);
}

TEST(ReferrerJson, RecordsAndStats) {
  EXPECT_EQ(to_json(std::vector<Referrer>{{kId, 2, "Dr Rao (ENT)", "", false}}),
            R"x([{"id":"0190a5b2-0000-7000-8000-000000000001","version":2,"name":"Dr Rao (ENT)","phone":"","active":false}])x");
  // Statistics without a referrer keep their referrer_id key, written as null.
  EXPECT_EQ(to_json(std::vector<ReferrerStats>{{std::nullopt, 2, 800, 5}, {kId, 1, 0, 7}}),
            R"([{"referrer_id":null,"orders":2,"billed":800,"last_order_at":5},)"
            R"({"referrer_id":"0190a5b2-0000-7000-8000-000000000001","orders":1,"billed":0,"last_order_at":7}])");
}

TEST(PatientInputJson, ReadsTheFormAndRefusesWhatItCannot) {
  auto ok = json::from_text<PatientInput>(
      R"({"name":"A","sex":"male","dob":null,"age":{"years":30,"months":0,"days":0},"phone":"","address":"","extra":1})");
  // The unlisted key extra must not fail the decoding. whatsapp is left out and dob is null, and
  // both must read as no value.
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->age, (AgeInput{30, 0, 0}));
  EXPECT_FALSE(ok->dob);
  EXPECT_FALSE(ok->whatsapp);

  struct Case {
    const char* text;
    const char* message;
  };
  // Variants match case-sensitively, and a repeated key is refused instead of the last one
  // winning. Numbers fail in two ways: -1 is a whole number outside the unsigned range, 1.5 is not
  // a whole number.
  for (auto c : {
           Case{R"({"sex":"male","phone":"","address":""})", "missing field `name`"},
           Case{R"({"name":"A","name":"B","sex":"male","phone":"","address":""})", "duplicate field `name`"},
           Case{R"({"name":"A","sex":"Male","phone":"","address":""})", "unknown variant `Male`"},
           Case{R"({"name":"A","sex":"male","phone":"","address":"","age":{"years":-1,"months":0,"days":0}})",
                "expected u32"},
           Case{R"({"name":"A","sex":"male","phone":"","address":"","age":{"years":1.5,"months":0,"days":0}})",
                "invalid type"},
           Case{R"({"name":"A","sex":"male","phone":"","address":"","age":{"years":1,"months":0}})",
                "missing field `days`"},
       }) {
    auto r = json::from_text<PatientInput>(c.text);
    ASSERT_FALSE(r) << c.text;
    // Only a fragment is matched, so the wording around the message is not pinned.
    EXPECT_NE(r.error().display().find(c.message), std::string::npos) << r.error().display();
  }
}

}  // namespace
}  // namespace dv::patients
