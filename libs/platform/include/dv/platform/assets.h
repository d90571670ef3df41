#pragma once
// The front end's files, carried inside the program compressed with Brotli.
// The program hands its table to the window and the headless server; the
// layers here never link the built front end themselves, so nothing below
// the program waits for its build.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dv::platform {

struct Asset {
  std::string_view path;  // "index.html", "assets/index-3f2a.js"
  std::string_view mime;  // "text/html; charset=utf-8"
  std::span<const std::uint8_t> brotli;
  std::size_t size;  // bytes once decompressed
};

// A table of files sorted by path.
using AssetTable = std::span<const Asset>;

// nullptr when the table has no such file; a leading "/" is ignored.
const Asset* find_asset(AssetTable table, std::string_view path);
// The file's bytes; empty on a damaged table entry.
std::string decompress_asset(const Asset& asset);

}  // namespace dv::platform
