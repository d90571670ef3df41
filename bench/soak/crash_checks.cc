/*
 * Compares the database a killed program left behind with a ledger of what the program had
 * answered. after_kill works on a copy in the scratch directory: it checks the file and its
 * records, then single orders, marked writes and instrument results, then the audit chain and the
 * backups, and gathers the faults as text. The checks also write to the ledger: what they find
 * becomes what the next kill is held to. live_matches and lab_facts open the live file itself, the
 * first to compare it with an earlier fingerprint, the second to pick patients and tests.
 */
#include "crash_checks.h"

#include <algorithm>

#include "dv/app/backup/restore_backup.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/database.h"
#include "dv/storage/database_lock.h"

namespace dv::soak {
namespace {

namespace fs = std::filesystem;

using Row = std::vector<std::string>;

constexpr const char* kLive = "corvane.db";
constexpr const char* kStaged = "restore-staged.db";
// The tables whose row counts make up a fingerprint. The names go into the SQL text as they are,
// and a change to the list makes older fingerprints differ.
constexpr const char* kFingerprintTables[] = {"orders",  "order_lines", "samples", "order_tests",    "results",
                                              "invoices", "payments",   "tests",   "report_versions", "patients"};

// Every row of a query as text, NULL as "".
template <class... Args>
Result<std::vector<Row>, StoreError> rows(db::Connection& c, std::string_view sql, const Args&... args) {
  // The arguments are bound by position. DV_TRY hands the first error to the caller, so a result
  // is either complete or an error. Numbers come back as text too, and callers turn them with
  // stoll.
  auto st = DV_TRY(c.prepare(sql));
  DV_TRY(st.bind_all(args...));
  std::vector<Row> out;
  while (DV_TRY(st.step())) {
    Row r;
    for (int i = 0; i < st.column_count(); ++i) r.push_back(st.is_null(i) ? std::string() : st.column_text(i));
    out.push_back(std::move(r));
  }
  return out;
}

// Copies the database with its write-ahead log, as the killed program left them.
bool copy_set(const fs::path& from_dir, const std::string& name, const fs::path& to, std::string& error) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal"}) {
    fs::path target = to;
    target += suffix;
    // The old target goes before the source is looked for: a log left from an earlier copy would
    // otherwise lie beside a database it does not belong to.
    fs::remove(target, ec);
    const fs::path source = from_dir / (name + suffix);
    // A missing log is no error, since SQLite removes it when the last connection closes in order.
    if (!fs::exists(source, ec)) continue;
    fs::copy_file(source, target, ec);
    if (ec) {
      error = "cannot copy " + source.string() + ": " + ec.message();
      return false;
    }
  }
  // The -shm file is only an index of the log, which SQLite builds again on opening; one from an
  // earlier copy would not fit the new log.
  fs::path shm = to;
  shm += "-shm";
  fs::remove(shm, ec);
  return true;
}

// Takes the row counts as they are now, with the last audit entry or, when at_seq is given, the
// entry of that number. If there is no such entry, the audit fields keep their initial values.
Result<Fingerprint, StoreError> fingerprint_of(db::Connection& c, std::optional<std::int64_t> at_seq = std::nullopt) {
  Fingerprint f;
  for (const char* table : kFingerprintTables) {
    auto r = DV_TRY(rows(c, "SELECT count(*) FROM " + std::string(table)));
    f.rows[table] = std::stoll(r.at(0).at(0));
  }
  auto last = at_seq ? DV_TRY(rows(c, "SELECT seq, hash FROM audit_log WHERE seq = ?", *at_seq))
                     : DV_TRY(rows(c, "SELECT seq, hash FROM audit_log ORDER BY seq DESC LIMIT 1"));
  if (!last.empty()) {
    f.audit_seq = std::stoll(last[0][0]);
    f.audit_hash = last[0][1];
  }
  return f;
}

