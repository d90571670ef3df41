#pragma once
// The body of the formula check that the test editor runs while the user
// types. The editor sends the names of the test's parameters as it has them
// on screen, so the check reads nothing from the store; a circle among the
// formulas is reported only when the test is saved.
#include <string>
#include <string_view>
#include <vector>

namespace dv::catalog {

// The FormulaCheck reply, {"ok":…,"message":…,"uses":[…]}, for the formula,
// the parameter's own name and its siblings exactly as received.
std::string check_formula_json(std::string_view formula, std::string_view own_name,
                               const std::vector<std::string>& siblings);

}  // namespace dv::catalog
