/*
 * Turns stored catalog integers and texts into typed values, returning an error text for a value
 * that doesn't fit, and gives the matching TypeScript type.
 */
#include "dv/domain/catalog/catalog_codecs.h"

#include <limits>

namespace dv::catalog {

std::string CatalogColumn::conversion_text(int index, std::string_view reason) {
  return "Conversion error at index: " + std::to_string(index) + ", " + std::string(reason);
}

record::Converted<std::uint32_t> CatalogU32::from_stored(std::int64_t raw) {
  // Both sides compare as signed 64-bit, so nothing wraps: 4294967295 passes and 4294967296 is
  // refused before the narrowing cast.
  if (raw < 0 || raw > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected("integer " + std::to_string(raw) + " out of range for u32");
  }
  return static_cast<std::uint32_t>(raw);
}

record::Converted<ResultKind> ResultKindCodec::from_stored(const std::string& raw) {
  auto kind = parse_result_kind(raw);
  if (!kind) return std::unexpected(kind.error().display());
  return std::move(*kind);
}

std::string ResultKindCodec::ts(record::TsSink& s) {
  // The definition is written only when the sink reports a first use; the name is returned either
  // way.
  if (s.first_use("ResultKind")) {
    s.define("ResultKind",
             "export type ResultKind =\n"
             "  | { kind: 'numeric'; decimals: number }\n"
             "  | { kind: 'text' }\n"
             "  | { kind: 'choice'; options: string[]; normal: string[] };\n");
  }
  return "ResultKind";
}

}  // namespace dv::catalog
