// The schema after all migrations, compared with the tables, indexes and
// triggers the store promises, column by column.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "store_fixture.h"

namespace dv::storage {
namespace {

using namespace dv::storage::testing;

// One line per column: name, type, then any of PK / PK<n> (position in a
// composite key), AUTOINCREMENT, NOT NULL, DEFAULT <sql literal>,
// REF <parent table> (always its id), CHECK <expression to the line's end>.
// "STANDARD" stands for the nine standard columns of a business table.
// A STRICT table reports its text key columns as NOT NULL.
const std::map<std::string, std::string> kTables = {
    {"meta", R"(
      key    TEXT  PK NOT NULL
      value  TEXT  NOT NULL
    )"},
    {"counters", R"(
      scope  TEXT     PK NOT NULL
      value  INTEGER  NOT NULL
    )"},
    {"change_log", R"(
      seq        INTEGER  PK AUTOINCREMENT
      at         INTEGER  NOT NULL
      device_id  TEXT     NOT NULL
      entity     TEXT     NOT NULL
      entity_id  TEXT     NOT NULL
      op         TEXT     NOT NULL CHECK op IN ('insert', 'update', 'delete')
      payload    TEXT     NOT NULL
      synced_at  INTEGER
    )"},
    {"audit_log", R"(
      seq        INTEGER  PK AUTOINCREMENT
      id         TEXT     NOT NULL
      at         INTEGER  NOT NULL
      user_id    TEXT
      action     TEXT     NOT NULL
      entity     TEXT
      entity_id  TEXT
      detail     TEXT     NOT NULL DEFAULT '{}'
      prev_hash  TEXT     NOT NULL
      hash       TEXT     NOT NULL
    )"},
    {"schema_migrations", R"(
      version     INTEGER  PK
      name        TEXT     NOT NULL
      applied_at  INTEGER  NOT NULL
    )"},
    {"users", R"(
      STANDARD
      username         TEXT     NOT NULL
      display_name     TEXT     NOT NULL
      role             TEXT     NOT NULL CHECK role IN ('admin', 'pathologist', 'technician', 'reception')
      password_hash    TEXT     NOT NULL
      active           INTEGER  NOT NULL DEFAULT 1
      must_change_pw   INTEGER  NOT NULL DEFAULT 0
      failed_attempts  INTEGER  NOT NULL DEFAULT 0
      locked_until     INTEGER
      qualification    TEXT     NOT NULL DEFAULT ''
      registration_no  TEXT     NOT NULL DEFAULT ''
      signature_png    BLOB
      is_owner         INTEGER  NOT NULL DEFAULT 0
      extra_roles      TEXT     NOT NULL DEFAULT ''
    )"},
    {"tests", R"(
      STANDARD
      code         TEXT     NOT NULL
      name         TEXT     NOT NULL
      category     TEXT     NOT NULL DEFAULT ''
      sample_type  TEXT     NOT NULL DEFAULT ''
      method       TEXT     NOT NULL DEFAULT ''
      price        INTEGER  NOT NULL CHECK price >= 0
      gst_rate_bp  INTEGER  NOT NULL DEFAULT 0 CHECK gst_rate_bp BETWEEN 0 AND 2800
      tat_minutes  INTEGER  NOT NULL DEFAULT 0 CHECK tat_minutes >= 0
      sort_order   INTEGER  NOT NULL DEFAULT 0
      active       INTEGER  NOT NULL DEFAULT 1
    )"},
    {"test_parameters", R"(
      STANDARD
      test_id      TEXT     NOT NULL REF tests
      position     INTEGER  NOT NULL
      name         TEXT     NOT NULL
      code         TEXT
      unit         TEXT     NOT NULL DEFAULT ''
      result_kind  TEXT     NOT NULL
      normal_text  TEXT     NOT NULL DEFAULT ''
      formula      TEXT
      remarks      TEXT     NOT NULL DEFAULT ''
      delta_pct    REAL
    )"},
    {"test_ranges", R"(
      STANDARD
      parameter_id   TEXT     NOT NULL REF test_parameters
      sex            TEXT     CHECK sex IN ('male', 'female', 'other')
      age_min_days   INTEGER  NOT NULL DEFAULT 0
      age_max_days   INTEGER
      low            REAL
      high           REAL
      critical_low   REAL
      critical_high  REAL
      display_text   TEXT
    )"},
    {"packages", R"(
      STANDARD
      code         TEXT     NOT NULL
      name         TEXT     NOT NULL
      price        INTEGER  NOT NULL CHECK price >= 0
      gst_rate_bp  INTEGER  NOT NULL DEFAULT 0
      active       INTEGER  NOT NULL DEFAULT 1
    )"},
    {"package_tests", R"(
      package_id  TEXT     PK1 NOT NULL REF packages
      test_id     TEXT     PK2 NOT NULL REF tests
      position    INTEGER  NOT NULL
    )"},
    {"referrers", R"(
      STANDARD
      name    TEXT     NOT NULL
      phone   TEXT     NOT NULL DEFAULT ''
      active  INTEGER  NOT NULL DEFAULT 1
    )"},
    {"patients", R"(
      STANDARD
      patient_no       TEXT     NOT NULL
      name             TEXT     NOT NULL
      sex              TEXT     NOT NULL CHECK sex IN ('male', 'female', 'other')
      dob              TEXT
      age_days         INTEGER  NOT NULL
      age_recorded_on  TEXT     NOT NULL
      phone            TEXT     NOT NULL DEFAULT ''
      address          TEXT     NOT NULL DEFAULT ''
      whatsapp         TEXT     NOT NULL DEFAULT ''
    )"},
    {"orders", R"(
      STANDARD
      order_no            TEXT     NOT NULL
      patient_id          TEXT     NOT NULL REF patients
      referrer_id         TEXT     REF referrers
      ordered_at          INTEGER  NOT NULL
      status              TEXT     NOT NULL DEFAULT 'queue' CHECK status IN ('queue', 'testing', 'awaiting_verification', 'completed', 'cancelled')
      testing_started_at  INTEGER
      completed_at        INTEGER
      delivered_at        INTEGER
      cancel_reason       TEXT
      notes               TEXT     NOT NULL DEFAULT ''
      technician_note     TEXT     NOT NULL DEFAULT ''
      tested_by           TEXT
      verified_by         TEXT
      verified_at         INTEGER
      report_version      INTEGER  NOT NULL DEFAULT 0
      handover_due        INTEGER
      handover_note       TEXT
      department          TEXT     NOT NULL DEFAULT ''
    )"},
    {"order_lines", R"(
      STANDARD
      order_id     TEXT     NOT NULL REF orders
      kind         TEXT     NOT NULL CHECK kind IN ('test', 'package')
      ref_id       TEXT     NOT NULL
      description  TEXT     NOT NULL
      price        INTEGER  NOT NULL CHECK price >= 0
      gst_rate_bp  INTEGER  NOT NULL DEFAULT 0
    )"},
    {"samples", R"(
      STANDARD
      sample_no      TEXT     NOT NULL
      order_id       TEXT     NOT NULL REF orders
      sample_type    TEXT     NOT NULL
      status         TEXT     NOT NULL CHECK status IN ('pending', 'collected', 'rejected')
      collected_at   INTEGER
      collected_by   TEXT
      reject_reason  TEXT
    )"},
    {"order_tests", R"(
      STANDARD
      order_id              TEXT     NOT NULL REF orders
      line_id               TEXT     NOT NULL REF order_lines
      test_id               TEXT     NOT NULL REF tests
      sample_id             TEXT     REF samples
      position              INTEGER  NOT NULL
      skipped               INTEGER  NOT NULL DEFAULT 0
      skip_reason           TEXT
      outsourced_to         TEXT
      outsourced_at         INTEGER
      external_received_at  INTEGER
      comment               TEXT     NOT NULL DEFAULT ''
      cancelled_at          INTEGER
      cancelled_by          TEXT
      cancel_reason         TEXT
    )"},
    {"results", R"(
      STANDARD
      order_id         TEXT     NOT NULL REF orders
      order_test_id    TEXT     NOT NULL REF order_tests
      parameter_id     TEXT     NOT NULL REF test_parameters
      position         INTEGER  NOT NULL
      value            TEXT     NOT NULL DEFAULT ''
      flag             TEXT     NOT NULL DEFAULT 'none'
      source           TEXT     NOT NULL DEFAULT 'manual' CHECK source IN ('manual', 'analyzer', 'calc', 'external')
      range_text       TEXT     NOT NULL DEFAULT ''
      unit             TEXT     NOT NULL DEFAULT ''
      delta_alert      INTEGER  NOT NULL DEFAULT 0
      entered_by       TEXT
      entered_at       INTEGER
      unit_overridden  INTEGER  NOT NULL DEFAULT 0
      ref_low          REAL
      ref_high         REAL
      ref_text         TEXT
    )"},
    {"report_versions", R"(
      STANDARD
      order_id   TEXT     NOT NULL REF orders
      report_no  INTEGER  NOT NULL
      reason     TEXT
      snapshot   TEXT     NOT NULL
    )"},
    {"ai_summaries", R"(
      STANDARD
      order_id     TEXT     NOT NULL REF orders
      report_no    INTEGER  NOT NULL
      language     TEXT     NOT NULL
      text         TEXT     NOT NULL
      model        TEXT     NOT NULL
      approved_by  TEXT     NOT NULL
      approved_at  INTEGER  NOT NULL
    )"},
    {"invoices", R"(
      STANDARD
      invoice_no       TEXT     NOT NULL
      order_id         TEXT     NOT NULL REF orders
      fy               TEXT     NOT NULL
      issued_at        INTEGER  NOT NULL
      subtotal         INTEGER  NOT NULL
      discount         INTEGER  NOT NULL
      taxable          INTEGER  NOT NULL
      gst              INTEGER  NOT NULL
      grand_total      INTEGER  NOT NULL
      lines            TEXT     NOT NULL
      discount_reason  TEXT     NOT NULL DEFAULT ''
    )"},
    {"payments", R"(
      STANDARD
      invoice_id  TEXT     NOT NULL REF invoices
      kind        TEXT     NOT NULL CHECK kind IN ('payment', 'refund')
      amount      INTEGER  NOT NULL CHECK amount > 0
      mode        TEXT     NOT NULL CHECK mode IN ('cash', 'upi', 'card', 'other')
      reference   TEXT     NOT NULL DEFAULT ''
      reason      TEXT     NOT NULL DEFAULT ''
      at          INTEGER  NOT NULL
    )"},
    {"qc_materials", R"(
      STANDARD
      parameter_id  TEXT     NOT NULL REF test_parameters
      name          TEXT     NOT NULL
      level         TEXT     NOT NULL
      lot           TEXT     NOT NULL DEFAULT ''
      mean          REAL     NOT NULL
      sd            REAL     NOT NULL CHECK sd > 0
      active        INTEGER  NOT NULL DEFAULT 1
    )"},
    {"qc_runs", R"(
      STANDARD
      material_id  TEXT     NOT NULL REF qc_materials
      value        REAL     NOT NULL
      at           INTEGER  NOT NULL
      violations   TEXT     NOT NULL DEFAULT '[]'
      rejected     INTEGER  NOT NULL DEFAULT 0
      comment      TEXT     NOT NULL DEFAULT ''
    )"},
    {"analyzers", R"(
      STANDARD
      name       TEXT     NOT NULL
      profile    TEXT     NOT NULL
      transport  TEXT     NOT NULL
      active     INTEGER  NOT NULL DEFAULT 1
    )"},
    {"result_figures", R"(
      order_test_id  TEXT     PK1 NOT NULL
      entered_by     TEXT     PK2 NOT NULL
      valued         INTEGER  NOT NULL
      abnormal       INTEGER  NOT NULL
      critical       INTEGER  NOT NULL
      by_analyzer    INTEGER  NOT NULL
      entered        INTEGER  NOT NULL
    )"},
    {"analyzer_results", R"(
      STANDARD
      analyzer_id       TEXT     NOT NULL REF analyzers
      sample_no         TEXT     NOT NULL
      analyzer_code     TEXT     NOT NULL
      parameter_id      TEXT     REF test_parameters
      result_id         TEXT     REF results
      value             TEXT     NOT NULL
      unit              TEXT     NOT NULL DEFAULT ''
      instrument_flags  TEXT     NOT NULL DEFAULT ''
      measured_at       INTEGER
      status            TEXT     NOT NULL CHECK status IN ('pending', 'accepted', 'rejected', 'unmatched')
      handled_by        TEXT
      handled_at        INTEGER
    )"},
    {"analyzer_messages", R"(
      analyzer_id     TEXT     PK1 NOT NULL REF analyzers
      control_id      TEXT     PK2 NOT NULL
      content_sha256  BLOB     PK3 NOT NULL
      received_at     INTEGER  NOT NULL
    )"},
};

// Written in the same notation and put in by parse_columns wherever a table says STANDARD, so a
// change here alters the expectation for all those tables. It must not contain STANDARD itself, or
// the parser would call itself without end.
const char kStandardColumns[] = R"(
      id          TEXT     PK NOT NULL
      org_id      TEXT     NOT NULL
      branch_id   TEXT     NOT NULL
      device_id   TEXT     NOT NULL
      created_at  INTEGER  NOT NULL
      created_by  TEXT
      updated_at  INTEGER  NOT NULL
      version     INTEGER  NOT NULL DEFAULT 1
      deleted_at  INTEGER
)";

// Named indexes: table, UNIQUE or not, key columns, partial condition.
struct ExpectedIndex {
  std::string table;
  bool unique;
  // Key columns in index order, joined by a comma and a space. A collation is added only when it
  // is not BINARY, as in "name COLLATE NOCASE".
  std::string columns;
  // The condition as written in the CREATE INDEX statement, empty for a full index. It is compared
  // as text, so an equivalent condition in other words does not match.
  std::string where;
};
// Only indexes made by CREATE INDEX belong here. Those that SQLite builds for PRIMARY KEY or
// UNIQUE constraints are checked through the column marks and kUniqueConstraints.
const std::map<std::string, ExpectedIndex> kIndexes = {
    {"audit_entity", {"audit_log", false, "entity, entity_id", ""}},
    {"audit_at", {"audit_log", false, "at", ""}},
    {"users_username", {"users", true, "username", "deleted_at IS NULL"}},
    {"users_one_owner", {"users", true, "is_owner", "is_owner = 1 AND deleted_at IS NULL"}},
    {"tests_code", {"tests", true, "code", "deleted_at IS NULL"}},
    {"test_parameters_test", {"test_parameters", false, "test_id, position", ""}},
    {"test_ranges_param", {"test_ranges", false, "parameter_id", ""}},
    {"packages_code", {"packages", true, "code", "deleted_at IS NULL"}},
    {"patients_no", {"patients", true, "patient_no", ""}},
    {"patients_phone", {"patients", false, "phone", ""}},
    {"patients_name", {"patients", false, "name COLLATE NOCASE", ""}},
    {"patients_created", {"patients", false, "created_at", ""}},
    {"orders_no", {"orders", true, "order_no", ""}},
    {"orders_patient", {"orders", false, "patient_id", ""}},
    {"orders_at", {"orders", false, "ordered_at", ""}},
    {"orders_status", {"orders", false, "status", ""}},
    {"orders_delivered", {"orders", false, "delivered_at", "delivered_at IS NOT NULL"}},
    {"orders_referrer", {"orders", false, "referrer_id", "referrer_id IS NOT NULL"}},
    {"order_lines_order", {"order_lines", false, "order_id", ""}},
    {"samples_no", {"samples", true, "sample_no", ""}},
    {"samples_order", {"samples", false, "order_id", ""}},
    {"order_tests_order", {"order_tests", false, "order_id", ""}},
    {"order_tests_outsourced", {"order_tests", false, "outsourced_to", "outsourced_to IS NOT NULL"}},
    {"order_tests_test", {"order_tests", false, "test_id", ""}},
    {"results_order", {"results", false, "order_id", ""}},
    {"results_param", {"results", false, "parameter_id", ""}},
    {"results_critical", {"results", false, "order_id", "flag IN ('critical_low', 'critical_high')"}},
    {"ai_summaries_order", {"ai_summaries", false, "order_id", ""}},
    {"invoices_no", {"invoices", true, "invoice_no", ""}},
    {"invoices_order", {"invoices", true, "order_id", "deleted_at IS NULL"}},
    {"payments_invoice", {"payments", false, "invoice_id", ""}},
    {"payments_at", {"payments", false, "at", ""}},
    {"qc_runs_material", {"qc_runs", false, "material_id, at", ""}},
    {"analyzer_results_status", {"analyzer_results", false, "status", ""}},
    {"analyzer_results_sample", {"analyzer_results", false, "sample_no", ""}},
    {"analyzer_results_waiting", {"analyzer_results", false, "status, created_at", ""}},
    {"analyzer_messages_received", {"analyzer_messages", false, "received_at", ""}},
};

// UNIQUE constraints written on the table itself: table -> key columns.
const std::multimap<std::string, std::string> kUniqueConstraints = {
    {"audit_log", "id"},
    {"report_versions", "order_id, report_no"},
};

// Both sides of the comparison use this type: parse_columns fills it from the text above and
// actual_columns from the database, so a property added here must be filled in both.
struct ExpectedColumn {
  // Empty means absent. A default of an empty string is not lost by this, because the SQL literal
  // with its two quotes is stored.
  std::string name, type, dflt, ref, check;
  bool notnull = false, autoincrement = false;
  // 0 outside the primary key, otherwise the position in it counted from 1, as SQLite reports it.
  int pk = 0;
  // Memberwise, so a new field takes part in the comparison without further code.
  bool operator==(const ExpectedColumn&) const = default;
};

// Lets gtest print a readable column when two lists differ. The optional parts appear only when
// set, in nearly the notation of the tables above.
std::ostream& operator<<(std::ostream& os, const ExpectedColumn& c) {
  return os << c.name << " " << c.type << " pk=" << c.pk << (c.notnull ? " NOT NULL" : "")
            << (c.dflt.empty() ? "" : " DEFAULT " + c.dflt) << (c.ref.empty() ? "" : " REF " + c.ref)
            << (c.check.empty() ? "" : " CHECK " + c.check) << (c.autoincrement ? " AUTOINCREMENT" : "");
}

// Reads one column per line: name, type, then marks until the line ends. Nothing is validated and
// an unknown word is skipped, so a misspelt mark surfaces only as a mismatch with the database.
std::vector<ExpectedColumn> parse_columns(const std::string& text) {
  std::vector<ExpectedColumn> cols;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    ExpectedColumn c;
    // Blank lines, such as the first and last of a raw string, yield no name and are passed over.
    if (!(in >> c.name)) continue;
    // Expanded in place through a recursive call, which keeps the column order: the standard
    // columns come before a table's own.
    if (c.name == "STANDARD") {
      auto standard = parse_columns(kStandardColumns);
      cols.insert(cols.end(), standard.begin(), standard.end());
      continue;
    }
    in >> c.type;
    std::string word;
    while (in >> word) {
      // Plain PK must be tested before the prefix, since std::stoi throws on the empty text that
      // would be left. PK2 leaves "2" and gives position 2. NOT also consumes the NULL after it,
      // and DEFAULT takes a single word, so a default literal here cannot contain a space.
      if (word == "PK") c.pk = 1;
      else if (word.starts_with("PK")) c.pk = std::stoi(word.substr(2));
      else if (word == "AUTOINCREMENT") c.autoincrement = true;
      else if (word == "NOT") in >> word, c.notnull = true;
      else if (word == "DEFAULT") in >> c.dflt;
      else if (word == "REF") in >> c.ref;
      else if (word == "CHECK") {
        // Takes the rest of the line, which is why CHECK must be the last mark. The stream is then
        // at its end and the word loop stops.
        std::getline(in, c.check);
        // Drops the space between CHECK and the expression: " price >= 0" becomes "price >= 0".
        c.check.erase(0, c.check.find_first_not_of(' '));
      }
    }
    cols.push_back(c);
  }
  return cols;
}

