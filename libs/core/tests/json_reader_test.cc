/*
 * Checks what the JSON reader accepts, what it refuses and how it words the refusal. For a record,
 * from_text parses the text and Decode<Point> then takes the fields through a RecordReader; a
 * failure carries a message and a position, which the tests compare word for word. The other tests
 * work on parsed values directly and cover nesting, UTF-8, repeated keys, variants and the choice
 * of number type.
 */
#include <gtest/gtest.h>

#include "dv/core/json/decode.h"
#include "dv/core/json/reader.h"
#include "dv/core/unicode.h"

namespace dv::json {
namespace {

// Has one member for each kind of field the messages tell apart: string, u32, real, nullable and
// defaulted.
struct Point {
  std::string name;
  std::uint32_t x = 0;
  double y = 0;
  std::optional<std::string> note;
  bool flag = true;  // has a default
};

}  // namespace

// The unnamed namespace is closed around this, because a specialization must be declared in a
// namespace that encloses the template.
template <>
struct Decode<Point> {
  static Status read(const Value& v, Point& p) {
    // The order of these calls is also the order of the array form: ["a",1,2.5,null] fills name,
    // x, y and note. A field may be null if its member is optional, yet its key must be present;
    // only flag may be left out.
    return RecordReader(v, "struct Point", true)
        .field("name", p.name)
        .field("x", p.x)
        .field("y", p.y)
        .field("note", p.note)
        .field_or_default("flag", p.flag)
        .finish();
  }
};

namespace {

// Folds success and failure into one string, so one table can hold both. display() adds the
// position to the message.
std::string error_of(std::string_view text) {
  auto r = from_text<Point>(text);
  return r ? "ok" : r.error().display();
}

TEST(JsonReader, RecordMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (auto c : {
           // Columns tell when the fault is noticed. A missing field is known at the closing
           // brace, here column 24. A number ends only when the next character is seen, so the 5
           // in column 9 is reported at 10, while true is reported at its own last letter.
           Case{R"({"name":"a","x":1,"y":2,"note":null})", "ok"},
           Case{R"({"name":"a","x":1,"y":2,"note":null,"extra":[1]})", "ok"},
           Case{R"(["a",1,2.5,null])", "ok"},
           Case{R"({"name":"a","x":1,"y":2})", "missing field `note` at line 1 column 24"},
           Case{R"({"name":"a","name":"b","x":1,"y":2,"note":null})", "duplicate field `name` at line 1 column 22"},
           Case{R"({"name":5,"x":1,"y":2,"note":null})",
                "invalid type: integer `5`, expected a string at line 1 column 10"},
           Case{R"({"name":"a","x":56.0,"y":2,"note":null})",
                "invalid type: floating point `56.0`, expected u32 at line 1 column 21"},
           Case{R"({"name":"a","x":-1,"y":2,"note":null})",
                "invalid value: integer `-1`, expected u32 at line 1 column 19"},
           Case{R"({"name":"a","x":4294967296,"y":2,"note":null})",
                "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
           Case{R"({"name":"a","x":1,"y":true,"note":null})",
                "invalid type: boolean `true`, expected f64 at line 1 column 26"},
           Case{R"({"name":"a","x":1,"y":1,"note":{}})", "invalid type: map, expected a string at line 1 column 33"},
           Case{R"({"name":"a","x":1,"y":1,"note":"n","flag":null})",
                "invalid type: null, expected a boolean at line 1 column 46"},
           Case{R"(["a",1])", "invalid length 2, expected struct Point with 5 elements at line 1 column 7"},
           Case{R"(["a",1,2,null,true,7])", "invalid length 6, expected struct Point with 5 elements at line 1 column 21"},
           Case{R"("text")", "invalid type: string \"text\", expected struct Point at line 1 column 6"},
           Case{R"({"name":"a","x":1,"y":2,"note":null} x)", "trailing characters at line 1 column 38"},
           Case{"{\n\"name\":\"a\",\n\"x\":1,\"y\":2,\"note\":null}}", "trailing characters at line 3 column 25"},
           Case{"", "EOF while parsing a value at line 1 column 0"},
       }) {
    EXPECT_EQ(error_of(c.text), c.message) << c.text;
  }
}

TEST(JsonReader, DefaultsAndArrayForm) {
  // Four elements are enough, as the fifth, flag, has a default.
  auto p = from_text<Point>(R"(["a",7,2.5,"n"])");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 7u);
  EXPECT_EQ(p->note, "n");
  EXPECT_TRUE(p->flag);
  auto q = from_text<Point>(R"({"flag":false,"note":null,"y":3,"x":0,"name":"é"})");
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->flag);
  EXPECT_EQ(q->y, 3.0);  // an integer reads into a real field
}

TEST(JsonReader, NestingLimit) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // 128 levels are the most that may be open at once; one more is refused.
  EXPECT_TRUE(parse(nested(128)));
  auto deep = parse(nested(129));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  // A hostile document far deeper than any stack.
  auto hostile = parse(std::string(1'000'000, '[') + std::string(1'000'000, ']'));
  ASSERT_FALSE(hostile);
  EXPECT_EQ(hostile.error().message, "recursion limit exceeded");
  // Any error will do here: a brace straight after a brace is no key, so the text is already
  // malformed.
  auto objects = parse(std::string(200'000, '{') + "");
  ASSERT_FALSE(objects);
}

TEST(JsonReader, AnIllFormedTextIsRefusedInAMessageThatIsText) {
  // A lone surrogate written as UTF-8 bytes, and a stray continuation byte.
  for (std::string text : {"[\"\xed\xa0\x80\"]", "{\"a\":\"x\x80\"}"}) {
    auto v = parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_NE(v.error().message.find("ill-formed UTF-8"), std::string::npos) << v.error().message;
    // The message must be valid UTF-8 itself, so it cannot carry over the bytes it complains
    // about.
    EXPECT_TRUE(is_valid_utf8(v.error().display())) << v.error().display();
  }
}

TEST(JsonReader, BridgeObjectsLetTheLastKeyWin) {
  // A record refuses a repeated key, but a plain value is allowed one and find gives the last.
  auto v = parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->find("a")->as_uint(), 2u);
}

TEST(JsonReader, Variants) {
  // 9 is no valid index, so the 1 below must have been written by the call.
  std::size_t idx = 9;
  auto ok = parse(R"("upi")");
  ASSERT_TRUE(read_variant(*ok, {"cash", "upi", "card", "other"}, idx));
  EXPECT_EQ(idx, 1u);
  auto bad = parse(R"("cheque")");
  auto r = read_variant(*bad, {"cash", "upi", "card", "other"}, idx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "unknown variant `cheque`, expected one of `cash`, `upi`, `card`, `other`");
  // Two choices are joined by "or", while the longer list above is introduced by "one of".
  EXPECT_EQ(read_variant(*bad, {"a", "b"}, idx).error().message, "unknown variant `cheque`, expected `a` or `b`");
}

TEST(JsonReader, NumbersAndStrings) {
  // A whole number is Int when negative, else UInt. 18446744073709551615 is 2^64 - 1, the last
  // that fits; one more turns into a Float instead of failing. An exponent makes 1e2 a Float
  // although its value is whole. The escapes d83d and de00 are a surrogate pair and join into one
  // character, U+1F600.
  auto v = parse(R"([-5, 5, 1.5, 1e2, 18446744073709551615, 18446744073709551616, "\u00e9\ud83d\ude00"])");
  ASSERT_TRUE(v);
  const auto& a = v->as_array();
  EXPECT_EQ(a[0].type(), Value::Type::Int);
  EXPECT_EQ(a[1].type(), Value::Type::UInt);
  EXPECT_EQ(a[2].type(), Value::Type::Float);
  EXPECT_EQ(a[3].type(), Value::Type::Float);
  EXPECT_EQ(a[4].as_uint(), 18446744073709551615u);
  EXPECT_EQ(a[5].type(), Value::Type::Float);
  EXPECT_EQ(a[6].as_string(), "é\U0001F600");
  EXPECT_FALSE(parse("\"\xff\""));  // invalid UTF-8
  EXPECT_FALSE(parse("[1,]"));
  EXPECT_FALSE(parse("{'a':1}"));
}

}  // namespace
}  // namespace dv::json
