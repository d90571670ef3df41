#pragma once
// The commands of the test catalogue. Each checks the session (the read
// commands and the formula check) or the catalog_write permission (every
// write) before it touches the store or a file the user named, then hands its
// decoded arguments to the catalogue's service.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/desktop/command.h"
#include "dv/domain/catalog/inputs.h"

namespace dv::desktop {

struct AppState;

// Reading the catalogue.
Result<JsonText> list_tests(AppState& app, std::string token);
Result<JsonText> list_packages(AppState& app, std::string token);

// The editor's formula check while the user types.
Result<JsonText> check_formula(AppState& app, std::string token, std::string formula, std::string own_name,
                               std::vector<std::string> siblings);

// Saving; both answer the saved record's id.
Result<std::string> save_test(AppState& app, std::string token, catalog::TestSave input);
Result<std::string> save_package(AppState& app, std::string token, std::optional<catalog::PackageKey> id,
                                 catalog::PackageInput input);

// Moving the catalogue in and out.
Result<void> export_tests_csv(AppState& app, std::string token, std::string dest);
Result<JsonText> import_tests_csv(AppState& app, std::string token, std::string path);
Result<JsonText> import_tavrosk_catalog(AppState& app, std::string token, std::string path);
Result<std::uint32_t> seed_catalog(AppState& app, std::string token);

}  // namespace dv::desktop
