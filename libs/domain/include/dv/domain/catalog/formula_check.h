#pragma once
// Checking one formula against the parameter names of its test, and finding
// formulas of a test that depend on each other in a circle.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"

namespace dv::catalog {

struct FormulaCheck {
  bool ok = false;
  std::string message;  // "Valid", "Valid · uses …", or the reason
  std::vector<std::string> uses;  // siblings used, as spelled in the sibling list

  bool operator==(const FormulaCheck&) const = default;
};

constexpr auto declare_record(record::Of<FormulaCheck>) {
  using namespace record::fields;
  using record::codec::List;
  using record::codec::Text;
  return record::table<FormulaCheck>("FormulaCheck", boolean("ok", &FormulaCheck::ok),
                                     text("message", &FormulaCheck::message),
                                     field<List<Text>>("uses", &FormulaCheck::uses));
}

// {"ok":…,"message":…,"uses":[…]}
void write_formula_check(json::Writer& w, const FormulaCheck& check);

// siblings: the names of all parameters of the test, own_name included.
FormulaCheck check_formula_text(std::string_view formula, std::string_view own_name,
                                const std::vector<std::string>& siblings);

// Upper-cased parameter name -> the upper-cased names its formula uses.
using FormulaDependencies = std::map<std::string, std::set<std::string>>;

// The first circle met by a depth-first search over the names in byte order,
// as a path whose last name repeats the first (A, B, A); none when there is
// no circle.
std::optional<std::vector<std::string>> find_formula_loop(const FormulaDependencies& deps);

}  // namespace dv::catalog
