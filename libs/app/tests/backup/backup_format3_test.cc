// The large format's chunks: a file put together by hand from a database's
// pages reads back whole, and every chunk cut off, moved, changed or left
// without its last mark is refused, by its digest when the manifest was not
// made to match and by its tag when it was.
#include <gtest/gtest.h>

#include "backup_test_support.h"
#include "dv/app/backup/backup_image.h"
#include "dv/app/backup/format3.h"

namespace dv::backup {
namespace {

using namespace testing;
using app::testing::ServiceState;

// A database's plain pages, as a format-3 backup of it holds them.
std::vector<std::uint8_t> pages_of(ServiceState& s, const BackupKeys& keys, std::uint32_t& page_size) {
  // The pages come out of a real backup rather than being made up, so the payload built from them
  // later can be rebuilt into a database that passes its check.
  auto made = make_backup(s, keys, s.dir.path / "source", kPagesFormat);
  auto file = read_backup_header(made.path).value();
  std::vector<std::uint8_t> pages;
  format3::PageHandlers h;
  h.in_order = [&](std::uint64_t, std::span<const std::uint8_t> p) -> Result<void, BackupError> {
    pages.insert(pages.end(), p.begin(), p.end());
    return {};
  };
  // The handler fills pages while decode_pages runs, and the page size comes from its result. A
  // failed decode makes value() throw, so half-read pages are not returned.
  page_size = format3::decode_pages(file, parse_data_key(keys.bmk).value(), h).value().page_size;
  return pages;
}

// What one chunk was sealed with, beside its sealed bytes. payload_of writes only the length and
// the sealed bytes, so a chunk's place and its last mark reach the reader through the seal alone.
struct Chunk {
  std::uint64_t index;
  bool last;
  Bytes sealed;
};

// The payload of those pages in chunks of two pages.
struct Made {
  format3::PayloadHeader header;
  format3::HeaderBytes header_bytes{};
  std::vector<Chunk> chunks;
};

// Cuts the pages into chunks and seals each one with its index and last mark. With 7 pages of 4096
// bytes a full chunk is 8192 bytes, and the fourth chunk, at offset 24576, holds the one page
// left.
Made chunked(const BackupKeys& keys, const std::vector<std::uint8_t>& pages, std::uint32_t page_size) {
  Made m;
  m.header.salt.fill(3);
  m.header.chunk_bytes = 2 * page_size;
  m.header.page_size = page_size;
  m.header.page_count = pages.size() / page_size;
  // Encoded once every field is set, because these bytes go into each seal. A header changed
  // afterwards no longer fits the chunks, which the page count case relies on.
  m.header_bytes = format3::encode_header(m.header);
  // The key depends on the header's salt, so the salt has to be filled in before this.
  auto key = format3::derive_chunk_key(parse_data_key(keys.bmk).value(), m.header.salt).value();
  const std::uint64_t count = m.header.chunk_count();
  for (std::uint64_t i = 0; i < count; ++i) {
    auto plain = std::span(pages).subspan(i * m.header.chunk_bytes, m.header.chunk_plain_bytes(i));
    m.chunks.push_back({i, i + 1 == count,
                        format3::seal_chunk(key, m.header_bytes, i, i + 1 == count, plain).value()});
  }
  return m;
}

std::string payload_of(const format3::HeaderBytes& header, const std::vector<Chunk>& chunks) {
  std::string out(header.begin(), header.end());
  for (const auto& c : chunks) {
    const auto n = static_cast<std::uint32_t>(c.sealed.size());
    // The length goes in front of the chunk as four bytes, lowest first: 0x2010 is written as 10
    // 20 00 00.
    out.push_back(static_cast<char>(n));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n >> 16));
    out.push_back(static_cast<char>(n >> 24));
    out.append(c.sealed.begin(), c.sealed.end());
  }
  return out;
}

