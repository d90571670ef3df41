#include "dv/core/record/ts.h"

namespace dv::record {

bool TsSink::first_use(std::string_view name) {
  // An empty entry marks a name whose definition is being built.
  return declarations_.try_emplace(std::string(name)).second;
}

void TsSink::define(std::string_view name, std::string declaration) {
  declarations_.insert_or_assign(std::string(name), std::move(declaration));
}

std::string ts_array_of(const std::string& element) {
  // Only a union at the top level needs the parentheses.
  int depth = 0;
  for (char c : element) {
    if (c == '[' || c == '(' || c == '{' || c == '<') ++depth;
    if (c == ']' || c == ')' || c == '}' || c == '>') --depth;
    if (c == '|' && depth == 0) return "(" + element + ")[]";
  }
  return element + "[]";
}

std::string ts_nullable(const std::string& type) {
  if (type == "unknown") return type;
  return type + " | null";
}

}  // namespace dv::record
