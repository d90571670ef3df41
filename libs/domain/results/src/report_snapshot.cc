#include "dv/domain/results/report_snapshot.h"

#include "dv/core/json/decode.h"
#include "dv/core/json/reader.h"
#include "dv/domain/settings/lab_settings_json.h"

namespace dv::results {
namespace {

using json::Status;
using json::Value;

// The kind of a value without its content.
std::string kind_of(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return "a boolean";
    case Value::Type::Int:
    case Value::Type::UInt: return "an integer";
    case Value::Type::Float: return "a floating point number";
    case Value::Type::String: return "a string";
    case Value::Type::Array: return "a sequence";
    case Value::Type::Object: return "a map";
  }
  return {};
}

// The shared JSON readers quote what they found (`string "Ravi"`,
// "unknown variant `Ravi`", "last read: '…'"); a snapshot holds patient data,
// so those quotes are cut down to the kind of value.
std::string without_quoted_values(std::string m) {
  if (auto at = m.find("; last read:"); at != std::string::npos) m.erase(at);
  if (m.starts_with("unknown variant `")) {
    auto end = m.rfind("`, expected ");
    if (end == std::string::npos) end = m.rfind("`, there are no variants");
    if (end != std::string::npos) m = "unknown variant (a string)" + m.substr(end + 1);
    return m;
  }
  if (auto at = m.find("string \""); at != std::string::npos) {
    // Skip the JSON string literal, escapes included, to its closing quote.
    std::size_t i = at + 8;
    while (i < m.size() && m[i] != '"') i += m[i] == '\\' ? 2 : 1;
    m.replace(at, std::min(i + 1, m.size()) - at, "a string");
  }
  return m;
}

JsonError scrubbed(JsonError e) {
  e.message = without_quoted_values(std::move(e.message));
  return e;
}

JsonError wrong_kind(const Value& v, std::string_view expected) {
  return json::error_at(v, "invalid type: " + kind_of(v) + ", expected " + std::string(expected));
}

}  // namespace
}  // namespace dv::results

// The nested records, so that lists of them read through the shared list rule.
template <>
struct dv::json::Decode<dv::results::ReportRow> {
  static Status read(const Value& v, dv::results::ReportRow& r) {
    return RecordReader(v, "struct ReportRow", true)
        .field("name", r.name)
        .field("value", r.value)
        .field("unit", r.unit)
        .field("range_text", r.range_text)
        .field_with("flag", false,
                    [&r](const Value& f) -> Status {
                      r.flag = DV_TRY(dv::results::read_flag(f));
                      return {};
                    })
        .field("remarks", r.remarks)
        .finish();
  }
};

template <>
struct dv::json::Decode<dv::results::ReportTest> {
  static Status read(const Value& v, dv::results::ReportTest& t) {
    return RecordReader(v, "struct ReportTest", true)
        .field("name", t.name)
        .field("method", t.method)
        .field("comment", t.comment)
        .field("single", t.single)
        .field("rows", t.rows)
        .optional("external_lab", t.external_lab)
        .finish();
  }
};

template <>
struct dv::json::Decode<dv::results::ReportSection> {
  static Status read(const Value& v, dv::results::ReportSection& s) {
    return RecordReader(v, "struct ReportSection", true).field("category", s.category).field("tests", s.tests).finish();
  }
};

template <>
struct dv::json::Decode<dv::results::Signatory> {
  static Status read(const Value& v, dv::results::Signatory& s) {
    return RecordReader(v, "struct Signatory", true)
        .field("role", s.role)
        .field("name", s.name)
        .field("qualification", s.qualification)
        .field("registration_no", s.registration_no)
        .optional("signature_png_b64", s.signature_png_b64)
        .finish();
  }
};

namespace dv::results {
namespace {

template <class T>
Result<std::vector<T>, JsonError> read_list(const Value& v) {
  auto r = json::read_as<std::vector<T>>(v);
  if (!r) return std::unexpected(scrubbed(std::move(r.error())));
  return r;
}

Status read_sex(const Value& v, Sex& out) {
  std::size_t i = 0;
  DV_TRY(json::read_variant(v, {"male", "female", "other"}, i));
  out = i == 0 ? Sex::Male : i == 1 ? Sex::Female : Sex::Other;
  return {};
}

}  // namespace

Result<std::vector<ReportSection>, JsonError> read_report_sections(const Value& v) {
  return read_list<ReportSection>(v);
}
Result<std::vector<ReportTest>, JsonError> read_report_tests(const Value& v) { return read_list<ReportTest>(v); }
Result<std::vector<ReportRow>, JsonError> read_report_rows(const Value& v) { return read_list<ReportRow>(v); }
Result<std::vector<Signatory>, JsonError> read_signatories(const Value& v) { return read_list<Signatory>(v); }

Result<Flag, JsonError> flag_from_word(std::string_view word, const Value& at) {
  auto flag = parse_flag(word);
  if (flag) return *flag;
  return std::unexpected(scrubbed(json::unknown_variant(
      at, word, {"normal", "low", "high", "critical_low", "critical_high", "abnormal", "none"})));
}

Result<Flag, JsonError> read_flag(const Value& v) {
  if (v.is_string()) return flag_from_word(v.as_string(), v);
  if (v.is_object() && v.as_object().size() == 1) {
    const auto& [word, unit] = v.as_object().front();
    if (!unit.is_null()) return std::unexpected(wrong_kind(unit, "unit"));
    return flag_from_word(word, v);
  }
  return std::unexpected(wrong_kind(v, "value of enum Flag"));
}

Result<std::optional<std::int64_t>, JsonError> read_json_optional_integer(const Value& v) {
  auto r = json::read_as<std::optional<std::int64_t>>(v);
  if (!r) return std::unexpected(scrubbed(std::move(r.error())));
  return r;
}

Result<ReportData, JsonError> read_report_data(const Value& v) {
  ReportData r;
  auto with = [](auto reader, auto& target) {
    return [reader, &target](const Value& x) -> Status {
      target = DV_TRY(reader(x));
      return {};
    };
  };
  auto status = json::RecordReader(v, "struct ReportData", true)
                    .field_with("lab", false, with(settings::read_stored_lab_settings, r.lab))
                    .field("order_no", r.order_no)
                    .field("ordered_at", r.ordered_at)
                    .field("patient_no", r.patient_no)
                    .field("patient_name", r.patient_name)
                    .field("age", r.age)
                    .field_with("sex", false, [&r](const Value& x) { return read_sex(x, r.sex); })
                    .field("phone", r.phone)
                    .optional("referrer", r.referrer)
                    .field_or_default("department", r.department)
                    .field("sample_nos", r.sample_nos)
                    .field_with("collected_at", true, with(read_json_optional_integer, r.collected_at))
                    .field_with("reported_at", true, with(read_json_optional_integer, r.reported_at))
                    .field("report_no", r.report_no)
                    .optional("amendment_reason", r.amendment_reason)
                    .field_with("sections", false, with(read_report_sections, r.sections))
                    .field("pending_external", r.pending_external)
                    .field_with("signatories", false, with(read_signatories, r.signatories))
                    .field_or_default("copy", r.copy)
                    .field_or_default("provisional", r.provisional)
                    .field_or_default("awaiting", r.awaiting)
                    .finish();
  if (!status) return std::unexpected(scrubbed(std::move(status.error())));
  return r;
}

Result<ReportData, JsonError> parse_report_snapshot(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(scrubbed(std::move(v.error())));
  return read_report_data(*v);
}

}  // namespace dv::results
