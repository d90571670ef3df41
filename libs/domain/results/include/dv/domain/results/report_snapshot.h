#pragma once
// Reading a stored report snapshot back. Snapshots are never rewritten, so the
// reader is lenient where a later release may differ: keys in any order,
// unknown keys skipped (whatever their value), a few late fields defaulted,
// and every record also accepted as an array of its values in key order. It
// is strict about types and required keys, and refuses a damaged text whole.
//
// Messages never quote a stored text: they name the kind of value found (a
// string, an integer …), since they end up in the plain-text log.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/json/value.h"
#include "dv/core/json_error.h"
#include "dv/core/result.h"
#include "dv/domain/results/report_data.h"

namespace dv::results {

// The whole snapshot text: one record, nothing but white space after it.
Result<ReportData, JsonError> parse_report_snapshot(std::string_view text);

// The record readers over a parsed value.
Result<ReportData, JsonError> read_report_data(const json::Value& v);
Result<std::vector<ReportSection>, JsonError> read_report_sections(const json::Value& v);
Result<std::vector<ReportTest>, JsonError> read_report_tests(const json::Value& v);
Result<std::vector<ReportRow>, JsonError> read_report_rows(const json::Value& v);
Result<std::vector<Signatory>, JsonError> read_signatories(const json::Value& v);
// A flag word as a string, or an object whose one key is the word and whose
// value is null.
Result<Flag, JsonError> read_flag(const json::Value& v);
// null or an integer that fits 64 signed bits.
Result<std::optional<std::int64_t>, JsonError> read_json_optional_integer(const json::Value& v);
// The seven flag words, exactly; at names the place for the message.
Result<Flag, JsonError> flag_from_word(std::string_view word, const json::Value& at);

}  // namespace dv::results
