// The SQL of the built-in migrations. Each runs as one batch inside its
// own transaction; a column added later is appended after the table's last.
#include "dv/storage/migrations.h"

namespace dv::storage {
namespace {

// The columns every business table begins with, in this order.
#define DV_STANDARD_COLUMNS       \
  "  id TEXT PRIMARY KEY,\n"      \
  "  org_id TEXT NOT NULL,\n"     \
  "  branch_id TEXT NOT NULL,\n"  \
  "  device_id TEXT NOT NULL,\n"  \
  "  created_at INTEGER NOT NULL,\n" \
  "  created_by TEXT,\n"          \
  "  updated_at INTEGER NOT NULL,\n" \
  "  version INTEGER NOT NULL DEFAULT 1,\n" \
  "  deleted_at INTEGER,\n"

// The base tables, with parents ahead of the tables that reference them. DV_STANDARD_COLUMNS is
// spliced in by joining string literals and ends in a comma, so a column of the table's own must
// follow it. A unique index limited to deleted_at IS NULL frees its value on soft delete: a test
// code can be used again once its row is deleted. The indexes on patient_no, order_no, sample_no
// and invoice_no have no such limit, so those numbers stay taken. An order can have one live
// invoice, and a new one only after the old is soft-deleted.
constexpr const char kInit[] =
    R"(
-- Single values by key.
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
) STRICT;

-- Named number sequences: the last number handed out per scope.
CREATE TABLE counters (
  scope TEXT PRIMARY KEY,
  value INTEGER NOT NULL
) STRICT;

-- The change journal: one row per insert, update and soft delete.
CREATE TABLE change_log (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  at INTEGER NOT NULL,
  device_id TEXT NOT NULL,
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  op TEXT NOT NULL CHECK (op IN ('insert', 'update', 'delete')),
  payload TEXT NOT NULL,
  synced_at INTEGER
) STRICT;

-- The hash-chained audit trail; rows are never changed or removed.
CREATE TABLE audit_log (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  at INTEGER NOT NULL,
  user_id TEXT,
  action TEXT NOT NULL,
  entity TEXT,
  entity_id TEXT,
  detail TEXT NOT NULL DEFAULT '{}',
  prev_hash TEXT NOT NULL,
  hash TEXT NOT NULL
) STRICT;
CREATE INDEX audit_entity ON audit_log (entity, entity_id);
CREATE INDEX audit_at ON audit_log (at);
CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'audit log is append-only');
END;
CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'audit log is append-only');
END;

CREATE TABLE users (
)" DV_STANDARD_COLUMNS R"(
  username TEXT NOT NULL,
  display_name TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('admin', 'pathologist', 'technician', 'reception')),
  password_hash TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  must_change_pw INTEGER NOT NULL DEFAULT 0,
  failed_attempts INTEGER NOT NULL DEFAULT 0,
  locked_until INTEGER,
  qualification TEXT NOT NULL DEFAULT '',
  registration_no TEXT NOT NULL DEFAULT '',
  signature_png BLOB
) STRICT;
CREATE UNIQUE INDEX users_username ON users (username) WHERE deleted_at IS NULL;

CREATE TABLE tests (
)" DV_STANDARD_COLUMNS R"(
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT '',
  sample_type TEXT NOT NULL DEFAULT '',
  method TEXT NOT NULL DEFAULT '',
  price INTEGER NOT NULL CHECK (price >= 0),
  gst_rate_bp INTEGER NOT NULL DEFAULT 0 CHECK (gst_rate_bp BETWEEN 0 AND 2800),
  tat_minutes INTEGER NOT NULL DEFAULT 0 CHECK (tat_minutes >= 0),
  sort_order INTEGER NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1
) STRICT;
CREATE UNIQUE INDEX tests_code ON tests (code) WHERE deleted_at IS NULL;

