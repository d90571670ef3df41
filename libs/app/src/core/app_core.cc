#include "dv/app/app_core.h"

namespace dv::app {

AppCore::AppCore(std::filesystem::path dir, std::unique_ptr<storage::SecretStore> store, db::Connection live,
                 const Clock& c)
    : data_dir(std::move(dir)), secrets(std::move(store)), clock(c), db(std::move(live), c) {}

}  // namespace dv::app
