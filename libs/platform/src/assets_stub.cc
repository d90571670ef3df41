// A stand-in asset table with one placeholder page, until the front end's
// build provides the real table.
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <vector>

#include "dv/platform/assets.h"

namespace dv::platform {
namespace {

constexpr std::string_view kIndex =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Dunmara Veyl</title></head>"
    "<body><div id=\"root\">Starting</div><div id=\"print-root\"></div></body></html>\n";

struct StubTable {
  std::vector<std::uint8_t> compressed;
  Asset index;

  StubTable() {
    std::size_t size = BrotliEncoderMaxCompressedSize(kIndex.size());
    // The buffer starts at the worst-case size. The encoder replaces size with the length it
    // wrote, and the buffer is cut to that before index is built from it.
    compressed.resize(size);
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, kIndex.size(),
                          reinterpret_cast<const std::uint8_t*>(kIndex.data()), &size, compressed.data());
    compressed.resize(size);
    index = Asset{"index.html", "text/html; charset=utf-8", compressed, kIndex.size()};
  }
};

// Built on the first call and kept until the program ends, so the pointer find_asset returns stays
// valid. C++ lets one thread build a local static while others wait.
const StubTable& table() {
  static const StubTable t;
  return t;
}

}  // namespace

const Asset* find_asset(std::string_view path) {
  if (path == "index.html") return &table().index;
  return nullptr;
}

std::string decompress_asset(const Asset& asset) {
  std::string out(asset.size, '\0');
  // Goes in as the room in out and comes back as the number of bytes decoded; a mismatch with the
  // recorded size answers an empty string.
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset.size) {
    return {};
  }
  return out;
}

}  // namespace dv::platform