// Records that must not exist: each query counts them.
struct Wholeness {
  // Follows the count in the fault's text, as in "3 orders without lines".
  const char* what;
  // Must return a single number, where 0 means whole.
  const char* sql;
};
// A new rule needs only a new row here. A NULL in the inner list makes NOT IN match nothing, so
// the inner column must hold none. In the last rule an order may be ahead of its reports but not
// behind: report_version 2 with a report 3 is counted, 3 with 3 is not.
constexpr Wholeness kWholeness[] = {
    // NOT IN builds one index of the list: these stay linear as the lab grows.
    {"orders without their invoice",
     "SELECT count(*) FROM orders WHERE id NOT IN (SELECT order_id FROM invoices WHERE deleted_at IS NULL)"},
    {"orders without lines", "SELECT count(*) FROM orders WHERE id NOT IN (SELECT order_id FROM order_lines)"},
    {"ordered tests without result rows",
     "SELECT count(*) FROM order_tests WHERE id NOT IN (SELECT order_test_id FROM results)"},
    {"tests without parameters", "SELECT count(*) FROM tests WHERE id NOT IN (SELECT test_id FROM test_parameters)"},
    {"order numbers given twice", "SELECT count(*) FROM (SELECT 1 FROM orders GROUP BY order_no HAVING count(*) > 1)"},
    {"invoice numbers given twice",
     "SELECT count(*) FROM (SELECT 1 FROM invoices GROUP BY invoice_no HAVING count(*) > 1)"},
    {"sample numbers given twice",
     "SELECT count(*) FROM (SELECT 1 FROM samples GROUP BY sample_no HAVING count(*) > 1)"},
    {"report numbers given twice",
     "SELECT count(*) FROM (SELECT 1 FROM report_versions GROUP BY order_id, report_no HAVING count(*) > 1)"},
    {"orders whose report number ran behind their reports",
     "SELECT count(*) FROM orders o JOIN (SELECT order_id, max(report_no) AS last FROM report_versions GROUP BY "
     "order_id) v ON v.order_id = o.id WHERE o.report_version < v.last"},
};

// Keeps references to the connection and the fault list, so both must outlive it. The methods for
// single records also update the record they are given.
class Checker {
 public:
  Checker(db::Connection& c, std::vector<std::string>& faults) : c_(c), faults_(faults) {}

  void wholeness() {
    for (const auto& w : kWholeness) {
      auto r = rows(c_, w.sql);
      // A query that cannot be read ends this round of checks, while a count above zero is noted
      // and the next query still runs.
      if (!r) return fail(std::string(w.what) + ": " + display(r.error()));
      if (r->at(0).at(0) != "0") fail(r->at(0).at(0) + " " + w.what);
    }
    auto fk = rows(c_, "PRAGMA foreign_key_check");
    if (fk && !fk->empty()) fail(std::to_string(fk->size()) + " rows break a foreign key, first in " + fk->at(0).at(0));
  }

