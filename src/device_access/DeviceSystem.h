// The one narrow seam between device discovery and the system that knows the devices.
//
// An implementation lists the instances of an interface class, describes one instance
// (interface path, registry-like properties, parents), answers the storage queries for an
// open disk handle, serves USB standard descriptor requests for the device on a hub port, lists
// the mounted volumes, and reports disks coming and going. It knows nothing of the device
// object: the algorithms built on these answers (the LANGID choice, the packet-size walk, the
// registry value formatting, the error messages) live above it in Discovery.h, so the kernel
// and the simulated drives share them.
//
// Instance identifiers on Linux are sysfs device paths ("/devices/pci0000:00/.../block/sda").
// Every operation may run on any thread; implementations keep no state between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device_access/DeviceIo.h"
#include "device_access/DiscoveryTypes.h"

namespace kd {

// A disk came or went.
enum class TDeviceChange : uint8_t {
  dcArrival,  // the system's device arrival
  dcRemoval,  // the system's device removal complete
};

// Called on the monitor's own thread with the instance identifier of the disk that changed.
using TDeviceChangeCallback = std::function<void(TDeviceChange change, const std::string& id)>;

// Watches for disks coming and going and calls back for each. The callback runs on the
// monitor's own thread; it must only hand the news on (post an update request), not work on
// the device list itself. Destruction stops the monitor.
class IDeviceChangeMonitor {
 public:
  virtual ~IDeviceChangeMonitor() = default;
  // Starts watching; raises EKDError when the system's notifications cannot be had.
  virtual void Start(TDeviceChangeCallback callback) = 0;
  // Stops watching and waits until no callback runs any more. Idempotent.
  virtual void Stop() noexcept = 0;
};

class IDeviceSystem {
 public:
  virtual ~IDeviceSystem() = default;

  // --- Enumeration and configuration ---

  // The instance identifiers of one interface class in the system's order; nullopt when the
  // class cannot be enumerated at all. `mode` 0 asks for present devices, 1 also for devices
  // known but absent.
  virtual std::optional<std::vector<std::string>> EnumerateInterfaces(uint8_t interfaceClass,
                                                                      uint8_t mode) = 0;

  // True when the instance exists and has an interface of the class.
  virtual bool OpenDeviceInfo(const std::string& instanceId, uint8_t interfaceClass) = 0;

  // The path to open the instance's interface of the class with; raises EKDError.
  virtual std::string GetInterfacePath(const std::string& instanceId, uint8_t interfaceClass) = 0;

  // A property of the instance; nullopt when the instance or the property does not exist.
  virtual std::optional<TRegistryValue> GetRegistryProperty(const std::string& instanceId,
                                                            uint32_t property) = 0;

  // The instance identifiers of the node's parent and grandparent; raises EKDError.
  virtual TParentInstanceIds GetParentInstanceIds(const std::string& instanceId) = 0;

  // --- Queries on an open disk handle (raise EKDError with the system's text) ---

  virtual TDeviceDescriptor QueryDeviceDescriptor(THandle handle) = 0;
  virtual TAdapterDescriptor QueryAdapterDescriptor(THandle handle) = 0;
  virtual TStorageDeviceNumber QueryDeviceNumber(THandle handle) = 0;

  // --- USB hubs (raise EKDError with the system's text) ---

  // Opens a hub by the interface path of a dicUSBHub instance; the handle is closed with
  // CloseHub and serves only the hub queries below.
  virtual THandle OpenHub(const std::string& hubPath) = 0;
  virtual void CloseHub(THandle hub) noexcept = 0;

  // The number of downstream ports of the hub.
  virtual uint8_t GetHubPortCount(THandle hub) = 0;

  // The driver key name of the device connected on a port (1-based); raises when no device is
  // connected there. It equals the device's registry property 9.
  virtual std::string GetPortDriverKeyName(THandle hub, uint32_t port) = 0;

  // A GET_DESCRIPTOR request (bmRequestType 80h, bRequest 06h) to the device on a port:
  // the bytes the device answers, at most `length`.
  virtual std::vector<uint8_t> GetUSBDescriptor(THandle hub, uint32_t port, uint16_t value,
                                                uint16_t index, uint16_t length) = 0;

  // --- Volumes ---

  // The mounted file systems that live on disks, in mount-table order, one per file system;
  // raises EKDError when the mount table cannot be read.
  virtual std::vector<TMountedVolume> EnumerateMountedVolumes() = 0;

  // Size, free space and identity of a mounted volume. Raises EKDError "Volume Information not
  // loaded" when neither the free-space nor the volume-information query succeeded.
  virtual TVolumeRecord ReadVolumeInfo(const TMountedVolume& volume) = 0;

  // --- Hot-plug ---

  virtual std::unique_ptr<IDeviceChangeMonitor> CreateChangeMonitor() = 0;
};

// The process-wide implementation, created at the first use by the default factory that each
// program installs at start (programs/wiring), as for DeviceIo().
IDeviceSystem& DeviceSystem();

using TDeviceSystemFactory = std::unique_ptr<IDeviceSystem> (*)();
void SetDefaultDeviceSystemFactory(TDeviceSystemFactory factory);

// Replaces the process-wide implementation (tests); returns the previous one.
std::unique_ptr<IDeviceSystem> SetDeviceSystem(std::unique_ptr<IDeviceSystem> system);

// Puts a device system in place for the lifetime of the guard, and the previous one back after.
class TScopedDeviceSystem {
 public:
  explicit TScopedDeviceSystem(std::unique_ptr<IDeviceSystem> system)
      : Previous_(SetDeviceSystem(std::move(system))) {}
  ~TScopedDeviceSystem() { SetDeviceSystem(std::move(Previous_)); }
  TScopedDeviceSystem(const TScopedDeviceSystem&) = delete;
  TScopedDeviceSystem& operator=(const TScopedDeviceSystem&) = delete;

 private:
  std::unique_ptr<IDeviceSystem> Previous_;
};

}  // namespace kd
