#pragma once
// The one check of a file that the user names for the program to write (an
// export, a PDF, a backup copy, a support file). The path comes from the
// page, so it must not make the program write over its own files: the
// database and its journal, the logs, the backups, or the key store, where
// a replaced file loses the lab's data for good.
#include <filesystem>
#include <string>
#include <string_view>

#include "dv/core/result.h"

namespace dv::platform {

// The folders the program keeps for itself. An empty path is no folder.
struct OwnFolders {
  std::filesystem::path data;       // the database, its journal, logs and backups
  std::filesystem::path key_store;  // the file key store and the record of the chosen store
};

inline constexpr char kOwnFolderReason[] = "choose a place outside the program's own folders";

// The file to write: the path with its folder resolved (links followed), to
// be written under a temporary name in that folder and renamed over it. Or
// the reason, in the user's words, why nothing may be written there: the
// path has a NUL character or a line break, is not absolute or names no file; its folder
// does not exist; it lies in or is one of the own folders (both resolved
// too); or it names an existing link, folder, device or FIFO. The caller
// puts the reason into its own failure.
Result<std::filesystem::path, std::string> check_save_target(std::string_view path, const OwnFolders& own);

// The same check of a folder the user picked for the program to write files
// into (a backup copy): the folder resolved, or the reason why nothing may be
// written there: NUL or a line break, not absolute, no existing folder, or
// one of the own folders or inside one.
Result<std::filesystem::path, std::string> check_save_folder(std::string_view path, const OwnFolders& own);

}  // namespace dv::platform
