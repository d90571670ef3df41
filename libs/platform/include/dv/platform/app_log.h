#pragma once
// The application log: one time-stamped line per entry, appended to a plain
// text file for support staff. Writing it never fails for the caller.
#include <filesystem>
#include <string>
#include <string_view>

#include "dv/core/api_error.h"
#include "dv/core/result.h"

namespace dv::platform {

// Where the program keeps its log inside its data folder.
std::filesystem::path app_log_file(const std::filesystem::path& data_dir);

// Appends "%Y-%m-%d %H:%M:%S text\n" (local time) in one write, creating the
// file and its folder on first use. Any failure loses the line silently.
void append_log_line(const std::filesystem::path& log_path, std::string_view text);

// The line a command's Internal error leaves: "name: Internal message".
std::string internal_error_line(std::string_view command, const ApiError& error);

// Logs the result when it is an Internal error and hands it back unchanged.
template <class T>
const Result<T>& log_internal_error(const std::filesystem::path& log_path, std::string_view command,
                                    const Result<T>& result) {
  if (!result && result.error().code == ErrorCode::Internal) {
    append_log_line(log_path, internal_error_line(command, result.error()));
  }
  return result;
}

}  // namespace dv::platform
