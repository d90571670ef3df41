// Registering, correcting and finding patients through their services: the
// checks in their order, the stored row, the audit entries and the search.
#include "dv/app/patients/patient_commands.h"

#include <gtest/gtest.h>

#include "services_fixture.h"

namespace dv::patients {
namespace {

using app::testing::ServiceState;

// 2026-01-05 12:00 in the lab (06:30 UTC).
constexpr std::int64_t kNoonJan5 = 1'767'594'600'000;

// A form that passes every check, so a test can alter one field and know that field caused the
// outcome. The phone has a country code and spaces and the address has outer spaces, to show what
// is tidied before storing.
PatientInput form(std::string name = "Asha Rao") {
  PatientInput in;
  in.name = std::move(name);
  in.sex = Sex::Female;
  in.age = AgeInput{30, 0, 0};
  in.phone = "+91 98765 43210";
  in.address = "  12 Main Rd ";
  return in;
}

// Signs in a receptionist, who may save patients, and a technician, who may only search. Members
// are initialised in the order they are declared, so users must be added before their sign-ins.
struct PatientCommands : ::testing::Test {
  ServiceState s;
  // The bool exists only so that the clock is set during member initialisation, ahead of the
  // sign-ins below; moved further down, the sessions would start at another time.
  bool at_noon = (s.clock.set(kNoonJan5), true);  // before anyone signs in
  Uuid reception = s.add_user("desk", auth::Role::reception);
  Uuid tech = s.add_user("tech", auth::Role::technician);
  std::string desk_token = s.sign_in("desk");
  std::string tech_token = s.sign_in("tech");

