/*
 * Simulates the network drivers of a Linux system: loaded modules, their binding to PCI functions,
 * and the interface and ethtool requests made through ioctl. Load and Bind publish entries in the
 * machine's file tree and keep matching maps of versions, bound drivers and interfaces; Unbind
 * takes back what Bind made, except the interface name. A driver must be loaded before it is
 * bound, either by a direct call or by text written to its bind file. Request finds an interface
 * by name and passes ethtool commands on, with NVM access ending in the card's channel or a stored
 * image.
 */
#include "hwxsim/osnetwork.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "hwxsim/files.h"
#include "hwxsim/machine.h"
#include "sysfs.h"

namespace hwxsim {
namespace {

constexpr std::string_view kModules = "/sys/module";
constexpr std::string_view kDrivers = "/sys/bus/pci/drivers";
constexpr std::string_view kNetClass = "/sys/class/net";

// The flags of an interface as its driver creates it: down.
constexpr short kNewInterfaceFlags = IFF_BROADCAST | IFF_MULTICAST;

// Parts of the magic word of an EEPROM request.
constexpr unsigned kMagicDeviceShift = 16;
constexpr uint32_t kMagicModuleMask = 0xFF;
constexpr uint32_t kMagicFlagsMask = 0xFF00;
// Without a driver channel on the card, Eeprom handles these writes itself: erase fills the image
// with 0xFF, while the other two succeed and change nothing.
constexpr uint32_t kFlagsErase = 0x400;
constexpr uint32_t kFlagsChecksum = 0xA00;
constexpr uint32_t kFlagsCommand = 0xF00;

// Reports an error as ioctl does: errno set and -1 returned. BindFile and UnbindFile instead
// return the error number itself.
int Fail(int error) {
  errno = error;
  return -1;
}

std::string_view WithoutNewline(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

std::string ModuleDirectory(const std::string& driver) {
  return std::string(kModules) + "/" + driver;
}

std::string DriverDirectory(const std::string& driver) {
  return std::string(kDrivers) + "/" + driver;
}

std::string InterfaceDirectory(PciAddress function, const std::string& interface) {
  return PciFunctionDirectory(function) + "/net/" + interface;
}

// The function named "ssss:bb:dd.f", as the kernel reads a bind file.
bool ParseFunction(std::string_view text, PciAddress* function) {
  unsigned segment = 0, bus = 0, device = 0, number = 0;
  char end = 0;
  const std::string name(WithoutNewline(text));
  // Exactly four conversions are wanted: %c catches a leftover character, so "0000:3b:00.1x" gives
  // five and is refused, as is a text with fewer fields.
  if (std::sscanf(name.c_str(), "%x:%x:%x.%x%c", &segment, &bus, &device, &number, &end) != 4)
    return false;
  *function = {static_cast<uint16_t>(segment), static_cast<uint8_t>(bus),
               static_cast<uint8_t>(device), static_cast<uint8_t>(number)};
  return true;
}

// The range [offset, offset + length) inside an image of size bytes.
bool Inside(uint64_t offset, uint64_t length, size_t size) { return offset + length <= size; }

}  // namespace

OsNetworkDrivers::OsNetworkDrivers(Machine& machine) : machine_(machine) {
  machine_.files().MakeDirectory(kNetClass);
}

void OsNetworkDrivers::Load(const std::string& driver, const std::string& version) {
  if (Loaded(driver)) throw std::invalid_argument("driver " + driver + " is loaded already");
  versions_[driver] = version;
  FileTree& files = machine_.files();
  files.WriteFile(ModuleDirectory(driver) + "/version", version + "\n").set_permissions(0444);
  files.AddLink(ModuleDirectory(driver) + "/drivers/pci:" + driver,
                "../../../bus/pci/drivers/" + driver);
  DirectoryNode& directory = files.MakeDirectory(DriverDirectory(driver));
  // The handlers keep this pointer and their own copy of the driver name, so this object must
  // outlive any write to the two files.
  directory.Add("bind",
                std::make_shared<AttributeFile>(nullptr, [this, driver](std::string_view text) {
                  return BindFile(driver, text);
                }));
  directory.Add("unbind",
                std::make_shared<AttributeFile>(nullptr, [this, driver](std::string_view text) {
                  return UnbindFile(driver, text);
                }));
}

// An empty interface means the name recorded for the function earlier, or no interface at all if
// there is none.
void OsNetworkDrivers::Bind(PciAddress function, const std::string& driver,
                            const std::string& interface) {
  if (!Loaded(driver)) throw std::invalid_argument("driver " + driver + " is not loaded");
  // Names stay reserved after Unbind, so a name recorded for an unbound function still cannot go
  // to another one. Checking before BindDriver leaves everything unchanged on a refusal.
  for (const auto& [other, name] : interfaceNames_)
    if (!interface.empty() && name == interface && other != function)
      throw std::invalid_argument("interface " + interface + " is in use");
  machine_.BindDriver(function, driver);  // throws for an absent or bound function
  bound_[function] = driver;
  if (!interface.empty()) interfaceNames_[function] = interface;
  const auto name = interfaceNames_.find(function);
  if (name == interfaceNames_.end()) return;
  machine_.files().MakeDirectory(InterfaceDirectory(function, name->second));
  // The link lives in /sys/class/net, so "../.." reaches /sys; substr(4) cuts the leading "/sys"
  // from the directory path to continue from there.
  machine_.files().AddLink(std::string(kNetClass) + "/" + name->second,
                           "../.." + InterfaceDirectory(function, name->second).substr(4));
  interfaces_[name->second] = {function, kNewInterfaceFlags};
}

void OsNetworkDrivers::Unbind(PciAddress function) {
  machine_.UnbindDriver(function);  // throws when the function is not bound
  bound_.erase(function);
  // The entry in interfaceNames_ stays, so binding again without a name brings back the same
  // interface name.
  const auto name = interfaceNames_.find(function);
  if (name == interfaceNames_.end()) return;
  machine_.files().Remove(InterfaceDirectory(function, name->second));
  machine_.files().Remove(std::string(kNetClass) + "/" + name->second);
  interfaces_.erase(name->second);
}

std::string OsNetworkDrivers::BoundDriver(PciAddress function) const {
  const auto bound = bound_.find(function);
  return bound == bound_.end() ? std::string() : bound->second;
}

bool OsNetworkDrivers::IsUp(const std::string& interface) const {
  const auto found = interfaces_.find(interface);
  return found != interfaces_.end() && (found->second.flags & IFF_UP) != 0;
}

// Changes the flags directly, so an error set in flagChangeError_ stops the SIOCSIFFLAGS request
// but not this call.
void OsNetworkDrivers::SetUp(const std::string& interface, bool up) {
  const auto found = interfaces_.find(interface);
  if (found == interfaces_.end()) throw std::invalid_argument("no interface " + interface);
  short& flags = found->second.flags;
  flags = static_cast<short>(up ? flags | IFF_UP : flags & ~IFF_UP);
}

// A first use creates an empty image, which the caller can size and fill through the reference.
// Until then Eeprom refuses any access to it of nonzero length.
std::vector<uint8_t>& OsNetworkDrivers::Nvm(PciAddress function, uint8_t module) {
  return nvm_[{function, module}];
}

// The error lasts until it is cleared with 0. It takes effect only for the three commands
// EthtoolRequest handles, since others end in EOPNOTSUPP without a lookup.
void OsNetworkDrivers::FailEthtool(uint32_t command, int error) {
  if (error == 0)
    ethtoolErrors_.erase(command);
  else
    ethtoolErrors_[command] = error;
}

void OsNetworkDrivers::FailBinds(const std::string& driver, int error) {
  if (error == 0)
    bindErrors_.erase(driver);
  else
    bindErrors_[driver] = error;
}

int OsNetworkDrivers::Request(unsigned long request, void* argument) {
  // Without a driver no request is understood.
  if (versions_.empty()) return Fail(ENOTTY);
  auto* ifr = static_cast<ifreq*>(argument);
  // A name filling the whole ifr_name field has no terminating zero, so its length is bounded by
  // the field.
  const std::string name(ifr->ifr_name, strnlen(ifr->ifr_name, sizeof ifr->ifr_name));
  const auto found = interfaces_.find(name);
  if (request != SIOCGIFFLAGS && request != SIOCSIFFLAGS && request != SIOCETHTOOL)
    return Fail(ENOTTY);
  if (found == interfaces_.end()) return Fail(ENODEV);
  Interface& interface = found->second;
  switch (request) {
    case SIOCGIFFLAGS:
      ifr->ifr_flags = interface.flags;
      return 0;
    case SIOCSIFFLAGS:
      if (flagChangeError_ != 0) return Fail(flagChangeError_);
      interface.flags = ifr->ifr_flags;
      return 0;
    default:
      return EthtoolRequest(name, interface, ifr->ifr_data);
  }
}

int OsNetworkDrivers::EthtoolRequest(const std::string& name, const Interface& interface,
                                     void* command) {
  uint32_t number = 0;
  std::memcpy(&number, command, sizeof number);
  switch (number) {
    case ETHTOOL_GDRVINFO:
      if (const auto error = ethtoolErrors_.find(number); error != ethtoolErrors_.end())
        return Fail(error->second);
      return DriverInfo(interface, command);
    // Injected errors for EEPROM commands are looked up in Eeprom, after the request has been
    // recorded.
    case ETHTOOL_GEEPROM:
      return Eeprom(name, interface, command, false);
    case ETHTOOL_SEEPROM:
      return Eeprom(name, interface, command, true);
    default:
      return Fail(EOPNOTSUPP);
  }
}

int OsNetworkDrivers::DriverInfo(const Interface& interface, void* command) const {
  auto* info = static_cast<ethtool_drvinfo*>(command);
  // Bind fills bound_ before it adds the interface; at() would throw if either map lacked its
  // entry.
  const std::string& driver = bound_.at(interface.function);
  std::snprintf(info->driver, sizeof info->driver, "%s", driver.c_str());
  std::snprintf(info->version, sizeof info->version, "%s", versions_.at(driver).c_str());
  std::snprintf(info->bus_info, sizeof info->bus_info, "%s", interface.function.ToString().c_str());
  return 0;
}

int OsNetworkDrivers::Eeprom(const std::string& name, const Interface& interface, void* command,
                             bool write) {
  auto* request = static_cast<ethtool_eeprom*>(command);
  // The record is added before any check, so refused requests are logged too; answer then fills in
  // the outcome.
  EepromRequest& record = eepromRequests_.emplace_back();
  record = {name, request->cmd, request->magic, request->offset, request->len, {}, 0};
  if (write) record.data.assign(request->data, request->data + request->len);

  const auto answer = [&record](int error) {
    record.error = error;
    return error == 0 ? 0 : Fail(error);
  };
  if (const auto error = ethtoolErrors_.find(request->cmd); error != ethtoolErrors_.end())
    return answer(error->second);
  // A magic of 0x12340A05 splits into device 0x1234, flags 0xA00 and module 5; the device part
  // must match the function's own ID.
  if (request->magic >> kMagicDeviceShift != DeviceId(interface.function)) return answer(EINVAL);
  const uint32_t flags = request->magic & kMagicFlagsMask;
  const PciAddress function = interface.function;
  // A card model with its own channel decides the outcome, and the stored images are then not
  // consulted.
  if (DriverNvmChannel* channel = machine_.FindFunction(function)->card().model().OsDriverNvm(
          function.function))
    return answer(channel->Serve({function.function, write, flags,
                                  static_cast<uint8_t>(request->magic & kMagicModuleMask),
                                  request->offset, {request->data, request->len}}));
  if (write && (flags == kFlagsChecksum || flags == kFlagsCommand)) return answer(0);

  std::vector<uint8_t>& image =
      Nvm(interface.function, static_cast<uint8_t>(request->magic & kMagicModuleMask));
  if (write && flags == kFlagsErase) {
    if (!Inside(0, request->len, image.size())) return answer(EINVAL);
    std::fill_n(image.begin(), request->len, 0xFF);
    return answer(0);
  }
  // Inside adds in 64 bits, so two large 32-bit fields cannot wrap round and pass.
  if (!Inside(request->offset, request->len, image.size())) return answer(EINVAL);
  if (write)
    std::memcpy(image.data() + request->offset, request->data, request->len);
  else
    std::memcpy(request->data, image.data() + request->offset, request->len);
  return answer(0);
}

uint16_t OsNetworkDrivers::DeviceId(PciAddress function) const {
  return static_cast<uint16_t>(machine_.ConfigRead(function, config::kDeviceId, 2));
}

// An injected error is reported only for an existing function, and before the EBUSY check. That
// check keeps a taken function from reaching Bind, which would throw rather than return an error
// number.
int OsNetworkDrivers::BindFile(const std::string& driver, std::string_view text) {
  PciAddress function;
  if (!ParseFunction(text, &function) || machine_.FindFunction(function) == nullptr) return ENODEV;
  if (const auto error = bindErrors_.find(driver); error != bindErrors_.end()) return error->second;
  if (machine_.FunctionDirectory(function).Find("driver") != nullptr) return EBUSY;
  Bind(function, driver);
  return 0;
}

int OsNetworkDrivers::UnbindFile(const std::string& driver, std::string_view text) {
  PciAddress function;
  if (!ParseFunction(text, &function) || BoundDriver(function) != driver) return ENODEV;
  Unbind(function);
  return 0;
}

}  // namespace hwxsim
