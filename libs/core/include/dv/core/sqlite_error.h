#pragma once
// An error of the database library: SQLite's result code and its message, or
// a column conversion failure raised while reading a row.
#include <string>

namespace dv {

struct SqliteError {
  int code = 0;          // SQLite's extended result code; 0 for a conversion failure
  std::string message;   // SQLite's own message, or the conversion text

  bool operator==(const SqliteError&) const = default;
};

}  // namespace dv
