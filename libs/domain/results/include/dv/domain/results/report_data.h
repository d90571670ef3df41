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
#include "dv/core/sex.h"
#include "dv/domain/results/flag.h"
#include "dv/domain/settings/lab_settings.h"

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

// The age printed on a report: below 60 days "N D", below 730 "N M" (days / 30),
// else "N Y" (days / 365).
std::string report_age_text(std::uint32_t days);

// Removes every signatory whose role is exactly "Verified by".
void drop_verified_signatory(std::vector<Signatory>& signatories);

// One compact object, every key always, in field order; the same text is the
// command reply and the stored snapshot.
void write_json(json::Writer& w, const ReportData& r);
std::string report_data_to_text(const ReportData& r);

}  // namespace dv::results
