// A formula tree as stack-machine steps (see formula_program in formula.h).
#include <array>
#include <charconv>
#include <cmath>

#include "dv/domain/catalog/formula.h"

namespace dv::catalog {
namespace {

// The shortest text that reads back as the same double.
std::string number_step(double value) {
  if (!std::isfinite(value)) return "Infinity";  // literals have no sign: only +inf
  std::array<char, 32> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  // The shortest form of a double needs at most 24 characters, so the buffer of 32 holds it and ec
  // isn't tested.
  return std::string(buf.data(), end);
}

std::string_view op_step(FormulaOp op) {
  switch (op) {
    case FormulaOp::Add: return "+";
    case FormulaOp::Subtract: return "-";
    case FormulaOp::Multiply: return "*";
    case FormulaOp::Divide: return "/";
    case FormulaOp::Power: return "^";
  }
  return "";
}

// Operands come before their operator, left before right, since -, / and ^ depend on the order:
// -{A} + 2*3 gives $A, neg, 2, 3, *, +.
void emit(const FormulaExpr& e, std::vector<std::string>& out) {
  if (const auto* n = std::get_if<FormulaExpr::Number>(&e.node)) {
    out.push_back(number_step(n->value));
  } else if (const auto* v = std::get_if<FormulaExpr::Variable>(&e.node)) {
    // The $ keeps a name apart from the other steps: the reference {2} gives $2, the number gives
    // 2.
    out.push_back("$" + v->name);
  } else if (const auto* neg = std::get_if<FormulaExpr::Negate>(&e.node)) {
    emit(*neg->operand, out);
    out.emplace_back("neg");
  } else if (const auto* b = std::get_if<FormulaExpr::Binary>(&e.node)) {
    emit(*b->left, out);
    emit(*b->right, out);
    out.emplace_back(op_step(b->op));
  } else if (const auto* c = std::get_if<FormulaExpr::Call>(&e.node)) {
    for (const auto& a : c->args) emit(a, out);
    // The argument count is part of the step, as in MAX(2), so a reader of the steps knows how
    // many values belong to the call.
    out.push_back(c->name + "(" + std::to_string(c->args.size()) + ")");
  }
}

}  // namespace

std::vector<std::string> formula_program(const FormulaExpr& expr) {
  std::vector<std::string> out;
  emit(expr, out);
  return out;
}

}  // namespace dv::catalog
