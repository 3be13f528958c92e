// The OS network drivers of a simulated machine: driver modules that own PCI
// functions and create network interfaces for them, shown in sysfs as the
// kernel shows them, and the requests that reach them on the machine's
// datagram sockets.
//
// A driver module is loaded with its version: /sys/module/<name>/version,
// /sys/module/<name>/drivers/pci:<name> (a link to the driver's directory)
// and /sys/bus/pci/drivers/<name> with its write-only "bind" and "unbind"
// files. Binding a function (Bind, or its name "ssss:bb:dd.f" written to the
// driver's bind file) shows the function's "driver" link and the driver's
// link back to it and, when the function has an interface name, the
// interface: the function's net/<interface> folder and the link
// /sys/class/net/<interface>. An interface comes up down. Unbinding (Unbind,
// or the unbind file) removes them again; the function keeps its interface
// name for the next binding.
//
// Requests on the machine's datagram sockets take an interface request
// (struct ifreq) for an interface that exists (ENODEV otherwise):
// - SIOCGIFFLAGS and SIOCSIFFLAGS read and set the interface's flags;
// - SIOCETHTOOL with ETHTOOL_GDRVINFO answers the driver's name, its version
//   and the function's bus information ("ssss:bb:dd.f");
// - SIOCETHTOOL with ETHTOOL_GEEPROM and ETHTOOL_SEEPROM reach the NVM images
//   the driver keeps per function and module. The magic word must carry the
//   function's device ID in its upper 16 bits (EINVAL otherwise); its low
//   byte names the module and bits 8-15 the transaction flags. A read copies
//   from the module's image, a write into it (flags 0x400 erase the first
//   length bytes to 0xFF; flags 0xA00, checksum update, and 0xF00, a command,
//   leave the image as it is); a range outside the image answers EINVAL.
//   When the function's device model offers a driver NVM channel
//   (DeviceModel::OsDriverNvm), the request goes to it instead.
// Other ethtool commands answer EOPNOTSUPP, other requests ENOTTY, and a
// machine without a driver module answers every request with ENOTTY.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hwxsim/pci.h"

namespace hwxsim {

class Machine;

// One NVM request as a driver's channel to its device gets it: the
// direction, the transaction flags (bits 8-15 of the magic word), the module
// field (its low byte), the byte offset and the data (what a write carries,
// or the room a read fills; an erase's length counts sectors).
struct DriverNvmRequest {
  uint8_t function = 0;
  bool write = false;
  uint32_t flags = 0;
  uint8_t module = 0;
  uint32_t offset = 0;
  std::span<uint8_t> data;
};

// A device model's side of the OS driver's NVM channel.
class DriverNvmChannel {
 public:
  virtual ~DriverNvmChannel() = default;
  // 0, or the errno the request is answered with.
  virtual int Serve(const DriverNvmRequest& request) = 0;
};

// One EEPROM request that reached a driver, in the order they came.
struct EepromRequest {
  std::string interface;
  uint32_t command = 0;  // ETHTOOL_GEEPROM or ETHTOOL_SEEPROM
  uint32_t magic = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
  std::vector<uint8_t> data;  // what a write carried
  int error = 0;              // the errno it was answered with, 0 for success
};

class OsNetworkDrivers {
 public:
  explicit OsNetworkDrivers(Machine& machine);
  OsNetworkDrivers(const OsNetworkDrivers&) = delete;
  OsNetworkDrivers& operator=(const OsNetworkDrivers&) = delete;

  // Loads a driver module. Throws std::invalid_argument when it is loaded.
  void Load(const std::string& driver, const std::string& version);
  bool Loaded(const std::string& driver) const { return versions_.count(driver) == 1; }
  // Binds the loaded driver to the function, as its probe does; a non-empty
  // interface becomes the function's interface name. Throws
  // std::invalid_argument for a driver that is not loaded, a function that
  // does not exist or is bound, or an interface name in use.
  void Bind(PciAddress function, const std::string& driver, const std::string& interface = "");
  // Throws std::invalid_argument when the function is not bound.
  void Unbind(PciAddress function);
  // The driver bound to the function, "" when none is.
  std::string BoundDriver(PciAddress function) const;

  // The up flag of an interface that exists (false for one that does not).
  bool IsUp(const std::string& interface) const;
  // Throws std::invalid_argument for an interface that does not exist.
  void SetUp(const std::string& interface, bool up);

  // The NVM image the drivers keep for the function's module, empty until
  // a test fills it.
  std::vector<uint8_t>& Nvm(PciAddress function, uint8_t module = 0);
  const std::vector<EepromRequest>& eepromRequests() const { return eepromRequests_; }
  void ClearEepromRequests() { eepromRequests_.clear(); }

  // Fault knobs (an error of 0 takes the fault away): every ethtool request
  // with the command fails with error; every change of interface flags fails
  // with error; writes of a function to the driver's bind file fail with
  // error and bind nothing.
  void FailEthtool(uint32_t command, int error);
  void FailFlagChanges(int error) { flagChangeError_ = error; }
  void FailBinds(const std::string& driver, int error);

  // The machine's socket requests: 0, or -1 with errno.
  int Request(unsigned long request, void* argument);

 private:
  struct Interface {
    PciAddress function;
    short flags = 0;
  };

  int EthtoolRequest(const std::string& name, const Interface& interface, void* command);
  int DriverInfo(const Interface& interface, void* command) const;
  int Eeprom(const std::string& name, const Interface& interface, void* command, bool write);
  // The device ID the function reports in its configuration space.
  uint16_t DeviceId(PciAddress function) const;
  int BindFile(const std::string& driver, std::string_view text);
  int UnbindFile(const std::string& driver, std::string_view text);

  Machine& machine_;
  std::map<std::string, std::string> versions_;
  std::map<PciAddress, std::string> bound_;
  std::map<PciAddress, std::string> interfaceNames_;
  std::map<std::string, Interface> interfaces_;
  std::map<std::pair<PciAddress, uint8_t>, std::vector<uint8_t>> nvm_;
  std::vector<EepromRequest> eepromRequests_;
  std::map<uint32_t, int> ethtoolErrors_;
  std::map<std::string, int> bindErrors_;
  int flagChangeError_ = 0;
};

}  // namespace hwxsim