CREATE TABLE test_parameters (
)" DV_STANDARD_COLUMNS R"(
  test_id TEXT NOT NULL REFERENCES tests (id),
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  code TEXT,
  unit TEXT NOT NULL DEFAULT '',
  result_kind TEXT NOT NULL,
  normal_text TEXT NOT NULL DEFAULT '',
  formula TEXT,
  remarks TEXT NOT NULL DEFAULT '',
  delta_pct REAL
) STRICT;
CREATE INDEX test_parameters_test ON test_parameters (test_id, position);

CREATE TABLE test_ranges (
)" DV_STANDARD_COLUMNS R"(
  parameter_id TEXT NOT NULL REFERENCES test_parameters (id),
  sex TEXT CHECK (sex IN ('male', 'female', 'other')),
  age_min_days INTEGER NOT NULL DEFAULT 0,
  age_max_days INTEGER,
  low REAL,
  high REAL,
  critical_low REAL,
  critical_high REAL,
  display_text TEXT
) STRICT;
CREATE INDEX test_ranges_param ON test_ranges (parameter_id);

CREATE TABLE packages (
)" DV_STANDARD_COLUMNS R"(
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  price INTEGER NOT NULL CHECK (price >= 0),
  gst_rate_bp INTEGER NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1
) STRICT;
CREATE UNIQUE INDEX packages_code ON packages (code) WHERE deleted_at IS NULL;

CREATE TABLE package_tests (
  package_id TEXT NOT NULL REFERENCES packages (id),
  test_id TEXT NOT NULL REFERENCES tests (id),
  position INTEGER NOT NULL,
  PRIMARY KEY (package_id, test_id)
) STRICT;

CREATE TABLE referrers (
)" DV_STANDARD_COLUMNS R"(
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  active INTEGER NOT NULL DEFAULT 1
) STRICT;

