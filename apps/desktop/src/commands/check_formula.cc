#include "dv/app/auth/session_check.h"
#include "dv/app/catalog/check_formula.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/catalog_commands.h"

namespace dv::desktop {

// Any signed-in user may check; the texts are taken exactly as typed.
Result<JsonText> check_formula(AppState& app, std::string token, std::string formula, std::string own_name,
                               std::vector<std::string> siblings) {
  DV_TRY(auth::current_session(app, token));
  return JsonText{catalog::check_formula_json(formula, own_name, siblings)};
}

}  // namespace dv::desktop
