// Reading the report tables back, so tests can check what a table says rather than how it looks.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "report/KDReport.h"

namespace kd::testing {

inline std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The cells of a table row "| a | b | c |", trimmed; empty for a separator line.
inline std::vector<std::string> RowCells(const std::string& row) {
  std::vector<std::string> cells;
  if (row.size() < 4 || row.front() != '|' || row.back() != '|') return cells;
  size_t at = 1;
  while (at < row.size()) {
    const size_t end = row.find(" |", at);
    if (end == std::string::npos) break;
    cells.push_back(Trimmed(row.substr(at, end - at)));
    at = end + 2;
  }
  return cells;
}

// An identify table as groups: heading -> items (name, value; value empty for a name-only row).
// A heading is a one-cell row between two separators.
using TIdentifyTable = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

inline TIdentifyTable ParseIdentifyTable(const std::vector<std::string>& rows) {
  TIdentifyTable table;
  std::string group;
  const auto isSeparator = [&](size_t i) { return i < rows.size() && rows[i].starts_with("---"); };
  for (size_t i = 0; i < rows.size(); ++i) {
    if (isSeparator(i)) {
      // separator, one-cell row, separator: a heading
      if (i + 2 < rows.size() && isSeparator(i + 2) && RowCells(rows[i + 1]).size() == 1) {
        group = RowCells(rows[i + 1])[0];
        table[group];
        i += 2;
      }
      continue;
    }
    const auto cells = RowCells(rows[i]);
    if (!cells.empty()) table[group].emplace_back(cells[0], cells.size() > 1 ? cells[1] : "");
  }
  return table;
}

}  // namespace kd::testing
