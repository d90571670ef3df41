#pragma once
// The report-ready chat link of an order: checked, audited and built here;
// the caller hands it to the desktop's opener.
#include <string>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"

namespace dv::orders {

inline constexpr std::string_view kNoWhatsappNumber =
    "No WhatsApp number for this patient — add one with Edit patient";

// The link to the patient's chat with the prepared message. Audits
// "orders.whatsapp" once the number is known to be usable; the link itself
// is never written anywhere, as it carries the patient's name and number.
Result<std::string> prepare_whatsapp_link(app::AppCore& app, std::string_view token, const Uuid& order_id);

// The same for a caller whose session and reports_print were checked.
Result<std::string> prepare_whatsapp_link(app::AppCore& app, const auth::Actor& actor, const Uuid& order_id);

}  // namespace dv::orders
