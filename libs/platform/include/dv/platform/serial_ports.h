#pragma once
// The serial devices the system knows now, for the analyzer form to offer.
#include <filesystem>
#include <string>
#include <vector>

namespace dv::platform {

struct SerialPortRoots {
  std::filesystem::path sysfs_tty = "/sys/class/tty";
  std::filesystem::path dev = "/dev";
};

// Every /sys/class/tty entry backed by a device (virtual consoles and ptys
// have none), leaving out serial ports whose type is 0 (no UART behind the
// name). Each port is named by its /dev/serial/by-id link when it has one,
// which survives re-plugging an adapter, else by /dev/<name>. Ordered by the
// kernel's name; any failure to read the list answers an empty one.
std::vector<std::string> list_serial_ports(const SerialPortRoots& roots = {});

}  // namespace dv::platform
