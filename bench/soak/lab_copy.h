#pragma once
// The generator's small preset, written once into a cache folder and copied
// for every run, so that each run starts from the same lab.
#include <filesystem>
#include <string>

namespace dv::soak {

// Copies the cached lab (generated first when the cache lacks it or the
// generator is newer) to `root`, laid out as the program's folders.
// Answers "" or what failed.
std::string copy_small_lab(const std::filesystem::path& datagen, const std::filesystem::path& cache,
                           const std::filesystem::path& root);

}  // namespace dv::soak
