/*
 * Turns declared options into typed fields and a help text. Each declaration stores an Option
 * whose setter holds a reference to the caller's field, and reading walks the arguments, finds the
 * option by name and runs its setter. Reading only reports an outcome; printing and exiting are
 * left to read_or_exit and refuse. The fields must outlive the CommandLine, since the setters
 * write straight into them.
 */
#include "command_line.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace dv::bench {
namespace {

template <class T>
bool whole_number(std::string_view text, T& out) {
  // Parsed into a local so that a refused text leaves the field as it was. The end check turns
  // down "3x", where parsing stops at the x, and a number too large for T comes back as an error.
  T n{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  out = n;
  return true;
}

constexpr std::string_view kHelp = "--help";

}  // namespace

CommandLine::CommandLine(std::string program, std::string about)
    : program_(std::move(program)), about_(std::move(about)) {}

CommandLine& CommandLine::add(Option option) {
  options_.push_back(std::move(option));
  return *this;
}

CommandLine& CommandLine::value(std::string name, int& field, std::string value_name, std::string help) {
  // The default is turned into text now, so the help still shows it after reading has changed the
  // field.
  return add({std::move(name), std::move(value_name), std::move(help), std::to_string(field),
              [&field](std::string_view v) { return whole_number(v, field); }});
}

CommandLine& CommandLine::value(std::string name, std::uint64_t& field, std::string value_name, std::string help) {
  return add({std::move(name), std::move(value_name), std::move(help), std::to_string(field),
              [&field](std::string_view v) { return whole_number(v, field); }});
}

CommandLine& CommandLine::value(std::string name, std::string& field, std::string value_name, std::string help) {
  return add({std::move(name), std::move(value_name), std::move(help), field, [&field](std::string_view v) {
                field = v;
                return true;
              }});
}

CommandLine& CommandLine::value(std::string name, std::filesystem::path& field, std::string value_name,
                                std::string help) {
  return add({std::move(name), std::move(value_name), std::move(help), field.string(), [&field](std::string_view v) {
                field = v;
                return true;
              }});
}

CommandLine& CommandLine::flag(std::string name, bool& field, std::string help, bool set_to) {
  // The empty value name is what marks a flag for read() and help().
  return add({std::move(name), {}, std::move(help), {}, [&field, set_to](std::string_view) {
                field = set_to;
                return true;
              }});
}

CommandLine::Read CommandLine::read(int argc, const char* const* argv) const {
  auto refused = [](std::string error) { return Read{Outcome::refused, std::move(error)}; };
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    // Arguments are taken in order, so a mistake before --help is refused first and anything after
    // it is not looked at.
    if (name == kHelp) return {Outcome::help, {}};
    const Option* option = nullptr;
    for (const Option& o : options_) {
      if (o.name == name) option = &o;
    }
    if (!option) return refused("unknown option " + std::string(name));
    if (option->value_name.empty()) {
      option->set({});
      continue;
    }
    // A value that is itself an option means the value was left out.
    if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--")) {
      return refused(std::string(name) + " needs a value (" + option->value_name + ")");
    }
    const std::string_view value = argv[++i];
    // Only the number setters can return false, hence the wording of the error. Options read
    // before a refusal keep their new values.
    if (!option->set(value)) {
      return refused(std::string(name) + " takes a whole number, not \"" + std::string(value) + "\"");
    }
  }
  return {};
}

void CommandLine::read_or_exit(int argc, const char* const* argv) const {
  const Read r = read(argc, argv);
  if (r.outcome == Outcome::help) {
    std::fputs(help().c_str(), stdout);
    std::exit(0);
  }
  if (r.outcome == Outcome::refused) refuse(r.error);
}

void CommandLine::refuse(const std::string& error) const {
  std::fprintf(stderr, "%s: %s\n\n%s", program_.c_str(), error.c_str(), help().c_str());
  std::exit(2);
}

std::string CommandLine::help() const {
  std::string out = "usage: " + program_ + " [options]\n";
  if (!about_.empty()) out += about_ + "\n";
  out += "\noptions:\n";
  std::vector<std::string> heads;
  // Starts from --help, which is printed like the others but is not in options_.
  std::size_t width = kHelp.size();
  for (const Option& o : options_) {
    heads.push_back(o.value_name.empty() ? o.name : o.name + " " + o.value_name);
    width = std::max(width, heads.back().size());
  }
  auto line = [&](const std::string& head, const std::string& text) {
    // Pads to the widest head plus two: with a widest head of 12, "--runs N" has 8 characters and
    // gets 6 spaces.
    out += "  " + head + std::string(width - head.size() + 2, ' ') + text + "\n";
  };
  for (std::size_t i = 0; i < options_.size(); ++i) {
    const Option& o = options_[i];
    line(heads[i], o.default_text.empty() ? o.help : o.help + " (default " + o.default_text + ")");
  }
  line(std::string(kHelp), "print this and exit");
  return out;
}

}  // namespace dv::bench
