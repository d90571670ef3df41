#pragma once
// The JSON form of LabSettings: one compact object with all 67 members in
// record order. It is the reply of the settings commands, the member "lab" of
// report and invoice payloads, and the stored text under the meta key
// "settings".
//
// Two readers share the field rules (a missing member takes its default, an
// unknown member is skipped, each value must be of its field's kind, an array
// gives the values by position) and differ only where their inputs differ:
//   - lab_settings_from_value reads a command argument, an object the command
//     bridge has already parsed (a repeated key keeps its last value). Its
//     members are visited in byte order of their keys, and its errors carry no
//     position.
//   - parse_lab_settings reads a stored text: members in text order, a field
//     given twice refused, nothing but white space after the value, and errors
//     that carry the line and column.
#include <string>
#include <string_view>

#include "dv/core/json/decode.h"
#include "dv/core/json/value.h"
#include "dv/core/json/writer.h"
#include "dv/core/json_error.h"
#include "dv/core/result.h"
#include "dv/domain/settings/lab_settings.h"
#include "dv/domain/settings/lab_settings_record.h"

namespace dv::settings {

// Appends the record's JSON object to out. Reals in their shortest round-trip
// form keeping ".0" on whole numbers (20.0, 9.5, 0.0, 100.0).
void serialize_lab_settings(const LabSettings& s, std::string& out);

// The stored text: the same form as serialize_lab_settings, appended to out.
void lab_settings_to_text(const LabSettings& s, std::string& out);

// The record as one value of a payload being written (e.g. member "lab").
json::Writer& write_lab_settings(json::Writer& w, const LabSettings& s);

// The record as a whole command reply.
inline void write_json(json::Writer& w, const LabSettings& s) { write_lab_settings(w, s); }

// The command-argument reader. Errors are messages only, such as
// "invalid type: string \"x\", expected u32".
Result<LabSettings, JsonError> lab_settings_from_value(const json::Value& v);

// The stored-text reader over a whole text.
Result<LabSettings, JsonError> parse_lab_settings(std::string_view text);

// The stored-text rules over a value already parsed from a stored text, such
// as the member "lab" of a stored report snapshot (positions are kept).
Result<LabSettings, JsonError> read_stored_lab_settings(const json::Value& v);

}  // namespace dv::settings

// The command layer decodes the `settings` argument like any other, through
// json::Decode<LabSettings> (lab_settings_record.h): lab_settings_from_value.