CREATE TABLE patients (
)" DV_STANDARD_COLUMNS R"(
  patient_no TEXT NOT NULL,
  name TEXT NOT NULL,
  sex TEXT NOT NULL CHECK (sex IN ('male', 'female', 'other')),
  dob TEXT,
  age_days INTEGER NOT NULL,
  age_recorded_on TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE UNIQUE INDEX patients_no ON patients (patient_no);
CREATE INDEX patients_phone ON patients (phone);
CREATE INDEX patients_name ON patients (name COLLATE NOCASE);

CREATE TABLE orders (
)" DV_STANDARD_COLUMNS R"(
  order_no TEXT NOT NULL,
  patient_id TEXT NOT NULL REFERENCES patients (id),
  referrer_id TEXT REFERENCES referrers (id),
  ordered_at INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'queue'
    CHECK (status IN ('queue', 'testing', 'awaiting_verification', 'completed', 'cancelled')),
  testing_started_at INTEGER,
  completed_at INTEGER,
  delivered_at INTEGER,
  cancel_reason TEXT,
  notes TEXT NOT NULL DEFAULT '',
  technician_note TEXT NOT NULL DEFAULT '',
  tested_by TEXT,
  verified_by TEXT,
  verified_at INTEGER,
  report_version INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE UNIQUE INDEX orders_no ON orders (order_no);
CREATE INDEX orders_patient ON orders (patient_id);
CREATE INDEX orders_at ON orders (ordered_at);
CREATE INDEX orders_status ON orders (status);

CREATE TABLE order_lines (
)" DV_STANDARD_COLUMNS R"(
  order_id TEXT NOT NULL REFERENCES orders (id),
  kind TEXT NOT NULL CHECK (kind IN ('test', 'package')),
  ref_id TEXT NOT NULL,
  description TEXT NOT NULL,
  price INTEGER NOT NULL CHECK (price >= 0),
  gst_rate_bp INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE INDEX order_lines_order ON order_lines (order_id);

CREATE TABLE samples (
)" DV_STANDARD_COLUMNS R"(
  sample_no TEXT NOT NULL,
  order_id TEXT NOT NULL REFERENCES orders (id),
  sample_type TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('pending', 'collected', 'rejected')),
  collected_at INTEGER,
  collected_by TEXT,
  reject_reason TEXT
) STRICT;
CREATE UNIQUE INDEX samples_no ON samples (sample_no);
CREATE INDEX samples_order ON samples (order_id);

CREATE TABLE order_tests (
)" DV_STANDARD_COLUMNS R"(
  order_id TEXT NOT NULL REFERENCES orders (id),
  line_id TEXT NOT NULL REFERENCES order_lines (id),
  test_id TEXT NOT NULL REFERENCES tests (id),
  sample_id TEXT REFERENCES samples (id),
  position INTEGER NOT NULL,
  skipped INTEGER NOT NULL DEFAULT 0,
  skip_reason TEXT,
  outsourced_to TEXT,
  outsourced_at INTEGER,
  external_received_at INTEGER,
  comment TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE INDEX order_tests_order ON order_tests (order_id);
CREATE INDEX order_tests_outsourced ON order_tests (outsourced_to) WHERE outsourced_to IS NOT NULL;

CREATE TABLE results (
)" DV_STANDARD_COLUMNS R"(
  order_id TEXT NOT NULL REFERENCES orders (id),
  order_test_id TEXT NOT NULL REFERENCES order_tests (id),
  parameter_id TEXT NOT NULL REFERENCES test_parameters (id),
  position INTEGER NOT NULL,
  value TEXT NOT NULL DEFAULT '',
  flag TEXT NOT NULL DEFAULT 'none',
  source TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual', 'analyzer', 'calc', 'external')),
  range_text TEXT NOT NULL DEFAULT '',
  unit TEXT NOT NULL DEFAULT '',
  delta_alert INTEGER NOT NULL DEFAULT 0,
  entered_by TEXT,
  entered_at INTEGER
) STRICT;
CREATE INDEX results_order ON results (order_id);
CREATE INDEX results_param ON results (parameter_id);

CREATE TABLE report_versions (
)" DV_STANDARD_COLUMNS R"(
  order_id TEXT NOT NULL REFERENCES orders (id),
  report_no INTEGER NOT NULL,
  reason TEXT,
  snapshot TEXT NOT NULL,
  UNIQUE (order_id, report_no)
) STRICT;

CREATE TABLE invoices (
)" DV_STANDARD_COLUMNS R"(
  invoice_no TEXT NOT NULL,
  order_id TEXT NOT NULL REFERENCES orders (id),
  fy TEXT NOT NULL,
  issued_at INTEGER NOT NULL,
  subtotal INTEGER NOT NULL,
  discount INTEGER NOT NULL,
  taxable INTEGER NOT NULL,
  gst INTEGER NOT NULL,
  grand_total INTEGER NOT NULL,
  lines TEXT NOT NULL
) STRICT;
CREATE UNIQUE INDEX invoices_no ON invoices (invoice_no);
CREATE UNIQUE INDEX invoices_order ON invoices (order_id) WHERE deleted_at IS NULL;

CREATE TABLE payments (
)" DV_STANDARD_COLUMNS R"(
  invoice_id TEXT NOT NULL REFERENCES invoices (id),
  kind TEXT NOT NULL CHECK (kind IN ('payment', 'refund')),
  amount INTEGER NOT NULL CHECK (amount > 0),
  mode TEXT NOT NULL CHECK (mode IN ('cash', 'upi', 'card', 'other')),
  reference TEXT NOT NULL DEFAULT '',
  reason TEXT NOT NULL DEFAULT '',
  at INTEGER NOT NULL
) STRICT;
CREATE INDEX payments_invoice ON payments (invoice_id);
CREATE INDEX payments_at ON payments (at);

CREATE TABLE qc_materials (
)" DV_STANDARD_COLUMNS R"(
  parameter_id TEXT NOT NULL REFERENCES test_parameters (id),
  name TEXT NOT NULL,
  level TEXT NOT NULL,
  lot TEXT NOT NULL DEFAULT '',
  mean REAL NOT NULL,
  sd REAL NOT NULL CHECK (sd > 0),
  active INTEGER NOT NULL DEFAULT 1
) STRICT;

CREATE TABLE qc_runs (
)" DV_STANDARD_COLUMNS R"(
  material_id TEXT NOT NULL REFERENCES qc_materials (id),
  value REAL NOT NULL,
  at INTEGER NOT NULL,
  violations TEXT NOT NULL DEFAULT '[]',
  rejected INTEGER NOT NULL DEFAULT 0,
  comment TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE INDEX qc_runs_material ON qc_runs (material_id, at);

CREATE TABLE analyzers (
)" DV_STANDARD_COLUMNS R"(
  name TEXT NOT NULL,
  profile TEXT NOT NULL,
  transport TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1
) STRICT;

-- Instrument results wait here until a person accepts or rejects them.
CREATE TABLE analyzer_results (
)" DV_STANDARD_COLUMNS R"(
  analyzer_id TEXT NOT NULL REFERENCES analyzers (id),
  sample_no TEXT NOT NULL,
  analyzer_code TEXT NOT NULL,
  parameter_id TEXT REFERENCES test_parameters (id),
  result_id TEXT REFERENCES results (id),
  value TEXT NOT NULL,
  unit TEXT NOT NULL DEFAULT '',
  instrument_flags TEXT NOT NULL DEFAULT '',
  measured_at INTEGER,
  status TEXT NOT NULL CHECK (status IN ('pending', 'accepted', 'rejected', 'unmatched')),
  handled_by TEXT,
  handled_at INTEGER
) STRICT;
CREATE INDEX analyzer_results_status ON analyzer_results (status);
CREATE INDEX analyzer_results_sample ON analyzer_results (sample_no);
)";

// Both columns are nullable and have no default, so orders that existed before read NULL in them,
// which stays distinct from a recorded due of 0. SQLite adds such columns without rewriting the
// table's rows.
constexpr const char kHandoverDue[] = R"(
-- What was still owed when a report was handed over unpaid, and why.
ALTER TABLE orders ADD COLUMN handover_due INTEGER;
ALTER TABLE orders ADD COLUMN handover_note TEXT;
)";

// The steps depend on their order: the column must exist before the UPDATE can set it, and the
// index comes last, when at most one row holds 1. With admins created at 100 (deleted), 200 and
// 300, the one from 200 becomes the owner. The index covers only live rows with is_owner = 1, so
// the many zeros do not collide, and a soft-deleted owner leaves room for another. To pass
// ownership on, the old owner's flag must be cleared before the new one is set.
constexpr const char kOwner[] = R"(
ALTER TABLE users ADD COLUMN is_owner INTEGER NOT NULL DEFAULT 0;
-- The live admin created first owns the lab; none when there is no live admin.
UPDATE users SET is_owner = 1
WHERE id = (SELECT id FROM users
            WHERE role = 'admin' AND deleted_at IS NULL
            ORDER BY created_at ASC
            LIMIT 1);
CREATE UNIQUE INDEX users_one_owner ON users (is_owner) WHERE is_owner = 1 AND deleted_at IS NULL;
)";

// approved_by and approved_at are NOT NULL, so a summary cannot be inserted without them. The
// index on order_id is not unique: one order may have several summaries, for instance one per
// language or per report_no. report_no is a plain number with no foreign key to report_versions,
// so the database does not check that such a report exists.
constexpr const char kAiSummaries[] =
    R"(
-- Patient-friendly summaries of a report, stored only once a person approved them.
CREATE TABLE ai_summaries (
)" DV_STANDARD_COLUMNS R"(
  order_id TEXT NOT NULL REFERENCES orders (id),
  report_no INTEGER NOT NULL,
  language TEXT NOT NULL,
  text TEXT NOT NULL,
  model TEXT NOT NULL,
  approved_by TEXT NOT NULL,
  approved_at INTEGER NOT NULL
) STRICT;
CREATE INDEX ai_summaries_order ON ai_summaries (order_id);
)";

