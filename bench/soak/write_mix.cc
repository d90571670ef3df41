/*
 * Plays one client that sends a random mix of writes until told to stop, and records in the shared
 * ledger what each answer promises. Writes to an existing order first claim it, which marks it
 * busy and fetches its detail, then send the command, update the order's facts and unclaim it.
 * Payments, refunds and tests carry a unique mark, so that each can be looked up later whatever
 * became of its call. The ledger's mutex is held only around the bookkeeping, not during a call to
 * the program.
 */
#include "write_mix.h"

#include <array>
#include <utility>

namespace dv::soak {
namespace {

using json::Object;
using json::Value;

const Value* member(const Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }
// Passes a null on, so nested lookups can be chained and a missing link anywhere ends in null.
const Value* member(const Value* v, std::string_view key) { return v ? member(*v, key) : nullptr; }

// A missing member or one of another type reads as "", 0 or an empty array in these three helpers,
// so callers need no checks of their own.
std::string text(const Value* v) { return v && v->is_string() ? v->as_string() : std::string(); }
std::int64_t integer(const Value* v) { return v && v->is_number() ? static_cast<std::int64_t>(v->as_number()) : 0; }
const json::Array& items(const Value* v) {
  // Static, because the function returns a reference that must outlive the call.
  static const json::Array none;
  return v && v->is_array() ? v->as_array() : none;
}

// Every result row of an order's detail.
std::vector<const Value*> result_rows(const Value& detail) {
  // The pointers lead into `detail`, which must outlive the returned list.
  std::vector<const Value*> out;
  for (const auto& t : items(member(detail, "tests")))
    for (const auto& r : items(member(t, "results"))) out.push_back(&r);
  return out;
}

// A row with a formula shows "manual" until it was first calculated.
bool is_calculated(const Value& row) {
  const Value* formula = member(row, "formula");
  return text(member(row, "source")) == "calc" || (formula && formula->is_string());
}

// Takes what an answered detail shows of the order into its facts.
void learn(OrderFacts& o, const Value& detail) {
  for (const auto& sample : items(member(detail, "samples"))) {
    const std::string id = text(member(sample, "id"));
    o.sample_nos[id] = text(member(sample, "sample_no"));
    // Replaces the whole set: an answered detail settles the state, so statuses that were only
    // possible before are dropped. The result values below are treated the same way.
    o.sample_statuses[id] = {text(member(sample, "status"))};
  }
  for (const Value* r : result_rows(detail)) {
    const std::string id = text(member(r, "id"));
    o.result_values[id] = {text(member(r, "value"))};
    if (is_calculated(*r)) o.calculated.insert(id);
  }
  // A missing version reads as 0 and is skipped. Numbers add up over time, so an order amended
  // once may hold both 1 and 2.
  if (auto n = integer(member(member(detail, "order"), "report_version")); n > 0) o.reports.insert(n);
}

}  // namespace

// Success is tested first, so any other reply counts as refused and only a call without a reply as
// unanswered.
Outcome WriteMix::outcome_of(const bench::BridgeAnswer& a) {
  if (a.ok()) return Outcome::answered;
  return a.answered() ? Outcome::refused : Outcome::unanswered;
}

// Callers must not hold `mu`, which is locked here after the call and cannot be locked twice by
// one thread. Locking it only then also lets other clients go on while the program works.
bench::BridgeAnswer WriteMix::send(std::string_view command, Object args) {
  args.insert(args.begin(), {"token", Value(s_.token)});
  auto answer = s_.bridge->call(command, Value(std::move(args)));
  std::lock_guard lock(s_.ledger->mu);
  s_.ledger->count(command, outcome_of(answer), answer.text);
  return answer;
}

void WriteMix::run(const std::atomic<bool>& stop) {
  // Weights out of 1000, in the order of the calls below.
  static constexpr std::array<int, 9> kWeights = {200, 120, 200, 80, 150, 80, 80, 60, 30};
  // The flag is read only between writes, so a write already begun runs to its end, with or
  // without an answer.
  while (!stop.load()) {
    // Each weight that does not cover the pick is taken off it. A pick of 350 loses 200, then 120,
    // and the remaining 30 is under the third weight, so results are saved.
    int pick = below(1000);
    std::size_t i = 0;
    while (i + 1 < kWeights.size() && pick >= kWeights[i]) pick -= kWeights[i++];
    switch (i) {
      case 0: book(); break;
      case 1: collect(); break;
      case 2: save_results(); break;
      case 3: release(); break;
      case 4: pay(); break;
      case 5: refund(); break;
      case 6: save_test(); break;
      case 7: backup(); break;
      default: stage_restore(); break;
    }
  }
}

// Picks a random order and reserves it, so that two clients never work on the same one. Nothing is
// returned when there are no orders, the pick is busy or its detail cannot be read. A caller that
// gets a detail must unclaim the order when done.
std::optional<Value> WriteMix::claim() {
  std::string id;
  {
    std::lock_guard lock(s_.ledger->mu);
    auto& orders = s_.ledger->now.orders;
    if (orders.empty()) return std::nullopt;
    auto it = orders.begin();
    std::advance(it, below(static_cast<int>(orders.size())));
    if (it->second.busy) return std::nullopt;
    // Set under the same lock as the test above; otherwise two clients could both find the order
    // free.
    it->second.busy = true;
    id = it->first;
  }
  // Called on the bridge directly rather than through send(), so this read is not counted among
  // the writes.
  auto detail = s_.bridge->call("order_detail", Value(Object{{"token", Value(s_.token)}, {"id", Value(id)}}));
  if (!detail.ok() || !detail.body) {
    unclaim(id);
    return std::nullopt;
  }
  return std::move(*detail.body);
}

void WriteMix::unclaim(const std::string& order_id) {
  std::lock_guard lock(s_.ledger->mu);
  // Looked up with find(), since indexing would create an empty order if the id were gone.
  if (auto it = s_.ledger->now.orders.find(order_id); it != s_.ledger->now.orders.end()) {
    it->second.busy = false;
    it->second.touched = true;
  }
}

void WriteMix::book() {
  const LabFacts& lab = *s_.lab;
  if (lab.patients.empty() || lab.tests.empty()) return;
  json::Array lines;
  // A set, so a test drawn twice is booked once: three draws may give a single line.
  std::set<std::string> chosen;
  for (int n = 1 + below(3); n > 0; --n) chosen.insert(lab.tests[static_cast<std::size_t>(below(static_cast<int>(lab.tests.size())))]);
  for (const auto& t : chosen) lines.emplace_back(Object{{"kind", Value("test")}, {"id", Value(t)}});
  Object input{{"patient_id", Value(lab.patients[static_cast<std::size_t>(below(static_cast<int>(lab.patients.size())))])},
               {"department", Value("")},
               {"notes", Value("")},
               {"items", Value(std::move(lines))},
               {"discount", Value(0)}};
  std::optional<MarkedWrite> paid;
  if (chance(50)) {
    std::lock_guard lock(s_.ledger->mu);
    // The mark is taken before the call, so the payment can be traced even if no answer comes.
    paid = MarkedWrite{MarkedWrite::Kind::payment, s_.ledger->mark("soak pay "), 100 + below(2000)};
  }
  if (paid) {
    input.emplace_back("payment", Value(Object{{"amount", Value(paid->amount)}, {"mode", Value("cash")},
                                               {"reference", Value(paid->mark)}}));
  }
  auto answer = send("create_order", {{"input", Value(std::move(input))}});
  std::lock_guard lock(s_.ledger->mu);
  Ledger& l = *s_.ledger;
  if (paid) {
    paid->outcome = outcome_of(answer);
    // Recorded for every outcome, ahead of the return below. A booking without a successful answer
    // leaves no order facts, since its id is unknown, but its payment is still on record.
    l.now.marked.push_back(*paid);
  }
  // The lab offers every patient and test booked here.
  if (answer.refused()) l.faults.push_back("a booking was refused: " + answer.text);
  if (!answer.ok() || !answer.body) return;
  const Value& d = *answer.body;
  OrderFacts o;
  o.id = text(member(member(d, "order"), "id"));
  o.order_no = text(member(member(d, "order"), "order_no"));
  o.invoice_no = text(member(member(d, "invoice"), "invoice_no"));
  o.grand_total = integer(member(member(member(d, "invoice"), "totals"), "grand_total"));
  o.paid = paid ? paid->amount : 0;
  learn(o, d);
  // Numbers answered twice in one timeline: a counter handed one out again.
  if (!l.now.order_nos.insert(o.order_no).second) l.faults.push_back("order number " + o.order_no + " answered twice");
  if (!l.now.invoice_nos.insert(o.invoice_no).second)
    l.faults.push_back("invoice number " + o.invoice_no + " answered twice");
  for (const auto& [id, no] : o.sample_nos)
    if (!l.now.sample_nos.insert(no).second) l.faults.push_back("sample number " + no + " answered twice");
  // From here on the order is open to claims by any client.
  l.now.orders[o.id] = std::move(o);
}

void WriteMix::collect() {
  auto d = claim();
  if (!d) return;
  const std::string order_id = text(member(member(*d, "order"), "id"));
  const Value* pending = nullptr;
  // The loop does not stop at a match, so the last pending sample is taken. The pointer leads into
  // `*d`, which stays alive to the end of the method.
  for (const auto& sample : items(member(*d, "samples")))
    if (text(member(sample, "status")) == "pending") pending = &sample;
  if (pending) {
    const std::string id = text(member(pending, "id"));
    auto answer = send("collect_sample", {{"id", Value(id)},
                                          {"version", Value(integer(member(pending, "version")))},
                                          {"reject_reason", Value(nullptr)}});
    std::lock_guard lock(s_.ledger->mu);
    auto& statuses = s_.ledger->now.orders[order_id].sample_statuses[id];
    // A success leaves one status. Without an answer the new one joins the old, so {"pending"}
    // becomes {"pending", "collected"}, and a refusal changes nothing.
    if (answer.ok()) statuses = {"collected"};
    if (!answer.answered()) statuses.insert("collected");
  }
  unclaim(order_id);
}

void WriteMix::save_results() {
  auto d = claim();
  if (!d) return;
  const Value* order = member(*d, "order");
  const std::string order_id = text(member(order, "id"));
  // A submission fills every row; a draft only some.
  const bool submit = chance(40);
  json::Array entries;
  std::map<std::string, std::string> sent;
  for (const Value* r : result_rows(*d)) {
    // Calculated rows are left out because the program fills them itself.
    if (is_calculated(*r) || (!submit && chance(30))) continue;
    // Draws of 47 and 3 give "57.3": the whole part starts at 10 and there is one decimal.
    const std::string value = std::to_string(10 + below(190)) + "." + std::to_string(below(10));
    sent[text(member(r, "id"))] = value;
    entries.emplace_back(Object{{"result_id", *member(r, "id")}, {"value", Value(value)}});
  }
  Object input{{"order_id", Value(order_id)},
               {"version", Value(integer(member(order, "version")))},
               {"entries", Value(std::move(entries))},
               {"tests", Value(json::Array{})},
               {"technician_note", Value("")},
               {"submit", Value(submit)}};
  // A released report changes only as an amendment, which issues the next one.
  if (text(member(order, "status")) == "completed") input.emplace_back("amendment_reason", Value("soak amendment"));
  auto answer = send("save_results", {{"input", Value(std::move(input))}});
  {
    std::lock_guard lock(s_.ledger->mu);
    OrderFacts& o = s_.ledger->now.orders[order_id];
    // Learning from the answer rather than from `sent` also picks up the calculated values and a
    // new report number.
    if (answer.ok() && answer.body) learn(o, *answer.body);
    // In flight: every row sent holds its old value or every one its new.
    if (!answer.answered()) o.saving = std::move(sent);
  }
  unclaim(order_id);
}

void WriteMix::release() {
  auto d = claim();
  if (!d) return;
  const Value* order = member(*d, "order");
  const std::string order_id = text(member(order, "id"));
  // Mostly orders that wait for it; now and then one that must be refused.
  if (text(member(order, "status")) == "awaiting_verification" || chance(10)) {
    auto answer =
        send("release_results", {{"id", Value(order_id)}, {"version", Value(integer(member(order, "version")))}});
    if (answer.ok() && answer.body) {
      std::lock_guard lock(s_.ledger->mu);
      // The answered detail brings the new report number into the order's facts.
      learn(s_.ledger->now.orders[order_id], *answer.body);
    }
  }
  unclaim(order_id);
}

void WriteMix::pay() {
  auto d = claim();
  if (!d) return;
  const std::string order_id = text(member(member(*d, "order"), "id"));
  MarkedWrite w{MarkedWrite::Kind::payment, "", 0};
  {
    std::lock_guard lock(s_.ledger->mu);
    w.mark = s_.ledger->mark("soak pay ");
  }
  // One in ten asks for a mode there is none of: it must be refused whole.
  static constexpr std::array<const char*, 4> kModes = {"cash", "upi", "card", "cheque"};
  // Index 3 is the mode that must be refused; the other draws stay among the first three.
  const char* mode = kModes[static_cast<std::size_t>(chance(10) ? 3 : below(3))];
  w.amount = 100 + below(3000);
  auto answer =
      send("add_payment", {{"order_id", Value(order_id)}, {"amount", Value(w.amount)}, {"mode", Value(mode)},
                           {"reference", Value(w.mark)}});
  {
    std::lock_guard lock(s_.ledger->mu);
    w.outcome = outcome_of(answer);
    s_.ledger->now.marked.push_back(w);
    // Only a success moves the balance, while the marked write above is kept for every outcome.
    if (answer.ok()) s_.ledger->now.orders[order_id].paid += w.amount;
  }
  unclaim(order_id);
}

void WriteMix::refund() {
  auto d = claim();
  if (!d) return;
  const std::string order_id = text(member(member(*d, "order"), "id"));
  MarkedWrite w{MarkedWrite::Kind::refund, "", 0};
  std::int64_t paid = 0;
  {
    std::lock_guard lock(s_.ledger->mu);
    w.mark = s_.ledger->mark("soak refund ");
    // The balance cannot change before the refund is sent, because payments and refunds both need
    // the claim held here.
    paid = s_.ledger->now.orders[order_id].paid;
  }
  // More than was paid must be refused; so is any refund of an unpaid order.
  w.amount = paid > 0 && !chance(15) ? 1 + below(static_cast<int>(paid)) : paid + 1 + below(1000);
  auto answer = send("refund", {{"order_id", Value(order_id)}, {"amount", Value(w.amount)}, {"mode", Value("cash")},
                                {"reason", Value(w.mark)}});
  {
    std::lock_guard lock(s_.ledger->mu);
    w.outcome = outcome_of(answer);
    s_.ledger->now.marked.push_back(w);
    if (answer.ok()) s_.ledger->now.orders[order_id].paid -= w.amount;
  }
  unclaim(order_id);
}

// Needs no claim, since a test belongs to no order. The price doubles as the amount kept with the
// mark.
void WriteMix::save_test() {
  MarkedWrite w{MarkedWrite::Kind::test, "", 0};
  {
    std::lock_guard lock(s_.ledger->mu);
    w.mark = s_.ledger->mark("SOAK");
  }
  // One in ten has no name: refused, and no part of it may stay.
  const std::string name = chance(10) ? "" : "Soak test " + w.mark;
  w.amount = 1000 + below(50000);
  Object test{{"code", Value(w.mark)},      {"name", Value(name)},      {"category", Value("Biochemistry")},
              {"sample_type", Value("Serum")}, {"method", Value("")},    {"price", Value(w.amount)},
              {"gst_rate_bp", Value(0)},      {"tat_minutes", Value(60)}, {"sort_order", Value(0)},
              {"active", Value(true)}};
  Object parameter{{"name", Value("Soak level")},
                   {"unit", Value("mg/dL")},
                   {"result_kind", Value(Object{{"kind", Value("numeric")}, {"decimals", Value(1)}})},
                   {"normal_text", Value("")},
                   {"remarks", Value("")},
                   {"ranges", Value(json::Array{})}};
  auto answer = send("save_test", {{"input", Value(Object{{"test", Value(std::move(test))},
                                                          {"parameters", Value(json::Array{Value(std::move(parameter))})}})}});
  std::lock_guard lock(s_.ledger->mu);
  w.outcome = outcome_of(answer);
  s_.ledger->now.marked.push_back(w);
  // Only a refused test that had a name is a fault, as the nameless ones are sent to be refused.
  if (answer.refused() && !name.empty()) s_.ledger->faults.push_back("a test was refused: " + answer.text);
}

void WriteMix::backup() {
  auto answer = send("run_backup", {{"dest", Value(s_.backup_dir.string())}});
  // A backup that was refused or cut off has no path to record.
  if (!answer.ok() || !answer.body) return;
  std::lock_guard lock(s_.ledger->mu);
  s_.ledger->backups.push_back(text(member(*answer.body, "path")));
}

void WriteMix::stage_restore() {
  // Any backup the program kept (it prunes older ones of the same day).
  std::vector<std::filesystem::path> kept;
  std::error_code ec;
  // With `ec` given, a folder that cannot be opened yields no entries instead of throwing, and the
  // method then returns without a call.
  for (const auto& e : std::filesystem::recursive_directory_iterator(s_.backup_dir, ec))
    if (e.path().extension() == ".qmbak") kept.push_back(e.path());
  if (kept.empty()) return;
  const auto& path = kept[static_cast<std::size_t>(below(static_cast<int>(kept.size())))];
  auto answer = send("stage_restore", {{"path", Value(path.string())}, {"secret", Value(s_.backup_secret)}});
  if (answer.ok()) {
    std::lock_guard lock(s_.ledger->mu);
    // Staging alone leaves the timeline as it is; the facts are reset only once a later start has
    // applied the restore.
    ++s_.ledger->counts.restores_staged;
  }
}

}  // namespace dv::soak
