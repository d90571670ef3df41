/*
 * Builds a small sysfs and device tree in a temporary directory and compares what
 * list_serial_ports makes of it with the exact expected list.
 */
#include "dv/platform/serial_ports.h"

#include <gtest/gtest.h>

#include <fstream>

#include "dv/testing/temp_dir.h"

namespace dv::platform {
namespace {
namespace fs = std::filesystem;

// A sysfs tty class and a /dev tree as the kernel and udev lay them out.
class FakeTree {
 public:
  FakeTree() {
    fs::create_directories(sys());
    fs::create_directories(dev() / "serial" / "by-id");
  }
  fs::path sys() const { return dir_.path / "sys" / "class" / "tty"; }
  fs::path dev() const { return dir_.path / "dev"; }

  // Without device the entry gets no device link, and without type it gets no type file, as for
  // the USB ports below. The node in dev is an ordinary empty file.
  void port(const std::string& name, bool device, const char* type = nullptr) {
    fs::create_directories(sys() / name);
    if (device) {
      fs::create_directories(dir_.path / "devices" / name);
      fs::create_directory_symlink(dir_.path / "devices" / name, sys() / name / "device");
    }
    if (type) std::ofstream(sys() / name / "type") << type << "\n";
    std::ofstream(dev() / name);
  }
  void by_id(const std::string& link, const std::string& name) {
    // The target is relative to the link's own directory: from dev/serial/by-id, ../../ttyUSB0
    // leads to dev/ttyUSB0.
    fs::create_symlink("../../" + name, dev() / "serial" / "by-id" / link);
  }

 private:
  dv::test_support::TempDir dir_;
};

TEST(SerialPorts, ListsDevicesPreferringStableNames) {
  FakeTree t;
  t.port("tty0", false);               // a virtual console
  t.port("ttyS0", true, "4");          // a real UART
  t.port("ttyS1", true, "0");          // a name with no UART behind it
  t.port("ttyUSB0", true);
  t.port("ttyACM0", true);
  t.by_id("usb-FTDI_FT232R_A1-if00-port0", "ttyUSB0");
  const std::string dev = t.dev().string();
  // The order counts as well. ttyUSB0 appears once, under its by-id link, yet stays last, where
  // its kernel name sorts, although /serial would sort before /ttyACM0.
  EXPECT_EQ(list_serial_ports({t.sys(), t.dev()}),
            (std::vector<std::string>{dev + "/ttyACM0", dev + "/ttyS0",
                                      dev + "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"}));
}

TEST(SerialPorts, AnUnreadableListIsEmpty) {
  EXPECT_TRUE(list_serial_ports({"/no/such/sysfs", "/dev"}).empty());
}

}  // namespace
}  // namespace dv::platform
