// The simulated machine: the kernel and the hardware that the platform layer
// talks to through the host interface, for tests and for TARN-sim.
//
//   hwxsim::Machine machine;
//   machine.AddCard("nic", {.bus = 3}, std::make_unique<hwxsim::GenericModel>(),
//                   {{.function = 0, .vendor = 0x1F3A, .device = 0x7312}});
//   hwxsim::ScopedMachine installed(machine);  // host and register route
//   ... run the real library code ...
//
// A machine is used from one thread, as the library is.
#pragma once

#include <sys/types.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/files.h"
#include "hwxsim/kerneldriver.h"
#include "hwxsim/memory.h"
#include "hwxsim/oplog.h"
#include "hwxsim/osnetwork.h"
#include "hwxsim/pci.h"
#include "hwxsim/programs.h"
#include "linux/host/hwxhost.h"

namespace hwxsim {

class SimHost;

// What uname, getuid and sysconf report.
struct Identity {
  std::string systemName = "Linux";
  std::string nodeName = "sim";
  std::string release = "6.1.0-sim";
  std::string version = "#1 SMP";
  std::string machineName = "x86_64";
  uid_t uid = 0;
  long processorCount = 2;
};

// What a launched program exports of its operation log: the kinds recorded
// and the file they are written to (a relative path from the working
// folder).
struct OperationLogExport {
  std::string file;
  std::vector<OperationKind> kinds;
};

// Answers ioctl on the machine's datagram sockets: 0, or -1 with errno.
using SocketRequestHandler = std::function<int(int fd, unsigned long request, void* argument)>;

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  VirtualClock& clock() { return clock_; }
  FileTree& files() { return files_; }
  OperationLog& log() { return log_; }
  Programs& programs() { return programs_; }
  PhysicalMemory& memory() { return *memory_; }

  const Identity& identity() const { return identity_; }
  void SetSystemName(std::string name) { identity_.systemName = std::move(name); }
  void SetNodeName(std::string name) { identity_.nodeName = std::move(name); }
  void SetRelease(std::string release) { identity_.release = std::move(release); }
  // The machine field of uname ("x86_64").
  void SetMachineName(std::string name) { identity_.machineName = std::move(name); }
  void SetUid(uid_t uid) { identity_.uid = uid; }
  void SetProcessorCount(long count) { identity_.processorCount = count; }

  // The machine's own environment, empty at first. Getenv's pointer stays
  // valid until the variable is set again or unset.
  void SetEnv(const std::string& name, std::string value) { environment_[name] = std::move(value); }
  void UnsetEnv(const std::string& name) { environment_.erase(name); }
  const char* Getenv(const std::string& name) const;

  // Adds a card of functions at location (segment, bus and device). Throws
  // std::invalid_argument when the name or the location is taken or a
  // function is not valid.
  Card& AddCard(std::string name, PciAddress location, std::unique_ptr<DeviceModel> model,
                const std::vector<PciFunctionSpec>& functions = {});
  // Functions come and go with their sysfs entries (slot power).
  PciFunction& AddFunction(Card& card, const PciFunctionSpec& spec);
  void RemoveFunction(PciAddress address);
  const std::vector<std::unique_ptr<Card>>& cards() const { return cards_; }
  Card* FindCard(std::string_view name) const;
  PciFunction* FindFunction(PciAddress address) const;
  // False when no card sits on the bus (what a bus scan asks of millions of
  // locations; a true answer may be shared with other buses).
  bool MayHoldCard(uint16_t segment, uint8_t bus) const { return cardBuses_[BusKey(segment, bus)]; }
  // The function's sysfs directory, where later entries (net) go.
  DirectoryNode& FunctionDirectory(PciAddress address);
  // The kernel's view of a function in sysfs. Its enable attribute is
  // "enable" at first; older kernels name it "enabled", and an empty name
  // leaves the function without one. An OS driver bound to the function shows
  // as the function's "driver" link (and the link back to it in
  // /sys/bus/pci/drivers/<driver>); binding a bound function or unbinding a
  // free one throws std::invalid_argument, as does a function that does not
  // exist.
  void SetEnableAttribute(PciAddress address, std::string_view name);
  void BindDriver(PciAddress address, const std::string& driver);
  void UnbindDriver(PciAddress address);
  // A physical slot: /sys/bus/pci/slots/<name>/address names its segment,
  // bus and device ("0000:03:00").
  void AddSlot(const std::string& name, PciAddress location);
  // Configuration access by location, as a bus probe makes it: a location
  // without a function reads all ones and ignores writes.
  uint32_t ConfigRead(PciAddress address, size_t offset, unsigned width) const;
  void ConfigWrite(PciAddress address, size_t offset, unsigned width, uint32_t value);

