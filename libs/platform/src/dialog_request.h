#pragma once
// The dialog commands' arguments and answers, apart from GTK so they can be
// tested without a display.
//
// Arguments: {"options": {"title": text, "defaultPath": text,
//   "filters": [{"name": text, "extensions": [text, ...]}, ...],
//   "directory": bool, "multiple": bool}}; every member of options is optional.
// Answer: null when cancelled, the path, or an array of paths for "multiple".
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/result.h"

namespace dv::platform {

inline constexpr std::string_view kDialogOpen = "plugin:dialog|open";
inline constexpr std::string_view kDialogSave = "plugin:dialog|save";

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct DialogRequest {
  bool save = false;
  std::string title;
  std::string default_path;
  std::vector<DialogFilter> filters;
  bool directory = false;  // open only
  bool multiple = false;   // open only
};

bool is_dialog_command(std::string_view command);

// The error is the plain-text rejection sent to the page.
Result<DialogRequest, std::string> parse_dialog_request(std::string_view command, std::string_view args_json);

std::string dialog_answer_json(const std::vector<std::string>& paths, bool multiple);

}  // namespace dv::platform
