#pragma once
// Thin RAII handles over SQLCipher's C interface: a connection, a prepared
// statement and its current row. Every failure is a SqliteError carrying
// SQLite's own message.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/sqlite_error.h"
#include "dv/core/uuid.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dv::db {

template <class T>
using SqlResult = Result<T, SqliteError>;

class Statement;
class StatementCache;

class Connection {
 public:
  Connection() = default;
  Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)), cache_(std::move(o.cache_)) {}
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens (creating when absent) a database file; ":memory:" works too.
  static SqlResult<Connection> open(const std::string& path);
  // Opens with explicit SQLITE_OPEN_* flags and an optional VFS name.
  static SqlResult<Connection> open(const std::string& path, int flags, const char* vfs);

  // Runs one or more statements that take no parameters.
  SqlResult<void> exec(std::string_view sql);
  SqlResult<Statement> prepare(std::string_view sql);
  // As prepare, but the compiled statement is kept for the next call with the
  // same text (the statement returns to the cache, reset, when released).
  // For fixed SQL on hot paths; never for text that carries a secret.
  SqlResult<Statement> prepare_cached(std::string_view sql);

  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;
  sqlite3* handle() const { return db_; }
  SqliteError last_error() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  void close();
  sqlite3* db_ = nullptr;
  std::shared_ptr<StatementCache> cache_;
};

// A NULL parameter.
struct Null {};
// A BLOB parameter.
struct Blob {
  std::span<const std::uint8_t> data;
};

// The result columns of one list of names (one record type's), found by name
// in a compiled statement.
struct ColumnPositions {
  const void* key = nullptr;
  std::vector<int> at;
};
using ColumnMaps = std::vector<ColumnPositions>;

class Statement {
 public:
  Statement(Statement&& o) noexcept
      : st_(std::exchange(o.st_, nullptr)),
        db_(o.db_),
        sql_(std::move(o.sql_)),
        home_(std::move(o.home_)),
        maps_(std::move(o.maps_)) {}
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1 as in SQLite.
  SqlResult<void> bind(int index, Null);
  SqlResult<void> bind(int index, std::int64_t v);
  SqlResult<void> bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
  SqlResult<void> bind(int index, double v);
  SqlResult<void> bind(int index, std::string_view v);
  SqlResult<void> bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  SqlResult<void> bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  SqlResult<void> bind(int index, Blob v);
  SqlResult<void> bind(int index, const Uuid& v) { return bind(index, v.to_string()); }
  SqlResult<void> bind(int index, bool v) { return bind(index, static_cast<std::int64_t>(v ? 1 : 0)); }
  template <class T>
  SqlResult<void> bind(int index, const std::optional<T>& v) {
    if (!v) return bind(index, Null{});
    return bind(index, *v);
  }
  // Named parameters (":name", "@name", "$name").
  template <class T>
  SqlResult<void> bind(std::string_view name, const T& v) {
    int i = parameter_index(name);
    if (i == 0) return std::unexpected(SqliteError{25, "no such parameter: " + std::string(name)});
    return bind(i, v);
  }
  // Binds each argument to parameters 1, 2, … in turn.
  template <class... Args>
  SqlResult<void> bind_all(const Args&... args) {
    int i = 0;
    SqlResult<void> r;
    ((r = r ? bind(++i, args) : r), ...);
    return r;
  }

  // Advances to the next row: true when a row is ready, false when done.
  SqlResult<bool> step();
  // Runs to completion (for statements that return no rows).
  SqlResult<void> run();
  void reset();

  int column_count() const;
  std::string column_name(int i) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int column_type(int i) const;
  // The same as the library's messages name it: "Integer", "Real", "Text",
  // "Blob" or "Null".
  const char* column_type_name(int i) const;
  bool is_null(int i) const;
  std::int64_t column_int(int i) const;
  double column_double(int i) const;
  std::string column_text(int i) const;
  std::vector<std::uint8_t> column_blob(int i) const;

  // Typed reads with the library's errors for a wrong type or index.
  SqlResult<std::int64_t> get_int(int i) const;
  SqlResult<std::optional<std::int64_t>> get_opt_int(int i) const;
  SqlResult<double> get_double(int i) const;
  SqlResult<std::string> get_text(int i) const;
  SqlResult<std::vector<std::uint8_t>> get_blob(int i) const;
  SqlResult<std::optional<std::string>> get_opt_text(int i) const;
  // The text without a copy: valid until the next step, reset or read of
  // the same column in another type.
  SqlResult<std::string_view> get_text_view(int i) const;

  // Fails with the library's error when no column has this index.
  SqlResult<void> check_index(int i) const;
  // The positions of the result columns with these names (the first of a
  // repeated name), found the first time `key` asks and kept with the
  // compiled statement: a cached statement hands them to its next holder.
  // key names the list (one static list per record type). "Invalid column
  // name: x" when a name is no result column.
  SqlResult<std::span<const int>> column_positions(const void* key, std::span<const std::string_view> names) const;
  sqlite3_stmt* handle() const { return st_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* st, sqlite3* db) : st_(st), db_(db) {}
  void release();
  int parameter_index(std::string_view name) const;
  SqliteError error(int rc) const;
  SqliteError wrong_type(int i) const;
  sqlite3_stmt* st_ = nullptr;
  sqlite3* db_ = nullptr;
  // Set for a cached statement: where it returns when released.
  std::string sql_;
  std::shared_ptr<StatementCache> home_;
  mutable std::unique_ptr<ColumnMaps> maps_;
};

// Identifier columns: a UUID text, read in any standard form.
SqlResult<Uuid> get_uuid(const Statement& row, int index);
SqlResult<std::optional<Uuid>> get_opt_uuid(const Statement& row, int index);

// The SQL text literal of a string, each single quote doubled ('it''s').
std::string quote_literal(std::string_view s);

}  // namespace dv::db
