/*
 * Puts together a Content-Security-Policy text, splicing bridge_origin in as the last connect-src
 * source before the remaining directives follow.
 */
#include "dv/platform/csp.h"

namespace dv::platform {

std::string content_security_policy(std::string_view bridge_origin) {
  std::string csp =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
      "font-src 'self' data:; connect-src ipc: ";
  csp += bridge_origin;
  csp += "; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
  return csp;
}

}  // namespace dv::platform