// Each case writes a payload under a manifest to the same path and decodes it. An empty message
// means the pages must come back whole; otherwise the decode must fail with exactly that text.
TEST(BackupFormat3, AFileOfChunksReadsBackAndEveryChangeIsRefused) {
  ServiceState s;
  s.add_user("rao", auth::Role::admin);
  auto keys = cheap_keys();
  std::uint32_t page_size = 0;
  const auto pages = pages_of(s, keys.keys, page_size);
  // Six pages give at least three chunks of two, so the two chunks swapped below are both full and
  // neither is the last.
  ASSERT_GE(pages.size() / page_size, 6u);
  const Made made = chunked(keys.keys, pages, page_size);
  auto data_key = parse_data_key(keys.keys.bmk).value();
  const std::string good = payload_of(made.header_bytes, made.chunks);

  auto swapped = made.chunks;
  std::swap(swapped[0], swapped[1]);
  auto without_last = made.chunks;
  without_last.pop_back();
  auto last_unmarked = made.chunks;
  {
    auto key = format3::derive_chunk_key(data_key, made.header.salt).value();
    auto& c = last_unmarked.back();
    // The chunks cover the pages without gaps, so the last chunk's plain bytes are the tail of
    // pages. It is sealed again with the same key, header, index and bytes, and only the last mark
    // differs.
    std::vector<std::uint8_t> plain(pages.end() - static_cast<std::ptrdiff_t>(made.header.chunk_plain_bytes(c.index)),
                                    pages.end());
    c.sealed = format3::seal_chunk(key, made.header_bytes, c.index, false, plain).value();
  }
  auto other_count = made.header;
  other_count.page_count -= 1;
  std::string flipped = good;
  // Steps over the payload header and the first chunk's length, so the flipped bit lies in sealed
  // bytes and the chunk's length stays as it was.
  const std::size_t inside_first_chunk = format3::kHeaderSize + format3::kLengthSize + 5;
  flipped[inside_first_chunk] = static_cast<char>(flipped[inside_first_chunk] ^ 1);

  const std::string decrypt = "backup file is damaged: payload does not decrypt";
  struct Case {
    std::string name, payload;
    bool manifest_matches;
    std::string message;
  };
  std::vector<Case> cases = {
      {"whole", good, true, ""},
      {"two chunks swapped", payload_of(made.header_bytes, swapped), true, decrypt},
      {"last chunk cut off", payload_of(made.header_bytes, without_last), true, decrypt},
      {"last chunk not marked", payload_of(made.header_bytes, last_unmarked), true, decrypt},
      {"page count changed", payload_of(format3::encode_header(other_count), made.chunks), true, decrypt},
      {"bytes after the last chunk", good + "x", true, decrypt},
      {"a byte changed", flipped, true, decrypt},
      {"a byte changed, digest not", flipped, false, "backup file is damaged: checksum mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two cases with a changed byte share one payload and differ only here. A digest taken
    // from the good payload gives the checksum message, and one taken from the changed payload
    // leaves the refusal to the chunk's tag.
    Manifest m = manifest_of(keys.keys, 3, c.manifest_matches ? c.payload : good, 0);
    const auto path = s.dir.path / "case.qmbak";
    // The spaces before the newline pad the manifest's line, and the reader has to accept them.
    spit(path, "QMBAK3\n" + manifest_to_json(m) + "   \n" + c.payload);
    auto file = read_backup_header(path).value();
    std::vector<std::uint8_t> back;
    format3::PageHandlers h;
    h.in_order = [&](std::uint64_t first, std::span<const std::uint8_t> p) -> Result<void, BackupError> {
      // Page numbers start at 1 and run on without gaps: with 8192 bytes of 4096-byte pages
      // already read, the next call must start at page 3.
      EXPECT_EQ(first, back.size() / page_size + 1);
      back.insert(back.end(), p.begin(), p.end());
      return {};
    };
    auto decoded = format3::decode_pages(file, data_key, h);
    if (c.message.empty()) {
      ASSERT_TRUE(decoded) << display_backup_error(decoded.error());
      EXPECT_EQ(back, pages);
      // Rebuilt, it is the database again.
      auto image = restore_backup_payload(file, data_key, s.dir.path).value();
      EXPECT_TRUE(check_restored_image(image));
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(display_backup_error(decoded.error()), c.message);
    }
  }
}

TEST(BackupFormat3, AHeaderOutOfBoundsIsRefusedBeforeAnythingIsSized) {
  format3::PayloadHeader h;
  h.page_size = 4096;
  h.page_count = 10;
  auto good = format3::encode_header(h);
  // The unchanged header must decode, or the refusals below could come from something other than
  // the changed byte.
  ASSERT_TRUE(format3::decode_header(good));
  struct Case {
    std::string name;
    std::size_t at;
    std::uint8_t value;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{{"magic", 0, 'X', "not a format-3 payload"},
                                         {"compression", 44, 2, "unknown compression"},
                                         {"settings", 45, 1, "unknown payload settings"},
                                         {"page size", 49, 0x11, "page size out of range"},
                                         {"chunk size", 43, 0x10, "chunk size out of range"}}) {
    SCOPED_TRACE(c.name);
    auto b = good;
    // One byte is changed in a fresh copy each time, so a refusal belongs to that field alone. For
    // the page size, 0x11 turns 4096 (0x1000) into 4352 (0x1100), which is not a power of two.
    b[c.at] = c.value;
    auto decoded = format3::decode_header(b);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.message);
  }
  // encode_header writes a count of zero as it is given; the refusal is decode_header's.
  h.page_count = 0;
  EXPECT_EQ(format3::decode_header(format3::encode_header(h)).error(), "page count out of range");
}

}  // namespace
}  // namespace dv::backup
