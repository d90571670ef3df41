/*
 * Runs the same desk calls in three ways behind one interface: as JSON commands over the bridge,
 * as bare queries on a database opened in this process, and as the session-checked services in
 * this process. Booking comes first in a chain, since it returns the ids and versions that
 * collecting a tube and saving results must send back. The sides send matching input, so that
 * their times can be compared. A call reports success as a bool or an optional, and the text of a
 * failed command or query goes to standard error.
 */
#include "desk_sides.h"

#include <cstdio>

#include "data_folder.h"
#include "dv/app/auth/sign_in.h"
#include "dv/app/billing/collections.h"
#include "dv/app/orders/board.h"
#include "dv/app/orders/create_order.h"
#include "dv/app/orders/order_detail.h"
#include "dv/app/orders/order_list.h"
#include "dv/app/orders/sample_collection.h"
#include "dv/app/patients/patient_commands.h"
#include "dv/app/results/save_results.h"
#include "dv/domain/orders/day_range.h"

namespace dv::bench {
namespace {

using json::Array;
using json::Object;
using json::Value;

// Success here means that the command was answered with a body; apart from create_order, no method
// looks at what the body holds.
class BridgeSide : public DeskSide {
 public:
  BridgeSide(const BridgeClient& client, std::string token) : client_(client), token_(std::move(token)) {}

  bool board(const std::string& day, std::uint32_t days, bool include_earlier) override {
    return call("board", {{"day", Value(day)},
                          {"days", Value(static_cast<std::int64_t>(days))},
                          {"q", Value("")},
                          {"include_earlier", Value(include_earlier)}})
        .has_value();
  }
  bool order_detail(const Uuid& order) override {
    return call("order_detail", {{"id", Value(order.to_string())}}).has_value();
  }
  std::optional<Booked> create_order(const Uuid& patient, const std::vector<Uuid>& tests) override {
    Array items;
    for (const Uuid& t : tests) items.emplace_back(Object{{"kind", Value("test")}, {"id", Value(t.to_string())}});
    // The same booking as LocalSide::create_order makes: the given tests and 100 paid in cash. A
    // change to one belongs in the other too, or the two sides time different work.
    Object input{{"patient_id", Value(patient.to_string())},
                 {"referrer_id", Value(nullptr)},
                 {"department", Value("")},
                 {"notes", Value("")},
                 {"items", Value(std::move(items))},
                 {"discount", Value(std::int64_t{0})},
                 {"payment", Value(Object{{"amount", Value(std::int64_t{100})},
                                          {"mode", Value("cash")},
                                          {"reference", Value("")}})}};
    auto d = call("create_order", {{"input", Value(std::move(input))}});
    if (!d) return std::nullopt;
    Booked b;
    const Value& order = *d->find("order");
    b.order = *Uuid::parse(order.find("id")->as_string());
    b.version = static_cast<std::int64_t>(order.find("version")->as_number());
    // Each tube carries its own version, separate from the order's, and collect_sample has to send
    // that one.
    for (const auto& s : d->find("samples")->as_array()) {
      b.tubes.emplace_back(*Uuid::parse(s.find("id")->as_string()),
                           static_cast<std::int64_t>(s.find("version")->as_number()));
    }
    for (const auto& t : d->find("tests")->as_array()) {
      for (const auto& r : t.find("results")->as_array()) {
        // A null formula marks a row that is typed by hand. Calculated rows are left out, so
        // save_results sends values only for the rows a technician would fill in.
        if (r.find("formula")->is_null()) b.typed_rows.push_back(*Uuid::parse(r.find("id")->as_string()));
      }
    }
    return b;
  }
  bool collect_sample(const Uuid& tube, std::int64_t version) override {
    return call("collect_sample",
                {{"id", Value(tube.to_string())}, {"version", Value(version)}, {"reject_reason", Value(nullptr)}})
        .has_value();
  }
  // Writes the same value into every typed row and submits the sheet. The version is the one the
  // booking returned; it is not read again here, so the Booked should be fresh, with no other
  // change to the order in between.
  bool save_results(const Booked& b) override {
    Array entries;
    for (const Uuid& r : b.typed_rows) {
      entries.emplace_back(Object{{"result_id", Value(r.to_string())}, {"value", Value(kSheetValue)}});
    }
    Object input{{"order_id", Value(b.order.to_string())},
                 {"version", Value(b.version)},
                 {"entries", Value(std::move(entries))},
                 {"tests", Value(Array{})},
                 {"technician_note", Value("")},
                 {"submit", Value(true)}};
    return call("save_results", {{"input", Value(std::move(input))}}).has_value();
  }
  bool search_patients(const std::string& q) override {
    return call("search_patients", {{"q", Value(q)}}).has_value();
  }
  bool list_orders(const std::string& day, std::uint32_t days, const std::string& q) override {
    return call("list_orders", {{"day", Value(day)},
                                {"days", Value(static_cast<std::int64_t>(days))},
                                {"q", Value(q)},
                                {"status", Value(nullptr)}})
        .has_value();
  }
  bool collection_detail(const std::string& day, std::uint32_t days) override {
    return call("collection_detail", {{"day", Value(day)}, {"days", Value(static_cast<std::int64_t>(days))}})
        .has_value();
  }

