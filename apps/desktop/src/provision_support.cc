/*
 * Reads a support identifier and a support secret, one per line, and puts both in the secret
 * store. Failures are written to the error stream and give status 1; success gives 0.
 */
#include "dv/desktop/provision_support.h"

#include <openssl/crypto.h>

#include <istream>
#include <ostream>
#include <string>

#include "dv/app/auth/admin_reset.h"
#include "dv/core/codec.h"

namespace dv::desktop {
namespace {

// One line without its line end; none at the end of the input or for an
// empty line.
bool read_value(std::istream& in, std::string& out) {
  if (!std::getline(in, out)) return false;
  // getline keeps the CR of a CRLF line: "abc\r" becomes "abc", and a lone "\r" counts as empty.
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return !out.empty();
}

}  // namespace

int provision_support(std::istream& in, std::ostream& err, storage::SecretStore& secrets) {
  std::string id, secret;
  const bool complete = read_value(in, id) && read_value(in, secret);
  int status = 0;
  if (!complete) {
    err << "provision support: expected the support identifier and the support secret on standard input, one per "
           "line\n";
    status = 1;
  } else if (auto r = secrets.set_secret(auth::kSupportIdSecret, as_bytes(id)); !r) {
    err << "provision support: " << display(r.error()) << "\n";
    status = 1;
  } else if (auto s = secrets.set_secret(auth::kSupportSecretSecret, as_bytes(secret)); !s) {
    err << "provision support: " << display(s.error()) << "\n";
    status = 1;
  }
  // The branches above set status instead of returning, so the secret's buffer is wiped after a
  // failure too.
  OPENSSL_cleanse(secret.data(), secret.size());
  return status;
}

}  // namespace dv::desktop
