#include "dv/desktop/app_state.h"

#include "dv/desktop/app_info.h"

namespace dv::desktop {

AppState::AppState(std::filesystem::path dir, std::unique_ptr<storage::SecretStore> store, db::Connection live,
                   platform::Opener open, const Clock& clock)
    : app::AppCore(std::move(dir), std::move(store), std::move(live), clock),
      identifier(kAppIdentifier),
      app_version(kAppVersion),
      opener(std::move(open)) {}

}  // namespace dv::desktop