  // Zero-filled RAM at a physical address (see PhysicalMemory::AddRam).
  std::span<uint8_t> AddRam(uint64_t physical, uint64_t length) {
    return memory_->AddRam(physical, length);
  }

  // The kernel support driver (absent until a test installs it).
  KernelSupportDriver& kernelDriver() { return *kernelDriver_; }
  // A device model raises an interrupt on one of its functions.
  void RaiseInterrupt(const PciFunction& function) { kernelDriver_->RaiseInterrupt(function); }

  // The OS network drivers; their requests answer the machine's datagram
  // sockets unless a test sets a handler of its own.
  OsNetworkDrivers& networkDrivers() { return *networkDrivers_; }
  void SetSocketRequestHandler(SocketRequestHandler handler) {
    socketRequests_ = std::move(handler);
  }
  const SocketRequestHandler& socketRequestHandler() const { return socketRequests_; }
  // Fault knob: opening a datagram socket fails with error (0: it works).
  void FailSockets(int error) { socketError_ = error; }
  // Fault knob: zero-filled blocks of exactly this many bytes (the library
  // allocator's) cannot be had while the machine lives (0: every block can).
  void RefuseAllocations(size_t bytes);
  int socketError() const { return socketError_; }
  // The file that device nodes of this major number open (a kernel driver).
  void SetCharacterDevice(unsigned major, std::shared_ptr<FileNode> driver) {
    characterDevices_[major] = std::move(driver);
  }
  std::shared_ptr<FileNode> CharacterDevice(unsigned major) const;

  // Every card model's NVM from and to the state folder. KeepState keeps it
  // there from now on, written through as the parts program it.
  void LoadState(const std::filesystem::path& folder);
  void SaveState(const std::filesystem::path& folder);
  void KeepState(const std::filesystem::path& folder);

  // A power loss of the whole machine: the handler runs (a launched program
  // ends there, as a machine without power does); without one, every card
  // loses its slot power.
  void SetPowerLossHandler(std::function<void()> handler) { powerLoss_ = std::move(handler); }
  void LosePower();

  // The export of the operation log that the machine file asks for, if any.
  void SetLogExport(OperationLogExport logExport) { logExport_ = std::move(logExport); }
  const std::optional<OperationLogExport>& logExport() const { return logExport_; }
  // The log's entries, one line each, as the export writes them:
  //   time=<ns> device=<card> function=<f> kind=<kind> bar=<b> address=0x<a>
  //   value=0x<v> width=<w> failed=<0|1>
  // and, for a program run, " argv=" and its arguments, separated by spaces.
  void WriteOperationLog(std::ostream& out) const;

  hwx::HwxHost& host();
  HwxRegisterRoute& route() { return *memory_; }

 private:
  VirtualClock clock_;
  OperationLog log_;
  FileTree files_;
  Programs programs_;
  Identity identity_;
  std::map<std::string, std::string> environment_;
  SocketRequestHandler socketRequests_;
  int socketError_ = 0;
  std::map<unsigned, std::shared_ptr<FileNode>> characterDevices_;
  std::vector<std::unique_ptr<Card>> cards_;
  // The cards by slot (SlotKey): a bus probe asks for millions of locations,
  // nearly all on buses without a card, which a clear bit of cardBuses_ (by
  // BusKey) answers without a lookup.
  std::unordered_map<uint32_t, Card*> slots_;
  std::bitset<size_t{1} << 16> cardBuses_;
  // Segment and bus folded into 16 bits: buses that share a key share the
  // bit of cardBuses_.
  static size_t BusKey(uint16_t segment, uint8_t bus) {
    return (size_t{segment} << 8 | bus) & 0xFFFF;
  }
  std::unique_ptr<PhysicalMemory> memory_;
  std::unique_ptr<SimHost> host_;
  std::unique_ptr<OsNetworkDrivers> networkDrivers_;
  std::unique_ptr<KernelSupportDriver> kernelDriver_;
  std::function<void()> powerLoss_;
  std::optional<OperationLogExport> logExport_;
};

// Installs a machine as the host and the register route for its lifetime;
// restores the previous ones when it ends.
class ScopedMachine {
 public:
  explicit ScopedMachine(Machine& machine);
  ~ScopedMachine();
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;

 private:
  hwx::HwxHost* previousHost_;
  HwxRegisterRoute* previousRoute_;
};

}  // namespace hwxsim
