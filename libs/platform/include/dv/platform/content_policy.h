#pragma once
// The content-security policy sent with the page, the same for both shells:
// only the program's own scripts, its own and inline styles, its own and
// data: images and fonts, connections to the command bridge, and no objects,
// frames, base changes or form submissions.
#include <string>
#include <string_view>

namespace dv::platform {

// bridge_origin: where the page's bridge calls go, e.g. "http://127.0.0.1:5123".
std::string content_security_policy(std::string_view bridge_origin);

}  // namespace dv::platform