 private:
  // Adds the session token to the arguments and returns the reply's body. Both an ok status and a
  // body are needed; otherwise the status and the first 300 characters of the reply are printed
  // and nothing is returned.
  std::optional<Value> call(std::string_view command, Object args) {
    args.insert(args.begin(), json::Member{"token", Value(token_)});
    auto a = client_.call(command, Value(std::move(args)));
    if (a.ok() && a.body) return std::move(*a.body);
    // The precision comes from the view's size because a string_view need not end in a null
    // character.
    std::fprintf(stderr, "%.*s failed (%d): %s\n", static_cast<int>(command.size()), command.data(), a.status,
                 a.text.substr(0, 300).c_str());
    return std::nullopt;
  }

  // Held by reference, so the client must outlive this side.
  const BridgeClient& client_;
  std::string token_;
};

// One overload for each error type, so that `worked` can print the failures of services and of
// storage alike.
std::string error_text(const ApiError& e) { return e.message; }
std::string error_text(const StoreError& e) { return display(e); }

// Whether the call worked; a failure's text goes to standard error.
template <class R>
bool worked(const R& r, std::string_view what) {
  if (r) return true;
  std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(what.size()), what.data(), error_text(r.error()).c_str());
  return false;
}

// Reads run their queries directly under the database lock, without a session; writes go through
// the program's services with the token from signing in. That makes the reads a bare baseline,
// while the writes do the program's full work on whichever database `app` has open.
class LocalSide : public DeskSide {
 public:
  LocalSide(app::AppCore& app, bool writable) : app_(app), writable_(writable) {
    // Signs in only when writes are allowed. Otherwise the token stays empty, which the reads of
    // this class never use, so they also work on a database opened read-only.
    if (writable_) token_ = auth::login(app_, datagen::kUser, datagen::kPassword).value().token;
  }
  bool can_write() const override { return writable_; }

