/*
 * Tests the two steps a signature picture goes through: a size and leading-byte check on raw
 * bytes, and a base64 decoder for text that may carry a data prefix. Each function is called on
 * its own, and refusals are compared with the exact error expected, so a change of wording fails
 * here too.
 */
#include <gtest/gtest.h>

#include "dv/core/api_error.h"
#include "dv/core/store_error.h"
#include "dv/domain/auth/signature_image.h"

namespace dv::auth {
namespace {

// Zero-filled apart from the start bytes, which are cut short when n is below four: png_of_size(3)
// holds 89 50 4E.
Bytes png_of_size(std::size_t n) {
  Bytes b(n, 0x00);
  const std::uint8_t start[] = {0x89, 0x50, 0x4E, 0x47};
  for (std::size_t i = 0; i < 4 && i < n; ++i) b[i] = start[i];
  return b;
}

TEST(SignatureImage, SizeAndPngStart) {
  const auto refused = std::unexpected(DomainError::invalid("Signature must be a PNG under 300 KB"));
  EXPECT_TRUE(check_signature_png(png_of_size(4)));
  // The limit is inclusive: 300 * 1024 = 307200 bytes pass, one more is refused.
  EXPECT_TRUE(check_signature_png(png_of_size(307200)));
  EXPECT_EQ(check_signature_png(png_of_size(307201)), refused);
  EXPECT_EQ(check_signature_png(png_of_size(3)), refused);
  EXPECT_EQ(check_signature_png({}), refused);
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  EXPECT_EQ(check_signature_png(jpeg), refused);
  EXPECT_EQ(check_signature_png(gif), refused);
  ApiError api = refused.error();
  EXPECT_EQ(api.code, ErrorCode::Validation);
}

TEST(SignatureImage, Base64IsStrictAndDropsOnlyThePngDataPrefix) {
  const Bytes picture = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A};
  const std::string b64 = base64_encode(picture);  // "iVBORw0K"
  const auto damaged = std::unexpected(DomainError::invalid("Signature image is damaged"));
  struct Case {
    std::string text;
    bool ok;
  };
  // A repeated prefix is dropped too, but only from the very start: a leading space keeps it in
  // the text, and its colon is not base64. Five bytes leave a last group of two, hence one '='.
  const Case cases[] = {
      {b64, true},
      {"data:image/png;base64," + b64, true},
      {"data:image/png;base64,data:image/png;base64," + b64, true},
      {"data:image/jpeg;base64," + b64, false},
      {" data:image/png;base64," + b64, false},
      {b64 + "\n", false},
      {base64_encode(Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D}), true},  // "iVBORw0=" padded
      {"iVBORw0", false},                                           // padding dropped
      {"iVBO Rw0K", false},
  };
  for (const auto& c : cases) {
    auto r = decode_signature_b64(c.text);
    if (c.ok) {
      EXPECT_TRUE(r) << c.text;
    } else {
      EXPECT_EQ(r, damaged) << c.text;
    }
  }
  // The table checks only success, so this compares the decoded bytes.
  EXPECT_EQ(decode_signature_b64("data:image/png;base64," + b64), picture);
}

}  // namespace
}  // namespace dv::auth
