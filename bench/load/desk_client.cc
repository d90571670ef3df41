/*
 * Simulates the staff at one desk of the lab: a loop that polls the board on a schedule and
 * between polls does randomly chosen tasks with pauses. Orders move through the desk's own lists:
 * booking puts one in queue and due, collecting and starting moves it to testing, and payments
 * shrink due until it leaves. Every request goes through LoadCalls::call, which times it and
 * records its outcome.
 */
#include "desk_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <thread>

#include "dv/core/time.h"

namespace dv::bench {
namespace {

using json::Object;
using json::Value;
using SteadyClock = std::chrono::steady_clock;

// Its order lists and random generator have no lock, so one desk belongs to one thread. It keeps
// references to the calls, token and lab lists, which must outlive it.
class Desk {
 public:
  Desk(const LoadCalls& calls, const std::string& token, const LabLists& lab, DeskOrders orders, bool owner_desk,
       std::uint64_t seed)
      : calls_(calls), token_(token), lab_(lab), orders_(std::move(orders)), owner_desk_(owner_desk), rng_(seed) {}

  void run(const std::atomic<bool>& stop) {
    // Desks start their polls spread over the first interval.
    auto next_poll = SteadyClock::now() + std::chrono::milliseconds(below(15'000));
    while (!stop.load()) {
      if (SteadyClock::now() >= next_poll) {
        poll_board();
        // Counted from the planned time, not from now, so a slow call does not shift later polls.
        // A desk more than an interval behind polls on successive rounds until it has caught up.
        next_poll += std::chrono::seconds(15);
      }
      do_one_task();
      const auto pause = std::chrono::milliseconds(1000 + below(3000));
      // The pause is 1 to just under 4 seconds, cut short when a poll is due. Sleeping in 50 ms
      // slices lets stop take effect soon.
      const auto until = std::min(SteadyClock::now() + pause, next_poll);
      while (!stop.load() && SteadyClock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  // n must be at least 1, since n - 1 would wrap at 0; callers check that their list is not empty
  // first.
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }

  BridgeAnswer call(std::string_view command, Object args) {
    args.insert(args.begin(), json::Member{"token", Value(token_)});
    return calls_.call(command, Value(std::move(args)));
  }

  // Out of 100 rolls, 40 open an order, 22 save results, 12 take a payment, 8 book and 10 collect.
  // Rolls 92 to 95 show analytics at the owner's desk and open an order elsewhere, as do 96 to 99
  // everywhere. A task whose list is empty does nothing.
  void do_one_task() {
    const std::uint64_t roll = below(100);
    if (roll < 40) return open_order();
    if (roll < 62) return save_results();
    if (roll < 74) return take_payment();
    if (roll < 82) return book_order();
    if (roll < 92) return collect_and_start();
    // The dashboard is the owner's: one desk looks at it, about once a minute.
    if (roll < 96 && owner_desk_) return look_at_analytics();
    return open_order();
  }

  void poll_board() {
    call("board", {{"day", Value(lab_day())}, {"days", Value(1)}, {"q", Value("")}, {"include_earlier", Value(true)}});
  }

  void open_order() {
    if (!lab_.order_ids.empty()) call("order_detail", {{"id", Value(pick(lab_.order_ids))}});
  }

  std::optional<Value> detail(const std::string& id) {
    auto d = call("order_detail", {{"id", Value(id)}});
    if (!d.ok() || !d.body) return std::nullopt;
    return std::move(*d.body);
  }

  // Changes send back the version from a detail just fetched, so they name the state they were
  // based on.
  static std::uint64_t order_version(const Value& detail) { return detail.find("order")->find("version")->as_uint(); }

  // Up to three numeric rows of one order, as the result screen saves a
  // draft.
  void save_results() {
    if (orders_.testing.empty()) return;
    const std::string id = pick(orders_.testing);
    auto d = detail(id);
    if (!d) return;
    json::Array entries;
    for (const auto& test : d->find("tests")->as_array()) {
      for (const auto& row : test.find("results")->as_array()) {
        // Leaves only the inner loop; each later test then stops at its first row, so the limit
        // holds for the whole order.
        if (entries.size() == 3) break;
        const Value* kind = row.find("result_kind");
        // Rows with a formula are calculated and take no entry; rows of other kinds are skipped
        // too.
        if (!row.find("formula")->is_null() || !kind || kind->find("kind")->as_string() != "numeric") continue;
        char value[16];
        // Gives 5.0 to 24.9 in steps of 0.1.
        std::snprintf(value, sizeof value, "%.1f", 5.0 + static_cast<double>(below(200)) / 10.0);
        entries.push_back(Value(Object{{"result_id", *row.find("id")}, {"value", Value(value)}}));
      }
    }
    if (entries.empty()) {
      // An order with no row to fill is dropped so that it is not drawn again. One that is saved
      // stays in the list, and later drafts may overwrite its values.
      std::erase(orders_.testing, id);
      return;
    }
    call("save_results", {{"input", Value(Object{{"order_id", Value(id)},
                                                 {"version", Value(order_version(*d))},
                                                 {"entries", Value(std::move(entries))},
                                                 {"tests", Value(json::Array{})},
                                                 {"technician_note", Value("")},
                                                 {"submit", Value(false)}})}});
  }

  void take_payment() {
    if (orders_.due.empty()) return;
    const std::size_t at = below(orders_.due.size());
    auto& due = orders_.due[at];
    // Larger balances are paid in parts: 12000 takes three payments of 5000, 5000 and 2000.
    const std::int64_t amount = std::min<std::int64_t>(due.due, 5000);
    auto paid = call("add_payment", {{"order_id", Value(due.id)},
                                     {"amount", Value(amount)},
                                     {"mode", Value("cash")},
                                     {"reference", Value("")}});
    if (paid.ok()) due.due -= amount;
    // A refused payment also removes the order, so the desk does not keep retrying it. The erase
    // comes last because it invalidates the reference due.
    if (!paid.ok() || due.due <= 0) orders_.due.erase(orders_.due.begin() + static_cast<std::ptrdiff_t>(at));
  }

  void book_order() {
    if (lab_.patient_ids.empty() || lab_.test_ids.empty()) return;
    json::Array items;
    std::vector<std::string> chosen;
    // One to three different tests; a repeated draw is thrown away and drawn again, so test_ids
    // must hold at least that many different ids.
    for (std::uint64_t n = 1 + below(3); chosen.size() < n;) {
      const std::string& test = pick(lab_.test_ids);
      if (std::ranges::find(chosen, test) != chosen.end()) continue;
      chosen.push_back(test);
      items.push_back(Value(Object{{"kind", Value("test")}, {"id", Value(test)}}));
    }
    auto booked = call("create_order", {{"input", Value(Object{{"patient_id", Value(pick(lab_.patient_ids))},
                                                               {"department", Value("")},
                                                               {"notes", Value("")},
                                                               {"items", Value(std::move(items))},
                                                               {"discount", Value(0)},
                                                               {"discount_reason", Value("")},
                                                               {"payment", Value(nullptr)}})}});
    if (!booked.ok() || !booked.body) return;
    const std::string id = booked.body->find("order")->find("id")->as_string();
    // The new order can now be collected and, if it has a balance, paid, in either order.
    orders_.queue.push_back(id);
    if (const Value* balance = booked.body->find("balance")) {
      orders_.due.push_back({id, static_cast<std::int64_t>(balance->find("due")->as_number())});
    }
  }

  // Every tube of a waiting order collected, then the order started.
  void collect_and_start() {
    if (orders_.queue.empty()) return;
    const std::string id = orders_.queue.front();
    // Taken off before the calls, oldest first, so an order that fails at a later step is not
    // tried again by this desk.
    orders_.queue.erase(orders_.queue.begin());
    auto d = detail(id);
    if (!d) return;
    for (const auto& sample : d->find("samples")->as_array()) {
      if (sample.find("status")->as_string() == "collected") continue;
      call("collect_sample", {{"id", *sample.find("id")}, {"version", *sample.find("version")}});
    }
    // Fetched again because collecting may have changed the order's version, which start_testing
    // has to send.
    d = detail(id);
    if (!d) return;
    auto started = call("start_testing", {{"id", Value(id)}, {"version", Value(order_version(*d))}});
    // Only an order that really started becomes available to save_results.
    if (started.ok()) orders_.testing.push_back(id);
  }

  void look_at_analytics() {
    // This month or the lab's busy one.
    if (below(2) == 0 || lab_.busy_to.empty()) {
      // Day 29 back through today makes a range of 30 days, counting both ends.
      call("analytics", {{"query", Value(Object{{"from_day", Value(lab_day(29))}, {"to_day", Value(lab_day())}})}});
    } else {
      call("analytics", {{"query", Value(Object{{"from_day", Value(lab_.busy_from)}, {"to_day", Value(lab_.busy_to)}})}});
    }
  }

  const LoadCalls& calls_;
  const std::string& token_;
  const LabLists& lab_;
  DeskOrders orders_;
  bool owner_desk_;
  std::mt19937_64 rng_;
};

}  // namespace

// The inner block ends the watchdog's watch as soon as the answer is there, before the time is
// recorded. Failed calls are recorded with their time as well.
BridgeAnswer LoadCalls::call(std::string_view command, const json::Value& args) const {
  const auto started = SteadyClock::now();
  BridgeAnswer answer;
  {
    const StallWatchdog::Call watched(watchdog, command);
    answer = client.call(command, args);
  }
  stats.record(command, std::chrono::duration<double, std::milli>(SteadyClock::now() - started).count(), answer.ok());
  return answer;
}

// Blocks until stop is set and the task in hand is done. The seed fixes the sequence of random
// draws, though timing and answers still vary the run.
void run_desk(const LoadCalls& calls, const std::string& token, const LabLists& lab, DeskOrders orders,
              bool owner_desk, std::uint64_t seed, const std::atomic<bool>& stop) {
  Desk(calls, token, lab, std::move(orders), owner_desk, seed).run(stop);
}

std::string lab_day(int days_back) {
  // The cast comes before the multiplication because 29 days are 2,505,600,000 ms, more than a
  // 32-bit int holds.
  return local_date_of_ms(now_ms() - static_cast<std::int64_t>(days_back) * 86'400'000).to_string();
}

}  // namespace dv::bench
