/*
 * Checks a formula against its own name and its sibling names, and returns the outcome as JSON
 * text.
 */
#include "dv/app/catalog/check_formula.h"

#include "dv/core/json/writer.h"
#include "dv/domain/catalog/formula_check.h"

namespace dv::catalog {

std::string check_formula_json(std::string_view formula, std::string_view own_name,
                               const std::vector<std::string>& siblings) {
  json::Writer w;
  write_formula_check(w, check_formula_text(formula, own_name, siblings));
  return w.take();
}

}  // namespace dv::catalog
