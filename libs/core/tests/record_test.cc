// A record declared once: its JSON written in table order, read back with
// the reader's messages, its TypeScript interface, and the codecs' stored
// forms.
#include <gtest/gtest.h>

#include <limits>

#include "dv/core/json/reader.h"
#include "dv/core/record/json.h"

namespace dv::record_fixture {

enum class Sex { Male, Female, Other };
// The one source of the names: the JSON text, the stored form and the TypeScript union are all
// expected to use them.
std::string_view sex_text(Sex s) {
  switch (s) {
    case Sex::Male: return "male";
    case Sex::Female: return "female";
    case Sex::Other: return "other";
  }
  // Reached only if s holds a number that is no enumerator.
  return "";
}
// Must stand in the namespace of Sex, where the library finds it through the argument Of<Sex>. The
// 3 is the number of enumerators, counted from 0, so a new one needs this count and the switch
// above changed together.
constexpr record::EnumNames<Sex> declare_enum(record::Of<Sex>) { return {"Sex", sex_text, 3}; }

struct Band {
  std::uint32_t from = 0;
  std::optional<std::uint32_t> to;
};

// Brings together the codecs under test. note starts as "none" so that a defaulted key can be told
// from an empty text.
struct Visit {
  Uuid id;
  std::string name;
  std::int64_t at = 0;
  std::int64_t amount = 0;
  Date day;
  Sex sex = Sex::Male;
  std::optional<Uuid> doctor;
  double score = 0;
  bool paid = false;
  std::vector<Band> bands;
  std::optional<std::pair<double, double>> range;
  std::string note = "none";
};

constexpr auto declare_record(record::Of<Band>) {
  using namespace record::fields;
  // The Optional codec allows null as a value; .optional() also allows the key to be missing.
  // accepting_array() lets a Band be read from [3,4] as well, which the table of Visit does not
  // ask for.
  return record::table<Band>("Band", u32("from", &Band::from),
                             field<record::codec::Optional<record::codec::U32>>("to", &Band::to).optional())
      .accepting_array();
}

// Whole rupees only: the division drops the rest, so 12345 paise give "123 rupees".
std::string amount_text(const Visit& v) { return std::to_string(v.amount / 100) + " rupees"; }

constexpr auto declare_record(record::Of<Visit>) {
  using namespace record::fields;
  using namespace record::codec;
  // The order here is the order of the JSON keys and of the TypeScript members. amount_text has no
  // member behind it: it is worked out when the record is written and is not needed when one is
  // read. or_default() lets note be missing and leaves the member as it was.
  return record::table<Visit>(
      "Visit", id("id", &Visit::id), text("name", &Visit::name), time_ms("at", &Visit::at),
      paise("amount", &Visit::amount), computed<Text>("amount_text", &amount_text), lab_date("day", &Visit::day),
      field<Enum<Sex>>("sex", &Visit::sex), field<Optional<Id>>("doctor", &Visit::doctor),
      field<RealOrNull>("score", &Visit::score), boolean("paid", &Visit::paid),
      field<List<Record<Band>>>("bands", &Visit::bands),
      field<Optional<Pair<RealOrNull, RealOrNull>>>("range", &Visit::range), text("note", &Visit::note).or_default());
}

}  // namespace dv::record_fixture

namespace dv {
namespace {

using record_fixture::Band;
using record_fixture::Sex;
using record_fixture::Visit;

// A filled record shared by the tests. Its name needs escaping, one band lacks its upper end and
// doctor is empty. The infinite score is written as null, which cannot be read back, so tests that
// read the record set a finite score first.
Visit visit() {
  Visit v;
  v.id = Uuid::parse("0190a5b2-0000-7000-8000-000000000001").value();
  v.name = "Asha \"A\"";
  v.at = 1700000000000;
  v.amount = 12345;
  v.day = Date{2026, 3, 1};
  v.sex = Sex::Female;
  v.score = std::numeric_limits<double>::infinity();
  v.paid = true;
  v.bands = {{1, std::nullopt}, {2, 9}};
  v.range = std::pair{0.5, 2.0};
  return v;
}

TEST(RecordJson, WrittenInTableOrderWithComputedKeysInPlace) {
  // amount_text stands right after amount, as in the table, and not at the end. Empty members such
  // as doctor and the first band's to are written as null, not left out.
  EXPECT_EQ(record::json_text(visit()),
            R"({"id":"0190a5b2-0000-7000-8000-000000000001","name":"Asha \"A\"","at":1700000000000,"amount":12345,)"
            R"("amount_text":"123 rupees","day":"2026-03-01","sex":"female","doctor":null,"score":null,"paid":true,)"
            R"("bands":[{"from":1,"to":null},{"from":2,"to":9}],"range":[0.5,2.0],"note":"none"})");
}

TEST(RecordJson, ReadBackWithTheReadersMessages) {
  const std::string written = record::json_text(visit());
  auto back = json::from_text<Visit>(written);
  // The score was written as null, which no number field takes.
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message, "invalid type: null, expected f64");