  // Without a key this registers a new patient; with an id and version it corrects that one, and
  // the version must be the current one.
  Result<Patient> save(const PatientInput& in, std::optional<RowKey> key = std::nullopt) {
    return save_patient(*s.app, desk_token, key, in);
  }
  // Turns success into the word "saved", so accepted and refused forms fit in the same table of
  // expected texts.
  std::string save_error(const PatientInput& in, std::optional<RowKey> key = std::nullopt) {
    auto r = save(in, key);
    return r ? "saved" : r.error().message;
  }
  // Takes the entry with the highest seq, because a test may save several times under the same
  // action.
  std::optional<std::string> last_detail(const std::string& action) {
    return s.one("SELECT detail FROM audit_log WHERE action = '" + action + "' ORDER BY seq DESC LIMIT 1");
  }
  // Keeps the order the service returned, so comparisons also check the sorting.
  std::vector<std::string> found(std::string_view q) {
    std::vector<std::string> names;
    const std::vector<Patient> list = search_patients(*s.app, desk_token, q).value();
    for (const auto& p : list) names.push_back(p.name);
    return names;
  }
};

TEST_F(PatientCommands, RegistersTheFirstPatient) {
  PatientInput in = form();
  // A reason only matters for corrections; on registration it is dropped and the audit detail
  // stays "{}".
  in.reason = "ignored";
  Patient p = save(in).value();
  EXPECT_EQ(p.patient_no, "P000001");
  EXPECT_EQ(p.version, 1);
  EXPECT_EQ(p.phone, "9876543210");
  // An age in years is stored as days: 30 x 365 = 10950, with the lab's current date beside it.
  EXPECT_EQ(p.age_days, 10950U);
  EXPECT_EQ(p.age_recorded_on, (Date{2026, 1, 5}));
  EXPECT_EQ(p.address, "12 Main Rd");
  EXPECT_EQ(p.created_at, kNoonJan5);
  EXPECT_EQ(last_detail("patients.save"), "{}");
  EXPECT_EQ(s.one("SELECT entity || ' ' || entity_id FROM audit_log WHERE action = 'patients.save'"),
            "patients " + p.id.to_string());
  EXPECT_EQ(save(form("Second")).value().patient_no, "P000002");
}

TEST_F(PatientCommands, ChecksTheFormInOrder) {
  struct Case {
    std::function<void(PatientInput&)> change;
    const char* message;
  };
  // 120 letters of three bytes each, 360 bytes in all. The form is accepted, and one more letter
  // is refused, so the limit counts characters.
  const std::string devanagari_120 = [] {
    std::string out;
    for (int i = 0; i < 120; ++i) out += "\xe0\xa4\x95";  // क
    return out;
  }();
  // Where a form has several faults, the expected message belongs to the check that runs first. A
  // valid date of birth makes the age irrelevant, so 200 years passes beside one, while an empty
  // date counts as none and the age is then checked. Twelve months or 32 days are already out of
  // range.
  std::vector<Case> cases{
      {[&](PatientInput& in) { in.name = devanagari_120; }, "saved"},
      {[&](PatientInput& in) { in.name = devanagari_120 + "\xe0\xa4\x95"; },
       "Patient name is required (max 120 characters)"},
      {[](PatientInput& in) { in.name = " \t "; }, "Patient name is required (max 120 characters)"},
      // The name is checked before the age and the phone.
      {[](PatientInput& in) { in.name = ""; in.age.reset(); in.phone = "1"; },
       "Patient name is required (max 120 characters)"},
      {[](PatientInput& in) { in.dob = "2026-02-30"; }, "Date of birth must be YYYY-MM-DD"},
      {[](PatientInput& in) { in.dob = "05/01/1996"; }, "Date of birth must be YYYY-MM-DD"},
      {[](PatientInput& in) { in.dob = "2026-01-06"; }, "date of birth is in the future"},
      {[](PatientInput& in) { in.dob = "2026-01-05"; in.age = AgeInput{200, 0, 0}; }, "saved"},
      {[](PatientInput& in) { in.dob = ""; in.age = AgeInput{131, 0, 0}; }, "age out of range"},
      {[](PatientInput& in) { in.age = AgeInput{0, 12, 0}; }, "age out of range"},
      {[](PatientInput& in) { in.age = AgeInput{0, 0, 32}; }, "age out of range"},
      {[](PatientInput& in) { in.age.reset(); }, "Enter age or date of birth"},
      {[](PatientInput& in) { in.age.reset(); in.dob = ""; }, "Enter age or date of birth"},
      {[](PatientInput& in) { in.phone = "09876543210"; }, "phone must be 10 digits"},
      {[](PatientInput& in) { in.phone = "12"; in.whatsapp = "12"; }, "phone must be 10 digits"},
      {[](PatientInput& in) { in.whatsapp = "12345"; }, "WhatsApp number must be 10 digits"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case starts from a fresh valid form, so changes do not pile up.
    PatientInput in = form();
    cases[i].change(in);
    EXPECT_EQ(save_error(in), cases[i].message) << "case " << i;
  }
  // Only the two accepted forms used numbers.
  EXPECT_EQ(s.count("SELECT count(*) FROM patients"), 2);
  EXPECT_EQ(s.one("SELECT value FROM counters WHERE scope = 'patient'"), "2");
}

TEST_F(PatientCommands, AgesAndNumbersAsStored) {
  struct Case {
    std::optional<std::string> dob;
    std::optional<AgeInput> age;
    std::uint32_t age_days;
  };
  // A month counts as 30 days, so the highest age gives 130 x 365 + 11 x 30 + 31 = 47811. With a
  // date of birth the days are counted from the calendar instead. An age of zero is valid and is
  // not the same as no age.
  for (auto c : {Case{"2026-01-05", std::nullopt, 0}, Case{"2025-01-05", std::nullopt, 365},
                 Case{"", AgeInput{130, 11, 31}, 47811}, Case{std::nullopt, AgeInput{0, 0, 0}, 0}}) {
    PatientInput in = form();
    in.dob = c.dob;
    in.age = c.age;
    Patient p = save(in).value();
    EXPECT_EQ(p.age_days, c.age_days);
    // An empty date of birth is stored as none, not as an empty text.
    EXPECT_EQ(p.dob.has_value(), c.dob && !c.dob->empty());
  }
  struct Phones {
    const char* phone;
    std::optional<std::string> whatsapp;
    const char* stored_phone;
    const char* stored_whatsapp;
  };
  // Numbers are reduced to ten digits before they are compared: the WhatsApp number in the first
  // case equals the phone once 91 and the spaces are gone, so it is stored empty. Text without
  // digits, such as "no phone", counts as no phone.
  for (auto c : {Phones{"919876543210", "+91 98765 43210", "9876543210", ""},
                 Phones{"", "98765 43210", "", "9876543210"}, Phones{"no phone", std::nullopt, "", ""},
                 Phones{"9876543210", "9123456780", "9876543210", "9123456780"}}) {
    PatientInput in = form();
    in.phone = c.phone;
    in.whatsapp = c.whatsapp;
    Patient p = save(in).value();
    EXPECT_EQ(p.phone, c.stored_phone);
    EXPECT_EQ(p.whatsapp, c.stored_whatsapp);
  }
}

TEST_F(PatientCommands, CorrectionsListWhatChanged) {
  struct Case {
    std::function<void(PatientInput&)> change;
    const char* detail;
  };
  // The audit lists the changed fields in a fixed order, and a new date of birth is listed as
  // "age". A blank reason becomes null. Inner spaces matter: a second space between the names is a
  // change of name.
  std::vector<Case> cases{
      {[](PatientInput&) {}, R"({"fields":[],"reason":null})"},
      {[](PatientInput& in) { in.reason = "   "; }, R"({"fields":[],"reason":null})"},
      {[](PatientInput& in) { in.reason = " typo "; in.name = "Asha  Rao"; }, R"({"fields":["name"],"reason":"typo"})"},
      {[](PatientInput& in) { in.whatsapp = "9123456780"; }, R"({"fields":["whatsapp"],"reason":null})"},
      {[](PatientInput& in) { in.dob = "1996-01-05"; }, R"({"fields":["age"],"reason":null})"},
      {[](PatientInput& in) { in.age = AgeInput{31, 0, 0}; }, R"({"fields":["age"],"reason":null})"},
      {[](PatientInput& in) { in.sex = Sex::Other; in.phone = ""; in.address = "x"; },
       R"({"fields":["sex","phone","address"],"reason":null})"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Every case registers its own patient, so the correction always starts from version 1 and its
    // change list owes nothing to earlier cases.
    Patient p = save(form()).value();
    PatientInput in = form();
    cases[i].change(in);
    Patient after = save(in, RowKey{p.id, p.version}).value();
    // The version goes up even when no field changed.
    EXPECT_EQ(after.version, 2) << "case " << i;
    EXPECT_EQ(after.patient_no, p.patient_no);
    EXPECT_EQ(after.created_at, p.created_at);
    EXPECT_EQ(last_detail("patients.correct"), cases[i].detail) << "case " << i;
  }
}

TEST_F(PatientCommands, AnUnchangedAgeKeepsItsDay) {
  Patient p = save(form()).value();
  // 31 days after 5 January is 5 February, the day expected for ages recorded from here on.
  s.clock.advance(31LL * 86'400'000);
  desk_token = s.sign_in("desk");  // the old session has gone idle
  // The form gives the same 30 years, so the stored age stays tied to 5 January. Moving that day
  // forward would make the patient a month younger.
  Patient same = save(form(), RowKey{p.id, 1}).value();
  EXPECT_EQ(same.age_recorded_on, (Date{2026, 1, 5}));
  EXPECT_EQ(same.age_days, 10950U);
  PatientInput older = form();
  older.age = AgeInput{31, 0, 0};
  Patient changed = save(older, RowKey{p.id, 2}).value();
  EXPECT_EQ(changed.age_recorded_on, (Date{2026, 2, 5}));
  // 31 x 365 = 11315; a changed age is recorded as of the day of the correction.
  EXPECT_EQ(changed.age_days, 11315U);
  // A date of birth records today whatever the days.
  PatientInput born = form();
  born.dob = "1996-01-05";
  // Each earlier save raised the version, unchanged or not, so this third correction must name
  // version 3.
  EXPECT_EQ(save(born, RowKey{p.id, 3}).value().age_recorded_on, (Date{2026, 2, 5}));
}

TEST_F(PatientCommands, StaleOrMissingCorrectionsWriteNothing) {
  Patient p = save(form()).value();
  // Changes nothing but raises the version to 2, which makes the key with version 1 stale below.
  ASSERT_TRUE(save(form(), RowKey{p.id, 1}));
  // Counted after the successful saves, so both refusals must leave the total exactly here.
  const auto entries = s.count("SELECT count(*) FROM audit_log");
  PatientInput renamed = form("Other");
  EXPECT_EQ(save(renamed, RowKey{p.id, 1}).error(),
            ApiError(ErrorCode::Conflict, "record was changed by someone else; reload and try again"));
  EXPECT_EQ(save(renamed, RowKey{new_uuid_v7(), 1}).error(), ApiError(ErrorCode::NotFound, "patient not found"));
  EXPECT_EQ(s.count("SELECT count(*) FROM audit_log"), entries);
  EXPECT_EQ(s.one("SELECT name || ' ' || version FROM patients"), "Asha Rao 2");
}

TEST_F(PatientCommands, PermissionsComeFirst) {
  // The empty name would be refused as well, so getting the permission message shows that the form
  // is not looked at first.
  PatientInput bad = form("");
  EXPECT_EQ(save_patient(*s.app, tech_token, std::nullopt, bad).error(),
            ApiError(ErrorCode::Forbidden, "You don't have permission to do this"));
  EXPECT_EQ(save_patient(*s.app, "nobody", std::nullopt, bad).error(),
            ApiError(ErrorCode::Unauthenticated, "Please sign in"));
  EXPECT_EQ(search_patients(*s.app, "nobody", "x").error().code, ErrorCode::Unauthenticated);
  EXPECT_TRUE(search_patients(*s.app, tech_token, "x"));
}

TEST_F(PatientCommands, SearchFindsByNumberPhoneStartAndName) {
  // Some names contain %, _ and a backslash, which are special in a LIKE pattern, to prove that a
  // search takes them literally.
  for (const char* name : {"Anand", "SHANTI", "Mohan", "50% Off", "Raju_K", "back\\slash", "Bina"}) {
    PatientInput in = form(name);
    // Mohan's phone contains 98765, but not at the start; the phone search below must leave him
    // out.
    in.phone = std::string(name) == "Mohan" ? "1198765000" : "9876500000";
    if (std::string(name) == "Bina") in.phone = "";
    ASSERT_TRUE(save(in));
    // Gives every patient a different creation time, so newest first has a single right answer.
    s.clock.advance(1000);
  }
  struct Case {
    const char* q;
    std::vector<std::string> names;  // newest first
  };
  // A patient number must match in full, in either letter case, so "P3" does not find P000003. A
  // phone matches from its first digit as typed: "+91 98765" finds nobody, because stored numbers
  // have no country code. Names match anywhere and ignore case, and an empty query lists everyone.
  for (const auto& c : std::vector<Case>{
           {"p000003", {"Mohan"}},
           {"P3", {}},
           {"98765", {"back\\slash", "Raju_K", "50% Off", "SHANTI", "Anand"}},
           {"an", {"Mohan", "SHANTI", "Anand"}},
           {"  AN ", {"Mohan", "SHANTI", "Anand"}},
           {"50%", {"50% Off"}},
           {"%", {"50% Off"}},
           {"_", {"Raju_K"}},
           {"\\", {"back\\slash"}},
           {"+91 98765", {}},
           {"", {"Bina", "back\\slash", "Raju_K", "50% Off", "Mohan", "SHANTI", "Anand"}},
       }) {
    EXPECT_EQ(found(c.q), c.names) << c.q;
  }
}

TEST_F(PatientCommands, NonBlankSearchesAreAuditedWithTheirHits) {
  // Five more than the 50 a search returns, so the cap shows both in the list and in the logged
  // hits.
  for (int i = 0; i < 55; ++i) ASSERT_TRUE(save(form("Person " + std::to_string(i))));
  // Only spaces count as an empty query: it lists patients but leaves no audit entry.
  EXPECT_EQ(found("   ").size(), 50U);
  EXPECT_EQ(s.count("SELECT count(*) FROM audit_log WHERE action = 'patients.search'"), 0);
  EXPECT_EQ(found("person").size(), 50U);
  // "Person 5" and "Person 50" to "Person 54" make six.
  EXPECT_EQ(found("Person 5").size(), 6U);
  EXPECT_EQ(found("nobody").size(), 0U);
  auto st = s.lock();
  auto rows = st.conn()
                  .prepare("SELECT detail || ' ' || ifnull(entity, '-') || ' ' || user_id FROM audit_log "
                           "WHERE action = 'patients.search' ORDER BY seq")
                  .value();
  std::vector<std::string> details;
  while (rows.step().value()) details.push_back(rows.column_text(0));
  const std::string user = reception.to_string();
  // The hits are those returned, so 50 and not 55, and a search with no hits is logged too. The
  // entry names no entity and does not contain the text searched for.
  EXPECT_EQ(details, (std::vector<std::string>{R"({"hits":50} - )" + user, R"({"hits":6} - )" + user,
                                               R"({"hits":0} - )" + user}));
}

}  // namespace
}  // namespace dv::patients
