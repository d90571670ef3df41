/*
 * Lists the serial ports the kernel knows, preferring the stable by-id link of a port over its
 * device name. Names come from the sysfs folder, and links from the dev folder are matched to them
 * by kernel name. Both roots are parameters, so another directory tree can be read the same way.
 */
#include "dv/platform/serial_ports.h"

#include <algorithm>
#include <fstream>
#include <map>

namespace dv::platform {
namespace fs = std::filesystem;
namespace {

// A type of 0 is how the kernel marks a port slot with no chip found. A missing or unreadable type
// file does not exclude the port.
bool has_no_uart(const fs::path& entry) {
  std::ifstream type(entry / "type");
  int value = -1;
  return type && (type >> value) && value == 0;
}

// Kernel device name → its by-id link.
std::map<std::string, std::string> by_id_links(const fs::path& dev) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  const fs::path dir = dev / "serial" / "by-id";
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    const fs::path target = fs::read_symlink(it->path(), link_ec);
    if (link_ec) continue;
    // A link is relative to its own folder: ../../ttyUSB0 in /dev/serial/by-id becomes
    // /dev/ttyUSB0.
    const fs::path resolved = (dir / target).lexically_normal();
    // Only a device directly in dev can match a kernel name.
    if (resolved.parent_path() != dev.lexically_normal()) continue;
    // Several links to one device: the first in name order wins.
    const std::string name = resolved.filename().string();
    const std::string link = it->path().string();
    auto [pos, inserted] = out.emplace(name, link);
    if (!inserted && link < pos->second) pos->second = link;
  }
  return out;
}

}  // namespace

std::vector<std::string> list_serial_ports(const SerialPortRoots& roots) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(roots.sysfs_tty, ec), end; it != end; it.increment(ec)) {
    if (ec) return {};
    std::error_code dev_ec;
    // Entries without a device link, such as virtual consoles, have no hardware behind them.
    if (!fs::exists(it->path() / "device", dev_ec) || has_no_uart(it->path())) continue;
    names.push_back(it->path().filename().string());
  }
  // An error midway gives an empty list rather than a partial one.
  if (ec) return {};
  // The order is by kernel name as text, so ttyUSB10 comes before ttyUSB2, whatever link is shown
  // for them.
  std::sort(names.begin(), names.end());

  const auto links = by_id_links(roots.dev);
  std::vector<std::string> out;
  for (const auto& name : names) {
    auto link = links.find(name);
    out.push_back(link != links.end() ? link->second : (roots.dev / name).string());
  }
  return out;
}

}  // namespace dv::platform