  bool board(const std::string& day, std::uint32_t days, bool include_earlier) override {
    // The day count is clamped before the range is parsed, as the queries take a ready span and
    // not the raw arguments.
    const auto span = orders::parse_day_range(day, orders::clamp_day_count(days));
    auto g = storage::lock_database(app_.db);
    // The guard `g` lives until the return, so the lock covers the whole read. An unusable day or
    // a failed lock ends the chain early and gives false without a printed text.
    return span && g &&
           worked(orders::read_board(g->conn(), orders::board_queries(*span, "", include_earlier), app_.clock.now_ms()),
                  "board");
  }
  bool order_detail(const Uuid& order) override {
    auto g = storage::lock_database(app_.db);
    return g && worked(orders::read_order_detail(*g, order, app_.clock.now_ms()), "order_detail");
  }
  std::optional<Booked> create_order(const Uuid& patient, const std::vector<Uuid>& tests) override {
    orders::CreateOrder in;
    in.patient_id = patient;
    for (const Uuid& t : tests) in.items.push_back({"test", t});
    in.payment = billing::PaymentInput{100, billing::PaymentMode::cash, ""};
    auto d = orders::create_order(app_, token_, in);
    if (!worked(d, "create_order")) return std::nullopt;
    // Tubes and typed rows start empty and are filled from the service's reply below, by the same
    // rule as on the bridge side.
    Booked b{d->order.id, d->order.version, {}, {}};
    for (const auto& s : d->samples) b.tubes.emplace_back(s.id, s.version);
    for (const auto& t : d->tests) {
      for (const auto& r : t.results) {
        if (!r.formula) b.typed_rows.push_back(r.id);
      }
    }
    return b;
  }
  bool collect_sample(const Uuid& tube, std::int64_t version) override {
    // The nullopt stands where the bridge side sends a null reject_reason.
    return worked(orders::collect_sample(app_, token_, tube, version, std::nullopt), "collect_sample");
  }
  bool save_results(const Booked& b) override {
    results::SaveResults in;
    // As on the bridge side, the version comes from the booking and is not refreshed.
    in.order_id = b.order;
    in.version = b.version;
    in.submit = true;
    for (const Uuid& r : b.typed_rows) in.entries.push_back({r, kSheetValue});
    return worked(results::save_results(app_, token_, in), "save_results");
  }
  bool search_patients(const std::string& q) override {
    auto g = storage::lock_database(app_.db);
    return g && worked(patients::find_patients(*g, q), "search_patients");
  }
  bool list_orders(const std::string& day, std::uint32_t days, const std::string& q) override {
    const auto span = orders::parse_day_range(day, orders::clamp_day_count(days));
    auto g = storage::lock_database(app_.db);
    // The last argument, nullopt, sets no status, like the null status sent over the bridge.
    return span && g &&
           worked(orders::list_order_rows(g->conn(), orders::history_query(*span, q, std::nullopt)), "list_orders");
  }
  bool collection_detail(const std::string& day, std::uint32_t days) override {
    const auto span = orders::parse_day_range(day, orders::clamp_day_count(days));
    auto g = storage::lock_database(app_.db);
    // The query takes the span's bounds in milliseconds, not the day and count.
    return span && g &&
           worked(billing::query_collection_detail(g->conn(), span->from_ms, span->to_ms), "collection_detail");
  }

 protected:
  // Lends the private members to ServiceSide, whose reads need both the app and the session.
  app::AppCore& app() { return app_; }
  const std::string& token() const { return token_; }

 private:
  // Held by reference: the AppCore must stay alive, and in place, as long as this side is used.
  app::AppCore& app_;
  bool writable_;
  std::string token_;
};

// The commands' bodies in this process: the same services the bridge's
// commands call, session checks and audit entries included.
class ServiceSide : public LocalSide {
 public:
  // Passing true makes the base class sign in, which gives the overrides below their token. Only
  // reads are overridden, since the inherited writes already go through the services.
  explicit ServiceSide(app::AppCore& app) : LocalSide(app, true) {}

  bool board(const std::string& day, std::uint32_t days, bool include_earlier) override {
    // The day and count go in as they are and no guard is taken here, unlike in LocalSide: the
    // service receives the whole app and the token.
    return worked(orders::run_board(app(), token(), day, days, "", include_earlier), "board");
  }
  bool order_detail(const Uuid& order) override {
    return worked(orders::view_order_detail(app(), token(), order), "order_detail");
  }
  bool search_patients(const std::string& q) override {
    return worked(patients::search_patients(app(), token(), q), "search_patients");
  }
  bool list_orders(const std::string& day, std::uint32_t days, const std::string& q) override {
    return worked(orders::list_orders_in_range(app(), token(), day, days, q, std::nullopt), "list_orders");
  }
  bool collection_detail(const std::string& day, std::uint32_t days) override {
    return worked(billing::run_collection_detail(app(), token(), day, days), "collection_detail");
  }
};

}  // namespace

std::unique_ptr<DeskSide> bridge_side(const BridgeClient& client, std::string token) {
  return std::make_unique<BridgeSide>(client, std::move(token));
}

// With `writable` false, can_write tells the caller to leave out the calls that write.
std::unique_ptr<DeskSide> local_side(app::AppCore& app, bool writable) {
  return std::make_unique<LocalSide>(app, writable);
}

std::unique_ptr<DeskSide> service_side(app::AppCore& app) { return std::make_unique<ServiceSide>(app); }

}  // namespace dv::bench
