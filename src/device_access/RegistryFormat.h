// Formatting of registry-like property values into the text the device object stores.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kd {

// Registry value types.
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;
constexpr uint32_t REG_MULTI_SZ = 7;

// Property codes the device object and the USB lookup read.
constexpr uint32_t SPDRP_DEVICEDESC = 0;
constexpr uint32_t SPDRP_DRIVER = 9;
constexpr uint32_t SPDRP_MFG = 11;
constexpr uint32_t SPDRP_FRIENDLYNAME = 12;
constexpr uint32_t SPDRP_ENUMERATOR_NAME = 22;
// The device's address on its bus, a 32-bit number: for an NVMe namespace its namespace ID.
constexpr uint32_t SPDRP_ADDRESS = 28;

// The text of a property value:
//   strings          the text up to the first NUL (or the end of the data);
//   raw bytes        "01 AB": two upper-case hex digits per byte, single spaces between;
//   32-bit numbers   the first four bytes as a little-endian unsigned number in decimal, for
//                    both byte-order tags (missing bytes count as zero);
//   multi-strings    "<data size><bytes><item>;<item>": the data without its final NUL, split
//                    at each NUL, items trimmed of spaces, empty items dropped;
//   anything else    "Unknown type".
std::string FormatRegistryValue(uint32_t type, std::span<const uint8_t> data);

}  // namespace kd