// SQLite requires a non-null default when it adds a NOT NULL column, and the empty string meets
// that for the rows already there. Unlike role, this column has no CHECK, so the names in the list
// are not tested by the database and the writer must keep them valid.
constexpr const char kExtraRoles[] = R"(
-- Further roles below the main one, comma-separated; none for existing users.
ALTER TABLE users ADD COLUMN extra_roles TEXT NOT NULL DEFAULT '';
)";

// The three reference columns stay NULL on existing results, while the unit flag starts at 0. The
// update trigger of result_figures fires only for value, flag, source, entered_by, deleted_at and
// order_test_id, so writing these columns alone leaves the figures as they are. A change of range
// that also changes flag does fire it.
constexpr const char kResultOverrides[] = R"(
-- A result's unit and reference range edited for one order.
ALTER TABLE results ADD COLUMN unit_overridden INTEGER NOT NULL DEFAULT 0;
ALTER TABLE results ADD COLUMN ref_low REAL;
ALTER TABLE results ADD COLUMN ref_high REAL;
ALTER TABLE results ADD COLUMN ref_text TEXT;
)";

// Cancelling has its own columns instead of using deleted_at, so a cancelled test remains a live
// row that update_row can still find and restore by setting them back to NULL. soft_delete would
// put the row out of its reach, since update_row matches only rows whose deleted_at is NULL.
// discount_reason needs its default because it is NOT NULL and invoices may already have rows.
constexpr const char kOrderEdits[] = R"(
-- One test of an order cancelled (and restorable); why a bill was discounted.
ALTER TABLE order_tests ADD COLUMN cancelled_at INTEGER;
ALTER TABLE order_tests ADD COLUMN cancelled_by TEXT;
ALTER TABLE order_tests ADD COLUMN cancel_reason TEXT;
ALTER TABLE invoices ADD COLUMN discount_reason TEXT NOT NULL DEFAULT '';
)";

