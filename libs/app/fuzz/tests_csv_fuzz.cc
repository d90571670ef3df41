// The tests CSV import up to its save: the records, each row's cells and
// numbers, and the checks of the test a new row would create.
#include <cstdint>
#include <string_view>

#include "dv/app/catalog/csv_cells.h"
#include "dv/app/catalog/tests_csv.h"
#include "dv/domain/catalog/test_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dv::catalog;
  CsvRecordReader reader({reinterpret_cast<const char*>(data), size});
  for (;;) {
    auto record = reader.next();
    if (!record || !*record) return 0;
    auto row = read_tests_csv_row(**record);
    if (!row) return 0;
    if (!*row) continue;
    TestSave save = new_test_of(**row);
    (void)validate_test_input(save);
  }
}
