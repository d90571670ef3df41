// Every command of the program: one row each, with its argument keys in
// decoding order and what it asks of its caller (command_access.h). A row
// names its service's body where the service has the command's shape; a
// handler under commands/ adapts the others.
#include "dv/desktop/command_table.h"

#include "dv/app/analytics/dashboard.h"
#include "dv/app/analyzers/analyzer_commands.h"
#include "dv/app/audit/audit_reading.h"
#include "dv/app/auth/admin_reset.h"
#include "dv/app/auth/passwords.h"
#include "dv/app/auth/session_reply.h"
#include "dv/app/auth/sign_in.h"
#include "dv/app/auth/signatures.h"
#include "dv/app/auth/user_admin.h"
#include "dv/app/backup/backup_commands.h"
#include "dv/app/billing/billing_commands.h"
#include "dv/app/catalog/catalog_commands.h"
#include "dv/app/exports/csv_exports.h"
#include "dv/app/orders/board.h"
#include "dv/app/orders/create_order.h"
#include "dv/app/orders/order_detail.h"
#include "dv/app/orders/order_edits.h"
#include "dv/app/orders/outsourcing.h"
#include "dv/app/orders/sample_collection.h"
#include "dv/app/orders/scan.h"
#include "dv/app/orders/status_moves.h"
#include "dv/app/patients/patient_commands.h"
#include "dv/app/patients/referrer_commands.h"
#include "dv/app/qc/qc_commands.h"
#include "dv/app/results/results_commands.h"
#include "dv/app/settings/settings_commands.h"
#include "dv/app/setup/first_run.h"
#include "dv/desktop/app_state.h"

#include "dv/desktop/commands/analyzer_commands.h"
#include "dv/desktop/commands/auth_commands.h"
#include "dv/desktop/commands/running_program.h"
#include "dv/desktop/commands/orders_commands.h"
#include "dv/desktop/commands/print_commands.h"
#include "dv/desktop/commands/results_commands.h"
#include "dv/desktop/commands/shell_commands.h"

