/*
 * Holds the command rows in sorted order and finds one by name with a binary search. The
 * constructor sorts once and refuses duplicate names, and find() relies on both. Sorting and
 * searching must use the same ordering, before(): if only one of them changed, the search could
 * miss rows that are present.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "dv/desktop/command_table.h"

namespace dv::desktop {
namespace {

// Shorter names first, so a look-up compares lengths before any byte.
bool before(std::string_view a, std::string_view b) { return a.size() != b.size() ? a.size() < b.size() : a < b; }

}  // namespace

// Takes the rows in any order and by value, so a caller can move its list in.
CommandTable::CommandTable(std::vector<CommandRow> rows) : rows_(std::move(rows)) {
  // Length decides first and bytes only break ties: "me" comes before "lock", "lock" before
  // "board", and "board" before "login".
  std::sort(rows_.begin(), rows_.end(), [](const CommandRow& a, const CommandRow& b) { return before(a.name, b.name); });
  // Equal names are neighbours after the sort, so comparing each row with the one before it finds
  // every duplicate. Starting at 1 means an empty table or a single row compares nothing.
  for (std::size_t i = 1; i < rows_.size(); ++i) {
    if (rows_[i - 1].name == rows_[i].name) {
      // The length is passed along with the pointer, so printing does not depend on a terminating
      // zero after the name.
      std::fprintf(stderr, "command %.*s is in the table twice\n", static_cast<int>(rows_[i].name.size()),
                   rows_[i].name.data());
      // Going on would leave one of the two rows unreachable, and std::sort does not keep equal
      // rows in their given order, so which one answered would not be settled.
      std::abort();
    }
  }
}

// Returns null for a name that is not in the table, so callers must test the result. The pointer
// leads into the table's own rows and must not outlive it.
const CommandRow* CommandTable::find(std::string_view name) const {
  // Finds the first row that does not sort before the name, which is either the match or the place
  // where it would stand. Looking for "boards" in the program's table stops at "logout", the first
  // six-letter name not below it.
  auto it = std::lower_bound(rows_.begin(), rows_.end(), name,
                             [](const CommandRow& row, std::string_view n) { return before(row.name, n); });
  // The end test must come first, because a name sorting after every row, or an empty table,
  // leaves no row to read. The equality test then turns away a mere neighbour, such as "logout"
  // for "boards".
  return it != rows_.end() && it->name == name ? &*it : nullptr;
}

}  // namespace dv::desktop
