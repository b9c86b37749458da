// A plain-text report: lines of text built from the tagged-line lists as fixed-width tables.
//
// Column widths count characters (UTF-8 code points), so translated names keep the columns in
// line; a text wider than its column is not cut and makes its row longer.
#pragma once

#include <string>
#include <vector>

#include "report/TaggedLines.h"

namespace kd {

class TKDReport {
 public:
  void Add(std::string line) { Lines.push_back(std::move(line)); }
  void Clear() { Lines.clear(); }
  const std::vector<std::string>& Items() const { return Lines; }
  int Count() const { return static_cast<int>(Lines.size()); }

  // Identify list (kinds 1, 2, 5, 6, 13, 14): a framed heading row per group and subgroup, one
  // row per item, a closing separator. Rows are 77 characters wide.
  void AddIdentifyTable(const TTaggedLines& lines);
  // S.M.A.R.T. list: header block, one row per attribute, closing separator. 95 wide.
  void AddSmartTable(const TTaggedLines& lines);
  // Log Sense list: header block, one row per parameter whose hex bytes continue on rows of
  // their own, ten bytes to a row; closing separator. 120 wide.
  void AddLogSenseTable(const TTaggedLines& lines);

  // The lines as a file holds them: each ended by CR LF.
  std::string Text() const;
  // Writes Text() to a file; raises EKDError with the system's text when it cannot.
  void SaveToFile(const std::string& path) const;

 private:
  std::vector<std::string> Lines;
};

}  // namespace kd
