/*
 * Asks CUPS for the print queues and lists the plain ones, marking the user's default.
 */
#include "dv/platform/print_cups.h"

#include <cups/cups.h>

#include <optional>
#include <string>

namespace dv::platform {

std::vector<PrinterInfo> cups_printers() {
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::optional<std::string> default_name;
  for (int i = 0; i < count; ++i) {
    // A default may be an instance: with office/duplex as default, the plain queue office gets the
    // mark, since only the name is kept.
    if (dests[i].is_default) default_name = dests[i].name;
  }
  std::vector<PrinterInfo> out;
  for (int i = 0; i < count; ++i) {
    if (dests[i].instance != nullptr) continue;
    std::string name = dests[i].name;
    const bool is_default = default_name && *default_name == name;
    out.push_back({std::move(name), is_default});
  }
  cupsFreeDests(count, dests);
  return out;
}

}  // namespace dv::platform
