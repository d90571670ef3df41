/*
 * Checks the table of compressed assets the window is served from, and the text of the content
 * policy. The tests look entries up by path with find_asset(), unpack them with decompress_asset()
 * and compare what comes out with the path, type and size stored in the entry. The counts and
 * names are exact, so adding or dropping a script, font or other asset in the front end means
 * changing the numbers here too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "dv/platform/asset_table.h"
#include "dv/platform/assets.h"
#include "dv/platform/content_policy.h"

namespace dv::platform {
namespace {

TEST(AssetTable, PageNamesTitleIconScriptStyleAndBothRoots) {
  const Asset* page = find_asset(asset_table(), "index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->mime, "text/html; charset=utf-8");
  const std::string html = decompress_asset(*page);
  EXPECT_NE(html.find("<title>Dunmara Veyl</title>"), std::string::npos);
  EXPECT_NE(html.find(R"(<link rel="icon" type="image/svg+xml" href="/dunmara-mark.svg")"), std::string::npos);
  // The patterns leave the changing part of the built file names open and allow further attributes
  // in the tag, so a rebuilt front end still matches.
  EXPECT_TRUE(std::regex_search(html, std::regex(R"(<script type="module"[^>]* src="/assets/index-[^"]+\.js")")));
  EXPECT_TRUE(std::regex_search(html, std::regex(R"(<link rel="stylesheet"[^>]* href="/assets/[^"]+\.css")")));
  EXPECT_NE(html.find(R"(<div id="root"></div>)"), std::string::npos);
  EXPECT_NE(html.find(R"(<div id="print-root"></div>)"), std::string::npos);
}

TEST(AssetTable, HoldsThePageLogoThreeScriptsOneStyleSheetTheFontsAndTheirLicences) {
  int scripts = 0, qr = 0, worker = 0, styles = 0, woff = 0, woff2 = 0;
  std::vector<std::string> fonts;
  for (const Asset& a : asset_table()) {
    const std::string path(a.path);
    if (path.ends_with(".js")) {
      // A comparison adds 0 or 1, so the QR code's script raises both scripts and qr, and the
      // worker's both scripts and worker.
      ++scripts, qr += path.starts_with("assets/qr-"), worker += path.starts_with("assets/dashboardWorker-");
    }
    if (path.ends_with(".css")) ++styles;
    // A path ending in .woff2 does not end in .woff, so no font is counted twice.
    if (path.ends_with(".woff")) ++woff, fonts.push_back(path);
    if (path.ends_with(".woff2")) ++woff2, fonts.push_back(path);
  }
  // 3 scripts, 1 style sheet, 16 + 23 fonts, the page, the logo and the licences make 46, so a
  // stray file of another kind fails here.
  EXPECT_EQ(asset_table().size(), 46u);
  // The page's, the QR code's and the worker that reads a long dashboard.
  EXPECT_EQ(scripts, 3);
  EXPECT_EQ(qr, 1);
  EXPECT_EQ(worker, 1);
  EXPECT_EQ(styles, 1);
  EXPECT_EQ(woff, 16);   // Poppins 12, Atkinson Hyperlegible 4
  EXPECT_EQ(woff2, 23);  // the same plus Inter's 7 subsets
  ASSERT_NE(find_asset(asset_table(), "dunmara-mark.svg"), nullptr);
  EXPECT_EQ(find_asset(asset_table(), "dunmara-mark.svg")->mime, "image/svg+xml");
  // The licences of every bundled package, which the Debian package's
  // copyright file is written from.
  ASSERT_NE(find_asset(asset_table(), "licenses.json"), nullptr);
  EXPECT_EQ(find_asset(asset_table(), "licenses.json")->mime, "application/json");

  // The dash after the stem ends the name there; whatever follows it in the file name is left
  // open.
  const auto has_font = [&](const std::string& stem) {
    for (const auto& f : fonts) {
      if (f.starts_with("assets/" + stem + "-")) return true;
    }
    return false;
  };
  // 3 subsets in 4 weights are the 12 Poppins files counted above; the 2 × 2 Atkinson Hyperlegible
  // files below make 16.
  for (const char* subset : {"latin", "latin-ext", "devanagari"}) {
    for (int weight : {400, 500, 600, 700}) {
      EXPECT_TRUE(has_font("poppins-" + std::string(subset) + "-" + std::to_string(weight) + "-normal"))
          << subset << weight;
    }
  }
  for (const char* subset : {"latin", "latin-ext"}) {
    for (int weight : {400, 700}) {
      EXPECT_TRUE(has_font("atkinson-hyperlegible-" + std::string(subset) + "-" + std::to_string(weight) + "-normal"));
    }
  }
  for (const char* subset : {"latin", "latin-ext", "greek", "greek-ext", "cyrillic", "cyrillic-ext", "vietnamese"}) {
    EXPECT_TRUE(has_font("inter-" + std::string(subset) + "-wght-normal")) << subset;
  }
}

TEST(AssetTable, IsSortedAndEveryEntryDecompressesToItsSize) {
  const auto table = asset_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) {
      // Strictly less, so a path listed twice fails as well as one out of order.
      EXPECT_LT(table[i - 1].path, table[i].path);
    }
    const std::string bytes = decompress_asset(table[i]);
    EXPECT_EQ(bytes.size(), table[i].size) << table[i].path;
    // Damaged data unpacks to an empty text, so an entry with a stored size of 0 could pass the
    // size check unnoticed.
    EXPECT_GT(bytes.size(), 0u) << table[i].path;
  }
}

TEST(AssetTable, Lookup) {
  // One leading slash is ignored, as in a URL's path; otherwise the match is exact, including case
  // and a slash at the end.
  EXPECT_EQ(find_asset(asset_table(), "/index.html"), find_asset(asset_table(), "index.html"));
  for (const char* missing : {"", "/", "index.htm", "index.html/", "Index.html", "assets", "assets/", "../index.html"}) {
    EXPECT_EQ(find_asset(asset_table(), missing), nullptr) << missing;
  }
  // Compares addresses: the lookup has to return the table's own entry.
  for (const Asset& a : asset_table()) EXPECT_EQ(find_asset(asset_table(), a.path), &a);
}

TEST(AssetTable, DamagedEntryGivesNothing) {
  const Asset* page = find_asset(asset_table(), "index.html");
  ASSERT_NE(page, nullptr);
  const std::vector<std::uint8_t> garbage = {0x1b, 0xff, 0x00, 0x42, 0x13};
  EXPECT_EQ(decompress_asset(Asset{"x", "text/plain", garbage, 10}), "");
  // A size that does not match the compressed data is damage too.
  EXPECT_EQ(decompress_asset(Asset{"x", "text/html", page->brotli, page->size - 1}), "");
  // One more than the real size: the data ends before the promised length is reached.
  EXPECT_EQ(decompress_asset(Asset{"x", "text/html", page->brotli, page->size + 1}), "");
  // The right size with half of the compressed data: a stream cut short must not give a partial
  // page.
  EXPECT_EQ(decompress_asset(Asset{"x", "text/html", page->brotli.first(page->brotli.size() / 2), page->size}), "");
}

TEST(ContentPolicy, DirectivesInOrderWithTheBridgeOrigin) {
  // The whole text is compared, so order and spacing count; the origin passed in appears in
  // connect-src alone.
  EXPECT_EQ(content_security_policy("http://127.0.0.1:5123"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "font-src 'self' data:; connect-src ipc: http://127.0.0.1:5123; object-src 'none'; frame-src 'none'; "
            "base-uri 'none'; form-action 'none'");
}

}  // namespace
}  // namespace dv::platform
