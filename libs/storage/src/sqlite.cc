/*
 * Wraps SQLite connections and compiled statements so that SQLite failures come back as error
 * values carrying a code and message. A Connection turns SQL text into Statements; the caller
 * binds parameters, steps, and reads columns from the current row. Statements from prepare_cached
 * share a StatementCache with their connection and go back to it when released, while those from
 * prepare are finalized. The column_ readers pass on SQLite's own conversions, and the get_
 * readers first check the index and the stored type.
 */
#include "dv/storage/sqlite.h"

#include <sqlite3.h>

#include <map>
#include <mutex>

namespace dv::db {
namespace {

// With a connection, the code and text are those of its latest failed call, so read them before
// any further call on that connection can replace them. Without one, only the generic text for rc
// is available.
SqliteError error_of(sqlite3* db, int rc) {
  if (db != nullptr) return SqliteError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
  return SqliteError{rc, sqlite3_errstr(rc)};
}

const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

// Compiled statements kept per SQL text for one connection. A statement is
// handed out to one holder at a time; when the connection closes, the cache
// finalizes what it keeps and later returns are finalized at once.
class StatementCache {
 public:
  // Nothing is evicted: the first 128 texts keep their places until the connection closes, and
  // statements for further texts are finalized on return.
  static constexpr std::size_t kMaxTexts = 128;

  // An idle compiled statement and the column positions found in it.
  struct Idle {
    sqlite3_stmt* st = nullptr;
    std::unique_ptr<ColumnMaps> maps;
  };

  // An Idle with a null st means a miss. A hit leaves the list, so a second holder of the same SQL
  // compiles its own statement. The text's entry stays even when its list is empty.
  Idle take(const std::string& sql) {
    std::lock_guard lock(mu_);
    auto it = idle_.find(sql);
    if (it == idle_.end() || it->second.empty()) return {};
    Idle out = std::move(it->second.back());
    it->second.pop_back();
    return out;
  }

  void give_back(std::string sql, sqlite3_stmt* st, std::unique_ptr<ColumnMaps> maps) {
    // Resetting ends any read still in progress, so an idle statement does not hold a transaction
    // open, and the next holder starts with every parameter NULL.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    std::lock_guard lock(mu_);
    auto it = idle_.find(sql);
    if (!closed_ && it == idle_.end() && idle_.size() < kMaxTexts) it = idle_.emplace(std::move(sql), 0).first;
    // At most two idle statements are kept per text: if three holders of the same SQL return
    // theirs, the third is finalized.
    if (closed_ || it == idle_.end() || it->second.size() >= 2) {
      sqlite3_finalize(st);
      return;
    }
    it->second.push_back({st, std::move(maps)});
  }

  void close() {
    std::lock_guard lock(mu_);
    // Statements still held elsewhere are not in the list. This flag makes give_back finalize them
    // when they return.
    closed_ = true;
    for (auto& [sql, list] : idle_) {
      for (auto& idle : list) sqlite3_finalize(idle.st);
    }
    idle_.clear();
  }

 private:
  std::mutex mu_;
  bool closed_ = false;
  std::map<std::string, std::vector<Idle>, std::less<>> idle_;
};

// Idle statements are finalized first. If others are still held, sqlite3_close_v2 puts off the
// real close until the last of them is finalized, where sqlite3_close would refuse.
void Connection::close() {
  if (cache_) cache_->close();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    // The old handle must be closed before it is overwritten. The cache then moves along with the
    // new handle, because its statements were compiled for that one.
    close();
    db_ = std::exchange(o.db_, nullptr);
    cache_ = std::move(o.cache_);
  }
  return *this;
}

Connection::~Connection() { close(); }

SqlResult<Connection> Connection::open(const std::string& path) {
  // NOMUTEX turns off SQLite's own locking per connection, so callers must keep two threads from
  // using one connection at the same time.
  return open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
}

SqlResult<Connection> Connection::open(const std::string& path, int flags, const char* vfs) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
  // SQLite usually hands out a handle even when opening fails. Owning it before the check closes
  // it on the error path, after the message has been copied.
  Connection c(db);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db, rc));
  sqlite3_extended_result_codes(db, 1);
  return c;
}

// The text may hold several statements separated by semicolons. They run in order up to the first
// failure, and outside a transaction the earlier ones stay in effect. The copy supplies the
// terminating zero that sqlite3_exec needs.
SqlResult<void> Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    SqliteError e{sqlite3_extended_errcode(db_), message ? message : sqlite3_errstr(rc)};
    // The message is SQLite's allocation and must go back through sqlite3_free; the error above
    // already holds a copy.
    sqlite3_free(message);
    return std::unexpected(std::move(e));
  }
  return {};
}

