/*
 * Reads an order's result rows joined with their parameters, and writes back either an entered
 * value or an override of unit and reference. Rows pass through ResultColumns, which mirrors the
 * stored columns, before they become the ResultRow that callers see. Each save names the exact
 * columns it writes, and has a partner that makes the same change to a row already in memory. A
 * field added to a save therefore has to be added to its partner too, or the two drift apart until
 * the next read.
 */
#include "dv/app/order_records/result_rows.h"

#include <string>
#include <utility>

#include "dv/core/record/table.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/row_writer.h"

namespace dv::results {

namespace {

// The parameter's result kind as the catalogue stores it; a text of no kind
// is refused with the catalogue's reason.
struct StoredResultKind {
  using Value = catalog::ResultKind;
  // There is no conversion back to text, because the kind is read from the joined parameter and is
  // in neither save's column list.
  static constexpr record::Stored stored = record::Stored::Text;
  static record::Converted<Value> from_stored(const std::string& raw) {
    auto kind = catalog::parse_result_kind(raw);
    if (!kind) return std::unexpected(kind.error().display());
    return std::move(*kind);
  }
};

// A row's flag by its stored name.
struct StoredFlag {
  using Value = Flag;
  static constexpr record::Stored stored = record::Stored::Text;
  static record::Converted<Value> from_stored(const std::string& raw) {
    auto flag = parse_flag(raw);
    if (!flag) return std::unexpected(flag.error());
    return *flag;
  }
  // Needed as well as the reading side, since both saves write the flag.
  static std::string to_stored(Value f) { return std::string(flag_name(f)); }
};

// A results row (alias r) with its parameter's columns (p), as stored: the
// reference override is three columns here and one value in ResultRow, and
// the row never holds a band.
struct ResultColumns : ResultRow {
  // These three hold the override as stored. They are separate from ref_override, which stays
  // unset until result_row_of builds it.
  std::optional<double> ref_low;
  std::optional<double> ref_high;
  std::optional<std::string> ref_text;
};

// A field of ResultColumns, whose members are mostly ResultRow's.
template <class C>
constexpr record::Field<ResultColumns, C> column(std::string_view key, typename C::Value ResultColumns::*member) {
  // For an inherited field, &R::id is a pointer to a member of ResultRow. Naming the parameter
  // type in full lets it convert to a member of ResultColumns, which template deduction would not
  // do.
  return record::fields::field<C, ResultColumns>(key, member);
}

constexpr auto declare_record(record::Of<ResultColumns>) {
  using namespace record::codec;
  using R = ResultColumns;
  // Keys are matched to columns by name, and those with selected_as come from the joined parameter
  // p. The key remarks fills parameter_remarks, so key and member names may differ.
  return record::table<R>(
      "ResultColumns", column<Id>("id", &R::id), column<Integer>("version", &R::version),
      column<Id>("order_id", &R::order_id), column<Id>("order_test_id", &R::order_test_id),
      column<Id>("parameter_id", &R::parameter_id), column<Text>("name", &R::name).selected_as("p.name"),
      column<Optional<Text>>("code", &R::code).selected_as("p.code"),
      column<StoredResultKind>("result_kind", &R::result_kind).selected_as("p.result_kind"),
      column<Optional<Text>>("formula", &R::formula).selected_as("p.formula"),
      column<Text>("normal_text", &R::normal_text).selected_as("p.normal_text"),
      column<Text>("remarks", &R::parameter_remarks).selected_as("p.remarks"),
      column<Integer>("position", &R::position), column<Text>("value", &R::value),
      column<StoredFlag>("flag", &R::flag), column<Text>("source", &R::source),
      column<Text>("range_text", &R::range_text), column<Text>("unit", &R::unit),
      column<Bool>("delta_alert", &R::delta_alert), column<Optional<Id>>("entered_by", &R::entered_by),
      column<Optional<TimeMs>>("entered_at", &R::entered_at), column<Bool>("unit_overridden", &R::unit_overridden),
      column<Optional<Real>>("ref_low", &R::ref_low), column<Optional<Real>>("ref_high", &R::ref_high),
      column<Optional<Text>>("ref_text", &R::ref_text));
}

// The position of a key in ResultColumns' table.
consteval std::size_t field_at(std::string_view key) {
  // Counts along the table at compile time. A key that isn't there gives the table's size, one
  // past the last position, so a misspelt key does not quietly pick another column.
  std::size_t at = 0, found = record::table_of<ResultColumns>.size;
  record::for_each_field(record::table_of<ResultColumns>, [&](const auto& f) {
    if (f.key == key) found = at;
    ++at;
  });
  return found;
}

// The column pairs of the fields at those positions, in the order given.
template <std::size_t... At>
storage::Columns columns_at(const ResultColumns& c) {
  // Only the listed positions are turned into columns, so members a save left at their defaults
  // don't reach the database.
  return storage::Columns{storage::rows_detail::column_value<ResultColumns, At>(c)...};
}

const std::string& result_row_select_text() {
  // The static string lives until the program ends, which keeps the view result_row_select valid.
  // The text ends in a space so that a WHERE can be appended directly.
  static const std::string sql = "SELECT " + storage::select_list<ResultColumns>("r") +
                                 " FROM results r JOIN test_parameters p ON p.id = r.parameter_id ";
  return sql;
}

ResultRow result_row_of(ResultColumns c) {
  // Moves just the ResultRow part out of c; the three reference members belong to ResultColumns
  // and are still intact for the next line.
  ResultRow r = std::move(static_cast<ResultRow&>(c));
  // One filled column is enough to make an override: a low of 3.5 with no high and no text gives
  // {3.5, none, none}. With three NULLs ref_override stays unset.
  if (c.ref_low || c.ref_high || c.ref_text) r.ref_override = RefOverride{c.ref_low, c.ref_high, std::move(c.ref_text)};
  return r;
}

}  // namespace

const std::string_view result_row_select = result_row_select_text();

// Reads the statement's current row. The statement must select the columns of result_row_select,
// because the reader is made for ResultColumns.
db::SqlResult<ResultRow> map_result_row(const db::Statement& st) {
  const auto reader = DV_TRY(storage::RowReader<ResultColumns>::of(st));
  return result_row_of(DV_TRY(reader.read(st)));
}

Result<std::vector<ResultRow>, StoreError> load_order_results(storage::DatabaseGuard& g, const Uuid& order_id) {
  // A row is dropped when its order test has been cancelled, though the row itself isn't marked
  // deleted. The position order is the one booking numbered the rows in.
  static const std::string sql = std::string(result_row_select) +
                                 "WHERE r.order_id = ?1 AND r.deleted_at IS NULL "
                                 "AND NOT EXISTS (SELECT 1 FROM order_tests ot WHERE ot.id = r.order_test_id "
                                 "AND ot.cancelled_at IS NOT NULL) ORDER BY r.position";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, order_id));
  std::vector<ResultRow> out;
  for (auto& row : DV_TRY(storage::read_rows<ResultColumns>(st))) out.push_back(result_row_of(std::move(row)));
  return out;
}