  // Compares one order with what was answered about it, then takes over the statuses, values and
  // payments it found as the new expectation. An order that is gone or cannot be read returns
  // early and keeps its old one.
  void order(OrderFacts& o) {
    auto head = rows(c_, "SELECT order_no FROM orders WHERE id = ?", o.id);
    if (!head) return fail(display(head.error()));
    if (head->empty()) return fail("answered order " + o.order_no + " is gone");
    if (head->at(0)[0] != o.order_no) fail("order " + o.id + " has number " + head->at(0)[0] + ", answered " + o.order_no);
    auto invoice = rows(c_, "SELECT invoice_no, grand_total FROM invoices WHERE order_id = ? AND deleted_at IS NULL", o.id);
    // A failed read, no invoice and more than one live invoice all end here, so the comparison
    // below has exactly one row.
    if (!invoice || invoice->size() != 1) {
      fail("order " + o.order_no + " has no single invoice");
    } else if (invoice->at(0)[0] != o.invoice_no || std::stoll(invoice->at(0)[1]) != o.grand_total) {
      fail("order " + o.order_no + " invoice " + invoice->at(0)[0] + " " + invoice->at(0)[1] + ", answered " +
           o.invoice_no + " " + std::to_string(o.grand_total));
    }
    auto samples = rows(c_, "SELECT id, sample_no, status FROM samples WHERE order_id = ?", o.id);
    if (!samples) return fail(display(samples.error()));
    std::map<std::string, std::set<std::string>> statuses;
    for (const auto& s : *samples) statuses[s[0]] = {s[2]};
    for (const auto& [id, no] : o.sample_nos) {
      auto it = std::find_if(samples->begin(), samples->end(), [&](const Row& r) { return r[0] == id; });
      if (it == samples->end()) {
        fail("sample " + no + " of order " + o.order_no + " is gone");
        continue;
      }
      if ((*it)[1] != no) fail("sample " + id + " has number " + (*it)[1] + ", answered " + no);
      // A set may hold several statuses, and any one of them passes. An empty set means that
      // nothing is known yet, so nothing is compared.
      const auto& may = o.sample_statuses[id];
      if (!may.empty() && !may.contains((*it)[2])) fail("sample " + no + " is " + (*it)[2] + ", answered otherwise");
    }
    // From here on only the status found now is accepted, also for samples the ledger had no
    // status for.
    o.sample_statuses = std::move(statuses);
    auto results = rows(c_, "SELECT id, value FROM results WHERE order_id = ?", o.id);
    if (!results) return fail(display(results.error()));
    std::map<std::string, std::set<std::string>> values;
    for (const auto& r : *results) values[r[0]] = {r[1]};
    // A save in flight must be stored as a whole or not at all. With 3 values sent, saved = 3 or
    // kept = 3 passes; 2 new values and 1 old give saved = 2 and kept = 1, which is a fault. A
    // value sent unchanged counts in both.
    std::size_t saved = 0, kept = 0;
    for (const auto& [id, may] : o.result_values) {
      auto it = values.find(id);
      if (it == values.end()) {
        fail("a result row of order " + o.order_no + " is gone");
        continue;
      }
      // Each set in values was made from one row just above, so it has exactly one element.
      const std::string& value = *it->second.begin();
      if (auto sent = o.saving.find(id); sent != o.saving.end()) {
        saved += value == sent->second;
        kept += may.contains(value);
      } else if ((o.saving.empty() || !o.calculated.contains(id)) && !may.contains(value)) {
        fail("a result of order " + o.order_no + " holds '" + value + "', answered '" + *may.begin() + "'");
      }
    }
    // Calculated rows follow what was saved, so they are only checked when
    // no save was in flight.
    if (!o.saving.empty() && saved != o.saving.size() && kept != o.saving.size())
      fail("a save of results of order " + o.order_no + " in flight at the kill is stored in part");
    // The save is settled now, whichever way it went. Until the next write touches the order, it
    // is checked only when its turn comes.
    o.saving.clear();
    o.touched = false;
    o.result_values = std::move(values);
    for (std::int64_t n : o.reports) {
      auto report = rows(c_, "SELECT 1 FROM report_versions WHERE order_id = ? AND report_no = ?", o.id, n);
      if (!report || report->empty()) fail("report " + std::to_string(n) + " of order " + o.order_no + " is gone");
    }
    // Payments add and every other kind subtracts: a payment of 500 and a refund of 200 give 300.
    // The sum is not compared here but replaces the ledger's figure; a failed read leaves that as
    // it was.
    auto paid = rows(c_,
                     "SELECT coalesce(sum(CASE p.kind WHEN 'payment' THEN p.amount ELSE -p.amount END), 0) "
                     "FROM payments p JOIN invoices i ON i.id = p.invoice_id WHERE i.order_id = ? AND p.deleted_at IS NULL",
                     o.id);
    if (paid) o.paid = std::stoll(paid->at(0).at(0));
  }

  // Finds the write by its mark, which is stored in a different column for each kind: the
  // reference of a payment, the reason of a refund, the code of a test. A mark must therefore be
  // used for one write only.
  void marked(MarkedWrite& w) {
    const char* sql = w.kind == MarkedWrite::Kind::payment
                          ? "SELECT amount FROM payments WHERE kind = 'payment' AND reference = ?"
                      : w.kind == MarkedWrite::Kind::refund
                          ? "SELECT amount FROM payments WHERE kind = 'refund' AND reason = ?"
                          : "SELECT price FROM tests WHERE code = ?";
    auto found = rows(c_, sql, w.mark);
    if (!found) return fail(display(found.error()));
    // Two rows with the same mark are not whole either, so a write stored twice is a fault.
    const bool whole = found->size() == 1 && std::stoll(found->at(0)[0]) == w.amount;
    switch (w.outcome) {
      case Outcome::answered:
        if (!whole) fail("answered write '" + w.mark + "' is " + (found->empty() ? "gone" : "changed"));
        break;
      case Outcome::refused:
        if (!found->empty()) fail("refused write '" + w.mark + "' is stored");
        break;
      case Outcome::unanswered:
        if (!found->empty() && !whole) fail("write '" + w.mark + "' in flight at the kill is stored otherwise");
        // From now on it is as if answered, or as if refused.
        w.outcome = found->empty() ? Outcome::refused : Outcome::answered;
        break;
    }
    w.checked = true;
  }

