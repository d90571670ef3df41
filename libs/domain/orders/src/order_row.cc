/*
 * Reads a stored JSON list of test names back into strings, and writes order rows as one JSON
 * array.
 */
#include "dv/domain/orders/order_row.h"

#include "dv/core/json/reader.h"

namespace dv::orders {

record::Converted<std::vector<std::string>> TestNames::from_stored(const std::string& raw) {
  std::vector<std::string> names;
  auto parsed = json::parse(raw);
  if (!parsed || !parsed->is_array()) return std::unexpected("not a list of names");
  for (const auto& v : parsed->as_array()) {
    // One element that is not a string refuses the whole list, so a partly read list is never
    // returned.
    if (!v.is_string()) return std::unexpected("not a list of names");
    names.push_back(v.as_string());
  }
  return names;
}

void write_json(json::Writer& w, const std::vector<OrderRow>& rows) {
  w.begin_array();
  for (const auto& r : rows) write_json(w, r);
  w.end_array();
}

}  // namespace dv::orders
