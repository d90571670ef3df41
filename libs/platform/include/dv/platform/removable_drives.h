#pragma once
// Removable drives and free space. Linux mounts a plugged-in drive as a
// folder under /media/<user> or /run/media/<user>; a folder there that is not
// a mount point is only a leftover on the system disk and no drive.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/record/table.h"

namespace dv::platform {

struct RemovableVolume {
  std::string name;  // the entry's name under its root
  std::string path;  // the root joined with that name
};

constexpr auto declare_record(record::Of<RemovableVolume>) {
  using namespace record::fields;
  return record::table<RemovableVolume>("RemovableVolume", text("name", &RemovableVolume::name),
                                        text("path", &RemovableVolume::path));
}

// /media/<user> and /run/media/<user> for the user the program runs as.
std::vector<std::filesystem::path> default_drive_roots();

// The entries of each root, roots in the given order and entries in listing
// order: mount points only, no names starting with ".", none mounted
// read-only. An unreadable root adds nothing.
std::vector<RemovableVolume> list_removable_volumes(const std::vector<std::filesystem::path>& roots);

// Blocks available to unprivileged users times the fragment size, of the
// path or, when it does not exist, of its nearest existing ancestor. None
// when no ancestor exists or the query fails.
std::optional<std::uint64_t> free_space_bytes(const std::filesystem::path& path);

}  // namespace dv::platform