// Makes SQL text comparable however it was laid out. A run of spaces, tabs and newlines becomes
// one space and leading ones vanish, but a single trailing space can remain. Quoted text is not
// treated differently.
std::string collapse_spaces(const std::string& s) {
  std::string out;
  for (char c : s) {
    bool space = c == ' ' || c == '\n' || c == '\t';
    // An empty result counts as ending in a space, which is what removes leading whitespace.
    if (space && (out.empty() || out.back() == ' ')) continue;
    out.push_back(space ? ' ' : c);
  }
  return out;
}

// The column definition's text in the table's CREATE statement (SQLite
// appends columns added later to it): the top-level item that starts with
// the column's name.
std::string column_definition(const std::string& create_sql, const std::string& name) {
  // Collapsed first, so that a name is followed by exactly one space even where the statement
  // aligns its columns or breaks lines.
  std::string sql = collapse_spaces(create_sql);
  std::vector<std::string> items;
  // 0 outside the column list, 1 directly inside it, 2 or more inside nested brackets such as
  // those of a CHECK.
  int depth = 0;
  std::string item;
  for (char ch : sql) {
    // The increment runs for every opening bracket, but only the outermost one is skipped; nested
    // ones are kept as part of the item.
    if (ch == '(' && depth++ == 0) continue;
    // The bracket that closes the list ends the scan, so a trailing STRICT is not read as part of
    // the last column.
    if (ch == ')' && --depth == 0) break;
    // Only commas at depth 1 separate items. In "a TEXT, b TEXT CHECK (b IN ('x', 'y'))" the comma
    // between 'x' and 'y' is at depth 3 and stays in the definition of b.
    if (depth == 1 && ch == ',') {
      items.push_back(item);
      item.clear();
      continue;
    }
    if (depth >= 1) item.push_back(ch);
  }
  // The last item has no comma after it, so the loop has not stored it yet.
  items.push_back(item);
  for (auto& it : items) {
    it.erase(0, it.find_first_not_of(' '));
    // The space in the comparison stops a name from matching a longer one: in result_figures,
    // "entered" would otherwise find the earlier entered_by.
    if (it.starts_with(name + " ")) return it;
  }
  // With no match the caller sees neither a CHECK nor AUTOINCREMENT for the column.
  return {};
}

