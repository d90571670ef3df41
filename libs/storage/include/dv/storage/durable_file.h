#pragma once
// Files are written under a temporary name beside their target, flushed to
// the disk, and renamed into place only when complete.
#include <filesystem>
#include <system_error>

namespace dv::storage {

// "<target>.tmp-<12 hex digits>" in the target's folder, fresh each call.
std::filesystem::path temp_sibling(const std::filesystem::path& target);

// Flushes the file to the device, then renames it to the target (replacing
// it). The folder is flushed too, best effort: once renamed, the file is
// complete under its name either way.
std::error_code sync_and_rename(const std::filesystem::path& temp, const std::filesystem::path& target);

// Removes a database file and its "-wal", "-shm" and "-journal" side files,
// ignoring every failure.
void remove_db_files(const std::filesystem::path& path);

}  // namespace dv::storage
