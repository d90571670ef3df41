/*
 * Checks a typed result against its kind and looks for results that keep an order from being
 * complete. Validation returns the text to store or a message for the user; the completeness check
 * returns the first problem found, or nothing.
 */
#include "dv/domain/results/value_checks.h"

#include "dv/core/unicode.h"
#include "dv/domain/results/result_sentences.h"

namespace dv::results {
// Folds only A to Z; other bytes must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Result<std::string, std::string> validate_result_value(const catalog::ResultKind& kind, std::string_view text) {
  const std::string_view trimmed = trim(text);
  // The limit applies after trimming, so outer blanks do not count.
  if (char_count(trimmed) > kMaxResultChars) return std::unexpected(std::string("Result is too long"));
  const auto* choice = std::get_if<catalog::ChoiceKind>(&kind);
  if (!choice) return std::string(trimmed);
  std::string all;
  for (const auto& option : choice->options) {
    // Returns the catalog's spelling: " negative " is stored as "Negative".
    if (ascii_iequal(trimmed, option)) return option;
    if (!all.empty()) all += ", ";
    all += option;
  }
  return std::unexpected("'" + std::string(trimmed) + "' is not one of: " + all);
}

std::optional<std::string> incomplete_results_message(const std::vector<orders::OrderTest>& tests,
                                                      const std::vector<ResultRow>& rows) {
  for (const auto& t : tests) {
    if (t.skipped || t.outsourced_to) continue;
    for (const auto& r : rows) {
      // An empty calculated row is not reported as missing, since nobody types its value.
      if (r.order_test_id == t.id && r.value.empty() && !r.formula) {
        return kInTest(t.test_name, kNoResultYet(r.name));
      }
    }
    // A second pass, so that within one test a missing value is reported before a failed
    // calculation.
    for (const auto& r : rows) {
      if (r.order_test_id == t.id && r.value.starts_with("ERR:")) {
        return kInTest(t.test_name, kRowProblem(r.name, r.value));
      }
    }
  }
  return std::nullopt;
}

}  // namespace dv::results
