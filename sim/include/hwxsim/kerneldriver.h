// The kernel support driver of a simulated machine: the module "jxmod" with
// its device node /dev/hwx, as the library's driver client expects it.
//
// Life cycle: absent -> installed (the module file under /lib/modules) ->
// loaded (insmod or modprobe: lsmod lists it, /proc/devices gives major 250
// as "hwx", a node of that major opens the driver) -> removed by
// delete_module. The machine's shell answers "lsmod | grep jxmod" and
// "dmesg | grep Varek-IOMMU" from this state.
//
// The driver reads every request record by the offsets of the wire format
// with its own reader (it shares no type with the library), answers it from
// the machine (registers and ports through the physical-memory map,
// configuration through the functions' masks, time on the virtual clock,
// resources from the BARs) and logs it in its own request log (requests()):
// fixed-size entries, each a run of identical requests with its count, since
// a bus probe in kernel-driver mode sends millions of the same request.
//
// DMA memory: blocks of a RAM region the driver owns (512 MiB at physical
// 0x40000000, page-aligned or more; its pages take memory only once used),
// answered as kernel addresses 0xFFFF888000000000 + physical. Physical ranges the driver maps for
// the library (request 0x801 function 25) are answered at 0xFFFFC90000000000 + physical (a range
// above 2^45 at the next free addresses past 0xFFFFC90000000000 + 2^45), unless the machine refuses
// to map the range (a failing range, low memory without RAM: PhysicalMemory::Refusal), which
// answers 0xC86A8004. Copies, fills and the interrupt hook take a kernel address (of the region, or
// of RAM inside a range the driver mapped, as firmware tables are read) or a process address inside
// a mapping of that region.
//
// Interrupts: a model raises one on a function (Machine::RaiseInterrupt);
// the driver sets byte 4 of each hooked kernel context whose IRQ (u32 at
// offset 16) is the function's interrupt line, and counts the deliveries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "hwxsim/pci.h"

namespace hwxsim {

class FileNode;
class Machine;

class KernelSupportDriver {
 public:
  static constexpr const char* kModule = "jxmod";
  static constexpr const char* kNode = "/dev/hwx";
  static constexpr unsigned kMajor = 250;
  static constexpr uint64_t kRegionBase = 0x40000000;
  static constexpr uint64_t kRegionBytes = uint64_t{512} << 20;
  static constexpr uint64_t kDirectMapBase = 0xFFFF888000000000;
  // Remapped registers: a physical address below kIoRemapBytes at its own
  // offset from kIoRemapBase, a higher one from kIoRemapBase + kIoRemapBytes
  // on, one mapping after the other, so that no address wraps past 2^64.
  static constexpr uint64_t kIoRemapBase = 0xFFFFC90000000000;
  static constexpr uint64_t kIoRemapBytes = uint64_t{1} << 45;
  // The kernel's handles of PCI devices (their location in the low bits).
  static constexpr uint64_t kPciDeviceBase = 0xFFFF8881F0000000;
  static constexpr uint64_t kPageBytes = 4096;

  explicit KernelSupportDriver(Machine& machine);
  ~KernelSupportDriver();
  KernelSupportDriver(const KernelSupportDriver&) = delete;
  KernelSupportDriver& operator=(const KernelSupportDriver&) = delete;

  // Set-up, as the machine is before the program starts.
  // The module file, for the machine's kernel release and system name.
  void Install();
  // As a successful insmod.
  void Load();
  // The device node (mode 0600), as the system makes it for a loaded driver.
  void MakeNode();
  bool installed() const { return installed_; }
  bool loaded() const { return loaded_; }
  // Where the library looks for the module file on this machine.
  std::string ModulePath() const;

  // Fault knobs and settings.
  void SetVersion(std::string version) { version_ = std::move(version); }
  const std::string& version() const { return version_; }
  void FailInsmod(bool fail) { failInsmod_ = fail; }
  void FailModprobe(bool fail) { failModprobe_ = fail; }
  // Loading registers no "hwx" line in /proc/devices.
  void OmitDeviceLine(bool omit) { omitDeviceLine_ = omit; }
  // References that other programs hold on the driver.
  void AddOtherReferences(int count) { references_ += count; }
  // delete_module fails with error (0: succeeds).
  void FailDeleteModule(int error) { deleteModuleError_ = error; }
  // Another program has the node open: a removal that is not forced fails.
  void SetModuleBusy(bool busy) { moduleBusy_ = busy; }
  // The ioctl of a request fails with EIO: once, or every time.
  void FailRequest(uint32_t request, uint64_t function, bool always = true);
  void RefuseMmap(bool refuse) { refuseMmap_ = refuse; }
  // The kernel log holds the IOMMU driver's tag.
  void SetIommuTag(bool tag) { iommuTag_ = tag; }
  void MarkInUseElsewhere(PciAddress address) { inUseElsewhere_.insert(address); }
  // Resource requests answer 0xC86A2014.
  void RefuseResources(bool refuse) { refuseResources_ = refuse; }
  // The nth DMA allocation from now (1: the next) answers no block.
  void FailDmaAllocation(unsigned nth) { allocationsBeforeFailure_ = nth; }
  // The DMA allocations asked of the driver so far, refused ones included.
  uint64_t dmaAllocations() const { return dmaAllocations_; }
  // Interrupt hooks answer this status (0: they are taken).
  void RefuseInterruptHook(uint32_t status) { hookRefusal_ = status; }
  void SetRunDomain(uint32_t domain) { runDomain_ = domain; }

