/*
 * Gives each known key store status a fixed English text for use in error messages.
 */
#include "dv/platform/keychain.h"

namespace dv::platform {

std::string status_message(std::int32_t status) {
  switch (status) {
    case kStatusSuccess: return "no error";
    case kStatusItemNotFound: return "the item could not be found in the key store";
    case kStatusDuplicateItem: return "the item already exists in the key store";
    case kStatusParam: return "one or more parameters passed to the key store were not valid";
    case kStatusIo: return "an input/output error occurred in the key store";
    case kStatusNotAvailable: return "no key store is available";
    // An unlisted status keeps its number, so that it can still be traced: 7, if unlisted, reads
    // "error code 7".
    default: return "error code " + std::to_string(status);
  }
}

}  // namespace dv::platform
