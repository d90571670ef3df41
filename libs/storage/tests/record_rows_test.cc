// A declared record in the store: its SELECT list, rows read by column name
// with the library's texts naming the statement's index, the names found once
// per compiled statement, and the writers' column pairs.
#include <gtest/gtest.h>

#include "dv/core/record/json.h"
#include "dv/storage/record_rows.h"

namespace dv::rows_fixture {

// Listed in JSON order; the SELECT list keeps "created_at" before "phone".
struct Contact {
  Uuid id;
  std::string name;
  std::string phone;
  std::optional<std::int64_t> created_at;
  std::string label;
  bool active = false;
};

constexpr auto declare_record(record::Of<Contact>) {
  using namespace record::fields;
  using namespace record::codec;
  // The three ways a field can differ between JSON and the store: phone is kept in the column
  // phone_no, label is computed by an expression in the SELECT, and active appears in JSON alone.
  // The order at the end uses the column names, hence "phone_no", and leaves active out.
  return record::table<Contact>(
             "Contact", id("id", &Contact::id), text("name", &Contact::name),
             text("phone", &Contact::phone).stored_as("phone_no"),
             field<Optional<TimeMs>>("created_at", &Contact::created_at),
             text("label", &Contact::label).selected_as("c.name || ' (' || c.phone_no || ')'"),
             boolean("active", &Contact::active).json_only())
      .selecting_in_order("id", "name", "created_at", "phone_no", "label");
}

// Bytes kept in a BLOB column; the area words a column of another type.
struct Picture {
  using Value = Bytes;
  static constexpr record::Stored stored = record::Stored::Blob;
  static record::Converted<Value> from_stored(Bytes raw) { return raw; }
  static const Value& to_stored(const Value& v) { return v; }
  // Takes the column's index and name, so that a text in column 0 gives "not a picture at 0
  // (picture)".
  static std::string wrong_type_text(int i, std::string_view name) {
    return "not a picture at " + std::to_string(i) + " (" + std::string(name) + ")";
  }
};

struct Signed {
  std::optional<Bytes> picture;
};

constexpr auto declare_record(record::Of<Signed>) {
  using namespace record::fields;
  return record::table<Signed>("Signed", field<record::codec::Optional<Picture>>("picture", &Signed::picture));
}

}  // namespace dv::rows_fixture

