#pragma once
// The analytics dashboard (reports_finance).
#include <string>

#include "dv/app/analytics/analytics_query.h"
#include "dv/desktop/command.h"

namespace dv::desktop {

struct AppState;

Result<JsonText> analytics(AppState& app, std::string token, analytics::AnalyticsQuery query);

}  // namespace dv::desktop
