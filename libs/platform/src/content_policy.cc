/*
 * Builds a Content-Security-Policy value whose connect-src lists ipc: and the caller's
 * bridge_origin, which is inserted exactly as given.
 */
#include "dv/platform/content_policy.h"

namespace dv::platform {

std::string content_security_policy(std::string_view bridge_origin) {
  std::string policy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
      "font-src 'self' data:; connect-src ipc: ";
  policy += bridge_origin;
  policy += "; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
  return policy;
}

}  // namespace dv::platform