Result<void, StoreError> save_result_value(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                           const Uuid& result_id, const ResultValueWrite& w) {
  // A scratch row that carries the new values. Whatever is set here must also be listed in
  // columns_at below, or it is not saved.
  ResultColumns c;
  c.value = w.value;
  c.flag = w.flag;
  c.range_text = w.range_text;
  c.delta_alert = w.delta_alert;
  c.source = w.source;
  // The user comes from the writer and not from the request, so the row names whoever makes the
  // save.
  c.entered_by = writer.user_id;
  c.entered_at = w.entered_at;
  return storage::update_row(g, storage::Table::results, writer, result_id, std::nullopt,
                             columns_at<field_at("value"), field_at("flag"), field_at("range_text"),
                                        field_at("delta_alert"), field_at("source"), field_at("entered_by"),
                                        field_at("entered_at")>(c));
}

Result<void, StoreError> save_result_override(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                              const Uuid& result_id, const ResultOverrideWrite& w) {
  ResultColumns c;
  c.unit = w.unit;
  c.unit_overridden = w.unit_overridden;
  // Without a reference the three columns stay empty but are still in the list below, so the save
  // clears an earlier override.
  if (w.reference) {
    c.ref_low = w.reference->low;
    c.ref_high = w.reference->high;
    c.ref_text = w.reference->text;
  }
  c.flag = w.flag;
  c.range_text = w.range_text;
  return storage::update_row(g, storage::Table::results, writer, result_id, std::nullopt,
                             columns_at<field_at("unit"), field_at("unit_overridden"), field_at("ref_low"),
                                        field_at("ref_high"), field_at("ref_text"), field_at("flag"),
                                        field_at("range_text")>(c));
}

// Partner of save_result_value: brings a loaded row to the same values without reading it again.
// Each call raises the version by one, so call it once per successful save.
void apply_value_write(ResultRow& row, const storage::WriterIdentity& writer, const ResultValueWrite& w) {
  row.value = w.value;
  row.flag = w.flag;
  row.range_text = w.range_text;
  row.delta_alert = w.delta_alert;
  row.source = w.source;
  row.entered_by = writer.user_id;
  row.entered_at = w.entered_at;
  ++row.version;
}

// Partner of save_result_override. The entered value, its user and its time are left as they were.
void apply_override_write(ResultRow& row, const ResultOverrideWrite& w) {
  row.unit = w.unit;
  row.unit_overridden = w.unit_overridden;
  // Three NULL columns read back as no override.
  const bool stored = w.reference && (w.reference->low || w.reference->high || w.reference->text);
  // A reference whose low, high and text are all empty is dropped here, just as result_row_of
  // would do after a fresh read, so the row in memory and a reloaded one agree.
  row.ref_override = stored ? w.reference : std::nullopt;
  row.flag = w.flag;
  row.range_text = w.range_text;
  ++row.version;
}

}  // namespace dv::results
