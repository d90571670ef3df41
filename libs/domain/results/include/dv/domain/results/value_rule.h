#pragma once
// What the result sheet needs to judge a value on one row as it is typed,
// worked out by the program with the rules the save applies (value_rule_of
// in judgement.h): the limits in force, the range text, the delta check's
// two numbers and, for a calculated row, its formula as steps. The sheet
// only applies them to the typed text; the cases in
// tests/sheet_rule_cases.json hold both sides to the same answers.
#include <optional>
#include <string>
#include <vector>

#include "dv/core/record/json.h"

namespace dv::results {

struct ValueRule {
  std::optional<double> low;
  std::optional<double> high;
  std::optional<double> critical_low;
  std::optional<double> critical_high;
  std::string range_text;              // stored beside any value of the row
  std::optional<double> delta_pct;     // only with a previous result, never for a formula row
  std::optional<double> previous;      // the previous result, when it reads as a number
  std::string variable;                // the row's name as formulas know it
  std::optional<std::vector<std::string>> program;  // formula_program of a formula that reads

  bool operator==(const ValueRule&) const = default;
};

constexpr auto declare_record(record::Of<ValueRule>) {
  using namespace record::fields;
  using namespace record::codec;
  using R = ValueRule;
  return record::table<R>("ValueRule", field<Optional<Real>>("low", &R::low), field<Optional<Real>>("high", &R::high),
                          field<Optional<Real>>("critical_low", &R::critical_low),
                          field<Optional<Real>>("critical_high", &R::critical_high),
                          text("range_text", &R::range_text), field<Optional<Real>>("delta_pct", &R::delta_pct),
                          field<Optional<Real>>("previous", &R::previous), text("variable", &R::variable),
                          field<Optional<List<Text>>>("program", &R::program));
}

}  // namespace dv::results