namespace dv::desktop {

using auth::Permission;

// Gives the same table on every call. The first call builds it, and the language makes other
// threads wait until that is done. The constructor sorts the rows and ends the program when two
// share a name, so a duplicate added here compiles and shows itself only when the table is first
// asked for. Rows may stand in any order; the grouping below is for the reader, since look-up
// works on the sorted copy.
const CommandTable& command_table() {
  // A row gives the command's name, the function to run, what it asks of the caller, then the
  // argument keys. Rows with needs(...) or signed_in don't list "token" among their keys, while
  // rows with own_rules(...) do, because their function judges the session itself. For example,
  // start_analyzer needs analyzers_manage and lists only "id", and its function takes the state,
  // an Actor and a Uuid. Key order must follow the order of the function's parameters: swapping
  // two keys of the same type, such as "old" and "new", would compile and mix up the values.
  static const CommandTable table({
      // Application shell
      state_command("boot_status", boot_status, no_session),
      managed_command("boot_error", boot_error, no_session),
      stateless_command("restart_app", restart_app, no_session),
      synchronous(managed_command("client_log", client_log, no_session, "message")),
      state_command("seed_demo", seed_demo, own_rules("refused to everyone"), "token"),
      state_command("setup", setup::run_setup, no_session, "input"),
      // Users, roles and sign-in
      state_command("login", auth::login, no_session, "username", "password"),
      state_command("logout", auth::logout, own_rules("ends the token's session; done already when it is gone"),
                    "token"),
      state_command("lock", auth::lock_screen, own_rules("locks the token's session; done already when it is gone"),
                    "token"),
      state_command("unlock", auth::unlock_screen, own_rules("the locked session's user's password"), "token",
                    "password"),
      state_command("me", auth::load_me, own_rules("the session's check; answers its token"), "token"),
      state_command("change_password", auth::change_own_password, signed_in, "old", "new"),
      state_command("admin_reset_password", auth::reset_user_password, needs(Permission::users_manage), "user_id",
                    "temp"),
      state_command("reset_challenge", auth::reset_challenge, no_session),
      state_command("reset_admin", auth::reset_admin_password, no_session, "username", "code", "password"),
      state_command("set_signature_file", auth::set_signature_file, own_rules("one's own account, or an admin"),
                    "token", "user_id", "path"),
      state_command("set_signature_b64", auth::set_signature_b64,
                    own_rules("one's own account, or an admin; the picture decoded first"), "token", "user_id",
                    "png_b64"),
      state_command("signature_png", auth::signature_png, own_rules("one's own account, or an admin"), "token",
                    "user_id"),
      state_command("list_users", auth::list_users, needs(Permission::users_manage)),
      state_command("save_user", auth::save_user, needs(Permission::users_manage), "id", "input"),
      state_command("remove_user", auth::remove_user, needs(Permission::users_manage), "user_id"),
      state_command("transfer_ownership", auth::transfer_ownership, needs(Permission::users_manage), "to_user_id",
                    "password"),
      // The audit log
      state_command("audit_search", audit::audit_search, needs(Permission::audit_read), "query"),
      state_command("audit_people", audit::audit_people, needs(Permission::audit_read)),
      state_command("order_activity", audit::order_activity, needs(Permission::audit_read), "order_id"),
      // Lab settings
      state_command("get_settings", settings::get_settings, signed_in),
      state_command("save_settings", settings::save_settings, needs(Permission::settings_manage), "settings"),
      // The test catalogue
      state_command("list_tests", catalog::list_tests, signed_in),
      state_command("save_test", catalog::save_test, needs(Permission::catalog_write), "input"),
      state_command("check_formula", catalog::check_formula, signed_in, "formula", "own_name", "siblings"),
      state_command("list_packages", catalog::list_packages, signed_in),
      state_command("save_package", catalog::save_package, needs(Permission::catalog_write), "id", "input"),
      state_command("export_tests_csv", catalog::export_tests_csv, signed_in, "dest"),
      state_command("import_tests_csv", catalog::import_tests_csv, own_rules("catalog_write, again before each row"),
                    "token", "path"),
      state_command("import_tavrosk_catalog", catalog::import_tavrosk_catalog, needs(Permission::catalog_write),
                    "path"),
      state_command("seed_catalog", catalog::seed_catalog, needs(Permission::catalog_write)),
      // Backups and restores
      state_command("backup_status", backup_status, needs(Permission::backup_manage)),
      state_command("run_backup", run_backup, needs(Permission::backup_manage), "dest"),
      state_command("backup_alerts", backup_alerts, needs(Permission::backup_manage)),
      state_command("inspect_backup", backup::inspect_backup, no_session, "path"),
      state_command("test_backup", backup::test_backup, needs(Permission::backup_manage), "path", "secret"),
      state_command("stage_restore", backup::stage_restore, needs(Permission::backup_manage), "path", "secret"),
      state_command("restore_fresh", backup::restore_fresh, no_session, "path", "secret"),
      state_command("change_backup_password", backup::change_backup_password, needs(Permission::backup_manage),
                    "password"),
      state_command("new_backup_recovery_key", new_backup_recovery_key, needs(Permission::backup_manage), "password"),
      // Quality control
      state_command("list_qc", qc::list_qc, signed_in),
      state_command("save_qc_material", qc::save_qc_material, needs(Permission::qc_write), "id", "input"),
      state_command("add_qc_run", qc::add_qc_run, needs(Permission::qc_write), "material_id", "value", "comment"),
      state_command("qc_chart", qc::qc_chart, signed_in, "material_id"),
      // Analyzers: records, serial ports, running links, the queue and the simulator
      state_command("list_analyzers", analyzers::list_analyzers, needs(Permission::analyzers_manage)),
      state_command("save_analyzer", analyzers::save_analyzer, needs(Permission::analyzers_manage), "id", "input"),
      state_command("serial_ports", analyzers::serial_ports, needs(Permission::analyzers_manage)),
      state_command("start_analyzer", start_analyzer, needs(Permission::analyzers_manage), "id"),
      state_command("stop_analyzer", stop_analyzer, needs(Permission::analyzers_manage), "id"),
      state_command("analyzer_status", analyzer_status, needs(Permission::analyzers_manage)),
      state_command("analyzer_queue", analyzers::analyzer_queue, needs(Permission::results_enter), "include_unmatched"),
      state_command("accept_queued", analyzers::accept_queued, needs(Permission::results_enter), "ids"),
      state_command("reject_queued", analyzers::reject_queued, needs(Permission::results_enter), "ids"),
      state_command("simulate_analyzer", analyzers::simulate_analyzer, needs(Permission::analyzers_manage), "id",
                    "sample_no"),
      // One order's page and booking
      state_command("order_detail", orders::view_order_detail, needs(Permission::patients_read), "id"),
      state_command("create_order", orders::create_order, needs(Permission::orders_write), "input"),
      // The order lifecycle after booking: status moves and handover, tubes,
      // test and discount edits, outsourcing
      state_command("start_testing", orders::start_testing, needs(Permission::results_enter), "id", "version"),
      state_command("back_to_queue", orders::back_to_queue, needs(Permission::results_enter), "id", "version"),
      state_command("cancel_order", cancel_order, own_rules("the reason is judged before the session"), "token", "id",
                    "version", "reason"),
      state_command("mark_delivered", orders::mark_delivered, needs(Permission::reports_print), "ids", "due_reason"),
      state_command("mark_undelivered", orders::mark_undelivered, needs(Permission::reports_print), "id", "version",
                    "reason"),
      state_command("collect_sample", orders::collect_sample, needs(Permission::samples_collect), "id", "version",
                    "reject_reason"),
      state_command("uncollect_sample", orders::uncollect_sample, needs(Permission::samples_collect), "id", "version",
                    "reason"),
      state_command("cancel_test", orders::cancel_test, needs(Permission::orders_write), "id", "version",
                    "order_test_id", "reason"),
      state_command("restore_test", orders::restore_test, needs(Permission::orders_write), "id", "version",
                    "order_test_id"),
      state_command("edit_discount", orders::edit_discount, needs(Permission::billing_write), "id", "version",
                    "discount", "reason"),
      state_command("outsource_tests", orders::outsource_tests, needs(Permission::orders_write), "order_id",
                    "order_test_ids", "lab"),
      state_command("revert_outsource", orders::revert_outsource, needs(Permission::orders_write), "order_id",
                    "order_test_id", "reason"),
      state_command("outsourced", orders::outsourced, needs(Permission::patients_read), "received"),
      // Patients and referring doctors
      state_command("save_patient", patients::save_patient, needs(Permission::patients_write), "id", "input"),
      state_command("search_patients", patients::search_patients, needs(Permission::patients_read), "q"),
      state_command("list_referrers", patients::list_referrers, signed_in),
      state_command("save_referrer", patients::save_referrer, needs(Permission::patients_write), "id", record_fields),
      state_command("referrer_stats", patients::referrer_stats, needs(Permission::reports_finance), "day", "days"),
      // The lab board, order lists, scan box and report-ready link
      state_command("board", orders::board, needs(Permission::patients_read), "day", "days", "q", "include_earlier"),
      state_command("list_orders", orders::list_orders, needs(Permission::patients_read), "day", "days", "q",
                    "status"),
      state_command("resolve_scan", orders::resolve_scan, needs(Permission::patients_read), "code"),
      state_command("open_whatsapp", open_whatsapp, needs(Permission::reports_print), "order_id"),
      // Result entry and verification
      state_command("save_results", results::save_results, needs(Permission::results_enter), "input"),
      state_command("release_results", release_results,
                    own_rules("results_approve with verification on, results_enter with it off"), "token", "id",
                    "version"),
      state_command("send_back", results::send_back, needs(Permission::results_approve), "id", "version", "reason"),
      state_command("pending_verification", results::pending_verification, needs(Permission::results_enter)),
      state_command("release_pending", results::release_pending, needs(Permission::results_enter)),
      // Reports: the final and the provisional report, and reprints of issued versions
      state_command("report_data", results::report_data, needs(Permission::reports_print), "order_id"),
      state_command("provisional_report", results::provisional_report, needs(Permission::reports_print), "order_id"),
      state_command("report_version", results::report_version, needs(Permission::reports_print), "order_id",
                    "report_no"),
      // Billing: payments and refunds, the bill print, collections
      state_command("add_payment", billing::add_payment, needs(Permission::billing_write), "order_id", "amount", "mode",
                    "reference"),
      state_command("refund", billing::refund, needs(Permission::billing_refund), "order_id", "amount", "mode", "reason"),
      state_command("invoice_print", billing::invoice_print, needs(Permission::billing_write), "order_id"),
      state_command("collection", billing::collection, needs(Permission::reports_finance), "day", "days"),
      state_command("collection_detail", billing::collection_detail, needs(Permission::reports_finance), "day",
                    "days"),
      // The analytics dashboard
      state_command("analytics", analytics::run_analytics, needs(Permission::reports_finance), "query"),
      // Printing
      stateless_command("list_printers", list_printers, no_session),
      stateless_command("print_to", print_to, no_session, "printer", "width_mm", "height_mm"),
      stateless_command("save_pdf", save_pdf, no_session, "path", "width_mm", "height_mm"),
      synchronous(stateless_command("print_page", print_page, no_session)),
      // Exports, support and signed updates
      quiet_state_command("save_csv", save_csv, "token", "path", "contents"),
      state_command("export_orders_csv", exports::export_orders_csv, needs(Permission::patients_read), "day", "days",
                    "q", "dest"),
      state_command("export_collection_csv", exports::export_collection_csv, needs(Permission::reports_finance), "day",
                    "days", "dest"),
      state_command("export_all_data", export_all_data, needs(Permission::backup_manage), "password", "dest"),
      state_command("support_check", support_check, needs(Permission::settings_manage)),
      state_command("support_bundle", support_bundle, needs(Permission::settings_manage), "dest"),
      stateless_command("open_support", open_support, no_session),
      state_command("prepare_update", prepare_update, needs(Permission::settings_manage), "path"),
      stateless_command("run_installer", run_installer, "token", "installer_path"),
  });
  // The reference names the one static object, so callers need not copy it. The table is const and
  // its rows are not moved after construction, so a row pointer from find() stays good for as long
  // as the table exists.
  return table;
}

}  // namespace dv::desktop