std::vector<ExpectedColumn> actual_columns(db::Connection& c, const std::string& table, const std::string& sql) {
  // Child column to parent table, collected first so that the column loop can look references up.
  std::map<std::string, std::string> refs;
  auto fk = c.prepare("SELECT \"from\", \"table\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?1)")
                .value();
  fk.bind(1, table).value();
  while (fk.step().value()) {
    // The REF notation names only the parent table, so the rest is fixed here: a reference points
    // at the parent's id and neither updates nor deletes cascade.
    EXPECT_EQ(fk.column_text(2), "id") << table;
    EXPECT_EQ(fk.column_text(3), "NO ACTION") << table;
    EXPECT_EQ(fk.column_text(4), "NO ACTION") << table;
    refs[fk.column_text(0)] = fk.column_text(1);
  }
  std::vector<ExpectedColumn> cols;
  // table_xinfo also lists hidden and generated columns, which table_info leaves out, so such a
  // column cannot slip past the comparison.
  auto st = c.prepare("SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1)").value();
  st.bind(1, table).value();
  while (st.step().value()) {
    ExpectedColumn col;
    col.name = st.column_text(0);
    col.type = st.column_text(1);
    col.notnull = st.column_int(2) != 0;
    // SQLite returns the default as SQL text, quotes included, which matches the literals in
    // kTables.
    col.dflt = st.column_text(3);
    col.pk = static_cast<int>(st.column_int(4));
    // Non-zero marks a hidden or generated column, and the notation has no way to describe one.
    EXPECT_EQ(st.column_int(5), 0) << table << "." << col.name;
    if (auto r = refs.find(col.name); r != refs.end()) col.ref = r->second;
    std::string def = column_definition(sql, col.name);
    // "CHECK (" is 7 characters long, and the last closing bracket of the definition is taken as
    // the end. In "price INTEGER NOT NULL CHECK (price >= 0)" the word starts at 23 and the
    // bracket is at 40, so 10 characters from 30 give "price >= 0". Searching from the back keeps
    // brackets inside the expression, such as an IN list.
    if (auto at = def.find("CHECK ("); at != std::string::npos) {
      col.check = def.substr(at + 7, def.rfind(')') - at - 7);
    }
    col.autoincrement = def.find("AUTOINCREMENT") != std::string::npos;
    cols.push_back(col);
  }
  return cols;
}

