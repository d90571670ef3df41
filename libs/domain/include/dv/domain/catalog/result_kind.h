#pragma once
// How a parameter's result is entered and judged. Its JSON form is tagged by
// "kind": {"kind":"numeric","decimals":2}, {"kind":"text"},
// {"kind":"choice","options":[…],"normal":[…]}; the catalogue stores that
// compact text in test_parameters.result_kind.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"
#include "dv/core/json_error.h"
#include "dv/core/result.h"

namespace dv::catalog {

struct NumericKind {
  std::uint8_t decimals = 0;
  bool operator==(const NumericKind&) const = default;
};

struct TextKind {
  bool operator==(const TextKind&) const = default;
};

struct ChoiceKind {
  std::vector<std::string> options;
  std::vector<std::string> normal;  // the options that count as normal
  bool operator==(const ChoiceKind&) const = default;
};

using ResultKind = std::variant<NumericKind, TextKind, ChoiceKind>;

// The ResultKind object alone.
void write_result_kind_object(json::Writer& w, const ResultKind& kind);
// The member "result_kind" and its object, inside an enclosing object.
void write_result_kind(json::Writer& w, const ResultKind& kind);
// The compact stored text.
std::string result_kind_text(const ResultKind& kind);

// Reads the object form, or the array form ["numeric",2].
Result<ResultKind, JsonError> read_result_kind(const json::Value& v);
// Reads a stored text: one value, then only space, tab, LF or CR.
Result<ResultKind, JsonError> parse_result_kind(std::string_view text);

}  // namespace dv::catalog

namespace dv::json {
template <>
struct Decode<catalog::ResultKind> {
  static Status read(const Value& v, catalog::ResultKind& out);
};
}  // namespace dv::json
