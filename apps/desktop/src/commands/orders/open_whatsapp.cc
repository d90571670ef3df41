#include "dv/app/orders/whatsapp_link.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/orders_commands.h"

namespace dv::desktop {

Result<void> open_whatsapp(AppState& app, const auth::Actor& actor, Uuid order_id) {
  // The audit entry stays when the opener fails; the link is not logged.
  std::string link = DV_TRY(orders::prepare_whatsapp_link(app, actor, order_id));
  return app.opener.open(link);
}

}  // namespace dv::desktop
