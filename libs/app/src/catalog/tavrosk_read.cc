// Reading a Tavrosk test list. Its reader's messages are never shown: any
// failure makes the file "not a test list".
#include "dv/app/catalog/tavrosk_list.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/reader.h"

namespace dv::json {

Status Decode<catalog::TvTest>::read(const Value& v, catalog::TvTest& out) {
  if (v.is_string()) {  // a bare test name
    out.name = v.as_string();
    return {};
  }
  return record::read_json(v, out);
}

}  // namespace dv::json

namespace dv::catalog {

std::optional<std::vector<TvTest>> read_tavrosk_list(std::string_view text) {
  // The JSON reader would pass over a byte order mark; the list has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto list = json::from_text<std::vector<TvTest>>(text);
  if (!list) return std::nullopt;
  return std::move(*list);
}

}  // namespace dv::catalog
