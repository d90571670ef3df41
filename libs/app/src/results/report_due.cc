/*
 * Passes the order on to issue_report_version and returns its outcome unchanged.
 */
#include "report_due.h"

#include "dv/app/results/report_issue.h"

namespace dv::results {

Result<void> issue_due_report(app::AppCore& app, const auth::Actor& actor, const Uuid& order_id) {
  return issue_report_version(app, actor, order_id);
}

}  // namespace dv::results
