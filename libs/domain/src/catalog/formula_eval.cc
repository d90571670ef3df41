// Evaluating a formula tree and listing the names it uses.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dv/domain/catalog/formula.h"
#include "formula_functions.h"

namespace dv::catalog {
namespace {

// The parser enforces the arity and the evaluator tests it again; apply_function indexes its
// arguments by it, so a changed arity needs a matching change there.
constexpr std::array<FormulaFunction, 8> kFunctions{{
    {"LN", 1, FormulaFunctionId::Ln},
    {"LOG10", 1, FormulaFunctionId::Log10},
    {"SQRT", 1, FormulaFunctionId::Sqrt},
    {"ABS", 1, FormulaFunctionId::Abs},
    {"MIN", 2, FormulaFunctionId::Min},
    {"MAX", 2, FormulaFunctionId::Max},
    {"POW", 2, FormulaFunctionId::Pow},
    {"ROUND", 2, FormulaFunctionId::Round},
}};

// Left out of the collected references, so a formula may use them without their being siblings;
// their values still have to be in the FormulaValues map.
constexpr std::array<std::string_view, 4> kBuiltins{"AGE_DAYS", "AGE_YEARS", "IS_FEMALE", "IS_MALE"};

// Every number the evaluator yields passes through here, so overflow or NaN stops at the step that
// made it and can't vanish later, as infinity would in 1 / x.
FormulaOutcome finite(double x) {
  if (!std::isfinite(x)) return FormulaFailure{"result is not a finite number"};
  return FormulaValue{x};
}

// 10^n by repeated squaring: exact for n <= 22, infinity when it overflows.
double power_of_ten(std::uint32_t n) {
  // For n = 5, binary 101, the low bit makes result 10, base grows through 100 to 10000, and the
  // top bit makes result 100000.
  double result = 1;
  double base = 10;
  while (n != 0) {
    if (n & 1u) result *= base;
    base *= base;
    n >>= 1;
  }
  return result;
}

// Relies on the caller for the argument count. Out-of-domain input such as LN(0) or SQRT(-1)
// yields an infinity or NaN, which finite() turns into a failure.
double apply_function(FormulaFunctionId f, const std::vector<double>& a) {
  switch (f) {
    case FormulaFunctionId::Ln: return std::log(a[0]);
    case FormulaFunctionId::Log10: return std::log10(a[0]);
    case FormulaFunctionId::Sqrt: return std::sqrt(a[0]);
    case FormulaFunctionId::Abs: return std::fabs(a[0]);
    case FormulaFunctionId::Min: return std::fmin(a[0], a[1]);
    case FormulaFunctionId::Max: return std::fmax(a[0], a[1]);
    case FormulaFunctionId::Pow: return std::pow(a[0], a[1]);
    case FormulaFunctionId::Round: return round_to_places(a[0], a[1]);
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// One overload per node type, chosen by std::visit; child nodes go back through evaluate_formula
// with the same values. A missing name or a failure in a child passes up unchanged.
struct Evaluator {
  const FormulaValues& values;

  FormulaOutcome operator()(const FormulaExpr::Number& n) const { return finite(n.value); }

  FormulaOutcome operator()(const FormulaExpr::Variable& v) const {
    auto it = values.find(v.name);
    // A name without a value is an outcome of its own that carries the name, so a caller can tell
    // it from a failed calculation.
    if (it == values.end()) return FormulaMissing{v.name};
    return finite(it->second);
  }

  FormulaOutcome operator()(const FormulaExpr::Negate& n) const {
    auto inner = evaluate_formula(*n.operand, values);
    if (auto* v = std::get_if<FormulaValue>(&inner)) return finite(-v->value);
    return inner;
  }

  FormulaOutcome operator()(const FormulaExpr::Binary& b) const {
    auto left = evaluate_formula(*b.left, values);
    auto* l = std::get_if<FormulaValue>(&left);
    // The right side isn't evaluated once the left has no value, so the leftmost problem is the
    // one reported.
    if (!l) return left;
    auto right = evaluate_formula(*b.right, values);
    auto* r = std::get_if<FormulaValue>(&right);
    if (!r) return right;
    switch (b.op) {
      case FormulaOp::Add: return finite(l->value + r->value);
      case FormulaOp::Subtract: return finite(l->value - r->value);
      case FormulaOp::Multiply: return finite(l->value * r->value);
      case FormulaOp::Divide:
        // The comparison also matches -0.0, and gives 0 / 0 this message rather than the general
        // one.
        if (r->value == 0) return FormulaFailure{"division by zero"};
        return finite(l->value / r->value);
      case FormulaOp::Power: return finite(std::pow(l->value, r->value));
    }
    return FormulaFailure{"result is not a finite number"};
  }

  FormulaOutcome operator()(const FormulaExpr::Call& c) const {
    std::vector<double> args;
    args.reserve(c.args.size());
    for (const auto& a : c.args) {
      auto outcome = evaluate_formula(a, values);
      auto* v = std::get_if<FormulaValue>(&outcome);
      if (!v) return outcome;
      args.push_back(v->value);
    }
    const FormulaFunction* f = find_formula_function(c.name);
    // The count is tested before apply_function reads a[0] and a[1].
    if (!f || f->arity != args.size()) return FormulaFailure{"unknown function " + c.name};
    return finite(apply_function(f->id, args));
  }
};

void collect(const FormulaExpr& e, std::set<std::string>& out) {
  if (const auto* v = std::get_if<FormulaExpr::Variable>(&e.node)) {
    if (!is_builtin_formula_variable(v->name)) out.insert(v->name);
  } else if (const auto* n = std::get_if<FormulaExpr::Negate>(&e.node)) {
    collect(*n->operand, out);
  } else if (const auto* b = std::get_if<FormulaExpr::Binary>(&e.node)) {
    collect(*b->left, out);
    collect(*b->right, out);
  } else if (const auto* c = std::get_if<FormulaExpr::Call>(&e.node)) {
    for (const auto& a : c->args) collect(a, out);
  }
}

}  // namespace

const FormulaFunction* find_formula_function(std::string_view upper_name) {
  for (const auto& f : kFunctions) {
    if (f.name == upper_name) return &f;
  }
  return nullptr;
}

bool is_builtin_formula_variable(std::string_view name) {
  for (auto b : kBuiltins) {
    if (b == name) return true;
  }
  return false;
}

// Scales by 10^places, rounds halves away from zero and scales back: -2.5 at 0 places gives -3,
// and 1234 at -2 places goes through 12.34 and 12 to 1200.
double round_to_places(double x, double places) {
  // Truncated toward zero and held within the 32-bit range.
  std::int64_t d = 0;
  // The bounds are tested before the cast, since converting an out-of-range double to an integer
  // is undefined; NaN leaves d at 0.
  if (places >= 2147483647.0) {
    d = 2147483647;
  } else if (places <= -2147483648.0) {
    d = -2147483648LL;
  } else if (!std::isnan(places)) {
    d = static_cast<std::int64_t>(places);
  }
  const double m = d >= 0 ? power_of_ten(static_cast<std::uint32_t>(d)) : 1.0 / power_of_ten(static_cast<std::uint32_t>(-d));
  const double y = x * m;
  // The largest double below one half: adding 0.5 itself would carry
  // 0.49999999999999994 up to the next integer.
  const double r = std::trunc(y + std::copysign(0.49999999999999994, y));
  return r / m;
}

FormulaOutcome evaluate_formula(const FormulaExpr& expr, const FormulaValues& values) {
  return std::visit(Evaluator{values}, expr.node);
}

std::set<std::string> collect_formula_refs(const FormulaExpr& expr) {
  std::set<std::string> out;
  collect(expr, out);
  return out;
}

}  // namespace dv::catalog
