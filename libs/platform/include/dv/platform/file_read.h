#pragma once
// Reading a whole file that the user chose. Only regular files are read, and
// the size is checked against the caller's limit before anything is read, so
// that a FIFO, a device or a huge file can neither hang nor exhaust the
// program.
#include <cstdint>
#include <string>
#include <string_view>

#include "dv/core/api_error.h"
#include "dv/core/codec.h"
#include "dv/core/result.h"

namespace dv::platform {

struct ReadLimit {
  std::uint64_t max_bytes;
  // The caller's own Validation message for a larger file.
  std::string too_large;
};

// Validation "Could not read file: " and the system's text on failure;
// "Could not read file: not a regular file" for folders, FIFOs and devices.
Result<Bytes> read_file_bytes(std::string_view path, const ReadLimit& limit);

// As read_file_bytes, then Validation "File is not text" unless the bytes are
// UTF-8. A byte order mark and the line ends stay as they are.
Result<std::string> read_text_file(std::string_view path, const ReadLimit& limit);

}  // namespace dv::platform
