#pragma once
// Where the program keeps its data on this computer.
#include <filesystem>
#include <string_view>

namespace dv::platform {

// The user's data folder (XDG_DATA_HOME when set to an absolute path, else
// ~/.local/share) joined with the application identifier; when no home
// folder is known, the system's temporary folder joined with it.
std::filesystem::path data_dir_for(std::string_view identifier);

}  // namespace dv::platform
