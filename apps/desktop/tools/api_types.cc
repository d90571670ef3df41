// Writes the front end's generated types from the program's command table.
//   dv_api_types FILE          writes FILE (through a temporary file) when its
//                              text differs
//   dv_api_types --check FILE  exits 1, saying how to write it again, when
//                              FILE differs
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "dv/desktop/api_types.h"
#include "dv/desktop/screen_sentences.h"
#include "dv/storage/durable_file.h"

namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: dv_api_types [--check] FILE\n");
    return 2;
  }
  const std::filesystem::path path = argv[argc - 1];
  const std::string text =
      dv::desktop::api_types_text(dv::desktop::command_table(), dv::desktop::screen_sentences());
  if (file_text(path) == text) return 0;
  if (check) {
    std::fprintf(stderr,
                 "%s is not what the command table gives; write it again with\n"
                 "  cmake --build --preset test --target api_types\n",
                 path.c_str());
    return 1;
  }
  std::filesystem::create_directories(path.parent_path());
  dv::storage::ReplacingFile out;
  std::error_code e = out.open(path);
  if (!e) e = out.write(text);
  if (!e) e = out.commit();
  if (e) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), e.message().c_str());
    return 1;
  }
  return 0;
}
