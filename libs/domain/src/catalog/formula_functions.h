#pragma once
// The function table of the formula language, shared by parser and evaluator.
#include <cstddef>
#include <string_view>

namespace dv::catalog {

enum class FormulaFunctionId { Ln, Log10, Sqrt, Abs, Min, Max, Pow, Round };

struct FormulaFunction {
  std::string_view name;
  std::size_t arity;
  FormulaFunctionId id;
};

// nullptr for a name outside the table; names are compared exactly.
const FormulaFunction* find_formula_function(std::string_view upper_name);

}  // namespace dv::catalog
