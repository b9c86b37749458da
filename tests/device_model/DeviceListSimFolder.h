// Simulation folders for the device object and device list tests: the simulated device system
// and device I/O installed for a folder, and a folder with a drive of every bus and bridge kind
// together with what the device model must find on each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../sim/SimTestSupport.h"
#include "device_access/DeviceIo.h"
#include "device_access/DeviceSystem.h"
#include "device_model/DriveCommands.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDeviceSystem.h"

namespace kd::devtest {

namespace fs = std::filesystem;

// Installs the simulated drives of a folder as the process's device system and device I/O for
// the life of the object, collecting the warnings of drives that fail to load.
class TInstalledSimulation {
 public:
  explicit TInstalledSimulation(const std::string& folder)
      : FWarnings(std::make_shared<TWarnings>()),
        FSystem(CreateSimulatedDeviceSystem(folder,
                                            [warnings = FWarnings](const std::string& message) {
                                              std::lock_guard lock(warnings->Mutex);
                                              warnings->Lines.push_back(message);
                                            })),
        FIo(CreateSimulatedDeviceIo(folder)) {}
  TInstalledSimulation(const TInstalledSimulation&) = delete;
  TInstalledSimulation& operator=(const TInstalledSimulation&) = delete;

  std::vector<std::string> Warnings() const {
    std::lock_guard lock(FWarnings->Mutex);
    return FWarnings->Lines;
  }

 private:
  struct TWarnings {
    std::mutex Mutex;
    std::vector<std::string> Lines;
  };
  std::shared_ptr<TWarnings> FWarnings;
  // Restored in the reverse order: the I/O first.
  TScopedDeviceSystem FSystem;
  TScopedDeviceIo FIo;
};

constexpr TAccessTypeMask Types(std::initializer_list<TDeviceAccessType> types) {
  TAccessTypeMask mask = 0;
  for (const auto t : types) mask |= AccessTypeBit(t);
  return mask;
}

// What the device model must find on one drive of the folder.
struct TExpectedDrive {
  std::string Entry;  // the folder entry ("SATA.blob", "USB-SAT")
  TAccessTypeMask AccessTypes;
  uint8_t BusType;
  std::string DeviceName;
  uint32_t SectorCount;
  uint32_t USBVendorId;
  uint32_t USBProductId;
};

// The SAS test drive: INQUIRY data, mode pages and log pages 0Dh, 2Fh, 3Eh.
inline void AddSasDrive(const simtest::TTempFolder& folder, const std::string& name) {
  fs::copy(fs::path(RODAR_TEST_DATA_DIR) / "sim" / "sas", folder.Path() / name);
}

// A drive of every bus and bridge kind, in the folder's (name) order.
inline std::vector<TExpectedDrive> AddEveryKindOfDrive(const simtest::TTempFolder& folder) {
  folder.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "A-SATA");
  folder.AddIniDrive("B-PATA", "[DRIVE]\nBUS=ATA\n", "ST320410A--3.39");
  folder.AddIniDrive("C-SCSI",
                     "[DRIVE]\nBUS=SCSI\nVENDOR=SEAGATE\nPRODUCT=ST336753LW\nREVISION=0006\n"
                     "SERIAL=3HX0ABCD\nSECTORS=71687372\n");
  AddSasDrive(folder, "D-SAS");
  auto usb = [&](const std::string& name, const std::string& bridge, const char* corpus,
                 const std::string& ids, const std::string& extra = "") {
    folder.AddIniDrive(name, "[DRIVE]\nBUS=USB\nBRIDGE=" + bridge + "\n" + ids + extra, corpus);
  };
  usb("E-USB-SAT", "sat", "WDC_WD5000AAKS--00TMA0-12.01C01",
      "USB_VENDOR_ID=0x1058\nUSB_PRODUCT_ID=0x1001\n");
  usb("F-USB-Samsung", "samsung", "SAMSUNG_MP0804H--UE100-14",
      "USB_VENDOR_ID=0x04E8\nUSB_PRODUCT_ID=0x1F05\n");
  usb("G-USB-Logitec", "logitec", "FUJITSU_MHY2120BH--0084000D",
      "USB_VENDOR_ID=0x0789\nUSB_PRODUCT_ID=0x0099\n");
  usb("H-USB-Sunplus", "sunplus", "TOSHIBA_MK1651GSY--38IGT0G5T",
      "USB_VENDOR_ID=0x04FC\nUSB_PRODUCT_ID=0x0C25\n");
  usb("I-USB-JMicron", "jmicron", "WDC_WD2500JS-75NCB3--10.02E04",
      "USB_VENDOR_ID=0x152D\nUSB_PRODUCT_ID=0x2338\n");
  usb("J-USB-Cypress", "cypress", "ST9100821AS--3.CME",
      "USB_VENDOR_ID=0x04B4\nUSB_PRODUCT_ID=0x6830\n");
  usb("K-USB-IOData", "iodata", "INTEL_SSDSA2CW120G3--4PC10302",
      "USB_VENDOR_ID=0x04BB\nUSB_PRODUCT_ID=0x0204\n");
  // A Samsung bridge in a box that does not say Samsung: its command is never tried, so only
  // the SCSI face of the drive is seen.
  usb("L-USB-Samsung-Unnamed", "samsung", "WDC_WD2500JB--00REA0-20.00K20",
      "USB_VENDOR_ID=0x04E8\nUSB_PRODUCT_ID=0x1F06\n", "VENDOR=Generic\nPRODUCT=External HDD\n");
  // No pass-through at all; the descriptor has no vendor (the USB device's manufacturer string
  // stands in) and a serial number in the hexadecimal form of an ATA string.
  folder.AddIniDrive("M-USB-Plain",
                     "[DRIVE]\nBUS=USB\nBRIDGE=none\nPRODUCT=Flash Disk\n"
                     "SERIAL=202020204457572D4143315630303030\nSECTORS=15633408\n"
                     "USB_VENDOR_ID=0x0951\nUSB_PRODUCT_ID=0x1666\nUSB_MANUFACTURER=Kingston\n"
                     "USB_PRODUCT=DataTraveler\nUSB_SERIAL=001D0F0C\nUSB_MAX_PACKET_SIZE=64\n");
  folder.AddIniDrive("N-FireWire", "[DRIVE]\nBUS=1394\nBRIDGE=sat\n", "Maxtor_96147H8--BAC51KJ0");