  // An acknowledged result is there once; a refused one is not there.
  void instrument(InstrumentMessage& m) {
    // Messages are told apart by sample number alone, so each needs a number of its own.
    auto found = rows(c_, "SELECT count(*) FROM analyzer_results WHERE sample_no = ?", m.sample_no);
    if (!found) return fail(display(found.error()));
    const std::int64_t n = std::stoll(found->at(0).at(0));
    // Storing a message twice is a fault whatever its outcome was.
    if (n > 1) fail("instrument result " + m.sample_no + " is stored " + std::to_string(n) + " times");
    switch (m.outcome) {
      case Outcome::answered:
        if (n == 0) fail("instrument result " + m.sample_no + " was acknowledged and is gone");
        break;
      case Outcome::refused:
        if (n != 0) fail("instrument result " + m.sample_no + " was refused and is stored");
        break;
      case Outcome::unanswered:
        // Either state is right for a message without an answer, but the one found now is what
        // later kills must find again.
        m.outcome = n == 0 ? Outcome::refused : Outcome::answered;
        break;
    }
    m.checked = true;
  }

 private:
  void fail(std::string what) { faults_.push_back(std::move(what)); }

  db::Connection& c_;
  std::vector<std::string>& faults_;
};

// Every backup the run was told of is there, and every file under a
// backup's final name opens as one.
void check_backups(const Ledger& ledger, const fs::path& backup_dir, std::vector<std::string>& faults) {
  // The program keeps the newest backup of a day and prunes the others, so
  // of the answered ones only the newest must stay, or a newer one.
  std::string newest_answered, newest_found;
  // Names are compared as text, which relies on backup names that sort by time. With no answered
  // backup the name stays empty, and the last check cannot fail.
  for (const auto& path : ledger.backups) newest_answered = std::max(newest_answered, fs::path(path).filename().string());
  std::error_code ec;
  // With the error code a missing directory gives no entries instead of an exception, and an
  // answered backup then counts as gone.
  for (const auto& entry : fs::recursive_directory_iterator(backup_dir, ec)) {
    if (entry.path().extension() != ".qmbak") continue;
    newest_found = std::max(newest_found, entry.path().filename().string());
    if (auto m = backup::inspect_backup_file(entry.path()); !m)
      faults.push_back("backup " + entry.path().filename().string() + " does not open: " + m.error().message);
  }
  if (newest_found < newest_answered) faults.push_back("answered backup " + newest_answered + " is gone");
}

}  // namespace

// The audit hash is left out, so two fingerprints that differ can read the same here.
std::string Fingerprint::describe() const {
  std::string out;
  for (const auto& [table, n] : rows) out += table + "=" + std::to_string(n) + " ";
  return out + "audit " + std::to_string(audit_seq);
}

