#pragma once
// Hands a link or a prepared file to the desktop's opener (xdg-open), which
// starts the user's browser or the matching application.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/api_error.h"
#include "dv/core/result.h"

namespace dv::platform {

class Opener {
 public:
  // program: the opener started for each link (an absolute path).
  explicit Opener(std::filesystem::path program = "/usr/bin/xdg-open") : program_(std::move(program)) {}

  // Files under this folder may be opened: the program writes there only
  // what it means to open (update installers).
  void allow_files_under(std::filesystem::path folder);

  // Starts the opener with the link as its one argument, with no shell, and
  // answers at once without waiting for it. Accepted: https:// links of
  // printable ASCII, and regular files under an allowed folder. Anything
  // else, and a failure to start the opener, is Internal
  // "Could not open the link: …"; nothing is started then.
  Result<void> open(std::string_view link) const;

 private:
  Result<std::string> checked_target(std::string_view link) const;
  std::filesystem::path program_;
  std::vector<std::filesystem::path> allowed_folders_;
};

}  // namespace dv::platform
