// What the two per-device settings pages show and write: one record per tree node, filled from
// the program's device list and written back into each drive's device file.
//
// Temperature icons: one TTemperatureIconNode per drive that reports a temperature, in list
// order. Watched attributes: one TParamMonitorDevice per drive with valid S.M.A.R.T. data and
// under it one TParamMonitorNode per attribute, in the order of the drive's attribute list.
//
// Every routine holds the list's lock for its whole run and each drive's lock while it reads or
// writes that drive's file, so the update thread, which writes the same files, never
// interleaves with a page on one drive. A save walks the records in order and stops at the
// first drive that is no longer in the list: the records after it are not written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "report/TaggedLines.h"

namespace kd {

class TDeviceList;

struct TTemperatureIconNode {
  std::string DeviceName;
  bool ShowIcon = false;
  // Windows colour value 0x00BBGGRR, and its name as the colour box lists it.
  int32_t IconColor = 0;
  std::string IconColorName;
};

struct TParamMonitorNode {
  std::string DeviceName;
  // Attribute nodes only.
  int32_t AttributeId = 0;
  std::string AttributeName;
  bool Checked = false;
};

struct TParamMonitorDevice {
  TParamMonitorNode Node;
  std::vector<TParamMonitorNode> Attributes;
};

// The drives with a temperature, with "SHOW_TEMPERATURE_ICON", "TEMPERATURE_ICON_COLOR" and
// "ICON_COLOR_NAME" of their device files.
std::vector<TTemperatureIconNode> LoadTemperatureIconNodes(TDeviceList& list);

// Writes the three keys of each record; returns how many records were written.
size_t SaveTemperatureIconNodes(TDeviceList& list, std::span<const TTemperatureIconNode> nodes);

// Brings the tree in step with the list: a drive with valid S.M.A.R.T. data that has no node
// yet gets one with a child per attribute; a drive that has one keeps its children (so a drive
// whose attribute list grew keeps its old number of children until the tree is built anew) and
// has them refilled in order; nodes of drives no longer listed go. An attribute is named by the
// language's "LNG_SMART_ATTR<id>", else "LNG_VENDOR_SPECIFIC", and is checked from "CHECKED" of
// its section (false when missing).
void LoadParamMonitorTree(TDeviceList& list, std::vector<TParamMonitorDevice>& tree,
                          const TLanguageText& language);

// Writes "CHECKED" of every attribute record; returns how many drives were written.
size_t SaveParamMonitorTree(TDeviceList& list, std::span<const TParamMonitorDevice> tree);

// Stores the drive's current attribute values as its new reference. False when the drive is no
// longer in the list.
bool ResetDeviceAttributeHistory(TDeviceList& list, const std::string& deviceName);

// The same for every drive of the list.
void ResetAllAttributeHistories(TDeviceList& list);

}  // namespace kd
