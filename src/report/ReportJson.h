// The report as one JSON document (`rodar-report --json`), in the form docs/report.schema.json
// describes. Bump kReportSchemaVersion whenever a field changes meaning or goes away; new
// fields may come without a bump.
#pragma once

#include <string>

#include "report/ReportFacts.h"

namespace kd {

inline constexpr int kReportSchemaVersion = 1;

// The document, indented by two blanks, ending with a line feed. Text that is not valid UTF-8
// (a drive's names are bytes it chose) reaches the document with U+FFFD in place of the bad
// bytes.
std::string ReportJsonText(const TReportFacts& report);

// One event of `rodar-report --watch --json` as one line (ended by a line feed): "added" and
// "removed" with the drive as last read, "state" with the drive and its previous state
// (`previous`). Its form is $defs/watchEvent of docs/report.schema.json.
std::string WatchEventJsonLine(const char* event, const TDriveFacts& drive,
                               std::optional<TDriveHealth> previous, int64_t time);

}  // namespace kd