  // What tests look at.
  int references() const { return references_; }
  bool InUse(PciAddress address) const;
  bool HoldsResources(PciAddress address) const { return resources_.contains(address); }
  // DMA blocks of the region, by physical address (the driver's requests use
  // these too). Allocate: the physical address, or nothing.
  std::optional<uint64_t> AllocateDma(uint64_t size, uint64_t alignment);
  void FreeDma(uint64_t physical);
  size_t blocks() const { return blocks_.size(); }
  // The region's memory from physical address physical (created with the
  // first block or the load).
  std::span<uint8_t> RegionAt(uint64_t physical, uint64_t length);
  size_t hooks() const { return hooks_.size(); }
  // The ranges mapped for the library and not unmapped yet.
  size_t mappings() const { return mappings_.size(); }
  unsigned deliveries() const { return deliveries_; }
  bool logging() const { return logging_; }
  // One entry of the request log: a run of identical requests, one after
  // the other.
  struct Request {
    uint16_t request;    // 0x801-0x804
    uint8_t function;    // the function id (255 for any id above 254)
    bool failed;         // a fault knob refused it
    uint32_t size;       // the parameter size
    uint64_t count = 1;  // the requests of the run

    bool SameAs(const Request& other) const {
      return request == other.request && function == other.function && failed == other.failed &&
             size == other.size;
    }
  };
  const std::vector<Request>& requests() const {
    TakeInAbsentProbes();
    return requests_;
  }
  // How many requests of this number and function the log holds, runs
  // counted whole.
  size_t CountRequests(uint32_t request, uint64_t function) const;
  void ClearRequests() {
    requests_.clear();
    absentProbes_ = 0;
  }
  // The last request record as the driver received it (header and the
  // parameter size's bytes), and its request number.
  const std::vector<uint8_t>& lastRecord() const;
  uint32_t lastRequest() const;
  // A test's own answer: a hook that returns true answers the record itself
  // (after it has been recorded) instead of the driver.
  using RequestHook = std::function<bool(uint32_t request, std::span<uint8_t> record)>;
  void SetRequestHook(RequestHook hook) { requestHook_ = std::move(hook); }

  // The machine's side.
  void RaiseInterrupt(const PciFunction& function);
  // Always inlined into the driver's file, its only caller, defined with it
  // in kerneldriver.cpp: a bus scan sends millions of requests, and each
  // call on their way cost a probe a tenth more.
  [[gnu::always_inline]] inline int Ioctl(unsigned long request, void* argument);
  void* Mmap(size_t length, int protection, int flags, long offset);

 private:
  class Record;
  struct Block {
    uint64_t size;
    uint64_t pciDevice;  // 0: the driver's own allocation
  };
  struct Handler {
    uint32_t request;
    uint64_t function;
    void (KernelSupportDriver::*handle)(Record& record);
  };
  // The handler of a request and function, or nullptr.
  static void (KernelSupportDriver::*HandlerOf(uint32_t request, uint64_t function))(Record&);

  // A configuration read (0x802 function 4) on a bus without a card, the
  // request a bus scan sends millions of times: answered all ones, logged and
  // kept as the last record as any request is, but with no allocation, copy
  // into the heap or lookup beyond the machine's constant-time one. Not taken
  // (false) while a fault knob or a test's hook is set, or for any other
  // record; those go the general way. Always inlined into Ioctl.
  [[gnu::always_inline]] inline bool AnswerAbsentProbe(unsigned long request, uint8_t* bytes);
  // Any request: logged, refused by a fault knob, answered by a test's hook
  // or by its handler (the ioctl's result); EFAULT without a record.
  int Answer(unsigned long request, uint8_t* bytes);
  static constexpr size_t kProbeBytes = 16 + 32;  // its header and parameters

