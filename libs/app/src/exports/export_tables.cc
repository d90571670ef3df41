/*
 * Holds the fixed description of the full export: which tables and columns go out, and which are
 * left out. export_columns turns an entry of export_tables into its full column list, and the same
 * entries drive the row counts, the SELECT statements and the column headings of the document.
 * Both lists are built on first use and do not change afterwards, so references to them stay valid
 * for the rest of the run.
 */
#include "dv/app/exports/full_export.h"

namespace dv::exports {

// The position in this list matters: the export collects its counts in this order and later finds
// a table's count by the same index. The document itself is sorted by name, so moving an entry
// does not change it. The flag after the name says whether the shared columns are added in front
// of the listed ones.
const std::vector<ExportTable>& export_tables() {
  // A column name must be spelled exactly as in the schema: the SELECT puts it in double quotes,
  // and SQLite may read an unknown quoted name as a string literal instead of failing.
  static const std::vector<ExportTable> tables{
      {"users", true,
       {"username", "display_name", "role", "extra_roles", "active", "is_owner", "qualification", "registration_no",
        "signature_png"}},
      {"tests", true,
       {"code", "name", "category", "sample_type", "method", "price", "gst_rate_bp", "tat_minutes", "sort_order",
        "active"}},
      {"test_parameters", true,
       {"test_id", "position", "name", "code", "unit", "result_kind", "normal_text", "formula", "remarks",
        "delta_pct"}},
      {"test_ranges", true,
       {"parameter_id", "sex", "age_min_days", "age_max_days", "low", "high", "critical_low", "critical_high",
        "display_text"}},
      {"packages", true, {"code", "name", "price", "gst_rate_bp", "active"}},
      {"package_tests", false, {"package_id", "test_id", "position"}},
      {"referrers", true, {"name", "phone", "active"}},
      {"patients", true,
       {"patient_no", "name", "sex", "dob", "age_days", "age_recorded_on", "phone", "address", "whatsapp"}},
      {"orders", true,
       {"order_no", "patient_id", "referrer_id", "ordered_at", "status", "testing_started_at", "completed_at",
        "delivered_at", "cancel_reason", "notes", "technician_note", "tested_by", "verified_by", "verified_at",
        "report_version", "handover_due", "handover_note", "department"}},
      {"order_lines", true, {"order_id", "kind", "ref_id", "description", "price", "gst_rate_bp"}},
      {"samples", true,
       {"sample_no", "order_id", "sample_type", "status", "collected_at", "collected_by", "reject_reason"}},
      {"order_tests", true,
       {"order_id", "line_id", "test_id", "sample_id", "position", "skipped", "skip_reason", "outsourced_to",
        "outsourced_at", "external_received_at", "comment", "cancelled_at", "cancelled_by", "cancel_reason"}},
      {"results", true,
       {"order_id", "order_test_id", "parameter_id", "position", "value", "flag", "source", "range_text", "unit",
        "delta_alert", "entered_by", "entered_at", "unit_overridden", "ref_low", "ref_high", "ref_text"}},
      {"report_versions", true, {"order_id", "report_no", "reason", "snapshot"}},
      {"invoices", true,
       {"invoice_no", "order_id", "fy", "issued_at", "subtotal", "discount", "taxable", "gst", "grand_total", "lines",
        "discount_reason"}},
      {"payments", true, {"invoice_id", "kind", "amount", "mode", "reference", "reason", "at"}},
      {"qc_materials", true, {"parameter_id", "name", "level", "lot", "mean", "sd", "active"}},
      {"qc_runs", true, {"material_id", "value", "at", "violations", "rejected", "comment"}},
      {"counters", false, {"scope", "value"}},
      {"audit_log", false,
       {"seq", "id", "at", "user_id", "action", "entity", "entity_id", "detail", "prev_hash", "hash"}},
  };
  return tables;
}

// users is exported without these four columns, while the other tables named here do not appear in
// export_tables at all.
const std::vector<ExportExclusion>& export_exclusions() {
  static const std::vector<ExportExclusion> left_out{
      // A user's password and sign-in state.
      {"users", "password_hash"},
      {"users", "must_change_pw"},
      {"users", "failed_attempts"},
      {"users", "locked_until"},
      // The meta values the file needs travel as "install" and "settings",
      // the applied migrations as "schema_version".
      {"meta", ""},
      {"schema_migrations", ""},
      // Not part of the file: the change journal, the instruments' set-up and
      // their queue, and the patients' report summaries.
      {"change_log", ""},
      {"analyzers", ""},
      {"analyzer_results", ""},
      {"ai_summaries", ""},
  };
  return left_out;
}

// The order of the result is the order of the values in each exported row. users, for example,
// yields 9 + 9 = 18 names, from id to signature_png. The result holds views, so the names must
// outlive it, as those in export_tables do.
std::vector<std::string_view> export_columns(const ExportTable& t) {
  std::vector<std::string_view> cols;
  if (t.standard) {
    cols = {"id", "org_id", "branch_id", "device_id", "created_at", "created_by", "updated_at", "version", "deleted_at"};
  }
  cols.insert(cols.end(), t.own_columns.begin(), t.own_columns.end());
  return cols;
}

}  // namespace dv::exports
