/*
 * Checks the input for saving a test and tidies it in place: names are trimmed, codes normalised,
 * blank optional texts dropped. The test's own fields come first, then each parameter, then the
 * formulas as a group, then repeated ids. The order matters, because the formula check compares
 * against names that the parameter step has already trimmed. The first broken rule ends the check
 * with a validation error, and changes made up to then stay in the input.
 */
#include "dv/domain/catalog/test_rules.h"

#include <algorithm>
#include <set>

#include "dv/core/unicode.h"
#include "dv/core/uuid.h"
#include "dv/domain/catalog/codes.h"
#include "dv/domain/catalog/formula_check.h"

namespace dv::catalog {
namespace {

constexpr std::size_t kMaxTestName = 120;
constexpr std::size_t kMaxSection = 60;  // category and sample type
constexpr std::size_t kMaxMethod = 80;
constexpr std::uint32_t kMaxGstRateBp = 2800;
constexpr std::uint32_t kMaxTatMinutes = 100000;
constexpr std::int64_t kMaxPrice = 99'999'900;  // paise
constexpr std::size_t kMaxParameters = 50;
constexpr std::size_t kMaxParameterName = 80;
constexpr std::size_t kMaxUnit = 20;
constexpr std::size_t kMaxNormalText = 60;
constexpr std::size_t kMaxRemarks = 500;
constexpr std::size_t kMaxBands = 12;

Result<void, ApiError> invalid(std::string message) { return std::unexpected(ApiError::validation(std::move(message))); }

// Limits count characters, not bytes: 20 two-byte letters take 40 bytes and still fit a limit of
// 20.
bool longer_than(std::string_view text, std::size_t limit) {
  // A text of at most `limit` bytes cannot have more characters.
  return text.size() > limit && char_count(text) > limit;
}

// An absent bound never conflicts, and equal bounds pass.
bool above(const std::optional<double>& a, const std::optional<double>& b) { return a && b && *a > *b; }

// The caller passes the same seen_names for each parameter of one test; that shared set is what
// finds repeated names.
Result<void, ApiError> validate_parameter(ParameterInput& p, std::set<std::string>& seen_names) {
  p.name = DV_TRY(validate_parameter_name(p.name));
  // Compared in upper case, so "Hb" and "HB" clash. The dependency map in validate_formulas uses
  // the same form as its key, and two such names would share one entry there.
  if (!seen_names.insert(to_upper(p.name)).second) return invalid("Parameter \"" + p.name + "\" is listed twice");
  if (p.code) {
    if (trim(*p.code).empty()) {
      p.code.reset();
    } else {
      p.code = DV_TRY(normalize_code(*p.code));
    }
  }
  if (longer_than(p.unit, kMaxUnit) || longer_than(p.normal_text, kMaxNormalText) ||
      longer_than(p.remarks, kMaxRemarks)) {
    return invalid(p.name + ": unit max 20, normal value max 60, remarks max 500 characters");
  }
  if (const auto* choice = std::get_if<ChoiceKind>(&p.result_kind)) {
    // An empty normal list is fine, but each entry must equal an option exactly: options "Neg" and
    // "Pos" refuse a normal of "neg".
    bool ok = !choice->options.empty();
    for (const auto& n : choice->normal) {
      ok = ok && std::find(choice->options.begin(), choice->options.end(), n) != choice->options.end();
    }
    if (!ok) return invalid(p.name + ": choice needs options, and normal must be one of them");
  }
  if (p.formula) {
    auto trimmed = trim(*p.formula);
    if (trimmed.empty()) {
      p.formula.reset();
    } else {
      p.formula = std::string(trimmed);
      // Tested only once a blank formula has been dropped, so a text parameter with a formula of
      // spaces passes.
      if (!std::holds_alternative<NumericKind>(p.result_kind)) {
        return invalid(p.name + ": only number parameters can have a formula");
      }
    }
  }
  return validate_ranges(p.ranges);
}

Result<void, ApiError> validate_formulas(const std::vector<ParameterInput>& parameters) {
  std::vector<std::string> siblings;
  siblings.reserve(parameters.size());
  // Names are gathered before any formula is checked, so a formula may use a parameter listed
  // after it.
  for (const auto& p : parameters) siblings.push_back(p.name);

  FormulaDependencies deps;
  for (const auto& p : parameters) {
    if (!p.formula) continue;
    auto check = check_formula_text(*p.formula, p.name, siblings);
    if (!check.ok) return std::unexpected(prefixed_validation_error(p.name, check.message));
    // Parameters without a formula get no entry: they depend on nothing and cannot be part of a
    // loop.
    auto& uses = deps[to_upper(p.name)];
    for (const auto& u : check.uses) uses.insert(to_upper(u));
  }
  if (auto loop = find_formula_loop(deps)) {
    std::string message = "Formulas form a loop: ";
    for (std::size_t i = 0; i < loop->size(); ++i) {
      if (i) message += " \u2192 ";
      message += (*loop)[i];
    }
    return invalid(std::move(message));
  }
  return {};
}

}  // namespace

Result<std::string, DomainError> validate_parameter_name(std::string_view text) {
  auto name = trim(text);
  // Formulas write a name as {name}, so a brace inside it would clash with that notation.
  if (name.empty() || longer_than(name, kMaxParameterName) || name.find_first_of("{}") != std::string_view::npos) {
    return std::unexpected(DomainError::invalid("Parameter name is required (max 80 characters, no braces)"));
  }
  return std::string(name);
}

Result<void, ApiError> validate_ranges(const std::vector<RefRange>& ranges) {
  if (ranges.size() > kMaxBands) return invalid("At most 12 range bands per parameter");
  for (const auto& r : ranges) {
    if (above(r.low, r.high)) return invalid("Range low must not be above high");
    if (above(r.critical_low, r.low)) return invalid("Critical low must be below the normal low");
    if (above(r.high, r.critical_high)) return invalid("Critical high must be above the normal high");
    // The upper age is exclusive when a band is picked: 30 to 30 would match no one, while 30 to
    // 31 matches day 30.
    if (r.age_max_days && *r.age_max_days <= r.age_min_days) return invalid("Age 'to' must be greater than age 'from'");
  }
  return {};
}

ApiError prefixed_validation_error(std::string_view prefix, std::string_view message) {
  return ApiError::validation(std::string(prefix) + ": " + std::string(message));
}

Result<void, ApiError> validate_test_input(TestSave& input) {
  TestInput& t = input.test;
  t.name = std::string(trim(t.name));
  if (t.name.empty() || longer_than(t.name, kMaxTestName)) return invalid("Test name is required (max 120 characters)");

  if (trim(t.code).empty()) {
    // Needs the trimmed, non-empty name from above; "Complete Blood Count" gives "CBC".
    t.code = make_code_from_name(t.name);
  } else {
    t.code = DV_TRY(normalize_code(t.code));
  }

  if (longer_than(t.category, kMaxSection) || longer_than(t.sample_type, kMaxSection) ||
      longer_than(t.method, kMaxMethod)) {
    return invalid("Section/sample max 60 characters, method max 80");
  }
  if (t.gst_rate_bp > kMaxGstRateBp || t.tat_minutes > kMaxTatMinutes || t.price > kMaxPrice) {
    return invalid("GST, TAT or price out of range");
  }
  if (input.parameters.empty() || input.parameters.size() > kMaxParameters) {
    return invalid("A test needs 1 to 50 parameters");
  }

  std::set<std::string> seen_names;
  for (auto& p : input.parameters) DV_TRY(validate_parameter(p, seen_names));
  // Must follow the loop above, which trims names and turns blank formulas into absent ones.
  DV_TRY(validate_formulas(input.parameters));

  // Two entries editing one stored parameter would both be written to its
  // row, the second over the first, and the save would report both.
  std::set<Uuid> seen_ids;
  for (const auto& p : input.parameters) {
    // Entries without an id are skipped, so several of them can stand side by side.
    if (p.id && !seen_ids.insert(*p.id).second) return invalid("A parameter is listed twice");
  }
  return {};
}

}  // namespace dv::catalog
