#pragma once
// The log of a program started by ProgramProcess, read by benches that wait
// for something the program does beside its commands.
#include <filesystem>

namespace dv::bench {

// The log of the program whose ProgramLaunch had this root.
std::filesystem::path program_log(const std::filesystem::path& root);

// Waits until the data check of the program's latest start (the lines after
// its last "started v") has passed, or found damage, and answers how long
// that took in ms; gives up after an hour.
double await_data_check(const std::filesystem::path& log);

}  // namespace dv::bench
