/*
 * Reads a stored report back from JSON, or returns an error that tells where the text went wrong.
 * parse_report_snapshot turns the text into a value tree and hands it to read_report_data, which
 * fills a ReportData key by key. The list and flag readers can also be called alone on one value.
 * Errors that come from the shared JSON code pass through scrubbed() before they are returned,
 * because those messages may repeat stored text.
 */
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
  // Reached only if type() is none of the cases above.
  return {};
}

// The shared JSON readers quote what they found (`string "Ravi"`,
// "unknown variant `Ravi`", "last read: '…'"); a snapshot holds patient data,
// so those quotes are cut down to the kind of value.
std::string without_quoted_values(std::string m) {
  // Everything from this marker on is raw input, so it goes first, before the other patterns are
  // looked for.
  if (auto at = m.find("; last read:"); at != std::string::npos) m.erase(at);
  if (m.starts_with("unknown variant `")) {
    // Searched from the end, because the quoted word may itself contain a backtick and would
    // otherwise end the cut too early. "unknown variant `Ravi`, expected x" becomes "unknown
    // variant (a string), expected x".
    auto end = m.rfind("`, expected ");
    if (end == std::string::npos) end = m.rfind("`, there are no variants");
    if (end != std::string::npos) m = "unknown variant (a string)" + m.substr(end + 1);
    return m;
  }
  if (auto at = m.find("string \""); at != std::string::npos) {
    // Skip the JSON string literal, escapes included, to its closing quote.
    std::size_t i = at + 8;
    while (i < m.size() && m[i] != '"') i += m[i] == '\\' ? 2 : 1;
    // A literal without a closing quote, or one ending in a backslash, leaves i at or past the
    // end; min() keeps the count inside the message.
    m.replace(at, std::min(i + 1, m.size()) - at, "a string");
  }
  return m;
}

JsonError scrubbed(JsonError e) {
  e.message = without_quoted_values(std::move(e.message));
  return e;
}

// Names only the kind of v, so the message holds none of its content and needs no scrubbing.
JsonError wrong_kind(const Value& v, std::string_view expected) {
  return json::error_at(v, "invalid type: " + kind_of(v) + ", expected " + std::string(expected));
}

// Shared by the four public list readers, so that none of them can pass on an unscrubbed message.
template <class T>
Result<std::vector<T>, JsonError> read_list(const Value& v) {
  auto r = json::read_as<std::vector<T>>(v);
  if (!r) return std::unexpected(scrubbed(std::move(r.error())));
  return r;
}

}  // namespace

Result<std::vector<ReportSection>, JsonError> read_report_sections(const Value& v) {
  return read_list<ReportSection>(v);
}
Result<std::vector<ReportTest>, JsonError> read_report_tests(const Value& v) { return read_list<ReportTest>(v); }
Result<std::vector<ReportRow>, JsonError> read_report_rows(const Value& v) { return read_list<ReportRow>(v); }
Result<std::vector<Signatory>, JsonError> read_signatories(const Value& v) { return read_list<Signatory>(v); }

// parse_flag decides what is accepted; the list below only feeds the error text and has to be kept
// in step with it by hand.
Result<Flag, JsonError> flag_from_word(std::string_view word, const Value& at) {
  auto flag = parse_flag(word);
  if (flag) return *flag;
  return std::unexpected(scrubbed(json::unknown_variant(
      at, word, {"normal", "low", "high", "critical_low", "critical_high", "abnormal", "none"})));
}

// Takes a flag either as a word, "high", or as an object with that word as its single key and null
// as its value, {"high":null}. An object with no key or several keys is refused as the wrong kind.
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

// Lets the flag inside a report row use the same two forms as read_flag.
json::Status ReportFlag::read(const json::Value& j, Flag& out) {
  out = DV_TRY(read_flag(j));
  return {};
}

Result<ReportData, JsonError> read_report_data(const Value& v) {
  ReportData r;
  // Adapts a reader that returns a Result into the callback form that field_with takes. The target
  // is held by reference, so the callback must not outlive r.
  auto with = [](auto reader, auto& target) {
    return [reader, &target](const Value& x) -> Status {
      target = DV_TRY(reader(x));
      return {};
    };
  };
  // A key read with field must be present. A report stored without one of the field_or_default
  // keys, such as "copy" or "awaiting", still reads and gets the default. Moving a key from one
  // group to the other changes which stored reports can be opened.
  auto status = json::RecordReader(v, "struct ReportData", true)
                    .field_with("lab", false, with(settings::read_stored_lab_settings, r.lab))
                    .field("order_no", r.order_no)
                    .field("ordered_at", r.ordered_at)
                    .field("patient_no", r.patient_no)
                    .field("patient_name", r.patient_name)
                    .field("age", r.age)
                    .field("sex", r.sex)
                    .field("phone", r.phone)
                    .optional("referrer", r.referrer)
                    .field_or_default("department", r.department)
                    .field("sample_nos", r.sample_nos)
                    .field_or_default("collected_at", r.collected_at)
                    .field_or_default("reported_at", r.reported_at)
                    .field("report_no", r.report_no)
                    .optional("amendment_reason", r.amendment_reason)
                    .field("sections", r.sections)
                    .field("pending_external", r.pending_external)
                    .field("signatories", r.signatories)
                    .field_or_default("copy", r.copy)
                    .field_or_default("provisional", r.provisional)
                    .field_or_default("awaiting", r.awaiting)
                    .finish();
  // Most fields are read by the shared readers directly, so their messages are still unscrubbed
  // here.
  if (!status) return std::unexpected(scrubbed(std::move(status.error())));
  return r;
}

Result<ReportData, JsonError> parse_report_snapshot(std::string_view text) {
  auto v = json::parse(text);
  // A syntax error can carry the last text read, which may be part of a patient's name.
  if (!v) return std::unexpected(scrubbed(std::move(v.error())));
  return read_report_data(*v);
}

}  // namespace dv::results

// Gives the generic JSON decoder the same rules as parse_report_snapshot.
dv::json::Status dv::json::Decode<dv::results::ReportData>::read(const Value& v, dv::results::ReportData& out) {
  out = DV_TRY(dv::results::read_report_data(v));
  return {};
}
