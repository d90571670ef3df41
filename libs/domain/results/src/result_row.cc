/*
 * Finds the most severe flag among rows; on equal severity the later row wins.
 */
#include "dv/domain/results/result_row.h"

namespace dv::results {

Flag worst_flag(const std::vector<const ResultRow*>& rows) {
  Flag worst = Flag::none;
  for (const ResultRow* r : rows) {
    if (flag_severity(r->flag) >= flag_severity(worst)) worst = r->flag;
  }
  return worst;
}

}  // namespace dv::results
