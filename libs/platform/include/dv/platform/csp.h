#pragma once
// The content-security policy of the page: the program's own scripts, its own
// and inline styles, its own and data: images and fonts, connections only to
// the command bridge, and no objects, frames, base changes or form posts.
#include <string>
#include <string_view>

namespace dv::platform {

// bridge_origin: the web origin under which the shell's bridge answers,
// e.g. "http://127.0.0.1:8123".
std::string content_security_policy(std::string_view bridge_origin);

}  // namespace dv::platform