  const TAccessTypeMask direct = Types({atATAPassThrough, atSMARTIoctl, atSCSIPassThrough});
  const TAccessTypeMask scsi = Types({atSCSIPassThrough});
  auto bridge = [](TDeviceAccessType type) { return Types({type, atSCSIPassThrough}); };
  return {
      {"A-SATA.blob", direct, 11, "SAMSUNG HD501LJ S0MUJ1NQ110060", 976773168, 0, 0},
      {"B-PATA", direct, 3, "ST320410A 5FB3QF34", 39100223, 0, 0},
      {"C-SCSI", scsi, 1, "SEAGATE ST336753LW 3HX0ABCD", 71687372, 0, 0},
      {"D-SAS", scsi, 10, "Linux scsi_debug 2000", 8388608, 0, 0},
      {"E-USB-SAT", bridge(atSAT), 7, "WDC WD5000AAKS-00TMA0 WD-WCAPW0493929", 976773168, 0x1058,
       0x1001},
      {"F-USB-Samsung", bridge(atSamsungSAT), 7, "SAMSUNG MP0804H S042J10XC22323", 156368016,
       0x04E8, 0x1F05},
      {"G-USB-Logitec", bridge(atLogitecSAT), 7, "FUJITSU MHY2120BH K434T81257SL", 234441648,
       0x0789, 0x0099},
      {"H-USB-Sunplus", bridge(atSunplusSAT), 7, "TOSHIBA MK1651GSY 38IGT0G5T", 312581808, 0x04FC,
       0x0C25},
      {"I-USB-JMicron", bridge(atJMicronSAT), 7, "WDC WD2500JS-75NCB3 WD-WCANKH572006", 488281250,
       0x152D, 0x2338},
      {"J-USB-Cypress", bridge(atCypressSAT), 7, "ST9100821AS 5NJ0R13A", 195371568, 0x04B4, 0x6830},
      {"K-USB-IOData", bridge(atIODataSAT), 7, "INTEL SSDSA2CW120G3 CVPR109301UZ120LGN", 234441648,
       0x04BB, 0x0204},
      {"L-USB-Samsung-Unnamed", scsi, 7, "Generic External HDD WD-WMANK4051741", 488397168, 0x04E8,
       0x1F06},
      {"M-USB-Plain", scsi, 7, "Kingston Flash Disk WD-WCAV10000", 15633408, 0x0951, 0x1666},
      {"N-FireWire", bridge(atSAT), 4, "Maxtor 96147H8 N80BR8EC", 120060864, 0, 0},
  };
}

}  // namespace kd::devtest
