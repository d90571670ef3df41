#pragma once
// The printable report of one order: letterhead settings, patient and order
// header, results by category, what is still out or awaited, signatories and
// the copy marks. The front end lays the page out from this record alone, and
// every issued version keeps it as its stored snapshot.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/sex.h"
#include "dv/domain/patients/patient.h"
#include "dv/domain/results/flag.h"
#include "dv/domain/settings/lab_settings.h"
#include "dv/domain/settings/lab_settings_record.h"

namespace dv::results {

struct ReportRow {
  std::string name;
  std::string value;  // never empty
  std::string unit;
  std::string range_text;
  Flag flag = Flag::none;
  std::string remarks;

  bool operator==(const ReportRow&) const = default;
};

struct ReportTest {
  std::string name;
  std::string method;
  std::string comment;
  bool single = false;  // the test has exactly one result row, with or without a value
  std::vector<ReportRow> rows;
  std::optional<std::string> external_lab;  // set once an outsourced test's values are back

  bool operator==(const ReportTest&) const = default;
};

struct ReportSection {
  std::string category;
  std::vector<ReportTest> tests;

  bool operator==(const ReportSection&) const = default;
};

struct Signatory {
  std::string role;
  std::string name;
  std::string qualification;
  std::string registration_no;
  std::optional<std::string> signature_png_b64;

  bool operator==(const Signatory&) const = default;
};

inline constexpr const char* kCopyOriginal = "original";
inline constexpr const char* kCopyDuplicate = "duplicate";
inline constexpr const char* kCopySuperseded = "superseded";
inline constexpr const char* kRoleTestedBy = "Tested by";
inline constexpr const char* kRoleVerifiedBy = "Verified by";
inline constexpr const char* kRoleAuthorised = "Authorised signatory";

struct ReportData {
  settings::LabSettings lab;
  std::string order_no;
  std::int64_t ordered_at = 0;
  std::string patient_no;
  std::string patient_name;
  std::string age;
  Sex sex = Sex::Other;
  std::string phone;
  std::optional<std::string> referrer;
  std::string department;
  std::vector<std::string> sample_nos;
  std::optional<std::int64_t> collected_at;
  std::optional<std::int64_t> reported_at;
  std::int64_t report_no = 0;
  std::optional<std::string> amendment_reason;
  std::vector<ReportSection> sections;
  std::vector<std::string> pending_external;
  std::vector<Signatory> signatories;
  std::string copy = kCopyOriginal;
  bool provisional = false;
  std::vector<std::string> awaiting;

  bool operator==(const ReportData&) const = default;
};

// A stored snapshot is read back leniently (report_snapshot.h): a row's flag
// may also be the object {"word": null}, and each record may be an array of
// its values in key order.
struct ReportFlag : record::codec::Enum<Flag> {
  static json::Status read(const json::Value& j, Flag& out);
};

constexpr auto declare_record(record::Of<ReportRow>) {
  using namespace record::fields;
  return record::table<ReportRow>("ReportRow", text("name", &ReportRow::name), text("value", &ReportRow::value),
                                  text("unit", &ReportRow::unit), text("range_text", &ReportRow::range_text),
                                  field<ReportFlag>("flag", &ReportRow::flag), text("remarks", &ReportRow::remarks))
      .accepting_array();
}

constexpr auto declare_record(record::Of<ReportTest>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<ReportTest>("ReportTest", text("name", &ReportTest::name), text("method", &ReportTest::method),
                                   text("comment", &ReportTest::comment), boolean("single", &ReportTest::single),
                                   field<List<Record<ReportRow>>>("rows", &ReportTest::rows),
                                   field<Optional<Text>>("external_lab", &ReportTest::external_lab).optional())
      .accepting_array();
}

constexpr auto declare_record(record::Of<ReportSection>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<ReportSection>("ReportSection", text("category", &ReportSection::category),
                                      field<List<Record<ReportTest>>>("tests", &ReportSection::tests))
      .accepting_array();
}

constexpr auto declare_record(record::Of<Signatory>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<Signatory>(
             "Signatory", text("role", &Signatory::role), text("name", &Signatory::name),
             text("qualification", &Signatory::qualification), text("registration_no", &Signatory::registration_no),
             field<Optional<Text>>("signature_png_b64", &Signatory::signature_png_b64).optional())
      .accepting_array();
}

// Every key always. A stored snapshot is read back by its own rules
// (read_report_data in report_snapshot.h), so no reader comes from here.
constexpr auto declare_record(record::Of<ReportData>) {
  using namespace record::fields;
  using namespace record::codec;
  using R = ReportData;
  return record::table<R>(
      "ReportData", field<Record<settings::LabSettings>>("lab", &R::lab), text("order_no", &R::order_no),
      time_ms("ordered_at", &R::ordered_at), text("patient_no", &R::patient_no), text("patient_name", &R::patient_name),
      text("age", &R::age), field<patients::SexName>("sex", &R::sex), text("phone", &R::phone),
      field<Optional<Text>>("referrer", &R::referrer), text("department", &R::department),
      field<List<Text>>("sample_nos", &R::sample_nos), field<Optional<TimeMs>>("collected_at", &R::collected_at),
      field<Optional<TimeMs>>("reported_at", &R::reported_at), integer("report_no", &R::report_no),
      field<Optional<Text>>("amendment_reason", &R::amendment_reason),
      field<List<Record<ReportSection>>>("sections", &R::sections),
      field<List<Text>>("pending_external", &R::pending_external),
      field<List<Record<Signatory>>>("signatories", &R::signatories), text("copy", &R::copy),
      boolean("provisional", &R::provisional), field<List<Text>>("awaiting", &R::awaiting));
}

using record::write_json;

// The age printed on a report: below 60 days "N D", below 730 "N M" (days / 30),
// else "N Y" (days / 365).
std::string report_age_text(std::uint32_t days);

// Removes every signatory whose role is exactly "Verified by".
void drop_verified_signatory(std::vector<Signatory>& signatories);

// The same text is the command reply and the stored snapshot.
std::string report_data_to_text(const ReportData& r);

}  // namespace dv::results

namespace dv::json {
// The snapshot's reader (report_snapshot.cc).
template <>
struct Decode<results::ReportData> {
  static Status read(const Value& v, results::ReportData& out);
};
}  // namespace dv::json
