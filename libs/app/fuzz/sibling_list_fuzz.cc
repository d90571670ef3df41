// The sibling product's test list: the reader on any text, then the plan
// that maps and checks its tests against a catalogue holding one of them.
#include <cstdint>
#include <string_view>

#include "dv/app/catalog/tavrosk_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dv::catalog;
  auto list = read_tavrosk_list({reinterpret_cast<const char*>(data), size});
  if (!list) return 0;
  static const std::vector<CatalogTest> existing = [] {
    CatalogTest t;
    t.name = "Haemoglobin";
    t.code = "HB";
    return std::vector<CatalogTest>{t};
  }();
  (void)plan_tavrosk_import(existing, *list);
  return 0;
}
