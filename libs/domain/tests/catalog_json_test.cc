// JSON forms of the catalogue records: what is written, what is read back,
// and the messages of refused input.
#include <gtest/gtest.h>

#include "dv/core/json/reader.h"
#include "dv/domain/catalog/inputs.h"
#include "dv/domain/catalog/records.h"

namespace dv::catalog {
namespace {

// The parse result is dereferenced unchecked, so these literals must stay well-formed UUIDs.
const Uuid kTestId = *Uuid::parse("0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b");
const Uuid kParamId = *Uuid::parse("0190a5b2-7c3d-7e4f-8a1b-000000000001");

// Hands a fresh writer to the callback and returns the text it collected. The callback has to
// produce a complete JSON value, which is why a bare member gets an object opened around it in the
// tests below.
template <class F>
std::string written(F&& write) {
  json::Writer w;
  write(w);
  return w.take();
}

// Absent optionals are written as null instead of being left out, so a range has the same eight
// keys in the same order whatever is set.
TEST(CatalogJson, RangeWithEveryOptionalAbsent) {
  EXPECT_EQ(written([](auto& w) { write_ref_range(w, RefRange{}); }),
            R"({"sex":null,"age_min_days":0,"age_max_days":null,"low":null,"high":null,)"
            R"("critical_low":null,"critical_high":null,"display_text":null})");
  // These values exercise the writer and are no sensible band: low 12 lies above high 3.5, which
  // validate_ranges would refuse but writing does not look at. Whole numbers gain ".0", infinity
  // becomes null because JSON has no such number, and the inner quotes are escaped while the dash
  // stays as it is.
  RefRange full{Sex::Female, 365, 6570, 12, 3.5, 7, std::numeric_limits<double>::infinity(), "12 – 15 \"g\""};
  EXPECT_EQ(written([&](auto& w) { write_ref_range(w, full); }),
            R"({"sex":"female","age_min_days":365,"age_max_days":6570,"low":12.0,"high":3.5,)"
            R"("critical_low":7.0,"critical_high":null,"display_text":"12 – 15 \"g\""})");
}

TEST(CatalogJson, ResultKinds) {
  EXPECT_EQ(result_kind_text(NumericKind{2}), R"({"kind":"numeric","decimals":2})");
  EXPECT_EQ(result_kind_text(TextKind{}), R"({"kind":"text"})");
  // An empty normal list is still written as [], because the reader treats a missing "normal" as
  // an error.
  EXPECT_EQ(result_kind_text(ChoiceKind{{"Negative", "Positive"}, {}}),
            R"({"kind":"choice","options":["Negative","Positive"],"normal":[]})");
  // write_result_kind emits a key with its value, so it is valid only inside an object that is
  // already open.
  EXPECT_EQ(written([](auto& w) {
              w.begin_object();
              write_result_kind(w, ChoiceKind{{"A"}, {"A"}});
              w.end_object();
            }),
            R"({"result_kind":{"kind":"choice","options":["A"],"normal":["A"]}})");
  // Decimals 0 and 255 are the two ends of the u8 range the reader accepts. The option with a line
  // break shows that escaping on the way out is undone on the way in, and that normal still equals
  // its option afterwards.
  for (ResultKind k : {ResultKind{NumericKind{0}}, ResultKind{NumericKind{255}}, ResultKind{TextKind{}},
                       ResultKind{ChoiceKind{{"x", "y\n"}, {"y\n"}}}}) {
    auto back = parse_result_kind(result_kind_text(k));
    // Fatal on failure, because the next line dereferences the result.
    ASSERT_TRUE(back) << result_kind_text(k);
    EXPECT_EQ(*back, k);
  }
}

// Fields not set on the parameter or the test show their defaults in the expected text: version 1,
// sort_order 0, active true, empty strings, and null for the code, formula and delta_pct of the
// parameter. A changed default in the records therefore fails here.
TEST(CatalogJson, TestAndPackage) {
  CatalogParameter p;
  p.id = kParamId;
  p.position = 0;
  p.name = "Hb";
  p.unit = "g/dL";
  p.result_kind = NumericKind{1};
  // Positional, in the order of the written keys: any sex, from day 0 with no upper age, low 12,
  // high 16, and no critical bounds or display text.
  p.ranges = {RefRange{std::nullopt, 0, std::nullopt, 12, 16, std::nullopt, std::nullopt, std::nullopt}};
  CatalogTest t;
  t.id = kTestId;
  t.code = "CBC";
  t.name = "Complete Blood Count";
  t.category = "Haematology";
  t.price = 35000;
  t.gst_rate_bp = 0;
  t.tat_minutes = 120;
  t.parameters = {p};
  EXPECT_EQ(catalog_tests_json({t}),
            R"([{"id":"0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b","version":1,"code":"CBC","name":"Complete Blood Count",)"
            R"("category":"Haematology","sample_type":"","method":"","price":35000,"gst_rate_bp":0,"tat_minutes":120,)"
            R"("sort_order":0,"active":true,"parameters":[{"id":"0190a5b2-7c3d-7e4f-8a1b-000000000001","position":0,)"
            R"("name":"Hb","code":null,"unit":"g/dL","result_kind":{"kind":"numeric","decimals":1},"normal_text":"",)"
            R"("formula":null,"remarks":"","delta_pct":null,"ranges":[{"sex":null,"age_min_days":0,"age_max_days":null,)"
            R"("low":12.0,"high":16.0,"critical_low":null,"critical_high":null,"display_text":null}]}]}])");
  EXPECT_EQ(catalog_tests_json({}), "[]");

  // Positional as well: 3 is the version, 99900 the price and 1800 the gst_rate_bp. The list
  // reuses kParamId merely as a second, different id.
  CatalogPackage pkg{kTestId, 3, "FIT", "Fitness", 99900, 1800, false, {kParamId, kTestId}};
  EXPECT_EQ(catalog_packages_json({pkg}),
            R"([{"id":"0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b","version":3,"code":"FIT","name":"Fitness",)"
            R"("price":99900,"gst_rate_bp":1800,"active":false,"test_ids":["0190a5b2-7c3d-7e4f-8a1b-000000000001",)"
            R"("0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b"]}])");
  // With no tests left the key must remain and hold an empty array.
  pkg.test_ids.clear();
  EXPECT_NE(catalog_packages_json({pkg}).find(R"("test_ids":[])"), std::string::npos);
}

// Returns the error message or the kind written out again, so one expected string per case covers
// both outcomes. Rewriting also brings the fields into the writer's order, whatever order the
// input had.
std::string read_kind(std::string_view text) {
  auto v = json::parse(text);
  // Not fatal, and the value is dereferenced right after, so texts given to this helper must be
  // well-formed JSON. Malformed text is tested through parse_result_kind instead.
  EXPECT_TRUE(v) << text;
  auto k = read_result_kind(*v);
  if (!k) return k.error().message;
  return result_kind_text(*k);
}

// One input and its expected outcome, either the rewritten JSON or the exact error message. Shared
// by the result kind and range tables, whose rows are all literals.
struct Case {
  const char* text;
  const char* outcome;
};

// The tag may stand anywhere in the object, and unknown fields are ignored, as the "text" row with
// extra keys shows. A repeated key is refused even when both values agree. Variant names are
// case-sensitive, so "Numeric" is unknown.
TEST(CatalogJson, ReadingResultKinds) {
  // The array form puts the tag first and the fields after it in declared order:
  // ["choice",["a"],[]] has options "a" and an empty normal. Lengths in messages are counted
  // without the tag, which is why ["numeric"] reports length 0, while [] has no tag at all and
  // reports a missing kind. For decimals, 256 is one past the largest u8.
  for (auto c : {
           Case{R"({"kind":"numeric","decimals":0})", R"({"kind":"numeric","decimals":0})"},
           Case{R"({"decimals":255,"kind":"numeric"})", R"({"kind":"numeric","decimals":255})"},
           Case{R"({"kind":"text","decimals":2,"x":[]})", R"({"kind":"text"})"},
           Case{R"({"kind":"choice","normal":["b"],"options":["a","b"]})",
                R"({"kind":"choice","options":["a","b"],"normal":["b"]})"},
           Case{R"(["numeric",3])", R"({"kind":"numeric","decimals":3})"},
           Case{R"(["choice",["a"],[]])", R"({"kind":"choice","options":["a"],"normal":[]})"},
           Case{R"(["text"])", R"({"kind":"text"})"},
           Case{R"({"kind":"numeric","decimals":256})", "invalid value: integer `256`, expected u8"},
           Case{R"({"kind":"numeric","decimals":-1})", "invalid value: integer `-1`, expected u8"},
           Case{R"({"kind":"numeric","decimals":1.5})", "invalid type: floating point `1.5`, expected u8"},
           Case{R"({"kind":"numeric"})", "missing field `decimals`"},
           Case{R"({"kind":"numeric","decimals":1,"decimals":2})", "duplicate field `decimals`"},
           Case{R"({"kind":"choice","options":["a"]})", "missing field `normal`"},
           Case{R"({"kind":"choice","options":"a","normal":[]})",
                "invalid type: string \"a\", expected a sequence"},
           Case{R"({"decimals":2})", "missing field `kind`"},
           Case{R"({"kind":"text","kind":"text"})", "duplicate field `kind`"},
           Case{R"({"kind":"Numeric","decimals":2})",
                "unknown variant `Numeric`, expected one of `numeric`, `text`, `choice`"},
           Case{R"({"kind":null})", "invalid type: null, expected variant identifier"},
           Case{R"("numeric")", "invalid type: string \"numeric\", expected internally tagged enum ResultKind"},
           Case{R"(["numeric"])", "invalid length 0, expected struct variant ResultKind::Numeric with 1 elements"},
           Case{R"([])", "missing field `kind`"},
       }) {
    EXPECT_EQ(read_kind(c.text), c.outcome) << c.text;
  }
}

// White space around the value is accepted, but anything else after it is an error. The cache
// looks up the whole text, so the variants with spaces or a line break are entries of their own,
// and the text ending in "x" cannot hit one stored without it.
TEST(CatalogJson, ParsingStoredResultKinds) {
  EXPECT_TRUE(parse_result_kind("{\"kind\":\"text\"}\n"));
  EXPECT_TRUE(parse_result_kind(" {\"kind\":\"text\"} \t\r\n"));
  auto trailing = parse_result_kind("{\"kind\":\"text\"}x");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().message, "trailing characters");
  EXPECT_FALSE(parse_result_kind("{\"kind\":\"unknown\"}"));
  EXPECT_FALSE(parse_result_kind(""));
  // Deep nesting is an ordinary reading error, not a stack overflow.
  auto deep = parse_result_kind(std::string(100'000, '[') + std::string(100'000, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
}

// Reads a list and writes it back, or returns the error message. The array is opened by hand
// because write_ref_range writes a single element. As in read_kind, the text must be well-formed
// JSON.
std::string read_ranges(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  auto r = read_ref_ranges(*v);
  if (!r) return r.error().message;
  json::Writer w;
  w.begin_array();
  for (const auto& band : *r) write_ref_range(w, band);
  w.end_array();
  return w.take();
}

TEST(CatalogJson, ReadingRanges) {
  // The form an unrestricted band takes when written. The three inputs compared with it below
  // leave optionals out, set them to null or use the array form, and must all end up the same.
  const std::string open_band =
      R"({"sex":null,"age_min_days":0,"age_max_days":null,"low":null,"high":null,)"
      R"("critical_low":null,"critical_high":null,"display_text":null})";
  EXPECT_EQ(read_ranges("[]"), "[]");
  EXPECT_EQ(read_ranges(R"([{"age_min_days":0}])"), "[" + open_band + "]");
  EXPECT_EQ(read_ranges(R"([{"age_min_days":0,"sex":null,"low":null,"other":1}])"), "[" + open_band + "]");
  EXPECT_EQ(read_ranges(R"([[null,0,null,null,null,null,null,null]])"), "[" + open_band + "]");
  // Keys come in reverse order and the output in declared order. 4294967295 is the largest u32 and
  // is kept as a real upper age, distinct from the null of an open band.
  EXPECT_EQ(read_ranges(R"([{"display_text":"up to 5","critical_high":20,"critical_low":1.25,"high":11,)"
                        R"("low":4,"age_max_days":4294967295,"age_min_days":30,"sex":"male"}])"),
            R"([{"sex":"male","age_min_days":30,"age_max_days":4294967295,"low":4.0,"high":11.0,)"
            R"("critical_low":1.25,"critical_high":20.0,"display_text":"up to 5"}])");
  // Only age_min_days is required. 4294967296 is one past the u32 range, and ages must be whole.
  // The array form allows no omissions: 7 or 9 elements are refused where 8 are expected. A single
  // object is not taken as a list of one.
  for (auto c : {
           Case{R"([{"sex":"male"}])", "missing field `age_min_days`"},
           Case{R"([{"age_min_days":30.5}])", "invalid type: floating point `30.5`, expected u32"},
           Case{R"([{"age_min_days":-1}])", "invalid value: integer `-1`, expected u32"},
           Case{R"([{"age_min_days":0,"age_max_days":4294967296}])",
                "invalid value: integer `4294967296`, expected u32"},
           Case{R"([{"age_min_days":0,"sex":"F"}])",
                "unknown variant `F`, expected one of `male`, `female`, `other`"},
           Case{R"([{"age_min_days":0,"low":"4"}])", "invalid type: string \"4\", expected f64"},
           Case{R"([{"age_min_days":0,"age_min_days":1}])", "duplicate field `age_min_days`"},
           Case{R"([[null,0,null,null,null,null,null]])", "invalid length 7, expected struct RefRange with 8 elements"},
           Case{R"([[null,0,null,null,null,null,null,null,null]])",
                "invalid length 9, expected struct RefRange with 8 elements"},
           Case{R"([5])", "invalid type: integer `5`, expected struct RefRange"},
           Case{R"({"age_min_days":0})", "invalid type: map, expected a sequence"},
       }) {
    EXPECT_EQ(read_ranges(c.text), c.outcome) << c.text;
  }
}

// Leaves out id, code, formula and delta_pct, so the tests using it also show that those four may
// be missing.
const char* kParameter =
    R"({"name":"Hb","unit":"g/dL","result_kind":{"kind":"numeric","decimals":1},"normal_text":"",)"
    R"("remarks":"","ranges":[]})";

// Reduces a read to "ok" or its message; the refused cases compare against that message.
std::string read_save(const std::string& text) {
  auto r = json::from_text<TestSave>(text);
  return r ? "ok" : r.error().message;
}

TEST(CatalogJson, ReadingTestSave) {
  // A valid test object that the cases below embed or alter. Its sort_order of -2 shows that this
  // field is signed, unlike gst_rate_bp.
  const std::string test =
      R"({"code":"","name":"CBC","category":"","sample_type":"","method":"","price":100,"gst_rate_bp":0,)"
      R"("tat_minutes":60,"sort_order":-2,"active":true})";
  // With neither id nor version given, both stay unset instead of taking a default value.
  auto save = json::from_text<TestSave>(R"({"test":)" + test + R"(,"parameters":[)" + kParameter + "]}");
  ASSERT_TRUE(save) << save.error().message;
  EXPECT_FALSE(save->id);
  EXPECT_FALSE(save->version);
  EXPECT_EQ(save->test.sort_order, -2);
  ASSERT_EQ(save->parameters.size(), 1u);
  EXPECT_EQ(save->parameters[0].name, "Hb");
  EXPECT_FALSE(save->parameters[0].code);
  EXPECT_FALSE(save->parameters[0].formula);
  EXPECT_FALSE(save->parameters[0].delta_pct);
  EXPECT_EQ(save->parameters[0].result_kind, ResultKind{NumericKind{1}});

  // The empty parameter list reads without error although validate_test_input would refuse it:
  // reading checks the shape, and the limits come later.
  auto edit = json::from_text<TestSave>(R"({"id":"0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b","version":4,"test":)" + test +
                                        R"(,"parameters":[]})");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->id, kTestId);
  EXPECT_EQ(edit->version, 4);

  // Array form on every level, with values in declared order: id, version, test, parameters. The
  // last of the test's ten values is active, and 2.5 is the ninth of the parameter's ten,
  // delta_pct. The nested ["text"] is a result kind in its own array form.
  auto as_array = json::from_text<TestSave>(
      R"([null,null,["C","n","","","",1,0,0,0,false],[[null,"p",null,"",["text"],"",null,"",2.5,[]]]])");
  ASSERT_TRUE(as_array) << as_array.error().message;
  EXPECT_EQ(as_array->parameters[0].delta_pct, 2.5);
  EXPECT_FALSE(as_array->test.active);

  // Owns its strings, because the rows are joined at run time and Case holds only pointers.
  struct StrCase {
    std::string text;
    std::string outcome;
  };
  // An id may be missing, but one that is present must be a UUID. An empty parameter object
  // reports `name`, since the id before it is optional. An error inside a nested record names that
  // record, such as TestInput, and not the outer TestSave.
  for (const auto& c : {
           StrCase{R"({"parameters":[]})", "missing field `test`"},
           StrCase{R"({"test":)" + test + "}", "missing field `parameters`"},
           StrCase{R"({"test":)" + test + R"(,"parameters":[],"parameters":[]})", "duplicate field `parameters`"},
           StrCase{R"({"id":"nope","test":)" + test + R"(,"parameters":[]})",
                   "invalid value: string \"nope\", expected a UUID"},
           StrCase{R"({"test":5,"parameters":[]})", "invalid type: integer `5`, expected struct TestInput"},
           StrCase{R"({"test":{"name":"x"},"parameters":[]})", "missing field `code`"},
           StrCase{R"({"test":)" + test + R"(,"parameters":[{}]})", "missing field `name`"},
           StrCase{R"({"test":)" + test + R"(,"parameters":[7]})", "invalid type: integer `7`, expected struct ParameterInput"},
           StrCase{R"([null,null])", "invalid length 2, expected struct TestSave with 4 elements"},
           StrCase{"true", "invalid type: boolean `true`, expected struct TestSave"},
       }) {
    EXPECT_EQ(read_save(c.text), c.outcome) << c.text;
  }
  std::string negative_gst = test;
  // The 15 characters are exactly "gst_rate_bp":0 with its quotes. If the text of the valid test
  // changes, the search finds nothing and replace throws, so keep the two in step.
  negative_gst.replace(negative_gst.find("\"gst_rate_bp\":0"), 15, "\"gst_rate_bp\":-1");
  EXPECT_EQ(read_save(R"({"test":)" + negative_gst + R"(,"parameters":[]})"),
            "invalid value: integer `-1`, expected u32");
  std::string fractional_price = test;
  // Here 11 characters cover "price":100. The price is a whole i64, so a fraction is refused and
  // not rounded.
  fractional_price.replace(fractional_price.find("\"price\":100"), 11, "\"price\":1.5");
  EXPECT_EQ(read_save(R"({"test":)" + fractional_price + R"(,"parameters":[]})"),
            "invalid type: floating point `1.5`, expected i64");
}

TEST(CatalogJson, ReadingPackages) {
  // The code keeps to plain reading, and a gst_rate_bp at the top of the u32 range is accepted:
  // neither normalising nor range limits happen at this stage.
  auto p = json::from_text<PackageInput>(
      R"({"code":" fit ","name":"Fitness","price":5000,"gst_rate_bp":4294967295,"active":true,)"
      R"("test_ids":["0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b"]})");
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->gst_rate_bp, 4294967295u);
  EXPECT_EQ(p->test_ids, std::vector<Uuid>{kTestId});
  EXPECT_EQ(json::from_text<PackageInput>(R"({"code":"","name":"x","price":1,"gst_rate_bp":0,"active":true})")
                .error()
                .message,
            "missing field `test_ids`");

  // The key is a tuple of id and version, so unlike the records it has no object form, and both 1
  // and 3 elements are refused.
  auto key = json::from_text<PackageKey>(R"(["0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b",7])");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->version, 7);
  EXPECT_EQ(json::from_text<PackageKey>(R"(["0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b"])").error().message,
            "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ(json::from_text<PackageKey>(R"(["0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b",1,2])").error().message,
            "invalid length 3, expected a tuple of size 2");
  EXPECT_EQ(json::from_text<PackageKey>(R"({"id":1})").error().message,
            "invalid type: map, expected a tuple of size 2");
}

}  // namespace
}  // namespace dv::catalog