// The length is passed along, so the view needs no terminating zero. Only the first statement in
// the text is compiled.
SqlResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    auto e = error_of(db_, rc);
    sqlite3_finalize(st);
    return std::unexpected(std::move(e));
  }
  return Statement(st, db_);
}

// The exact text is the cache key, so values are better bound than written into the SQL: each
// different literal would compile anew and take up one of the cache's places.
SqlResult<Statement> Connection::prepare_cached(std::string_view sql) {
  if (!cache_) cache_ = std::make_shared<StatementCache>();
  std::string text(sql);
  auto [st, maps] = cache_->take(text);
  if (st == nullptr) {
    int rc = sqlite3_prepare_v3(db_, text.data(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &st,
                                nullptr);
    if (rc != SQLITE_OK) {
      auto e = error_of(db_, rc);
      sqlite3_finalize(st);
      return std::unexpected(std::move(e));
    }
  }
  Statement out(st, db_);
  out.sql_ = std::move(text);
  // This shared ownership keeps the cache object alive when the statement outlives its connection,
  // so release can still call it.
  out.home_ = cache_;
  out.maps_ = std::move(maps);
  return out;
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
// SQLite leaves autocommit mode while an explicit transaction is open. It can also roll back by
// itself after some errors, so ask here before sending a ROLLBACK.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
SqliteError Connection::last_error() const { return error_of(db_, sqlite3_errcode(db_)); }

// The exchange leaves st_ null, so a second release, or the destructor of a moved-from statement,
// does nothing.
void Statement::release() {
  if (st_ == nullptr) return;
  if (home_) {
    home_->give_back(std::move(sql_), std::exchange(st_, nullptr), std::move(maps_));
  } else {
    sqlite3_finalize(std::exchange(st_, nullptr));
  }
  home_.reset();
  maps_.reset();
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    release();
    st_ = std::exchange(o.st_, nullptr);
    db_ = o.db_;
    sql_ = std::move(o.sql_);
    home_ = std::move(o.home_);
    maps_ = std::move(o.maps_);
  }
  return *this;
}

Statement::~Statement() { release(); }

SqliteError Statement::error(int rc) const { return error_of(db_, rc); }

#define DV_BIND(call)                              \
  do {                                             \
    int rc_ = (call);                              \
    if (rc_ != SQLITE_OK) return std::unexpected(error(rc_)); \
    return {};                                     \
  } while (0)

// Parameter indexes start at 1, while column indexes start at 0. A statement that has been stepped
// must be reset before it is bound again.
SqlResult<void> Statement::bind(int index, Null) { DV_BIND(sqlite3_bind_null(st_, index)); }
SqlResult<void> Statement::bind(int index, std::int64_t v) { DV_BIND(sqlite3_bind_int64(st_, index, v)); }
SqlResult<void> Statement::bind(int index, double v) { DV_BIND(sqlite3_bind_double(st_, index, v)); }
SqlResult<void> Statement::bind(int index, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
  // away before the statement is stepped.
  DV_BIND(sqlite3_bind_text64(st_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
SqlResult<void> Statement::bind(int index, Blob v) {
  DV_BIND(sqlite3_bind_blob64(st_, index, v.data.data(), v.data.size(), SQLITE_TRANSIENT));
}
#undef DV_BIND

// The name includes its prefix, as in ":id". The result is 0 when the statement has no such
// parameter.
int Statement::parameter_index(std::string_view name) const {
  std::string n(name);
  return sqlite3_bind_parameter_index(st_, n.c_str());
}

SqlResult<bool> Statement::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error(rc));
}

SqlResult<void> Statement::run() {
  while (true) {
    bool row = DV_TRY(step());
    if (!row) return {};
  }
}

void Statement::reset() {
  // The return code is ignored because it only repeats a failure that the last step already
  // reported.
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

int Statement::column_count() const { return sqlite3_column_count(st_); }
std::string Statement::column_name(int i) const {
  const char* n = sqlite3_column_name(st_, i);
  return n ? n : "";
}
int Statement::column_type(int i) const { return sqlite3_column_type(st_, i); }
const char* Statement::column_type_name(int i) const { return type_name(column_type(i)); }
bool Statement::is_null(int i) const { return column_type(i) == SQLITE_NULL; }
std::int64_t Statement::column_int(int i) const { return sqlite3_column_int64(st_, i); }
double Statement::column_double(int i) const { return sqlite3_column_double(st_, i); }
std::string Statement::column_text(int i) const {
  // The text is fetched before its length: the fetch may convert the value, and the length must be
  // that of the converted form.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
  int n = sqlite3_column_bytes(st_, i);
  return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}
std::vector<std::uint8_t> Statement::column_blob(int i) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st_, i));
  int n = sqlite3_column_bytes(st_, i);
  // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both give an
  // empty vector here.
  return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

SqlResult<void> Statement::check_index(int i) const {
  if (i < 0 || i >= column_count()) {
    // Errors raised by this wrapper carry code 0, which SQLite itself uses for success, so they
    // cannot be mistaken for an engine failure.
    return std::unexpected(SqliteError{0, "Invalid column index: " + std::to_string(i)});
  }
  return {};
}

// Finds each name's column once per key and remembers the result with the statement, through the
// cache too. For the columns "b, a" and the names {a, b} it gives {1, 0}. A later call with the
// same key does not look at names, so one key must stand for one list.
SqlResult<std::span<const int>> Statement::column_positions(const void* key,
                                                             std::span<const std::string_view> names) const {
  if (maps_) {
    for (const ColumnPositions& m : *maps_) {
      if (m.key == key) return std::span<const int>(m.at);
    }
  }
  const int count = column_count();
  std::vector<int> at;
  at.reserve(names.size());
  for (std::string_view name : names) {
    int found = -1;
    for (int i = 0; i < count && found < 0; ++i) {
      // The first match wins when two columns share a name. A missing name returns before anything
      // is stored.
      const char* n = sqlite3_column_name(st_, i);
      if (n != nullptr && name == n) found = i;
    }
    if (found < 0) return std::unexpected(SqliteError{0, "Invalid column name: " + std::string(name)});
    at.push_back(found);
  }
  if (!maps_) maps_ = std::make_unique<ColumnMaps>();
  maps_->push_back({key, std::move(at)});
  return std::span<const int>(maps_->back().at);
}

SqliteError Statement::wrong_type(int i) const {
  return SqliteError{0, std::string("Invalid column type ") + column_type_name(i) +
                            " at index: " + std::to_string(i) + ", name: " + column_name(i)};
}

SqlResult<std::int64_t> Statement::get_int(int i) const {
  DV_TRY(check_index(i));
  // No conversion is made: the text '5' is refused here, although column_int would read it as 5.
  if (column_type(i) != SQLITE_INTEGER) return std::unexpected(wrong_type(i));
  return column_int(i);
}

SqlResult<std::optional<std::int64_t>> Statement::get_opt_int(int i) const {
  DV_TRY(check_index(i));
  if (is_null(i)) return std::optional<std::int64_t>{};
  return get_int(i);
}

SqlResult<double> Statement::get_double(int i) const {
  DV_TRY(check_index(i));
  int t = column_type(i);
  // Integers are accepted too and widened to double.
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return std::unexpected(wrong_type(i));
  return column_double(i);
}

SqlResult<std::vector<std::uint8_t>> Statement::get_blob(int i) const {
  DV_TRY(check_index(i));
  if (column_type(i) != SQLITE_BLOB) return std::unexpected(wrong_type(i));
  return column_blob(i);
}

SqlResult<std::string> Statement::get_text(int i) const {
  DV_TRY(check_index(i));
  if (column_type(i) != SQLITE_TEXT) return std::unexpected(wrong_type(i));
  return column_text(i);
}

// Unlike get_text this copies nothing: the view points into SQLite's memory and ends with the next
// step, reset or release of the statement.
SqlResult<std::string_view> Statement::get_text_view(int i) const {
  DV_TRY(check_index(i));
  if (column_type(i) != SQLITE_TEXT) return std::unexpected(wrong_type(i));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
  const int n = sqlite3_column_bytes(st_, i);
  return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

SqlResult<std::optional<std::string>> Statement::get_opt_text(int i) const {
  DV_TRY(check_index(i));
  if (is_null(i)) return std::optional<std::string>{};
  return get_text(i);
}

SqlResult<Uuid> get_uuid(const Statement& row, int index) {
  const std::string_view text = DV_TRY(row.get_text_view(index));
  auto id = Uuid::parse(text);
  if (!id) {
    return std::unexpected(
        SqliteError{0, "Conversion error from type Text at index: " + std::to_string(index) + ", invalid id"});
  }
  return *id;
}

SqlResult<std::optional<Uuid>> get_opt_uuid(const Statement& row, int index) {
  // The index is checked before the NULL test, since a wrong index could otherwise pass for a
  // missing value.
  DV_TRY(row.check_index(index));
  if (row.is_null(index)) return std::optional<Uuid>{};
  return get_uuid(row, index);
}

// Doubles each single quote, so O'Brien becomes 'O''Brien'.
std::string quote_literal(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

}  // namespace dv::db