// NOT NULL with an empty default leaves one way to say that there is no separate number, so a
// reader tests for '' and need not handle NULL as well. Existing patients get '' and so keep using
// their phone number.
constexpr const char kPatientWhatsapp[] = R"(
-- A separate number for report-ready messages; empty means the phone number.
ALTER TABLE patients ADD COLUMN whatsapp TEXT NOT NULL DEFAULT '';
)";

// Orders that existed before read '' here, the same as a new order saved without a department, so
// the two cannot be told apart.
constexpr const char kReportExtras[] = R"(
-- The department or ward an order comes from.
ALTER TABLE orders ADD COLUMN department TEXT NOT NULL DEFAULT '';
)";

// SQLite can walk an index backwards, so newest first needs no DESC here. The index has no WHERE
// and therefore also holds soft-deleted patients; a query that wants live ones must still test
// deleted_at on each row it meets.
constexpr const char kPerfIndexes[] = R"(
-- Indexes only, for reads that would otherwise pass over a whole table.
-- Patients newest first: the blank patient search and searches with many
-- matches walk this instead of sorting every patient.
CREATE INDEX patients_created ON patients (created_at);
)";

// SQLite uses a partial index only when the query's own WHERE implies the index's. A range on
// delivered_at or an equality on referrer_id implies IS NOT NULL, so those two serve ordinary
// lookups. results_critical is different: the query has to repeat the IN list on flag as it is
// written here, so a change to one must be made in the other. order_tests_test needs no condition,
// since test_id is never NULL.
constexpr const char kListIndexes[] = R"(
-- Indexes only, for the order lists of a long span.
-- The handover list of a day: only handed-over orders carry a time.
CREATE INDEX orders_delivered ON orders (delivered_at) WHERE delivered_at IS NOT NULL;
-- A list row's critical mark: the few critical results, by order.
CREATE INDEX results_critical ON results (order_id) WHERE flag IN ('critical_low', 'critical_high');
-- A search's orders from the referrer's or the test's side.
CREATE INDEX orders_referrer ON orders (referrer_id) WHERE referrer_id IS NOT NULL;
CREATE INDEX order_tests_test ON order_tests (test_id);
)";

