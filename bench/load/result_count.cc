/*
 * Compares what was sent with what was stored. One grouped query loads a row count per sample
 * number and time, then each sent result is looked up in that map and its entry removed. Whatever
 * remains afterwards matched nothing that was sent.
 */
#include "result_count.h"

#include <map>
#include <utility>

#include "dv/storage/database.h"

namespace dv::bench {

ResultCount count_results(const datagen::DataFolder& folder, const std::string& analyzer_id,
                          const std::vector<SentResult>& sent) {
  ResultCount out;
  out.sent = sent.size();
  auto key = datagen::read_program_key(folder);
  if (!key) return {.error = "no key: " + display(key.error())};
  auto conn = storage::open_database(folder.db_file(), *key);
  if (!conn) return {.error = display(conn.error())};
  std::map<std::pair<std::string, std::int64_t>, std::uint64_t> rows;
  auto st = conn->prepare(
      "SELECT sample_no, measured_at, count(*) FROM analyzer_results WHERE analyzer_id = ?1 GROUP BY 1, 2");
  if (!st) return {.error = st.error().message};
  if (!st->bind(1, analyzer_id)) return {.error = "bind failed"};
  for (;;) {
    auto more = st->step();
    if (!more) return {.error = more.error().message};
    if (!*more) break;
    rows[{st->column_text(0), st->column_int(1)}] = static_cast<std::uint64_t>(st->column_int(2));
  }
  for (const auto& r : sent) {
    auto it = rows.find({r.sample_no, r.measured_at_ms});
    const std::uint64_t n = it == rows.end() ? 0 : it->second;
    if (n == 0) ++out.lost;
    if (n == 1) ++out.found_once;
    // A sent result stored three times adds 1 here, not 3.
    if (n > 1) ++out.duplicated;
    // Taking out matched keys leaves the unmatched ones for the final sum, which adds their row
    // counts, not the number of keys.
    if (it != rows.end()) rows.erase(it);
  }
  for (const auto& [k, n] : rows) out.unknown += n;
  return out;
}

}  // namespace dv::bench
