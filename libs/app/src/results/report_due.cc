#include "report_due.h"

namespace dv::results {

Result<void> issue_due_report(app::AppCore&, const auth::Actor&, const Uuid&) { return {}; }

}  // namespace dv::results
