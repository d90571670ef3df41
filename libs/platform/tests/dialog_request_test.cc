/*
 * Checks how the JSON arguments of a dialog command become a typed request, and how chosen paths
 * become JSON again. The parsing tests hand raw text and a command name to parse_dialog_request
 * and compare either the parsed fields or the exact refusal text. The last test covers the way
 * back through dialog_answer_json, and the check that tells dialog commands from others. No dialog
 * is opened, and the tests share no state.
 */
#include <gtest/gtest.h>

#include "dialog_request.h"

namespace dv::platform {
namespace {

TEST(DialogRequest, ReadsEveryOption) {
  const auto r = parse_dialog_request(
      kDialogOpen,
      R"({"options":{"title":"Backup file","defaultPath":"/home/lab","multiple":true,"directory":false,
          "filters":[{"name":"Dunmara backup","extensions":["qmbak",".QMBAK",""]}],"extra":1}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->save);
  EXPECT_EQ(r->title, "Backup file");
  EXPECT_EQ(r->default_path, "/home/lab");
  EXPECT_TRUE(r->multiple);
  EXPECT_FALSE(r->directory);
  ASSERT_EQ(r->filters.size(), 1u);
  EXPECT_EQ(r->filters[0].name, "Dunmara backup");
  // Three extensions go in and two come out: the leading dot of ".QMBAK" is cut while its case
  // stays, and the empty entry is dropped. The unknown key "extra" does not make the parse fail.
  EXPECT_EQ(r->filters[0].extensions, (std::vector<std::string>{"qmbak", "QMBAK"}));
}

TEST(DialogRequest, EmptyOptionsAndSaveIgnoresOpenOnlyFlags) {
  const auto open = parse_dialog_request(kDialogOpen, R"({"options":{}})");
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->title.empty());
  EXPECT_FALSE(open->multiple);
  // Save accepts the two open-only flags but reports them as false. A null title counts as absent,
  // not as a wrong type.
  const auto save = parse_dialog_request(kDialogSave, R"({"options":{"multiple":true,"directory":true,"title":null}})");
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->save);
  EXPECT_FALSE(save->multiple);
  EXPECT_FALSE(save->directory);
}

TEST(DialogRequest, RefusesBadArgumentsWithPlainText) {
  // An object without options, a list and text that is not JSON share this one message, so a
  // caller cannot tell them apart by it.
  const std::string missing =
      "invalid args `options` for command `plugin:dialog|save`: command plugin:dialog|save missing required key options";
  const struct {
    const char* args;
    std::string error;
  } cases[] = {
      {"{}", missing},
      {"[]", missing},
      {"not json", missing},
      {R"({"options":"x"})", "invalid args `options` for command `plugin:dialog|save`: `options` must be an object"},
      {R"({"options":{"title":3}})", "invalid args `options` for command `plugin:dialog|save`: `title` must be text"},
      {R"({"options":{"filters":[{"name":"x"}]}})",
       "invalid args `options` for command `plugin:dialog|save`: `filters` must be a list of {name, extensions}"},
      {R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})",
       "invalid args `options` for command `plugin:dialog|save`: `filters` must be a list of {name, extensions}"},
  };
  for (const auto& c : cases) {
    const auto r = parse_dialog_request(kDialogSave, c.args);
    ASSERT_FALSE(r) << c.args;
    EXPECT_EQ(r.error(), c.error) << c.args;
  }
  // The prefix of the message follows the command passed in, here open instead of save.
  const auto flag = parse_dialog_request(kDialogOpen, R"({"options":{"multiple":"yes"}})");
  ASSERT_FALSE(flag);
  EXPECT_EQ(flag.error(), "invalid args `options` for command `plugin:dialog|open`: `multiple` must be true or false");
}

TEST(DialogRequest, Answers) {
  // With no path chosen the answer is null even when a list was asked for; the flag decides
  // between a string and a list once there are paths.
  EXPECT_EQ(dialog_answer_json({}, false), "null");
  EXPECT_EQ(dialog_answer_json({}, true), "null");
  EXPECT_EQ(dialog_answer_json({"/tmp/a \"b\".pdf"}, false), R"("/tmp/a \"b\".pdf")");
  EXPECT_EQ(dialog_answer_json({"/a", "/b"}, true), R"(["/a","/b"])");
  EXPECT_TRUE(is_dialog_command("plugin:dialog|open"));
  EXPECT_FALSE(is_dialog_command("plugin:dialog|Open"));
  EXPECT_FALSE(is_dialog_command("boot_error"));
}

}  // namespace
}  // namespace dv::platform
