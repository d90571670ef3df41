// Reading a Tavrosk test list. Its reader's messages are never shown: any
// failure makes the file "not a test list".
#include "dv/app/catalog/tavrosk_list.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/reader.h"

namespace dv::catalog {
namespace {

// An element of the list: a test, or a bare test name.
struct TestOrName {
  using Value = TvTest;
  static json::Status read(const json::Value& v, TvTest& out) {
    if (v.is_string()) {
      out.name = v.as_string();
      return {};
    }
    return record::read_json(v, out);
  }
};

}  // namespace

std::optional<std::vector<TvTest>> read_tavrosk_list(std::string_view text) {
  // The JSON reader would pass over a byte order mark; the list has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  std::vector<TvTest> list;
  if (!record::codec::List<TestOrName>::read(*value, list)) return std::nullopt;
  return list;
}

}  // namespace dv::catalog
