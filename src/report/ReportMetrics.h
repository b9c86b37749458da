// The report in the Prometheus text exposition format (`rodar-report --metrics`), for
// node_exporter's textfile collector. Every drive has one label set (device, model, serial,
// bus); each metric family comes with its HELP and TYPE lines, and families without a sample
// are left out. The names and their meaning are listed in the README ("Watching many
// machines").
#pragma once

#include <string>
#include <string_view>

#include "report/ReportFacts.h"

namespace kd {

// The exposition text, ending with a line feed.
std::string ReportMetricsText(const TReportFacts& report);

// A label value as the format writes it between its quotes: invalid UTF-8 bytes become U+FFFD,
// then backslash, double quote and line feed are escaped.
std::string EscapeLabelValue(std::string_view value);

}  // namespace kd
