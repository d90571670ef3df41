#include "dv/desktop/app_state.h"

#include "dv/desktop/app_info.h"

namespace dv::desktop {

AppState::AppState(std::filesystem::path dir, std::unique_ptr<storage::SecretStore> store, db::Connection live,
                   platform::Opener open)
    : data_dir(std::move(dir)),
      identifier(kAppIdentifier),
      app_version(kAppVersion),
      secrets(std::move(store)),
      db(std::move(live)),
      opener(std::move(open)) {}

}  // namespace dv::desktop