namespace dv::storage {
namespace {

using rows_fixture::Contact;

constexpr std::string_view kAsha = "0190a5b2-0000-7000-8000-000000000001";

// Two rows that sort as Asha, then Ravi. They share one id, which the table allows as it declares
// no key. Ravi has an empty phone and a NULL time, the cases that Asha's row does not cover.
db::Connection contacts() {
  auto c = db::Connection::open(":memory:").value();
  c.exec("CREATE TABLE contacts (id TEXT, name TEXT, phone_no TEXT, created_at INTEGER);"
         "INSERT INTO contacts VALUES ('" +
         std::string(kAsha) + "', 'Asha', '98450', 1700000000000), ('" + std::string(kAsha) +
         "', 'Ravi', '', NULL);")
      .value();
  return c;
}

TEST(RecordRows, SelectListInItsOwnOrder) {
  EXPECT_EQ(select_list<Contact>("c"),
            "c.id, c.name, c.created_at, c.phone_no, c.name || ' (' || c.phone_no || ')' AS label");
  // Without an alias the plain columns lose their prefix; the 30 characters compared end just
  // before the label. The label's own expression still says "c.", so a statement using this list
  // has to name the table c all the same.
  EXPECT_EQ(select_list<Contact>().substr(0, 30), "id, name, created_at, phone_no");
}

TEST(RecordRows, ReadByNameInAnyColumnOrder) {
  auto c = contacts();
  const std::string in_order = "SELECT " + select_list<Contact>("c") + " FROM contacts c ORDER BY name";
  // Puts an unknown column first and reverses much of the order. A reader that went by position
  // would take x for the id; going by name, it finds id at index 5 and passes over x.
  const std::string shuffled =
      "SELECT 0 AS x, c.name || '!' AS label, created_at, phone_no, name, id FROM contacts c ORDER BY name";
  for (const std::string& sql : {in_order, shuffled}) {
    auto st = c.prepare(sql).value();
    auto rows = read_rows<Contact>(st);
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_EQ(rows->size(), 2u) << sql;
    EXPECT_EQ((*rows)[0].id.to_string(), kAsha);
    EXPECT_EQ((*rows)[0].phone, "98450");
    EXPECT_EQ((*rows)[0].created_at, 1700000000000);
    EXPECT_EQ((*rows)[1].created_at, std::nullopt);
    EXPECT_FALSE((*rows)[0].active);  // sent only, never read from a row
    EXPECT_EQ(record::json_text((*rows)[1]).substr(0, 58),
              R"({"id":"0190a5b2-0000-7000-8000-000000000001","name":"Ravi")");
  }
  // The 44 characters skipped are the id with its key: 7 before the value, 36 of the value and its
  // closing quote. A missing time is written as null, not left out, and active is sent although no
  // SELECT reads it.
  EXPECT_EQ(record::json_text(Contact{}).substr(44),
            R"(,"name":"","phone":"","created_at":null,"label":"","active":false})");
}

TEST(RecordRows, FailuresNameTheStatementsIndex) {
  auto c = contacts();
  struct Case {
    std::string columns;  // the rest of the select list after the id
    std::string message;
  };
  // Four columns, indexes 0 to 3. An id placed before them is at index 0 and one placed after them
  // at index 4, which is how the messages show that the index belongs to the statement and not to
  // the declaration. A column that is absent has no index, so its message gives the name alone.
  const std::string rest = "name, created_at, phone_no, 'x' AS label";
  const Case cases[] = {
      {"'nope' AS id, " + rest, "Conversion error from type Text at index: 0, invalid id"},
      {rest + ", 7 AS id", "Invalid column type Integer at index: 4, name: id"},
      {"id, name, 'soon' AS created_at, phone_no, 'x' AS label",
       "Invalid column type Text at index: 2, name: created_at"},
      {"id, name, created_at, phone_no", "Invalid column name: label"},
  };
  for (const auto& k : cases) {
    auto st = c.prepare("SELECT " + k.columns + " FROM contacts ORDER BY name").value();
    auto row = read_row<Contact>(st);
    ASSERT_FALSE(row) << k.columns;
    EXPECT_EQ(row.error().message, k.message);
  }
}

// A BLOB column is read as its bytes, NULL as absent, and any other type
// fails in the codec's own words.
TEST(RecordRows, BlobColumnsReadTheirBytes) {
  auto c = db::Connection::open(":memory:").value();
  struct Case {
    std::string value;
    std::optional<Bytes> picture;
    std::string message;
  };
  // An empty blob and NULL must stay apart: x'' is a picture of no bytes, NULL is no picture. Text
  // and integers are refused, even where the text could be taken as bytes.
  const Case cases[] = {
      {"x'89504e47'", Bytes{0x89, 0x50, 0x4e, 0x47}, ""},
      {"x''", Bytes{}, ""},
      {"NULL", std::nullopt, ""},
      {"'png'", std::nullopt, "not a picture at 0 (picture)"},
      {"7", std::nullopt, "not a picture at 0 (picture)"},
  };
  for (const auto& k : cases) {
    auto st = c.prepare("SELECT " + k.value + " AS picture").value();
    auto row = read_row<rows_fixture::Signed>(st);
    // A case with a message is expected to fail and has no value to compare.
    if (!k.message.empty()) {
      ASSERT_FALSE(row) << k.value;
      EXPECT_EQ(row.error().message, k.message);
      continue;
    }
    // Two checks in one: the read did not fail, and it did find a row. Only then may the picture
    // be reached through both layers.
    ASSERT_TRUE(row && *row) << k.value;
    EXPECT_EQ((*row)->picture, k.picture) << k.value;
  }
}

TEST(RecordRows, ColumnsAreFoundOncePerCompiledStatement) {
  auto c = contacts();
  const std::string sql = "SELECT " + select_list<Contact>() + " FROM contacts c ORDER BY name";
  const int* first = nullptr;
  for (int use = 0; use < 3; ++use) {
    // The statement is released at the end of each turn, so the next turn can get the same
    // compiled one from the cache.
    auto st = c.prepare_cached(sql).value();
    // Looks the columns up and leaves their positions with the statement, where the call below
    // finds them although its second argument is empty.
    auto at = RowReader<Contact>::of(st);
    ASSERT_TRUE(at);
    // The cached statement came back with the positions it found first.
    auto positions = st.column_positions(&record::table_of<Contact>, {});
    ASSERT_TRUE(positions);
    if (use == 0) first = positions->data();
    // Compares addresses, not contents: positions worked out again could hold the same numbers,
    // but the same storage shows that the first result was kept.
    EXPECT_EQ(positions->data(), first) << use;
    EXPECT_EQ(std::vector<int>(positions->begin(), positions->end()), (std::vector<int>{0, 1, 2, 3, 4}));
    auto rows = read_rows<Contact>(st);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 2u);
  }
}

TEST(RecordRows, WritersNameTheirColumns) {
  Contact k;
  k.id = Uuid::parse(kAsha).value();
  k.name = "Asha";
  k.phone = "98450";
  k.created_at = std::nullopt;
  // The fields are asked for as phone, name and come out as name, phone_no: the payload is ordered
  // by key and uses the column's name, not the JSON one.
  EXPECT_EQ(change_payload(columns_of<&Contact::phone, &Contact::name>(k)), R"({"name":"Asha","phone_no":"98450"})");
  // The whole row leaves out label and active, which have no column to be written to. The absent
  // time stays in as null, so that the write sets the column to NULL.
  EXPECT_EQ(change_payload(row_columns_of(k)),
            R"({"created_at":null,"id":"0190a5b2-0000-7000-8000-000000000001","name":"Asha","phone_no":"98450"})");
  k.created_at = 5;
  EXPECT_EQ(change_payload(columns_of<&Contact::created_at>(k)), R"({"created_at":5})");
}

}  // namespace
}  // namespace dv::storage