CrashChecks::AfterKill CrashChecks::after_kill(Ledger& ledger, const fs::path& backup_dir) {
  AfterKill out;
  std::error_code ec;
  fs::create_directories(scratch_, ec);
  std::string error;
  const fs::path copy = scratch_ / "live.db";
  // Opening a database replays its log and may change the files, so the checks use a copy and the
  // killed program's own files stay as they were. Without a copy that opens there is nothing to
  // check, and the function returns with that one fault.
  if (!copy_set(data_dir_, kLive, copy, error)) {
    out.faults.push_back(error);
    return out;
  }
  {
    auto conn = storage::open_database(copy, key_);
    if (!conn) {
      out.faults.push_back("the database does not open: " + display(conn.error()));
      return out;
    }
    if (auto ok = storage::check_integrity(*conn); !ok) out.faults.push_back("integrity: " + display(ok.error()));
    Checker check(*conn, out.faults);
    check.wholeness();
    // Held to the end of this block, because the checks below change the ledger's records as well
    // as read them.
    std::lock_guard lock(ledger.mu);
    // The orders written to since the last kill, and a few others: each
    // answered write is checked at the kill after it, and again now and then.
    const auto turn = static_cast<std::size_t>(ledger.counts.kills) % 25;
    // Counts only records that are not due anyway, since || stops before the increment for the
    // others, and runs on through all three loops. After 28 kills turn is 3, so the 3rd, 28th and
    // 53rd of them are checked.
    std::size_t others = 0;
    for (auto& [id, o] : ledger.now.orders)
      if (o.touched || ++others % 25 == turn) check.order(o);
    for (auto& w : ledger.now.marked)
      if (!w.checked || ++others % 25 == turn) check.marked(w);
    for (auto& m : ledger.now.instrument)
      if (!m.checked || ++others % 25 == turn) check.instrument(m);
    // Has to come before the connection is moved into db on the next line; after that neither conn
    // nor check may be used.
    if (auto f = fingerprint_of(*conn)) out.live = std::move(*f);
    storage::Database db(std::move(*conn));
    auto g = storage::lock_database(db);
    if (!g) {
      out.faults.push_back("lock: " + g.error().message);
    } else if (auto broken = storage::verify_audit_chain(*g); !broken) {
      out.faults.push_back("audit chain unreadable: " + display(broken.error()));
    } else if (*broken) {
      out.faults.push_back("audit chain broken at entry " + std::to_string(**broken));
    }
  }
  {
    // The first lock ended with its block, so taking the mutex again here does not block on
    // itself.
    std::lock_guard lock(ledger.mu);
    check_backups(ledger, backup_dir, out.faults);
  }
  // A staged restore gets only a fingerprint, for comparison with the live database once the
  // restore has been carried out.
  if (restore_waiting()) {
    const fs::path staged = scratch_ / "staged.db";
    if (!copy_set(data_dir_, kStaged, staged, error)) {
      out.faults.push_back(error);
    } else if (auto conn = storage::open_database(staged, key_); conn) {
      if (auto f = fingerprint_of(*conn)) out.staged = std::move(*f);
    }
  }
  return out;
}

// An empty result means that the database could not be read, with the reason in error; false means
// that it was read and differs.
std::optional<bool> CrashChecks::live_matches(const Fingerprint& f, std::string& error) {
  auto conn = storage::open_database(data_dir_ / kLive, key_);
  if (!conn) {
    error = display(conn.error());
    return std::nullopt;
  }
  // Reads the audit entry the fingerprint ended with, not the newest: if f ends at 120 and the
  // live log at 123, entry 120 is compared. The row counts are still those of now.
  auto now = fingerprint_of(*conn, f.audit_seq);
  if (!now) {
    error = display(now.error());
    return std::nullopt;
  }
  return *now == f;
}

// The staged file's presence is the only sign of a waiting restore; a failed look counts as none.
bool CrashChecks::restore_waiting() const {
  std::error_code ec;
  return fs::exists(data_dir_ / kStaged, ec);
}

// On failure the lists are empty and error is set. On success error is left alone, so the caller
// should pass it in empty.
LabFacts CrashChecks::lab_facts(std::string& error) {
  LabFacts lab;
  auto conn = storage::open_database(data_dir_ / kLive, key_);
  if (!conn) {
    error = display(conn.error());
    return lab;
  }
  auto patients = rows(*conn, "SELECT id FROM patients WHERE deleted_at IS NULL ORDER BY patient_no LIMIT 200");
  // Tests without parameters are left out, as are codes that begin with SOAK.
  auto tests = rows(*conn,
                    "SELECT id FROM tests t WHERE active = 1 AND deleted_at IS NULL AND EXISTS (SELECT 1 FROM "
                    "test_parameters p WHERE p.test_id = t.id) AND code NOT LIKE 'SOAK%' ORDER BY code");
  if (!patients || !tests) {
    error = "cannot read the lab's patients and tests";
    return lab;
  }
  for (auto& r : *patients) lab.patients.push_back(r[0]);
  for (auto& r : *tests) lab.tests.push_back(r[0]);
  return lab;
}

}  // namespace dv::soak
