// Optional fields, internally tagged unions and the core value readers.
#include <gtest/gtest.h>

#include "dv/core/json/core_types.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/reader.h"

namespace dv::json {
namespace {

// Only from is required; the other two stay empty when their keys are missing or null.
struct Band {
  std::uint32_t from = 0;
  std::optional<std::uint32_t> to;
  std::optional<Sex> sex;
};

}  // namespace

template <>
struct Decode<Band> {
  static Status read(const Value& v, Band& b) {
    // optional() lets a key be absent, where field() insists on it. The call order again sets the
    // places in the array form.
    return RecordReader(v, "struct Band", true).field("from", b.from).optional("to", b.to).optional("sex", b.sex).finish();
  }
};

namespace {

// Writes a record as from/to/sex with "-" for an empty member, so {"from":1} gives "1/-/-". A
// failure gives the message without its position.
std::string outcome(std::string_view text) {
  auto r = from_text<Band>(text);
  if (!r) return r.error().message;
  return std::to_string(r->from) + "/" + (r->to ? std::to_string(*r->to) : "-") + "/" +
         (r->sex ? std::string(sex_text(*r->sex)) : "-");
}

TEST(JsonRecords, OptionalFieldsMayBeMissingOnlyFromObjects) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  // An array has no keys to show which element was left out, so it must hold all three, with null
  // for an empty one. [1,null] is refused although {"from":1} is read.
  for (auto c : {
           Case{R"({"from":1})", "1/-/-"},
           Case{R"({"from":1,"to":null,"sex":null})", "1/-/-"},
           Case{R"({"sex":"female","to":9,"from":1})", "1/9/female"},
           Case{R"({"to":9})", "missing field `from`"},
           Case{R"({"from":1,"to":2,"to":3})", "duplicate field `to`"},
           Case{R"([1,null,"male"])", "1/-/male"},
           Case{R"([1,null])", "invalid length 2, expected struct Band with 3 elements"},
           Case{R"([1,2,"male",4])", "invalid length 4, expected struct Band with 3 elements"},
           Case{R"({"from":1,"sex":"Male"})", "unknown variant `Male`, expected one of `male`, `female`, `other`"},
       }) {
    EXPECT_EQ(outcome(c.text), c.outcome) << c.text;
  }
}

// Gives the index of the tag in the list of names, then the kind and size of the body, or the
// message of the failure.
std::string tag_of(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v);
  auto t = TaggedUnion::read(*v, "kind", {"a", "b"}, "internally tagged enum AB");
  if (!t) return t.error().message;
  std::string out = std::to_string(t->index()) + ":";
  // The body of an object is the whole object with its tag, so {"kind":"b","x":1} counts 2. The
  // body of an array is what follows the tag, so ["b",1,2] counts 2 and ["a"] counts 0.
  const Value& body = t->body();
  if (body.is_array()) out += "array " + std::to_string(body.as_array().size());
  if (body.is_object()) out += "object " + std::to_string(body.as_object().size());
  return out;
}

TEST(JsonRecords, TaggedUnions) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  // In an object the tag may stand anywhere, in an array it comes first. A repeated tag is refused
  // even when both values agree, so the parsed value has to remember repeated keys.
  for (auto c : {
           Case{R"({"kind":"b","x":1})", "1:object 2"},
           Case{R"({"x":1,"kind":"a"})", "0:object 2"},
           Case{R"(["b",1,2])", "1:array 2"},
           Case{R"(["a"])", "0:array 0"},
           Case{R"({"x":1})", "missing field `kind`"},
           Case{R"([])", "missing field `kind`"},
           Case{R"({"kind":"a","kind":"a"})", "duplicate field `kind`"},
           Case{R"({"kind":"A"})", "unknown variant `A`, expected `a` or `b`"},
           Case{R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
           Case{R"("a")", "invalid type: string \"a\", expected internally tagged enum AB"},
       }) {
    EXPECT_EQ(tag_of(c.text), c.outcome) << c.text;
  }
}

TEST(JsonRecords, Uuids) {
  // Upper-case digits are read, and the text written back is lower case.
  auto ok = from_text<Uuid>(R"("0190A5B2-7C3D-7E4F-8A1B-2C3D4E5F6A7B")");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->to_string(), "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b");
  // A string that is no UUID is an invalid value; a number is already an invalid type.
  EXPECT_EQ(from_text<Uuid>(R"("nope")").error().message, "invalid value: string \"nope\", expected a UUID");
  EXPECT_EQ(from_text<Uuid>("5").error().message, "invalid type: integer `5`, expected a UUID");
}

}  // namespace
}  // namespace dv::json
