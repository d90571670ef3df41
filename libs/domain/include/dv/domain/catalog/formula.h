#pragma once
// The formula language of calculated parameters: numbers, names of sibling
// parameters (bare, or in braces when they hold spaces), + - * / ^, unary
// minus, parentheses and eight functions. Names are upper-cased when read.
//
//   sum     = product { ("+" | "-") product }
//   product = power { ("*" | "/") power }
//   power   = unary [ "^" power ]            (right-associative)
//   unary   = "-" unary | number | name [ "(" args ")" ] | "(" sum ")"
//
// Unary minus binds tighter than "^": -2^2 is 4.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dv/core/domain_error.h"
#include "dv/core/result.h"

namespace dv::catalog {

// How deep a formula may nest: both the height of its tree (a chain of
// 1+1+…+1 is as deep as it is long) and the nesting of parentheses, unary
// minus, "^" and function arguments. Hostile input gets "formula is too
// deeply nested" instead of exhausting the stack.
inline constexpr int kMaxFormulaDepth = 128;

enum class FormulaOp { Add, Subtract, Multiply, Divide, Power };

// A node of the expression tree; each node owns its children. Trees come
// from parse_formula, which keeps them at most kMaxFormulaDepth deep, so the
// walks over them (evaluation, reference collection, destruction) recurse
// at most that far.
struct FormulaExpr {
  struct Number {
    double value;
  };
  struct Variable {
    std::string name;  // upper-cased
  };
  struct Negate {
    std::unique_ptr<FormulaExpr> operand;
  };
  struct Binary {
    FormulaOp op;
    std::unique_ptr<FormulaExpr> left;
    std::unique_ptr<FormulaExpr> right;
  };
  struct Call {
    std::string name;  // upper-cased
    std::vector<FormulaExpr> args;
  };

  std::variant<Number, Variable, Negate, Binary, Call> node;
  int height = 1;  // nodes on the longest path down from here
};

// Values by upper-cased parameter name, with AGE_DAYS, AGE_YEARS, IS_FEMALE
// and IS_MALE supplied by the caller.
using FormulaValues = std::map<std::string, double, std::less<>>;

// The outcome of an evaluation: a finite value; a missing input (not an
// error: the value has not been entered yet); or an error message.
struct FormulaValue {
  double value;
  bool operator==(const FormulaValue&) const = default;
};
struct FormulaMissing {
  std::string name;
  bool operator==(const FormulaMissing&) const = default;
};
struct FormulaFailure {
  std::string message;
  bool operator==(const FormulaFailure&) const = default;
};
using FormulaOutcome = std::variant<FormulaValue, FormulaMissing, FormulaFailure>;

// Reads a formula; the error is DomainError::formula with one message.
Result<FormulaExpr, DomainError> parse_formula(std::string_view text);

FormulaOutcome evaluate_formula(const FormulaExpr& expr, const FormulaValues& values);

// The variable names a formula uses, sorted and without repeats, leaving out
// the four built-in variables.
std::set<std::string> collect_formula_refs(const FormulaExpr& expr);

bool is_builtin_formula_variable(std::string_view name);

// The formula as the steps of a stack machine, in the order evaluate_formula
// visits its nodes, for a page that works a value out as it is typed:
//   "$NAME"        push the variable NAME (upper-cased) or stop: missing NAME
//   a number       push it ("Infinity" for a literal too long for a double)
//   "neg"          negate the top
//   + - * / ^      the two on top, the lower one on the left
//   "NAME(n)"      call a function of the table with the n on top
// Every value pushed or worked out must be finite, as in evaluate_formula;
// the first step that fails ends the evaluation with its outcome.
std::vector<std::string> formula_program(const FormulaExpr& expr);

// ROUND(x, d): half away from zero at d decimal places (negative d rounds to
// tens, hundreds, …); works on the binary value, so ROUND(1.005, 2) is 1.
double round_to_places(double x, double places);

}  // namespace dv::catalog
