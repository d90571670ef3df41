#pragma once
// A bench's command line: each option declared once, with a one-line help,
// straight into the field it sets. --help prints them and exits 0; an
// unknown option, a missing value or a value that is not a number prints
// what was wrong and the help and exits 2, so that a mistyped flag never
// runs a long benchmark with the defaults.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::bench {

class CommandLine {
 public:
  // `program` names the bench in the help and the errors; `about`, when
  // given, is a line under the help's first.
  CommandLine(std::string program, std::string about = {});

  // Options taking a value ("--runs 3"). `value_name` names it in the help
  // ("N", "DIR"); the field's value when declared is shown as its default.
  CommandLine& value(std::string name, int& field, std::string value_name, std::string help);
  CommandLine& value(std::string name, std::uint64_t& field, std::string value_name, std::string help);
  CommandLine& value(std::string name, std::string& field, std::string value_name, std::string help);
  CommandLine& value(std::string name, std::filesystem::path& field, std::string value_name, std::string help);
  // An option without a value: its presence sets the field to `set_to`.
  CommandLine& flag(std::string name, bool& field, std::string help, bool set_to = true);

  enum class Outcome { run, help, refused };
  struct Read {
    Outcome outcome = Outcome::run;
    std::string error;  // when refused
  };
  // Reads argv[1..argc) into the fields; the last of a repeated option wins.
  Read read(int argc, const char* const* argv) const;
  // As read, then for --help the help on stdout and exit 0; for a refusal the
  // error and the help on stderr and exit 2.
  void read_or_exit(int argc, const char* const* argv) const;
  // For a check after reading: the error and the help on stderr, exit 2.
  [[noreturn]] void refuse(const std::string& error) const;

  std::string help() const;

 private:
  struct Option {
    std::string name, value_name, help, default_text;
    // Sets the field from the value (flags get none); false when the value
    // is not one the field takes.
    std::function<bool(std::string_view)> set;
  };
  CommandLine& add(Option option);
  std::string program_, about_;
  std::vector<Option> options_;
};

}  // namespace dv::bench
