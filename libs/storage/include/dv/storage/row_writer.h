#pragma once
// The generic writers of business rows. They fill the standard columns (id,
// org_id, branch_id, device_id, created_at, created_by, updated_at, version,
// deleted_at), check versions, and append one change_log row per write, all
// on the caller's connection inside the caller's transaction: none of them
// begins, commits or rolls back.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "dv/core/codec.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/sqlite.h"
#include "dv/storage/tables.h"
#include "dv/storage/writer_identity.h"

namespace dv::storage {

// A column name. It can only be made from a constant (a string literal), and
// only from a plain identifier, so a column name is never text from input.
class Column {
 public:
  consteval Column(const char* name) : name_(name) {  // NOLINT(google-explicit-constructor)
    if (name[0] == '\0') not_a_column_name();
    for (const char* p = name; *p; ++p) {
      bool ok = (*p >= 'a' && *p <= 'z') || *p == '_' || (p != name && *p >= '0' && *p <= '9');
      if (!ok) not_a_column_name();
    }
  }
  constexpr std::string_view name() const { return name_; }

 private:
  // Not constexpr: calling it while evaluating the constructor stops the
  // build with an error at the offending name.
  static void not_a_column_name() {}
  const char* name_;
};

// One value of a column: NULL, integer, real, text or blob.
class SqlValue {
 public:
  using Variant = std::variant<db::Null, std::int64_t, double, std::string, Bytes>;

  SqlValue(db::Null) {}                                                      // NOLINT
  SqlValue(std::nullopt_t) {}                                                // NOLINT
  SqlValue(bool b) : v_(std::int64_t{b ? 1 : 0}) {}                          // NOLINT
  template <std::integral T>
    requires(!std::same_as<T, bool> && (std::is_signed_v<T> || sizeof(T) < 8))
  SqlValue(T i) : v_(static_cast<std::int64_t>(i)) {}                        // NOLINT
  SqlValue(double d) : v_(d) {}                                              // NOLINT
  SqlValue(std::string s) : v_(std::move(s)) {}                              // NOLINT
  SqlValue(std::string_view s) : v_(std::string(s)) {}                       // NOLINT
  SqlValue(const char* s) : v_(std::string(s)) {}                            // NOLINT
  SqlValue(const Uuid& id) : v_(id.to_string()) {}                           // NOLINT
  SqlValue(Bytes b) : v_(std::move(b)) {}                                    // NOLINT
  template <class T>
  SqlValue(const std::optional<T>& o) : SqlValue(o ? SqlValue(*o) : SqlValue(db::Null{})) {}  // NOLINT

  const Variant& get() const { return v_; }

 private:
  Variant v_;
};

struct ColumnValue {
  Column column;
  SqlValue value;
};
using Columns = std::vector<ColumnValue>;

// Inserts a new live row (version 1) and journals "insert".
Result<void, StoreError> insert_row(DatabaseGuard& g, Table table, const WriterIdentity& writer, const Uuid& id,
                                    const Columns& columns);

// Updates columns of a live row, raising its version; with an expected
// version, only a row of that version. No live row is NotFound (the table
// name); a live row of another version is Conflict. Journals "update".
Result<void, StoreError> update_row(DatabaseGuard& g, Table table, const WriterIdentity& writer, const Uuid& id,
                                    std::optional<std::int64_t> expected_version, const Columns& columns);

// Marks a live row deleted (deleted_at = updated_at = now, version + 1) and
// journals "delete". No live row is NotFound (the table name).
Result<void, StoreError> soft_delete(DatabaseGuard& g, Table table, const WriterIdentity& writer, const Uuid& id);

// The journal payload: the columns as one compact JSON object, keys in byte
// order, reals in their shortest form, blobs as "<blob>".
std::string change_payload(const Columns& columns);

}  // namespace dv::storage
