#pragma once
// A read-only descriptor of a database file that this process never closes
// while the file is still there.
//
// Closing any descriptor of a file drops every POSIX lock the process holds
// on it, the engine's own among them: another process opening the database
// would then find no one there, and the last of its connections to close
// would fold the write-ahead log into the file and delete it, while this
// process's writer went on committing into the deleted log. The engine keeps
// its own descriptors open for that reason; code here that reads a database
// file beside the engine does the same: one descriptor per file, shared by
// every read of it, closed only once the file is gone.
#include <filesystem>

namespace dv::storage {

// The file's descriptor, opened on first use; -1 (errno set) when it cannot
// be opened. Never close it. Reads must use pread (the offset is shared).
int kept_descriptor(const std::filesystem::path& file);

// Closes the file's kept descriptor, if there is one. For a file of the
// process's own (a temporary database) that no connection of the process
// has open any more, before it is removed or renamed: a removed file keeps
// its disk space as long as any descriptor of it is open.
void let_go_of_kept_descriptor(const std::filesystem::path& file);

// Closes the kept descriptors of files no longer in any folder (no one can
// open them again, so no lock on them matters).
void let_go_of_removed_files();

}  // namespace dv::storage
