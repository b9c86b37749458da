// The surface scan on the command line, for machines without a display and for scripts:
//
//   --surface-scan --device NAME [--verify] [--order direct|reverse|butterfly|random]
//                  [--start LBA] [--end LBA]
//
// NAME is a drive's display name (vendor and model, a blank, the serial number) or its device
// node (/dev/sda, or any path to the same node). The scan covers [start, end), by default the
// whole drive [0, sector count); an end past the drive is cut to it. It runs the engine of the
// surface test window, prints one line per batch (first LBA, speed, failed blocks in the batch)
// and a summary: blocks, failed blocks with their LBAs, the average, minimum and maximum speed
// computed as the window computes them, the blocks per timing class, and the bytes read or
// verified without error over the run's wall time (the overall speed). -h or --help prints the
// usage.
//
// Ctrl+C (SIGINT) ends the scan after the block in progress; the summary is still printed. The
// previous SIGINT disposition is restored before returning.
//
// Exit status: 0 the scan ran and no block failed; 8 at least one block failed; 1 usage error;
// 2 the drive was not found or could not be used; 4 the scan ended early by an error (the drive
// went away, or could not be opened). 4 and 8 may be combined.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kd {

// `args` are the program's arguments without the program name; "--surface-scan" may be among
// them and is skipped. Output goes to `out`, usage and error messages to `err`.
int RunSurfaceScanCommand(const std::vector<std::string>& args, std::ostream& out,
                          std::ostream& err);

// The usage text of the command, one line per option.
const char* SurfaceScanUsage();

}  // namespace kd
