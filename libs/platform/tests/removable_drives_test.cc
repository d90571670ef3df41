/*
 * Checks which folders under the given roots count as drives, and that free space can be asked for
 * a path not made yet. Links to /proc stand for mounted drives, so nothing has to be mounted.
 */
#include "dv/platform/removable_drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace dv::platform {
namespace {

namespace fs = std::filesystem;

struct Root {
  fs::path path = fs::temp_directory_path() / ("dv-drives-" + std::to_string(::getpid()));
  Root() { fs::create_directories(path); }
  ~Root() { fs::remove_all(path); }
};

// Compares device numbers, and is false also when either stat fails. stat follows links, so a link
// to /proc carries the device of /proc.
bool other_device(const char* p) {
  struct stat a{}, b{};
  return ::stat(p, &a) == 0 && ::stat("/tmp", &b) == 0 && a.st_dev != b.st_dev;
}

TEST(RemovableDrives, OnlyMountPointsWithoutDotNamesAreDrives) {
  Root root;
  fs::create_directories(root.path / "STALE");  // a leftover folder on the system disk
  if (other_device("/proc")) {
    fs::create_directory_symlink("/proc", root.path / "LAB");
    fs::create_directory_symlink("/proc", root.path / ".hidden");
  }
  auto volumes = list_removable_volumes({root.path, root.path / "missing"});
  if (!other_device("/proc")) {
    EXPECT_TRUE(volumes.empty());
    return;
  }
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].name, "LAB");
  EXPECT_EQ(volumes[0].path, (root.path / "LAB").string());
}

TEST(RemovableDrives, FreeSpaceWalksUpToAnExistingFolder) {
  Root root;
  auto here = free_space_bytes(root.path);
  ASSERT_TRUE(here.has_value());
  EXPECT_TRUE(free_space_bytes(root.path / "not" / "yet" / "made").has_value());
  // A missing relative name has no existing parent in its text to climb to.
  EXPECT_FALSE(free_space_bytes("relative-name-that-is-missing").has_value());
}

}  // namespace
}  // namespace dv::platform