// The column order matters: status comes first to be matched by equality, and within one status
// the rows lie by created_at, so the newest pending ones are read from the end of their stretch
// and reading can stop at a limit. With created_at first, rows of other statuses would have to be
// passed over. The order holds within a single status, not across several.
constexpr const char kQueueIndex[] = R"(
-- Index only, for the analyzer queue: the newest waiting rows of each status
-- in order, among every row the instruments ever sent.
CREATE INDEX analyzer_results_waiting ON analyzer_results (status, created_at);
)";

// The hash is part of the key, so two different messages under one control ID make two rows, while
// the same message stored twice for one analyzer breaks the primary key. WITHOUT ROWID keeps the
// rows in key order, which lets a lookup by analyzer and control ID read one short stretch. As the
// table is STRICT, the hash must be bound as a blob; hex text would be refused. The standard
// columns are absent, so insert_row cannot write here. Nothing in this SQL removes old rows: that
// takes a DELETE by received_at, which the index serves.
constexpr const char kAnalyzerMessages[] = R"(
-- The messages each analyzer's results were stored from, kept for a day by
-- their content's SHA-256: a message an instrument sends again because its
-- acknowledgment was lost is known and answered, not stored twice. The same
-- content has the same control ID, so one key finds a message sent again
-- and another message under its control ID.
CREATE TABLE analyzer_messages (
  analyzer_id TEXT NOT NULL REFERENCES analyzers (id),
  control_id TEXT NOT NULL,
  content_sha256 BLOB NOT NULL,
  received_at INTEGER NOT NULL,
  PRIMARY KEY (analyzer_id, control_id, content_sha256)
) STRICT, WITHOUT ROWID;
-- The messages past a day, to forget them.
CREATE INDEX analyzer_messages_received ON analyzer_messages (received_at);
)";

#undef DV_STANDARD_COLUMNS

}  // namespace

// Lists the migrations in version order, each with its name, version and SQL, and the last also
// with a function that fills its table. The order is binding because later ones alter what earlier
// ones made: version 3 adds a column to the users table of version 1. In version 14 the triggers
// see only results written after they exist, so fill_result_figures counts those already stored. A
// new migration goes at the end with the next number, and kSchemaVersion rises with it.
std::span<const Migration> built_in_migrations() {
  // Made on first use: the result figures' SQL is built from its columns.
  static const Migration migrations[] = {
      {"init", 1, kInit},
      {"handover_due", 2, kHandoverDue},
      {"owner", 3, kOwner},
      {"ai_summaries", 4, kAiSummaries},
      {"extra_roles", 5, kExtraRoles},
      {"result_overrides", 6, kResultOverrides},
      {"order_edits", 7, kOrderEdits},
      {"patient_whatsapp", 8, kPatientWhatsapp},
      {"report_extras", 9, kReportExtras},
      {"perf_indexes", 10, kPerfIndexes},
      {"list_indexes", 11, kListIndexes},
      {"queue_index", 12, kQueueIndex},
      {"analyzer_messages", 13, kAnalyzerMessages},
      {"result_figures", 14, result_figures_schema_sql(), fill_result_figures},
  };
  // Stops the build when an entry is added without raising kSchemaVersion, or the reverse. It
  // compares the number of entries, 14 here, and not the versions written in them, so those must
  // be kept consecutive by hand.
  static_assert(std::size(migrations) == kSchemaVersion);
  // The span only points at the array; as that is static, the view stays valid after the return
  // and each call gives the same entries. The first call builds the array, and C++ makes other
  // threads wait until that is done.
  return migrations;
}

}  // namespace dv::storage
