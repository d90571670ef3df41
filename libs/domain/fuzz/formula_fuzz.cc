// The formula parser on any text, then the walks over what it accepts:
// the names it uses, an evaluation with every input known and one with
// none, and the check against a test's parameter names.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "dv/domain/catalog/formula.h"
#include "dv/domain/catalog/formula_check.h"

namespace {

using namespace dv::catalog;

// Inputs chosen by the name, among the values that stress arithmetic.
constexpr std::array<double, 8> kValues{0.0, -0.0, 1.0, -2.5, 1e308, -1e308, 5e-324, 3.0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_formula_text(text, "OWN", {"OWN", "HB", "PCV", "RBC COUNT"});
  auto expr = parse_formula(text);
  if (!expr) return 0;
  if (expr->height > kMaxFormulaDepth) std::abort();

  FormulaValues values{{"AGE_DAYS", 3650}, {"AGE_YEARS", 10}, {"IS_FEMALE", 1}, {"IS_MALE", 0}};
  for (const std::string& name : collect_formula_refs(*expr)) {
    if (is_builtin_formula_variable(name)) std::abort();
    values[name] = kValues[std::hash<std::string>{}(name) % kValues.size()];
  }
  auto known = evaluate_formula(*expr, values);
  if (std::holds_alternative<FormulaMissing>(known)) std::abort();
  if (auto* v = std::get_if<FormulaValue>(&known); v && !std::isfinite(v->value)) std::abort();
  evaluate_formula(*expr, {});
  return 0;
}
