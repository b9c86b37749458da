// What the ATA features page does with its drive, without the widgets: the acoustic (AAM) and
// advanced power management (APM) levels as IDENTIFY reports them, the changes of either, the
// spindle commands and the standby timer. Every operation finds the drive by its display name
// in the program's device list under the list's lock and then the drive's, opens it for the
// command, and restores the open count and both locks in reverse order, also when the drive
// refuses (the error then propagates with the command's text in front of the cause).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "report/TaggedLines.h"

namespace kd {

class TDeviceList;
class TIdentifyDevice;

// The levels the page's track bars offer.
inline constexpr int kAAMMinLevel = 128;
inline constexpr int kAPMMinLevel = 1;
inline constexpr int kMaxFeatureLevel = 254;  // also the level of a feature that is off
inline constexpr int kStandbyMinValue = 1;
inline constexpr int kStandbyMaxValue = 253;

// The AAM, APM and power management state of a drive, from its IDENTIFY data.
struct TATAFeaturesState {
  bool SupportsAAM = false;
  bool AAMActive = false;  // supported and switched on
  int AAMLevel = 0;        // current level when active, else 254
  int AAMRecommended = 0;  // the vendor's recommended level when active, else 254
  bool SupportsAPM = false;
  bool APMActive = false;
  int APMLevel = 0;  // current level when active, else 254
  bool SupportsPowerManagement = false;
};

// The state of valid IDENTIFY data. The levels are the low bytes of words 94 and 91 (their
// high bytes hold the recommended AAM level and vendor bits).
TATAFeaturesState FeaturesFromIdentify(const TIdentifyDevice& identify);

// The state from the drive's last refresh; nothing when the drive is gone or its IDENTIFY data
// is not valid.
std::optional<TATAFeaturesState> ReadATAFeatures(TDeviceList* list, const std::string& deviceName);

enum class TFeatureChange : uint8_t {
  fcSetAAM,      // SET FEATURES 42h with the level
  fcDisableAAM,  // SET FEATURES C2h
  fcSetAPM,      // SET FEATURES 05h with the level
  fcDisableAPM   // SET FEATURES 85h
};

// Sends the change, then re-reads IDENTIFY (and the S.M.A.R.T. data) so that what comes back is
// what the drive accepted; the state is read while the locks are still held. Nothing when the
// drive is gone (no command sent), or when the fresh IDENTIFY data is not valid. The level
// counts only for the two Set changes and must be a byte.
std::optional<TATAFeaturesState> ChangeATAFeature(TDeviceList* list, const std::string& deviceName,
                                                  TFeatureChange change, int level = 0);

// The spindle buttons by their Tag: 1 STANDBY IMMEDIATE, 2 IDLE IMMEDIATE, 3 SLEEP; any other
// value spins the drive up by a VERIFY of 100 sectors at LBA 0. No refresh. False when the
// drive is gone.
enum TSpindleTag : int { stSpinUp = 0, stStandby = 1, stIdle = 2, stSleep = 3 };
bool RunSpindleCommand(TDeviceList* list, const std::string& deviceName, int tag);

// STANDBY with the timer value (0 turns the timer off; any other value spins the drive down
// and arms the timer). No refresh. False when the drive is gone.
bool SetStandbyTimer(TDeviceList* list, const std::string& deviceName, uint8_t value);

// The text of a standby timer value in the drive's encoding: 0 "Disabled"; 1-240 in steps of
// 5 seconds; 241-251 in steps of 30 minutes; 252 21 minutes; 253 8 to 12 hours (the vendor
// chooses); 254 and 255 nothing. Units come from "ATA FEATURES FRAME".
std::string StandbyTimerText(uint8_t value, const TLanguageText& lang);

}  // namespace kd