// The connection is a reference obtained through the guard, so it must be declared after it and
// used only while the guard is held.
class Schema : public ::testing::Test {
 protected:
  MigratedDb m;
  DatabaseGuard g = m.lock();
  db::Connection& c = g.conn();
};

// Compares the set of tables first, then each table's columns in order; a column in another
// position fails too.
TEST_F(Schema, TablesAndColumnsAreExactlyAsPromised) {
  std::set<std::string> tables;
  // Names starting with sqlite_ are left out because SQLite adds tables of its own, such as
  // sqlite_sequence for AUTOINCREMENT.
  auto st = c.prepare("SELECT name, strict FROM pragma_table_list WHERE schema = 'main' AND type = 'table' "
                      "AND name NOT LIKE 'sqlite_%'")
                .value();
  while (st.step().value()) {
    tables.insert(st.column_text(0));
    // Without STRICT a column would accept values of other types, and text keys would not be
    // reported as NOT NULL.
    EXPECT_EQ(st.column_int(1), 1) << st.column_text(0) << " is not STRICT";
  }
  std::set<std::string> expected;
  for (const auto& [name, _] : kTables) expected.insert(name);
  // Comparing whole sets reports an unexpected table as well as a missing one.
  EXPECT_EQ(tables, expected);
  // A fixed count besides the set: adding a table means changing this number along with kTables
  // and the migration.
  EXPECT_EQ(tables.size(), 28u);

  for (const auto& [table, text] : kTables) {
    SCOPED_TRACE(table);
    // A missing table gives an empty statement and no columns, so it shows up as a mismatch below
    // instead of ending the test.
    std::string sql = query_one(c, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'")
                          .value_or("");
    EXPECT_EQ(actual_columns(c, table, sql), parse_columns(text));
  }
}

// Rebuilds each index from SQLite's own description and sorts it by origin: named ones are
// compared by name, constraint ones by table and columns.
TEST_F(Schema, IndexesAreExactlyAsPromised) {
  std::map<std::string, ExpectedIndex> named;
  std::multimap<std::string, std::string> unique_constraints;
  for (const auto& [table, _] : kTables) {
    // The origin is "c" for CREATE INDEX, "u" for a UNIQUE constraint and "pk" for a primary key.
    auto list = c.prepare("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1)").value();
    list.bind(1, table).value();
    while (list.step().value()) {
      std::string name = list.column_text(0), origin = list.column_text(2);
      std::string columns;
      // key = 1 drops the auxiliary columns, such as the rowid that SQLite appends to an index.
      // The order by seqno matters because a key on status, created_at differs from the reverse.
      // index_xinfo is used as it also tells the collation.
      auto info = c.prepare("SELECT name, coll FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno").value();
      info.bind(1, name).value();
      while (info.step().value()) {
        if (!columns.empty()) columns += ", ";
        columns += info.column_text(0);
        if (info.column_text(1) != "BINARY") columns += " COLLATE " + info.column_text(1);
      }
      // These indexes have names generated by SQLite, so only the table and its columns are kept.
      if (origin == "u") unique_constraints.emplace(table, columns);
      // Primary key indexes stop here as well; the key positions are checked with the columns.
      if (origin != "c") continue;
      std::string where;
      if (list.column_int(3) != 0) {
        std::string sql = collapse_spaces(query_one(c, "SELECT sql FROM sqlite_master WHERE name = '" + name + "'")
                                              .value_or(""));
        where = sql.substr(sql.find(" WHERE ") + 7);
      }
      // Index names are unique within a database schema, so the name alone can serve as the key.
      named[name] = {table, list.column_int(1) != 0, columns, where};
    }
  }
  // Equal sizes, together with finding every expected name below, rule out an extra index.
  ASSERT_EQ(named.size(), kIndexes.size());
  EXPECT_EQ(named.size(), 37u);
  for (const auto& [name, want] : kIndexes) {
    SCOPED_TRACE(name);
    auto got = named.find(name);
    // Must be an ASSERT, because the iterator is dereferenced right after it.
    ASSERT_NE(got, named.end());
    EXPECT_EQ(got->second.table, want.table);
    EXPECT_EQ(got->second.unique, want.unique);
    EXPECT_EQ(got->second.columns, want.columns);
    EXPECT_EQ(got->second.where, want.where);
  }
  EXPECT_EQ(unique_constraints, kUniqueConstraints);
}

// Checks the trigger text as well as the names: the audit log must refuse both updates and deletes
// by aborting the statement.
TEST_F(Schema, OnlyTheTwoAuditTriggersOnTheAuditLog) {
  // The name prefix divides the triggers between this test and the next, so a trigger of any name
  // is seen by one of them.
  auto st = c.prepare("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'audit%' "
                      "ORDER BY name")
                .value();
  std::vector<std::string> names;
  while (st.step().value()) {
    names.push_back(st.column_text(0));
    EXPECT_EQ(st.column_text(1), "audit_log");
    std::string sql = collapse_spaces(st.column_text(2));
    EXPECT_NE(sql.find("RAISE(ABORT, 'audit log is append-only')"), std::string::npos) << sql;
    // Any name but audit_no_update is expected to guard deletes; the list of names at the end
    // catches a stranger.
    std::string when = st.column_text(0) == "audit_no_update" ? "BEFORE UPDATE ON audit_log"
                                                               : "BEFORE DELETE ON audit_log";
    EXPECT_NE(sql.find(when), std::string::npos) << sql;
  }
  // In name order, as the query sorts them, so delete comes before update.
  EXPECT_EQ(names, (std::vector<std::string>{"audit_no_delete", "audit_no_update"}));
}

// Besides the audit log's, only the result figures' three, on results.
TEST_F(Schema, ResultFiguresAreKeptByTriggersOnResults) {
  // Takes the triggers the previous test leaves out, so one added to another table fails here
  // until it is listed.
  auto st = c.prepare("SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger' AND name NOT LIKE 'audit%' "
                      "ORDER BY name")
                .value();
  std::vector<std::string> names;
  while (st.step().value()) {
    names.push_back(st.column_text(0));
    // The triggers sit on results, the table being written, and not on result_figures. Only their
    // names and table are checked here, not what they do.
    EXPECT_EQ(st.column_text(1), "results");
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"result_figures_delete", "result_figures_insert", "result_figures_update"}));
}

}  // namespace
}  // namespace dv::storage
