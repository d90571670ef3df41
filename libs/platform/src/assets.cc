/*
 * Finds a front-end file by binary search, which needs the table sorted by path, and unpacks its
 * Brotli data.
 */
#include "dv/platform/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace dv::platform {

const Asset* find_asset(AssetTable table, std::string_view path) {
  // One leading slash is dropped, so /index.html and index.html find the same entry.
  if (path.starts_with('/')) path.remove_prefix(1);
  const auto it = std::lower_bound(table.begin(), table.end(), path,
                                   [](const Asset& a, std::string_view p) { return a.path < p; });
  return it != table.end() && it->path == path ? &*it : nullptr;
}

std::string decompress_asset(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  // A length other than the recorded one counts as failure too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return {};
  return out;
}

}  // namespace dv::platform