  Visit finite = visit();
  finite.score = 1.25;
  // Gives the optional id a value, so that both its null and its filled form are written in this
  // test.
  finite.doctor = finite.id;
  auto again = json::from_text<Visit>(record::json_text(finite));
  ASSERT_TRUE(again) << again.error().display();
  // Comparing the two texts covers every written key without needing an equality operator on
  // Visit.
  EXPECT_EQ(record::json_text(*again), record::json_text(finite));

  struct Case {
    bool band;  // read as a Band, else as a Visit
    std::string_view text;
    std::string_view message;
  };
  // Visit refuses any array, while Band takes one of exactly two elements: its to may be missing
  // from an object but not from an array.
  const Case cases[] = {
      {false, R"([1])", "invalid type: sequence, expected struct Visit"},
      {false, R"({"name":"x"})", "missing field `id`"},
      {true, R"({"from":1,"from":2})", "duplicate field `from`"},
      {true, R"({"from":-1})", "invalid value: integer `-1`, expected u32"},
      {true, R"([1,2,3])", "invalid length 3, expected struct Band with 2 elements"},
      {true, R"([1])", "invalid length 1, expected struct Band with 2 elements"},
  };
  for (const auto& c : cases) {
    // Generic because the two reads return different result types; both come down to one string to
    // compare.
    auto error = [&](auto r) { return r ? std::string("read") : r.error().message; };
    EXPECT_EQ(c.band ? error(json::from_text<Band>(c.text)) : error(json::from_text<Visit>(c.text)), c.message)
        << c.text;
  }
}