  // Logs a request after the absent probes counted before it.
  void Log(const Request& entry);
  // Puts the absent probes counted so far into the log, as the run they make.
  void TakeInAbsentProbes() const;
  // Appends a run to the log, or adds it to the last run when they repeat.
  void AddRun(const Request& run) const;
  void Unload();
  int RemoveModule(unsigned flags);
  void SetDeviceLine(bool present);
  void EnsureRegion();
  // The physical address behind a kernel-side address: the direct map, the
  // driver's remapped ranges, or a process address inside the region.
  std::optional<uint64_t> PhysicalOf(uint64_t address) const;
  // Memory a kernel-side address reaches for length bytes: RAM of the
  // region, RAM inside a remapped range, or nullptr.
  uint8_t* KernelMemory(uint64_t address, uint64_t length);
  // Memory an address the caller gives reaches: kernel memory, or the
  // process's own.
  uint8_t* AnyMemory(uint64_t address, uint64_t length);
  // The physical address of a range inside one remapped range that no RAM
  // holds (device registers), or nothing.
  std::optional<uint64_t> RegistersAt(uint64_t address, uint64_t length) const;
  // Copies registers at physical out to user memory (out) or in from it.
  void CopyRegisters(uint64_t physical, uint8_t* user, uint64_t length, bool out);
  PciFunction* FunctionAt(Record& record, size_t offset) const;
  uint64_t PciDeviceOf(PciAddress address) const;
  bool TakeAllocation();

  // Request 0x801.
  void ReadPort(Record& record);
  void WritePort(Record& record);
  void ReadRegister(Record& record);
  void WriteRegister(Record& record);
  void Map(Record& record);
  void Unmap(Record& record);
  void TimeStamp(Record& record);
  void Delay(Record& record);
  void PhysicalAddress(Record& record);
  void AllocateBlock(Record& record);
  void FreeBlock(Record& record);
  void AtomicIncrement(Record& record);
  void AtomicDecrement(Record& record);
  void AtomicTestSet(Record& record);
  void LogPrint(Record& record);
  void Fill(Record& record);
  void Copy(Record& record);
  void LogSwitch(Record& record);
  // Request 0x802.
  void DeviceCount(Record& record);
  void DeviceList(Record& record);
  void ConfigHeader(Record& record);
  void ReadConfig(Record& record);
  void WriteConfig(Record& record);
  void WriteConfigBytes(Record& record);
  // Request 0x803.
  void HookInterrupt(Record& record);
  void ReleaseInterrupt(Record& record);
  // Request 0x804.
  void IsInUse(Record& record);
  void MarkInUse(Record& record);
  void RequestResources(Record& record);
  void ReleaseResources(Record& record);
  void ReadCounter(Record& record);
  void RaiseCounter(Record& record);
  void LowerCounter(Record& record);
  void ReadResources(Record& record);
  void Version(Record& record);
  void AllocateDeviceBlock(Record& record);
  void FreeDeviceBlock(Record& record);
  void ReadConfigByte(Record& record);
  void WriteConfigByte(Record& record);
  void RunDomain(Record& record);

  Machine& machine_;
  std::shared_ptr<FileNode> file_;
  bool installed_ = false;
  bool loaded_ = false;
  std::string version_ = "1.2.0";
  bool failInsmod_ = false;
  bool failModprobe_ = false;
  bool omitDeviceLine_ = false;
  int deleteModuleError_ = 0;
  bool moduleBusy_ = false;
  std::map<std::pair<uint32_t, uint64_t>, bool> failingRequests_;  // always?
  bool refuseMmap_ = false;
  bool iommuTag_ = false;
  std::set<PciAddress> inUseElsewhere_;
  bool refuseResources_ = false;
  unsigned allocationsBeforeFailure_ = 0;
  uint64_t dmaAllocations_ = 0;
  uint32_t hookRefusal_ = 0;
  uint32_t runDomain_ = 1;

  int references_ = 0;
  bool logging_ = false;
  std::set<PciAddress> marked_;
  std::set<PciAddress> resources_;
  std::map<uint64_t, Block> blocks_;       // by physical address
  struct Mapping {
    uint64_t length;
    uint64_t physical;
  };
  // The address a mapping of physical gets.
  uint64_t RemapAddress(uint64_t physical, uint64_t length);
  // The physical address of [address, address + length) when one mapping
  // holds it whole.
  std::optional<uint64_t> MappedPhysical(uint64_t address, uint64_t length) const;
  std::map<uint64_t, Mapping> mappings_;  // remapped addresses handed out
  uint64_t nextHighMapping_ = kIoRemapBase + kIoRemapBytes;
  std::vector<uint64_t> hooks_;            // physical addresses of hooked contexts
  unsigned deliveries_ = 0;
  // The probes answered as absent since the log last took them in: a scan's
  // two million probes cost an increment each, and the log takes them in
  // before another request enters it and whenever it is read.
  mutable uint64_t absentProbes_ = 0;
  mutable std::vector<Request> requests_;
  // The last record and request number: a probe answered as absent is kept
  // in lastProbe_ (and taken into lastRecord_ and lastRequest_ when either is
  // asked for), any other in lastRecord_ and lastRequest_.
  void TakeInLastProbe() const;
  mutable std::vector<uint8_t> lastRecord_;
  using ProbeWords = std::array<uint64_t, kProbeBytes / sizeof(uint64_t)>;
  ProbeWords lastProbe_{};
  mutable bool lastProbeHeld_ = false;
  mutable uint32_t lastRequest_ = 0;
  RequestHook requestHook_;
};

}  // namespace hwxsim
