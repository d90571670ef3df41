/*
 * Writes table rows and journals each write as one change_log row whose payload is the written
 * columns as JSON. insert_row, update_row and soft_delete build their SQL from the table and
 * column names, bind the values by number, run the statement and then call append_change. They
 * open no transaction, so the caller must hold one for the row and its journal entry to stand or
 * fall together. Names enter the SQL as text and only values are bound.
 */
#include "dv/storage/row_writer.h"

#include <algorithm>

#include "dv/core/json/writer.h"

namespace dv::storage {
namespace {

db::SqlResult<void> bind_value(db::Statement& st, int index, const SqlValue& v) {
  return std::visit(
      [&](const auto& x) -> db::SqlResult<void> {
        using T = std::decay_t<decltype(x)>;
        // Bytes is wrapped in db::Blob before binding; the other alternatives go to bind as they
        // are.
        if constexpr (std::is_same_v<T, Bytes>) {
          return st.bind(index, db::Blob{x});
        } else {
          return st.bind(index, x);
        }
      },
      v.get());
}

void write_payload_value(json::Writer& w, const SqlValue& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, db::Null>) {
          w.null();
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          w.integer(x);
        } else if constexpr (std::is_same_v<T, double>) {
          w.number(x);  // NaN and infinities become null
        } else if constexpr (std::is_same_v<T, std::string>) {
          w.string(x);
        } else {
          w.string("<blob>");  // the bytes are not journalled
        }
      },
      v.get());
}

// One change_log row for a write, in the caller's transaction.
Result<void, StoreError> append_change(DatabaseGuard& g, const WriterIdentity& writer, Table table, const Uuid& id,
                                       std::string_view op, const Columns& columns) {
  std::string payload = change_payload(columns);
  auto st = DV_TRY(g.conn().prepare_cached(
      "INSERT INTO change_log(at, device_id, entity, entity_id, op, payload) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
  DV_TRY(st.bind_all(g.clock().now_ms(), writer.device_id, table.name(), id.to_string(), op, payload));
  DV_TRY(st.run());
  return {};
}

// Both ends are included: placeholders(1, 3) gives "?1, ?2, ?3", and a from above to gives an
// empty string.
std::string placeholders(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) {
    if (i > from) out += ", ";
    out += "?" + std::to_string(i);
  }
  return out;
}

}  // namespace

std::string change_payload(const Columns& columns) {
  std::vector<const ColumnValue*> sorted;
  sorted.reserve(columns.size());
  for (const auto& c : columns) sorted.push_back(&c);
  // Sorting by name makes the payload independent of the order in which the caller listed the
  // columns. Pointers are sorted so that no value is copied.
  std::ranges::stable_sort(sorted, {}, [](const ColumnValue* c) { return c->column.name(); });
  json::Writer w;
  w.begin_object();
  for (const ColumnValue* c : sorted) {
    w.key(c->column.name());
    write_payload_value(w, c->value);
  }
  w.end_object();
  return w.take();
}

Result<void, StoreError> insert_row(DatabaseGuard& g, Table table, const WriterIdentity& writer, const Uuid& id,
                                    const Columns& columns) {
  const std::int64_t now = g.clock().now_ms();
  std::string names = "id, org_id, branch_id, device_id, created_at, created_by, updated_at, version";
  for (const auto& c : columns) {
    names += ", ";
    names += c.column.name();
  }
  // The eight are the names listed above; with two further columns count is 10, and those two take
  // ?9 and ?10.
  const int count = 8 + static_cast<int>(columns.size());
  std::string sql = "INSERT INTO ";
  sql += table.name();
  sql += " (" + names + ") VALUES (" + placeholders(1, count) + ")";

  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind_all(id.to_string(), writer.org_id, writer.branch_id, writer.device_id, now, writer.user_id, now,
                     std::int64_t{1}));
  int index = 8;
  for (const auto& c : columns) DV_TRY(bind_value(st, ++index, c.value));
  DV_TRY(st.run());
  return append_change(g, writer, table, id, "insert", columns);
}

// Parameters are numbered columns first, then time, id and the optional version: with two columns
// they are ?1 and ?2, ?3, ?4 and ?5. Without expected_version the write applies to the live row
// whatever its version.
Result<void, StoreError> update_row(DatabaseGuard& g, Table table, const WriterIdentity& writer, const Uuid& id,
                                    std::optional<std::int64_t> expected_version, const Columns& columns) {
  const std::int64_t now = g.clock().now_ms();
  const int n = static_cast<int>(columns.size());
  std::string sql = "UPDATE ";
  sql += table.name();
  sql += " SET ";
  int index = 0;
  for (const auto& c : columns) {
    sql += c.column.name();
    sql += " = ?" + std::to_string(++index) + ", ";
  }
  // Each column above ends in a comma, so updated_at must follow; with no columns the statement is
  // still valid and only raises the version.
  sql += "updated_at = ?" + std::to_string(n + 1) + ", version = version + 1 WHERE id = ?" + std::to_string(n + 2) +
         " AND deleted_at IS NULL";
  if (expected_version) sql += " AND version = ?" + std::to_string(n + 3);

  auto st = DV_TRY(g.conn().prepare_cached(sql));
  index = 0;
  for (const auto& c : columns) DV_TRY(bind_value(st, ++index, c.value));
  DV_TRY(st.bind(n + 1, now));
  DV_TRY(st.bind(n + 2, id.to_string()));
  if (expected_version) DV_TRY(st.bind(n + 3, *expected_version));
  DV_TRY(st.run());
  // changes() must be read before append_change, whose own insert would replace the count.
  if (g.conn().changes() > 0) return append_change(g, writer, table, id, "update", columns);

  // Nothing changed: a live row of another version, or no live row at all.
  // A failing probe is answered as the database error it is.
  std::string probe = "SELECT 1 FROM ";
  probe += table.name();
  probe += " WHERE id = ?1 AND deleted_at IS NULL";
  auto check = DV_TRY(g.conn().prepare_cached(probe));
  DV_TRY(check.bind(1, id.to_string()));
  // A live row found here means that the UPDATE missed it on its version.
  if (DV_TRY(check.step())) return std::unexpected(StoreError::conflict());
  return std::unexpected(StoreError::not_found(std::string(table.name())));
}

Result<void, StoreError> soft_delete(DatabaseGuard& g, Table table, const WriterIdentity& writer, const Uuid& id) {
  const std::int64_t now = g.clock().now_ms();
  std::string sql = "UPDATE ";
  sql += table.name();
  sql += " SET deleted_at = ?1, updated_at = ?1, version = version + 1 WHERE id = ?2 AND deleted_at IS NULL";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind_all(now, id.to_string()));
  DV_TRY(st.run());
  if (g.conn().changes() == 0) return std::unexpected(StoreError::not_found(std::string(table.name())));
  // A deletion names no columns, so its payload is an empty JSON object.
  return append_change(g, writer, table, id, "delete", {});
}

}  // namespace dv::storage