TEST(RecordJson, OptionalAndDefaultedKeysMayBeMissing) {
  struct Case {
    std::string_view text;
    std::string outcome;
  };
  auto outcome = [](std::string_view text) -> std::string {
    // Starts from 7 and 8 so that a member the reader failed to set would show in the outcome.
    Band b{7, 8};
    auto status = json::read(json::parse(text).value(), b);
    if (!status) return status.error().message;
    return std::to_string(b.from) + "/" + (b.to ? std::to_string(*b.to) : "-");
  };
  const Case cases[] = {
      {R"({"from":1})", "1/-"},         // optional: absent, not the value before
      {R"({"from":1,"to":null})", "1/-"},
      {R"([3,4])", "3/4"},
      {R"([3,null])", "3/-"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.text;

  Visit v;
  // Leaves out amount_text and note, the computed key and the defaulted one. The whole number 0 is
  // accepted for the real field score.
  const std::string minimal =
      R"({"id":"0190a5b2-0000-7000-8000-000000000001","name":"","at":0,"amount":0,"day":"2026-02-28",)"
      R"("sex":"other","doctor":null,"score":0,"paid":false,"bands":[],"range":null})";
  ASSERT_TRUE(json::read(json::parse(minimal).value(), v));
  EXPECT_EQ(v.note, "none");  // or_default keeps the member's value
  EXPECT_EQ(v.sex, Sex::Other);
}

TEST(RecordJson, CodecRefusals) {
  struct Case {
    std::string_view member;
    std::string_view value;
    std::string_view message;
  };
  // 2026-02-30 has the right shape but is no day of the calendar, so the date itself is checked
  // and not just its pattern. The same digits as a bare number fail earlier, on their type.
  const Case cases[] = {
      {"id", R"("nope")", R"(invalid value: string "nope", expected a UUID)"},
      {"day", R"("2026-02-30")", R"(invalid value: string "2026-02-30", expected a date YYYY-MM-DD)"},
      {"day", "20260301", "invalid type: integer `20260301`, expected a date YYYY-MM-DD"},
      {"sex", R"("x")", "unknown variant `x`, expected one of `male`, `female`, `other`"},
      {"range", "[1]", "invalid length 1, expected a tuple of size 2"},
      {"bands", "{}", "invalid type: map, expected a sequence"},
      {"at", "1.5", "invalid type: floating point `1.5`, expected i64"},
  };
  Visit finite = visit();
  // An infinite score would be written as null and refused itself, which would hide the refusal
  // each case is after.
  finite.score = 0;
  for (const auto& c : cases) {
    // Each case starts from a fresh valid record and changes one member, so the message can only
    // come from that member.
    json::Value v = json::parse(record::json_text(finite)).value();
    v.set(std::string(c.member), json::parse(c.value).value());
    Visit out;
    auto status = json::read(v, out);
    ASSERT_FALSE(status) << c.member;
    EXPECT_EQ(status.error().message, c.message) << c.member;
  }
}

TEST(RecordTs, OneInterfacePerRecordAndOneUnionPerEnum) {
  record::TsSink sink;
  // Naming a type also puts the declarations it needs into the sink: Visit brings in Sex and Band.
  EXPECT_EQ(record::ts_type<std::vector<Visit>>(sink), "Visit[]");
  EXPECT_EQ(record::ts_type<std::optional<Visit>>(sink), "Visit | null");
  EXPECT_EQ(record::ts_type<json::Value>(sink), "unknown");
  // The brackets are needed because [] binds tighter than | in TypeScript; without them only null
  // would be an array.
  EXPECT_EQ(record::ts_type<std::vector<std::optional<double>>>(sink), "(number | null)[]");
  using Tuples = std::vector<std::pair<std::optional<double>, bool>>;
  EXPECT_EQ(record::ts_type<Tuples>(sink), "[number | null, boolean][]");
  // Several calls above asked for Visit, yet the sink holds one declaration each for Visit, Band
  // and Sex.
  ASSERT_EQ(sink.declarations().size(), 3u);
  EXPECT_EQ(sink.declarations().at("Sex"), "export type Sex = 'male' | 'female' | 'other';\n");
  // The question mark comes from .optional() and "| null" from the Optional codec, so to has both.
  EXPECT_EQ(sink.declarations().at("Band"), "export interface Band {\n  from: number;\n  to?: number | null;\n}\n");
  // Time, money and dates are plain numbers or strings in TypeScript, so their codecs add a remark
  // with the unit or format. note has a question mark but no null: it may be missing, not empty.
  EXPECT_EQ(sink.declarations().at("Visit"),
            "export interface Visit {\n"
            "  id: string;\n"
            "  name: string;\n"
            "  at: number; // milliseconds since 1970 (UTC)\n"
            "  amount: number; // paise\n"
            "  amount_text: string;\n"
            "  day: string; // YYYY-MM-DD\n"
            "  sex: Sex;\n"
            "  doctor: string | null;\n"
            "  score: number | null;\n"
            "  paid: boolean;\n"
            "  bands: Band[];\n"
            "  range: [number | null, number | null] | null;\n"
            "  note?: string;\n"
            "}\n");
}

TEST(RecordCodecs, StoredFormsAndTheirRefusals) {
  using namespace record::codec;
  // 4294967295 is 2^32 - 1, the largest u32. The stored number can be wider and signed, so one
  // above it and -1 are refused instead of wrapping round.
  EXPECT_EQ(U32::from_stored(4294967295).value(), 4294967295u);
  EXPECT_EQ(U32::from_stored(4294967296).error(), "out of range for u32");
  EXPECT_EQ(U32::from_stored(-1).error(), "out of range for u32");
  // A stored id may be in upper case and comes back in lower case.
  EXPECT_EQ(Id::from_stored("0190A5B2-0000-7000-8000-000000000001").value().to_string(),
            "0190a5b2-0000-7000-8000-000000000001");
  EXPECT_EQ(Id::from_stored("x").error(), "invalid id");
  // Stored forms report a plain text, here with the bad value in it, and not the JSON wording with
  // "expected".
  EXPECT_EQ(LabDate::from_stored("2026-02-30").error(), "not a date: 2026-02-30");
  EXPECT_EQ(LabDate::to_stored(Date{2026, 3, 1}), "2026-03-01");
  EXPECT_EQ(Enum<Sex>::from_stored("female").value(), Sex::Female);
  // Names match by exact case, with the same message the JSON reader gives.
  EXPECT_EQ(Enum<Sex>::from_stored("Male").error(), "unknown variant `Male`, expected one of `male`, `female`, `other`");
  EXPECT_EQ(Enum<Sex>::to_stored(Sex::Other), "other");
  // An enum needs no Decode of its own here: its declaration is enough for it to be read from
  // JSON.
  EXPECT_EQ(json::from_text<Sex>(R"("female")").value(), Sex::Female);
  EXPECT_EQ(json::from_text<Sex>("1").error().message, "invalid type: integer `1`, expected variant identifier");
  // Any stored number but 0 counts as true, as the 2 shows.
  EXPECT_TRUE(Bool::from_stored(2).value());
  EXPECT_FALSE(Bool::from_stored(0).value());
  // An empty optional has an empty stored form, not an empty text.
  EXPECT_EQ(Optional<Id>::to_stored(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace dv
