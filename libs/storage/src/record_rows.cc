/*
 * Builds the error for a column value that could not be converted, with its type, index and
 * reason.
 */
#include "dv/storage/record_rows.h"

namespace dv::storage::rows_detail {

SqliteError conversion_error(const db::Statement& st, int index, std::string_view reason) {
  return SqliteError{0, std::string("Conversion error from type ") + st.column_type_name(index) +
                            " at index: " + std::to_string(index) + ", " + std::string(reason)};
}

}  // namespace dv::storage::rows_detail
