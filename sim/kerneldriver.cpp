/*
 * Plays a network driver's kernel support module in user space. Scripted insmod, modprobe, sh and
 * module removal load, report and unload it, and a character device passes ioctl and mmap calls on
 * to it. Ioctl first tries a short path for configuration probes of buses that hold no card; other
 * requests go through Answer, which logs them, applies armed faults and the request hook, and
 * picks a handler by request number and function id. Handlers take their parameters from the
 * caller's record and write results into the same bytes. They share the DMA blocks, mappings,
 * interrupt hooks and device claims, which Unload clears together.
 */
#include "hwxsim/kerneldriver.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string_view>

#include "hwxsim/machine.h"
#include "hwxsim/width.h"

namespace hwxsim {
namespace {

// Statuses the driver writes into its answers.
constexpr uint32_t kSuccess = 0;
// Answers a release or unmapping of something not held, and an interrupt context that lies outside
// the allocated blocks.
constexpr uint32_t kInvalid = 1;
constexpr uint32_t kUnavailable = 0xC86A2014;
// Answers a location without a function, and a configuration offset past the function's space;
// ReadConfig alone treats an absent function as success.
constexpr uint32_t kNoDevice = 0xC86A4003;
constexpr uint32_t kMappingFailed = 0xC86A8004;

// Two 8-byte words, the function id at 0 and the parameter size at 8. Handler offsets count from
// the record's start, so 16 is the first parameter byte.
constexpr uint64_t kRecordHeader = 16;
// One entry per BAR, 12 bytes each from byte 40: six of them end at 40 + 6 * 12 = 112, where the
// device word follows.
constexpr size_t kResourceEntries = 6;
constexpr size_t kVersionBytes = 32;
constexpr size_t kLogTextBytes = 200;
// Upper bound for ConfigHeader, 64 dwords, whatever count the caller asks for.
constexpr size_t kHeaderBytes = 256;
constexpr uint32_t kIoResource = 1;
constexpr uint32_t kMemoryResource = 2;
constexpr const char* kSystemLog = "/var/log/messages";

// How the shell's standard answers look.
constexpr std::string_view kShellWord = "sh\n";
constexpr std::string_view kLsmodLine = "jxmod                  45056  0\n";
constexpr std::string_view kIommuLine = "[    0.000000] Varek-IOMMU: enabled\n";

// The output redirections that the library's commands may end in.
constexpr std::string_view kRedirections[] = {" > /dev/null 2>&1", " > & /dev/null",
                                              " > /dev/null"};

// The result is a view into the argument, valid only while that string lives. "lsmod | grep jxmod
// > /dev/null" comes back as "lsmod | grep jxmod", so the sh script compares one form of each
// command.
std::string_view WithoutRedirection(std::string_view command) {
  for (std::string_view redirection : kRedirections)
    if (command.ends_with(redirection))
      return command.substr(0, command.size() - redirection.size());
  return command;
}

// The kernel's file for the driver's major number.
class DriverFile final : public FileNode {
 public:
  // Holds a plain reference, so the driver must outlive any call through this node, even though
  // the node itself is shared with the machine.
  explicit DriverFile(KernelSupportDriver& driver)
      : FileNode(NodeType::Special, 0600), driver_(driver) {}
  int Ioctl(unsigned long request, void* argument) override {
    return driver_.Ioctl(request, argument);
  }
  void* Mmap(size_t length, int protection, int flags, off_t offset) override {
    return driver_.Mmap(length, protection, flags, offset);
  }

 private:
  KernelSupportDriver& driver_;
};

}  // namespace

// A request record as the driver reads it: fields at offsets from the
// record's start, little-endian, never past the bytes the record carries.
class KernelSupportDriver::Record {
 public:
  // A view, not a copy: what a handler sets appears directly in the caller's buffer.
  explicit Record(std::span<uint8_t> bytes) : bytes_(bytes) {}
  // A field that would cross the record's end reads as zero. With a parameter size of 8 the record
  // has 24 bytes, so an 8-byte field at 16 is read and one at 24 gives 0. The memcpy also allows
  // unaligned fields.
  template <typename T>
  T Get(size_t offset) const {
    T value{};
    if (offset + sizeof value <= bytes_.size())
      std::memcpy(&value, bytes_.data() + offset, sizeof value);
    return value;
  }
  // A field that does not fit whole is dropped rather than written in part, so a short record gets
  // no answer there.
  template <typename T>
  void Set(size_t offset, T value) {
    if (offset + sizeof value <= bytes_.size())
      std::memcpy(bytes_.data() + offset, &value, sizeof value);
  }
  // Cut to what the record holds, possibly to nothing; callers must use the returned size and not
  // the length they asked for.
  std::span<uint8_t> Bytes(size_t offset, size_t length) {
    if (offset > bytes_.size()) return {};
    return bytes_.subspan(offset, std::min(length, bytes_.size() - offset));
  }
  // A location: byte 0 bus, byte 1 device (bits 0-4) and function (5-7),
  // byte 3 segment.
  PciAddress Location(size_t offset) const {
    // A slot byte of 0x29 is device 9 (0x29 & 0x1F), function 1 (0x29 >> 5).
    const uint8_t slot = Get<uint8_t>(offset + 1);
    return PciAddress{Get<uint8_t>(offset + 3), Get<uint8_t>(offset),
                      static_cast<uint8_t>(slot & 0x1F), static_cast<uint8_t>(slot >> 5)};
  }
  uint64_t function() const { return Get<uint64_t>(0); }

 private:
  std::span<uint8_t> bytes_;
};

// Only registers the scripts, which capture this object; the device answers nothing until a script
// or a caller runs Load.
KernelSupportDriver::KernelSupportDriver(Machine& machine)
    : machine_(machine), file_(std::make_shared<DriverFile>(*this)) {
  Programs& programs = machine_.programs();
  programs.Script("insmod", [this](const std::vector<std::string>& argv) {
    // Two forms are accepted: the module's full path, which needs the file to exist, and "-k -s"
    // with the module's name, which needs Install to have run.
    const bool byPath = argv.size() == 2 && argv[1] == ModulePath();
    const bool byName =
        argv.size() == 4 && argv[1] == "-k" && argv[2] == "-s" && argv[3] == kModule;
    const bool file = byPath ? machine_.files().Exists(argv[1]) : byName && installed_;
    // A second insmod of a loaded module fails, whereas modprobe below reports success and leaves
    // the loaded state alone.
    if (failInsmod_ || loaded_ || !file) return ProgramAnswer{1, ""};
    Load();
    return ProgramAnswer{0, ""};
  });
  programs.Script("modprobe", [this](const std::vector<std::string>& argv) {
    if (failModprobe_ || !installed_ || argv.size() != 2 || argv[1] != kModule)
      return ProgramAnswer{1, ""};
    if (!loaded_) Load();
    return ProgramAnswer{0, ""};
  });
  programs.Script("sh", [this](const std::vector<std::string>& argv) {
    // 127 is the shell's status for a command it cannot find; unknown commands at the end of this
    // script get it too.
    if (argv.size() < 3 || argv[1] != "-c") return ProgramAnswer{127, ""};
    const std::string_view command = WithoutRedirection(argv[2]);
    if (command == "echo $0") return ProgramAnswer{0, std::string(kShellWord)};
    // Follows grep's convention: status 0 with the matching line, or 1 with no output when nothing
    // matches.
    if (command == "lsmod | grep jxmod")
      return loaded_ ? ProgramAnswer{0, std::string(kLsmodLine)} : ProgramAnswer{1, ""};
    if (command == "dmesg | grep Varek-IOMMU")
      return iommuTag_ ? ProgramAnswer{0, std::string(kIommuLine)} : ProgramAnswer{1, ""};
    return ProgramAnswer{127, ""};
  });
  programs.ScriptModuleRemoval(kModule, [this](unsigned flags) { return RemoveModule(flags); });
}

KernelSupportDriver::~KernelSupportDriver() = default;

// The path follows the machine's identity, so a changed release or system name moves it; insmod by
// path compares against the value at the time of the call.
std::string KernelSupportDriver::ModulePath() const {
  const Identity& identity = machine_.identity();
  return "/lib/modules/" + identity.release + "/kernel/drivers/net/" +
         (identity.systemName == "OMBROS" ? "jxmod/jxmod.ko" : "jxmod.ko");
}

void KernelSupportDriver::Install() {
  installed_ = true;
  machine_.files().WriteFile(ModulePath(), "jxmod module\n");
}

// Does not create the device node, which is MakeNode's job, so a loaded driver without a node can
// be set up. With omitDeviceLine_ set, the device is registered but missing from /proc/devices.
void KernelSupportDriver::Load() {
  loaded_ = true;
  EnsureRegion();
  machine_.SetCharacterDevice(kMajor, file_);
  SetDeviceLine(!omitDeviceLine_);
}

// An existing entry of that name is left as it is, whatever its type or device number.
void KernelSupportDriver::MakeNode() {
  if (machine_.files().Exists(kNode)) return;
  machine_.files().Add(kNode, std::make_shared<DeviceNode>(S_IFCHR | 0600, makedev(kMajor, 0)));
}

// Drops what clients obtained through the driver. The RAM region, the request log, armed faults
// and nextHighMapping_ survive, so high mappings made after a reload do not reuse earlier
// addresses.
void KernelSupportDriver::Unload() {
  loaded_ = false;
  machine_.SetCharacterDevice(kMajor, nullptr);
  SetDeviceLine(false);
  blocks_.clear();
  hooks_.clear();
  mappings_.clear();
  marked_.clear();
  resources_.clear();
  references_ = 0;
  logging_ = false;
}

// Returns an errno value, 0 for success. The order decides which error wins: not loaded, then the
// forced error, then busy.
int KernelSupportDriver::RemoveModule(unsigned flags) {
  if (!loaded_) return ENOENT;
  if (deleteModuleError_ != 0) return deleteModuleError_;
  // O_TRUNC is the force flag of delete_module, so a busy module still unloads when it is given.
  if (moduleBusy_ && (flags & O_TRUNC) == 0) return EWOULDBLOCK;
  Unload();
  return 0;
}

// Does nothing when /proc/devices is missing or is not a MemoryFile.
void KernelSupportDriver::SetDeviceLine(bool present) {
  constexpr std::string_view kLine = "250 hwx\n";
  constexpr std::string_view kAfter = "  1 mem\n";
  auto* devices = dynamic_cast<MemoryFile*>(machine_.files().Find("/proc/devices").get());
  if (devices == nullptr) return;
  std::string content = devices->content();
  const size_t at = content.find(kLine);
  // The old line goes first in either case, so loading twice does not list the driver twice.
  if (at != std::string::npos) content.erase(at, kLine.size());
  if (present) {
    const size_t after = content.find(kAfter);
    // Placed right behind the "mem" line, or at the end of the text when there is none.
    content.insert(after == std::string::npos ? content.size() : after + kAfter.size(), kLine);
  }
  devices->set_content(std::move(content));
}

// The stored flag tells Answer whether the fault stays armed: false refuses one matching request
// and is then erased, true refuses until it is changed.
void KernelSupportDriver::FailRequest(uint32_t request, uint64_t function, bool always) {
  failingRequests_[{request, function}] = always;
}

// Combines claims made through MarkInUse with those in inUseElsewhere_, which MarkInUse can
// neither add nor release.
bool KernelSupportDriver::InUse(PciAddress address) const {
  return marked_.contains(address) || inUseElsewhere_.contains(address);
}

// ---------------------------------------------------------------------------
// Memory.

void KernelSupportDriver::EnsureRegion() {
  // RAM is added only when none is there yet, so the callers can ask before each use without
  // adding it twice.
  if (machine_.memory().RamAt(kRegionBase, kRegionBytes).empty())
    machine_.AddRam(kRegionBase, kRegionBytes);
}

std::span<uint8_t> KernelSupportDriver::RegionAt(uint64_t physical, uint64_t length) {
  EnsureRegion();
  // Written with subtractions because physical + length could wrap for a huge length. The first
  // two tests also keep the last subtraction from going below zero.
  if (physical < kRegionBase || physical - kRegionBase > kRegionBytes ||
      length > kRegionBytes - (physical - kRegionBase))
    return {};
  return machine_.memory().RamAt(physical, length);
}

// Counts attempts, failed ones included. A countdown of 0 means no fault is armed; with 3, two
// allocations pass (3 to 2, 2 to 1), the third fails (1 to 0), and later ones pass again.
bool KernelSupportDriver::TakeAllocation() {
  ++dmaAllocations_;
  if (allocationsBeforeFailure_ == 0) return true;
  return --allocationsBeforeFailure_ != 0;
}

// First fit: takes the lowest aligned gap between existing blocks that is large enough, and
// returns its physical address, or nothing when no gap fits.
std::optional<uint64_t> KernelSupportDriver::AllocateDma(uint64_t size, uint64_t alignment) {
  EnsureRegion();
  // TakeAllocation stands first so that requests refused for their size are counted and use up the
  // fault countdown too.
  if (!TakeAllocation() || size == 0 || size > kRegionBytes) return std::nullopt;
  const uint64_t align = std::max(alignment, kPageBytes);
  // Rounds up by division, so the alignment need not be a power of two. With 0x1000, 0x1001
  // becomes 0x2000 and 0x2000 stays.
  auto Aligned = [align](uint64_t address) { return (address + align - 1) / align * align; };
  uint64_t candidate = Aligned(kRegionBase);
  // Relies on blocks_ being walked in ascending address order. As offsets from an aligned base,
  // with blocks at 0 (size 0x800) and 0x3000 and a request for 0x2000 bytes: 0 does not fit, the
  // candidate moves to 0x1000, and 0x1000 + 0x2000 <= 0x3000 ends the search there.
  for (const auto& [start, block] : blocks_) {
    if (candidate + size <= start) break;
    candidate = std::max(candidate, Aligned(start + block.size));
  }
  if (candidate + size > kRegionBase + kRegionBytes) return std::nullopt;
  blocks_[candidate] = Block{size, 0};
  // memset: under the sanitizer a byte loop checks every byte it clears.
  std::span<uint8_t> memory = RegionAt(candidate, size);
  // A freed block's range can be handed out again, so its old contents must not show through.
  std::memset(memory.data(), 0, memory.size());
  return candidate;
}

// Only a block's start address matches; any other address is ignored.
void KernelSupportDriver::FreeDma(uint64_t physical) {
  const auto block = blocks_.find(physical);
  if (block == blocks_.end()) return;
  const uint64_t end = physical + block->second.size;
  // RaiseInterrupt writes into hooked contexts, so a hook left behind would change memory that may
  // since belong to another block.
  std::erase_if(hooks_, [&](uint64_t hook) { return hook >= physical && hook < end; });
  blocks_.erase(block);
}

// Accepts three kinds of address, told apart by range from the top down: remapped, direct-mapped,
// and a pointer of this process into the region's RAM. Testing kIoRemapBase first matters because
// such addresses also lie above kDirectMapBase.
std::optional<uint64_t> KernelSupportDriver::PhysicalOf(uint64_t address) const {
  if (address >= kIoRemapBase) {
    // Inside a range the driver mapped: a mapping starts at or below it.
    const auto mapping = mappings_.upper_bound(address);
    // upper_bound gives the first mapping above the address; if that is the first of all, none
    // starts at or below it.
    if (mapping == mappings_.begin()) return std::nullopt;
    const auto& [start, mapped] = *std::prev(mapping);
    return mapped.physical + (address - start);
  }
  if (address >= kDirectMapBase) return address - kDirectMapBase;
  const std::span<uint8_t> region = machine_.memory().RamAt(kRegionBase, kRegionBytes);
  const auto* pointer = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
  // A pointer 0x40 bytes into the region's backing memory becomes kRegionBase + 0x40.
  if (!region.empty() && pointer >= region.data() && pointer < region.data() + region.size())
    return kRegionBase + static_cast<uint64_t>(pointer - region.data());
  return std::nullopt;
}

// Succeeds only when one mapping covers the whole range; two adjoining mappings are not joined.
std::optional<uint64_t> KernelSupportDriver::MappedPhysical(uint64_t address,
                                                            uint64_t length) const {
  const auto next = mappings_.upper_bound(address);
  if (address < kIoRemapBase || next == mappings_.begin()) return std::nullopt;
  const auto& [start, mapping] = *std::prev(next);
  const uint64_t offset = address - start;
  // The offset is checked first so the subtraction cannot go below zero. In a mapping of 0x1000
  // bytes, offset 0xFFC allows a length of 4 but not 8.
  if (offset >= mapping.length || length > mapping.length - offset) return std::nullopt;
  return mapping.physical + offset;
}

// Gives a host pointer for a kernel address, or null. Remapped addresses may reach any RAM;
// direct-mapped addresses and process pointers must lie in the driver's region.
uint8_t* KernelSupportDriver::KernelMemory(uint64_t address, uint64_t length) {
  if (address >= kIoRemapBase) {
    // RAM anywhere, as long as one mapping holds the whole range.
    const std::optional<uint64_t> physical = MappedPhysical(address, length);
    if (!physical) return nullptr;
    const std::span<uint8_t> ram = machine_.memory().RamAt(*physical, length);
    return ram.size() == length ? ram.data() : nullptr;
  }
  const std::optional<uint64_t> physical = PhysicalOf(address);
  if (!physical) return nullptr;
  const std::span<uint8_t> memory = RegionAt(*physical, length);
  return memory.size() == length ? memory.data() : nullptr;
}

// For operands that may come from the client: the simulated kernel shares its process, so a low
// address outside the region is used as an ordinary pointer. An unresolved address in the kernel's
// range gives null instead.
uint8_t* KernelSupportDriver::AnyMemory(uint64_t address, uint64_t length) {
  if (uint8_t* kernel = KernelMemory(address, length)) return kernel;
  if (address >= kDirectMapBase) return nullptr;
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
}

std::optional<uint64_t> KernelSupportDriver::RegistersAt(uint64_t address,
                                                         uint64_t length) const {
  const std::optional<uint64_t> physical = MappedPhysical(address, length);
  // Separates registers from mapped RAM by the first byte alone. For RAM it returns nothing, which
  // sends Copy on to its plain memory path.
  if (!physical || !machine_.memory().RamAt(*physical, 1).empty()) return std::nullopt;
  return physical;
}

void* KernelSupportDriver::Mmap(size_t length, int protection, int flags, long offset) {
  // Fails as a device without mmap support does, with ENODEV and MAP_FAILED.
  if (refuseMmap_) {
    errno = ENODEV;
    return MAP_FAILED;
  }
  return machine_.memory().Map(length, protection, flags, static_cast<uint64_t>(offset));
}

// ---------------------------------------------------------------------------
// Interrupts.

void KernelSupportDriver::RaiseInterrupt(const PciFunction& function) {
  const uint32_t line = function.config().Read(config::kInterruptLine, 1);
  for (uint64_t hook : hooks_) {
    // The 24 bytes are the span that HookInterrupt checked to lie within a block: the interrupt
    // number at 16, the flag for the client at 4.
    std::span<uint8_t> context = RegionAt(hook, 24);
    uint32_t irq = 0;
    std::memcpy(&irq, context.data() + 16, sizeof irq);
    if (irq != line) continue;
    context[4] = 1;
    // Counts contexts reached, not interrupts raised: two hooks on one line add 2.
    ++deliveries_;
  }
}

// ---------------------------------------------------------------------------
// Requests.

int KernelSupportDriver::Ioctl(unsigned long request, void* argument) {
  auto* bytes = static_cast<uint8_t*>(argument);
  // The short path reads the record, so a null argument must skip it; Answer turns that into
  // EFAULT.
  return bytes != nullptr && AnswerAbsentProbe(request, bytes) ? 0 : Answer(request, bytes);
}

// Returns -1 with errno only for a null record, an armed fault or an unknown function. Handler
// failures are reported inside the record, and the call itself still returns 0.
int KernelSupportDriver::Answer(unsigned long request, uint8_t* bytes) {
  if (bytes == nullptr) {
    errno = EFAULT;
    return -1;
  }
  uint32_t size = 0;
  // The size comes from the record itself and excludes the header: a size of 32 makes a record of
  // 48 bytes.
  std::memcpy(&size, bytes + 8, sizeof size);
  Record record({bytes, kRecordHeader + size});
  const uint64_t function = record.function();
  // Faults are looked up only while one is armed: a bus scan sends millions
  // of requests.
  const auto failing = failingRequests_.empty()
                           ? failingRequests_.end()
                           : failingRequests_.find({static_cast<uint32_t>(request), function});
  const bool refused = failing != failingRequests_.end();
  // Logged before the fault takes effect, so refused requests appear too. The log keeps the
  // function id in 8 bits, hence the cap: 300 is logged as 255.
  Log({static_cast<uint16_t>(request), static_cast<uint8_t>(std::min<uint64_t>(function, 255)),
       refused, size});
  lastRequest_ = static_cast<uint32_t>(request);
  // Copied before a handler runs, so lastRecord shows the request as sent, not its answer.
  lastRecord_.assign(bytes, bytes + kRecordHeader + size);
  // This request is newer than a held probe; without the reset, TakeInLastProbe would overwrite it
  // with the older one.
  lastProbeHeld_ = false;
  if (refused) {
    if (!failing->second) failingRequests_.erase(failing);
    errno = EIO;
    return -1;
  }
  // A hook that returns true has answered the request itself, and no handler runs.
  if (requestHook_ && requestHook_(static_cast<uint32_t>(request), {bytes, kRecordHeader + size}))
    return 0;
  const auto handle = HandlerOf(static_cast<uint32_t>(request), function);
  if (handle == nullptr) {
    errno = EINVAL;
    return -1;
  }
  (this->*handle)(record);
  return 0;
}

namespace {

// A bus scan's probe: the configuration read of one dword.
constexpr KernelSupportDriver::Request kProbe{0x802, 4, false, 32};

}  // namespace

// Returns false to leave the request to Answer, with the record untouched. Armed faults and a
// request hook rule this path out, since both must be consulted for each request.
bool KernelSupportDriver::AnswerAbsentProbe(unsigned long request, uint8_t* bytes) {
  static_assert(kProbeBytes == kRecordHeader + kProbe.size && sizeof(ProbeWords) == kProbeBytes);
  // Read and answered through whole aligned fields, one AddressSanitizer
  // check each (a field read byte-wise costs several): a record the library
  // did not align goes the general way.
  if (request != kProbe.request || !failingRequests_.empty() || requestHook_ ||
      reinterpret_cast<uintptr_t>(bytes) % alignof(ProbeWords) != 0)
    return false;
  ProbeWords& words = *reinterpret_cast<ProbeWords*>(bytes);
  // The header first: only a probe's record is sure to hold its 48 bytes.
  // Word 0 is the function id; word 1 the parameter size in its low half.
  if (words[0] != kProbe.function || static_cast<uint32_t>(words[1]) != kProbe.size) return false;
  // The location (word 3): its bus in byte 0, its segment in byte 3.
  const uint64_t location = words[3];
  // A location of 0x01000005 is segment 1, bus 5. Device and function are not looked at: if that
  // bus may hold a card, Answer makes the exact lookup.
  if (machine_.MayHoldCard(static_cast<uint8_t>(location >> 24), static_cast<uint8_t>(location)))
    return false;
  // Only a count is kept here; TakeInAbsentProbes turns it into a log entry when the log is next
  // written or counted.
  ++absentProbes_;
  // Must precede the answer below, which overwrites parts of the same record; lastRecord is to
  // show the request.
  lastProbe_ = words;
  lastProbeHeld_ = true;
  // The answer as 4-byte fields: the status at byte 16, the value at 44.
  auto* fields = reinterpret_cast<uint32_t*>(words.data());
  // These are fields 4 and 11, and the same success and all ones that ReadConfig gives for an
  // absent function.
  fields[16 / sizeof(uint32_t)] = kSuccess;
  fields[44 / sizeof(uint32_t)] = AllOnes(4);
  return true;
}

// Puts off the copy into the vector until someone asks, so a long scan does not pay for it at each
// probe. It runs from const accessors and changes only how the last request is stored.
void KernelSupportDriver::TakeInLastProbe() const {
  if (!lastProbeHeld_) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(lastProbe_.data());
  lastRecord_.assign(bytes, bytes + kProbeBytes);
  lastRequest_ = kProbe.request;
  lastProbeHeld_ = false;
}

// The reference is to the member itself, so later requests change what it shows.
const std::vector<uint8_t>& KernelSupportDriver::lastRecord() const {
  TakeInLastProbe();
  return lastRecord_;
}

uint32_t KernelSupportDriver::lastRequest() const {
  TakeInLastProbe();
  return lastRequest_;
}

void KernelSupportDriver::Log(const Request& entry) {
  // The counted probes came before this entry, so they must be added first to keep the log in
  // order of arrival.
  TakeInAbsentProbes();
  AddRun(entry);
}

void KernelSupportDriver::TakeInAbsentProbes() const {
  if (absentProbes_ == 0) return;
  Request run = kProbe;
  run.count = absentProbes_;
  // Cleared once taken over, or the next call would log the same probes again.
  absentProbes_ = 0;
  AddRun(run);
}

void KernelSupportDriver::AddRun(const Request& run) const {
  // Consecutive equal requests share one entry: 1000 absent probes in a row become a single entry
  // with count 1000.
  if (!requests_.empty() && requests_.back().SameAs(run))
    requests_.back().count += run.count;
  else
    requests_.push_back(run);
}

// Adds up the run counts, not the entries. Function ids above 255 were logged as 255 and can be
// found only under that number.
size_t KernelSupportDriver::CountRequests(uint32_t request, uint64_t function) const {
  TakeInAbsentProbes();
  size_t count = 0;
  for (const Request& entry : requests_)
    if (entry.request == request && entry.function == function) count += entry.count;
  return count;
}

// Null means the pair is unknown, which Answer reports as EINVAL.
void (KernelSupportDriver::*KernelSupportDriver::HandlerOf(uint32_t request,
                                                           uint64_t function))(Record&) {
  using D = KernelSupportDriver;
  // Several ids share a handler, which then reads the id from the record to choose the access
  // width or the copy direction. A new entry must stay within the table's bounds, requests
  // 0x801-0x804 and ids below 64.
  static constexpr Handler kHandlers[] = {
      {0x801, 1, &D::ReadPort},
      {0x801, 2, &D::ReadPort},
      {0x801, 3, &D::ReadPort},
      {0x801, 7, &D::WritePort},
      {0x801, 8, &D::WritePort},
      {0x801, 9, &D::WritePort},
      {0x801, 13, &D::ReadRegister},
      {0x801, 14, &D::ReadRegister},
      {0x801, 15, &D::ReadRegister},
      {0x801, 19, &D::WriteRegister},
      {0x801, 20, &D::WriteRegister},
      {0x801, 21, &D::WriteRegister},
      {0x801, 25, &D::Map},
      {0x801, 26, &D::Unmap},
      {0x801, 27, &D::TimeStamp},
      {0x801, 36, &D::Delay},
      {0x801, 37, &D::PhysicalAddress},
      {0x801, 38, &D::AllocateBlock},
      {0x801, 39, &D::FreeBlock},
      {0x801, 40, &D::AtomicIncrement},
      {0x801, 41, &D::AtomicDecrement},
      {0x801, 42, &D::AtomicTestSet},
      {0x801, 47, &D::LogPrint},
      {0x801, 48, &D::Fill},
      {0x801, 49, &D::Copy},
      {0x801, 50, &D::Copy},
      {0x801, 51, &D::Copy},
      {0x801, 54, &D::LogSwitch},
      {0x801, 55, &D::AllocateBlock},
      {0x801, 56, &D::FreeBlock},
      {0x801, 57, &D::Map},
      {0x801, 58, &D::Unmap},
      {0x801, 59, &D::PhysicalAddress},
      {0x802, 1, &D::DeviceCount},
      {0x802, 2, &D::DeviceList},
      {0x802, 3, &D::ConfigHeader},
      {0x802, 4, &D::ReadConfig},
      {0x802, 5, &D::WriteConfig},
      {0x802, 6, &D::WriteConfigBytes},
      {0x803, 1, &D::HookInterrupt},
      {0x803, 3, &D::ReleaseInterrupt},
      {0x804, 1, &D::IsInUse},
      {0x804, 2, &D::MarkInUse},
      {0x804, 3, &D::RequestResources},
      {0x804, 4, &D::ReleaseResources},
      {0x804, 5, &D::ReadCounter},
      {0x804, 6, &D::RaiseCounter},
      {0x804, 7, &D::LowerCounter},
      {0x804, 8, &D::ReadResources},
      {0x804, 9, &D::Version},
      {0x804, 10, &D::AllocateDeviceBlock},
      {0x804, 11, &D::FreeDeviceBlock},
      {0x804, 12, &D::ReadConfigByte},
      {0x804, 13, &D::WriteConfigByte},
      {0x804, 14, &D::RunDomain},
  };
  // By request number (0x801-0x804) and function id (below 64).
  static const auto kTable = [] {
    // Starts with null in each slot, so ids that are not listed stay unknown. The table is built
    // once, on the first call.
    std::array<std::array<void (D::*)(Record&), 64>, 4> table{};
    for (const Handler& handler : kHandlers)
      table[handler.request - 0x801][handler.function] = handler.handle;
    return table;
  }();
  // The full 64-bit id is checked before it serves as an index; request 0x804 with id 14 is then
  // row 3, column 14.
  if (request < 0x801 || request > 0x804 || function >= 64) return nullptr;
  return kTable[request - 0x801][function];
}

namespace {

// The access width of functions 1-3, 7-9, 13-15 and 19-21: 1, 2 or 4 bytes.
unsigned WidthOf(uint64_t function) {
  constexpr unsigned kWidths[] = {1, 2, 4};
  // The ids come in groups of three that start 6 apart: 9 gives 8 % 6 % 3 = 2, 4 bytes; 14 gives
  // 13 % 6 % 3 = 1, 2 bytes; 19 gives 0, 1 byte.
  return kWidths[(function - 1) % 6 % 3];
}

// Copies the value's low bytes, as many as the field has room for; the field may be narrower than
// the value or cut short by the record's end.
template <typename T>
void SetValue(std::span<uint8_t> field, T value) {
  std::memcpy(field.data(), &value, std::min(field.size(), sizeof value));
}

}  // namespace

void KernelSupportDriver::ReadPort(Record& record) {
  const unsigned width = WidthOf(record.function());
  // The port number is at 24 here but at 18 in WritePort, where 24 holds the value instead.
  const uint32_t value = machine_.memory().PortRead(record.Get<uint16_t>(24), width);
  SetValue(record.Bytes(16, width), value);
}

void KernelSupportDriver::WritePort(Record& record) {
  const unsigned width = WidthOf(record.function());
  // Starts at zero because only width bytes are filled in, and the upper ones are passed on as
  // well.
  uint32_t value = 0;
  std::memcpy(&value, record.Bytes(24, width).data(), width);
  machine_.memory().PortWrite(record.Get<uint16_t>(18), width, value);
  record.Set<uint8_t>(16, 1);
}

void KernelSupportDriver::ReadRegister(Record& record) {
  const unsigned width = WidthOf(record.function());
  const std::optional<uint64_t> physical = PhysicalOf(record.Get<uint64_t>(24));
  // An address that does not resolve leaves the record unchanged, so the client finds the bytes it
  // sent.
  if (!physical) return;
  SetValue(record.Bytes(16, width), machine_.memory().PhysicalRead(*physical, width));
}

void KernelSupportDriver::WriteRegister(Record& record) {
  const unsigned width = WidthOf(record.function());
  const std::optional<uint64_t> physical = PhysicalOf(record.Get<uint64_t>(24));
  if (!physical) return;
  uint32_t value = 0;
  std::memcpy(&value, record.Bytes(32, width).data(), width);
  machine_.memory().PhysicalWrite(*physical, width, value);
  // Set only after the write has been made; for an unresolved address the byte stays as the caller
  // sent it.
  record.Set<uint8_t>(16, 1);
}

void KernelSupportDriver::Map(Record& record) {
  const uint64_t physical = record.Get<uint64_t>(32);
  const uint32_t length = record.Get<uint32_t>(40);
  // A range that the memory refuses gets address 0 along with the error status, and no mapping is
  // recorded.
  if (machine_.memory().Refusal(physical, length) != 0) {
    record.Set<uint64_t>(24, 0);
    record.Set<uint32_t>(16, kMappingFailed);
    return;
  }
  const uint64_t address = RemapAddress(physical, length);
  // Keyed by the virtual address. Mapping the same low physical address again yields the same key,
  // so the newer length replaces the older and one Unmap removes it.
  mappings_[address] = {.length = length, .physical = physical};
  record.Set<uint64_t>(24, address);
  record.Set<uint32_t>(16, kSuccess);
  machine_.memory().ReportMapping(physical);
}

// Physical ranges inside the window have a fixed place, kIoRemapBase + physical. Those that do not
// fit are given successive addresses from nextHighMapping_.
uint64_t KernelSupportDriver::RemapAddress(uint64_t physical, uint64_t length) {
  if (physical < kIoRemapBytes && length <= kIoRemapBytes - physical) return kIoRemapBase + physical;
  const uint64_t address = nextHighMapping_;
  // Rounds up to whole pages and leaves one page free: with 0x1000-byte pages, a length of 0x1800
  // advances by 0x2000 + 0x1000. An access past the mapping's last page then meets the gap, not
  // the next mapping.
  nextHighMapping_ += (length + kPageBytes - 1) / kPageBytes * kPageBytes + kPageBytes;
  return address;
}

void KernelSupportDriver::Unmap(Record& record) {
  // Only the exact address that Map returned is found; an address inside the mapping gives
  // kInvalid.
  record.Set<uint32_t>(16, mappings_.erase(record.Get<uint64_t>(24)) != 0 ? kSuccess : kInvalid);
}

void KernelSupportDriver::TimeStamp(Record& record) {
  record.Set<uint64_t>(16, machine_.clock().Now());
}

void KernelSupportDriver::Delay(Record& record) {
  VirtualClock& clock = machine_.clock();
  // Widened to 64 bits before the multiplication: a delay of 5,000,000 gives 5,000,000,000, which
  // 32 bits could not hold.
  clock.SpinUntil(clock.Now() + uint64_t{record.Get<uint32_t>(16)} * 1000);
}

void KernelSupportDriver::PhysicalAddress(Record& record) {
  // 0 stands for an address that cannot be translated.
  record.Set<uint64_t>(16, PhysicalOf(record.Get<uint64_t>(24)).value_or(0));
}

// Answers with both views of the block, the kernel address at 16 and the physical one at 32. On
// failure neither is written.
void KernelSupportDriver::AllocateBlock(Record& record) {
  const std::optional<uint64_t> physical =
      AllocateDma(record.Get<uint32_t>(24), record.Get<uint32_t>(28));
  if (!physical) return;
  record.Set<uint64_t>(16, kDirectMapBase + *physical);
  record.Set<uint64_t>(32, *physical);
}

void KernelSupportDriver::FreeBlock(Record& record) {
  // The address must translate to a block's start, since FreeDma ignores others.
  if (const std::optional<uint64_t> physical = PhysicalOf(record.Get<uint64_t>(16)))
    FreeDma(*physical);
}

// AnyMemory lets the counter lie in kernel memory or in the client's own. The answer is the value
// after the change.
void KernelSupportDriver::AtomicIncrement(Record& record) {
  if (uint8_t* memory = AnyMemory(record.Get<uint64_t>(24), 4)) {
    auto* value = reinterpret_cast<uint32_t*>(memory);
    record.Set<uint32_t>(16, ++*value);
  }
}

void KernelSupportDriver::AtomicDecrement(Record& record) {
  if (uint8_t* memory = AnyMemory(record.Get<uint64_t>(24), 4)) {
    auto* value = reinterpret_cast<uint32_t*>(memory);
    // Unsigned, so decrementing 0 stores and returns 0xFFFFFFFF.
    record.Set<uint32_t>(16, --*value);
  }
}

void KernelSupportDriver::AtomicTestSet(Record& record) {
  // Compare and exchange: when the value equals the first operand it becomes
  // the second; the answer is the value found.
  if (uint8_t* memory = AnyMemory(record.Get<uint64_t>(24), 4)) {
    auto* value = reinterpret_cast<uint32_t*>(memory);
    const uint32_t found = *value;
    // Used as a lock with operands 0 and 1: the first caller finds 0, stores 1 and is answered 0;
    // the next finds 1, changes nothing and is answered 1.
    if (found == record.Get<uint32_t>(32)) *value = record.Get<uint32_t>(36);
    record.Set<uint32_t>(16, found);
  }
}

void KernelSupportDriver::LogPrint(Record& record) {
  const std::span<uint8_t> text = record.Bytes(20, kLogTextBytes);
  // The text may fill its field without a terminator, so the search for one stops at the field's
  // end.
  const std::string line(reinterpret_cast<const char*>(text.data()),
                         strnlen(reinterpret_cast<const char*>(text.data()), text.size()));
  // With logging switched off the text is dropped, yet the client is still told success.
  if (logging_) {
    FileTree& files = machine_.files();
    const std::string earlier = files.Exists(kSystemLog) ? files.ReadFile(kSystemLog) : "";
    files.WriteFile(kSystemLog, earlier + "jxmod: " + line + "\n");
  }
  record.Set<uint32_t>(16, kSuccess);
}

// Accepts kernel memory only. There is no status field: failure shows as the destination address
// set to 0, and Copy does the same.
void KernelSupportDriver::Fill(Record& record) {
  const uint64_t length = record.Get<uint64_t>(32);
  uint8_t* destination = KernelMemory(record.Get<uint64_t>(24), length);
  if (destination == nullptr) {
    record.Set<uint64_t>(24, 0);
    return;
  }
  std::memset(destination, static_cast<int>(record.Get<uint32_t>(16) & 0xFF), length);
}

void KernelSupportDriver::Copy(Record& record) {
  const uint64_t function = record.function();
  const uint64_t length = record.Get<uint64_t>(32);
  const uint64_t sourceAddress = record.Get<uint64_t>(16);
  const uint64_t destinationAddress = record.Get<uint64_t>(24);
  // 49 kernel to user, 50 kernel to kernel, 51 user to kernel. A copy from
  // or into remapped registers is made of dword accesses (bytes past the
  // last whole dword one at a time), as the processor makes them.
  const std::optional<uint64_t> registers =
      function == 49 ? RegistersAt(sourceAddress, length)
                     : function == 51 ? RegistersAt(destinationAddress, length) : std::nullopt;
  // Must be settled before the plain copy, because KernelMemory finds no RAM behind registers and
  // would make the request fail.
  if (registers) {
    uint8_t* user = AnyMemory(function == 49 ? destinationAddress : sourceAddress, length);
    if (user == nullptr) {
      record.Set<uint64_t>(24, 0);
      return;
    }
    CopyRegisters(*registers, user, length, function == 49);
    return;
  }
  // Only the side that the function id names as user memory may be a plain process pointer; the
  // kernel side must resolve through KernelMemory.
  const uint8_t* source =
      function == 51 ? AnyMemory(sourceAddress, length) : KernelMemory(sourceAddress, length);
  uint8_t* destination = function == 49 ? AnyMemory(destinationAddress, length)
                                        : KernelMemory(destinationAddress, length);
  if (source == nullptr || destination == nullptr) {
    record.Set<uint64_t>(24, 0);
    return;
  }
  // Source and destination may overlap, as both can lie in the same block.
  std::memmove(destination, source, length);
}

void KernelSupportDriver::CopyRegisters(uint64_t physical, uint8_t* user, uint64_t length,
                                        bool out) {
  PhysicalMemory& memory = machine_.memory();
  for (uint64_t at = 0; at < length;) {
    // 10 bytes become dwords at 0 and 4, then single bytes at 8 and 9.
    const unsigned width = length - at >= 4 ? 4 : 1;
    uint32_t value = 0;
    if (out) {
      value = memory.PhysicalRead(physical + at, width);
      std::memcpy(user + at, &value, width);
    } else {
      std::memcpy(&value, user + at, width);
      memory.PhysicalWrite(physical + at, width, value);
    }
    at += width;
  }
}

void KernelSupportDriver::LogSwitch(Record& record) { logging_ = record.Get<uint8_t>(16) != 0; }

// ---------------------------------------------------------------------------
// Configuration.

PciFunction* KernelSupportDriver::FunctionAt(Record& record, size_t offset) const {
  return machine_.FindFunction(record.Location(offset));
}

void KernelSupportDriver::DeviceCount(Record& record) {
  size_t count = 0;
  for (const auto& card : machine_.cards()) count += card->functions().size();
  record.Set<uint16_t>(16, static_cast<uint16_t>(count));
}

void KernelSupportDriver::DeviceList(Record& record) {
  const uint16_t capacity = record.Get<uint16_t>(20);
  size_t stored = 0;
  for (const auto& card : machine_.cards()) {
    for (const auto& function : card->functions()) {
      // Leaves only the inner loop; for later cards the test holds at once, so nothing more is
      // stored. Success is reported even when the list was cut.
      if (stored == capacity) break;
      const PciAddress address = function->address();
      // Entries are 16 bytes apart from byte 24, so the third is at 56.
      const size_t at = 24 + 16 * stored++;
      record.Set<uint8_t>(at, address.bus);
      // The reverse of Record::Location: device 9, function 1 packs to 0x29.
      record.Set<uint8_t>(at + 1, static_cast<uint8_t>(address.device | address.function << 5));
      record.Set<uint8_t>(at + 3, static_cast<uint8_t>(address.segment));
    }
  }
  record.Set<uint32_t>(16, kSuccess);
}

void KernelSupportDriver::ConfigHeader(Record& record) {
  const PciFunction* function = FunctionAt(record, 24);
  if (function == nullptr) {
    record.Set<uint32_t>(16, kNoDevice);
    return;
  }
  // The caller counts dwords. A count of 100 asks for 400 bytes and is cut to 256; the 64-bit
  // product keeps a huge count from wrapping to a small one.
  const size_t bytes = std::min<size_t>(uint64_t{record.Get<uint32_t>(40)} * 4, kHeaderBytes);
  for (size_t at = 0; at < bytes; at += 4)
    record.Set<uint32_t>(44 + at, function->ConfigRead(at, 4));
  record.Set<uint32_t>(16, kSuccess);
}

void KernelSupportDriver::ReadConfig(Record& record) {
  // The field is a dword index. In 32 bits, 0x40000000 * 4 would wrap to 0 and pass the range
  // check below.
  const uint64_t offset = uint64_t{record.Get<uint32_t>(40)} * 4;
  const PciFunction* function = FunctionAt(record, 24);
  if (function != nullptr && offset >= function->configSize()) {
    record.Set<uint32_t>(16, kNoDevice);
    return;
  }
  // An absent function reads all ones, as a bus probe finds it.
  record.Set<uint32_t>(44, function != nullptr ? function->ConfigRead(offset, 4) : AllOnes(4));
  record.Set<uint32_t>(16, kSuccess);
}

void KernelSupportDriver::WriteConfig(Record& record) {
  PciFunction* function = FunctionAt(record, 24);
  const uint64_t offset = uint64_t{record.Get<uint32_t>(40)} * 4;
  // Unlike ReadConfig, a write to an absent function is an error.
  if (function == nullptr || offset >= function->configSize()) {
    record.Set<uint32_t>(16, kNoDevice);
    return;
  }
  function->ConfigWrite(offset, 4, record.Get<uint32_t>(44));
  record.Set<uint32_t>(16, kSuccess);
}

// Makes one single-byte write per bit set in the low half of the mask, so the other bytes of the
// dword are not touched. Mask 0b0110 with value 0xAABBCCDD writes 0xCC at offset + 1 and 0xBB at
// offset + 2.
void KernelSupportDriver::WriteConfigBytes(Record& record) {
  PciFunction* function = FunctionAt(record, 24);
  const uint64_t offset = uint64_t{record.Get<uint32_t>(40)} * 4;
  if (function == nullptr || offset >= function->configSize()) {
    record.Set<uint32_t>(16, kNoDevice);
    return;
  }
  const uint8_t mask = record.Get<uint8_t>(44);
  const uint32_t value = record.Get<uint32_t>(48);
  for (unsigned byte = 0; byte < 4; ++byte)
    if ((mask >> byte & 1) != 0)
      function->ConfigWrite(offset + byte, 1, value >> (8 * byte) & 0xFF);
  record.Set<uint32_t>(16, kSuccess);
}

void KernelSupportDriver::ReadConfigByte(Record& record) {
  const PciFunction* function = FunctionAt(record, 24);
  // A byte offset, not the dword index that ReadConfig and WriteConfig take in the same field.
  const uint32_t offset = record.Get<uint32_t>(40);
  if (function == nullptr || offset >= function->configSize()) {
    record.Set<uint32_t>(16, kNoDevice);
    return;
  }
  record.Set<uint8_t>(44, static_cast<uint8_t>(function->ConfigRead(offset, 1)));
  record.Set<uint32_t>(16, kSuccess);
}

void KernelSupportDriver::WriteConfigByte(Record& record) {
  PciFunction* function = FunctionAt(record, 24);
  const uint32_t offset = record.Get<uint32_t>(40);
  if (function == nullptr || offset >= function->configSize()) {
    record.Set<uint32_t>(16, kNoDevice);
    return;
  }
  // Goes out as a 1-byte access, so the neighbouring bytes are not rewritten.
  function->ConfigWrite(offset, 1, record.Get<uint8_t>(44));
  record.Set<uint32_t>(16, kSuccess);
}

// ---------------------------------------------------------------------------
// Interrupt hooks.

void KernelSupportDriver::HookInterrupt(Record& record) {
  // The configured value doubles as the status the client sees; 0 means hooks are accepted.
  if (hookRefusal_ != 0) {
    record.Set<uint32_t>(16, hookRefusal_);
    return;
  }
  const std::optional<uint64_t> physical = PhysicalOf(record.Get<uint64_t>(24));
  // The whole 24-byte context must lie in one block, because RaiseInterrupt reads and writes it
  // later. In a block of 32 bytes, offset 8 is the last that fits.
  const bool inBlock = physical && std::any_of(blocks_.begin(), blocks_.end(), [&](const auto& b) {
                         return *physical >= b.first && *physical + 24 <= b.first + b.second.size;
                       });
  if (!inBlock) {
    record.Set<uint32_t>(16, kInvalid);
    return;
  }
  // Duplicates are kept: a context hooked twice is reached twice per interrupt and needs two
  // releases.
  hooks_.push_back(*physical);
  record.Set<uint32_t>(16, kSuccess);
}

void KernelSupportDriver::ReleaseInterrupt(Record& record) {
  const std::optional<uint64_t> physical = PhysicalOf(record.Get<uint64_t>(24));
  const auto hook = physical ? std::find(hooks_.begin(), hooks_.end(), *physical) : hooks_.end();
  if (hook == hooks_.end()) {
    record.Set<uint32_t>(16, kInvalid);
    return;
  }
  hooks_.erase(hook);
  record.Set<uint32_t>(16, kSuccess);
}

// ---------------------------------------------------------------------------
// Devices.

uint64_t KernelSupportDriver::PciDeviceOf(PciAddress address) const {
  // Forms a distinct made-up address per function, 0x1000 apart. Segment 0, bus 3, device 2,
  // function 1 is 0x300 | 0x10 | 1 = 0x311, so the result is kPciDeviceBase + 0x311000.
  return kPciDeviceBase + ((uint64_t{address.segment} << 16 | uint64_t{address.bus} << 8 |
                            uint64_t{address.device} << 3 | address.function)
                           << 12);
}

void KernelSupportDriver::IsInUse(Record& record) {
  record.Set<uint8_t>(32, InUse(record.Location(16)) ? 1 : 0);
}

// Byte 33 chooses between claiming and releasing. The answer is 1 only if the state changed, so
// claiming a device already in use, or releasing one not marked here, gives 0.
void KernelSupportDriver::MarkInUse(Record& record) {
  const PciAddress address = record.Location(16);
  bool done = false;
  if (record.Get<uint8_t>(33) != 0)
    done = !InUse(address) && marked_.insert(address).second;
  else
    done = marked_.erase(address) != 0;
  record.Set<uint8_t>(32, done ? 1 : 0);
}

void KernelSupportDriver::ReadResources(Record& record) {
  const PciFunction* function = FunctionAt(record, 24);
  if (function == nullptr) {
    record.Set<uint32_t>(16, kNoDevice);
    return;
  }
  for (int bar = 0; bar < static_cast<int>(kResourceEntries); ++bar) {
    const BarKind kind = function->barKind(bar);
    if (kind == BarKind::None) continue;
    // Entries keep their BAR's position: BAR 2 is at 64 even if BAR 1 is absent. The bytes of an
    // absent BAR stay as the caller sent them.
    const size_t at = 40 + 12 * static_cast<size_t>(bar);
    record.Set<uint32_t>(at, kind == BarKind::Io ? kIoResource : kMemoryResource);
    record.Set<uint64_t>(at + 4, function->BarAddress(bar));
  }
  // The client hands this word back in ReleaseResources and AllocateDeviceBlock, which compare it
  // with the same calculation.
  record.Set<uint64_t>(112, PciDeviceOf(function->address()));
  record.Set<uint32_t>(16, kSuccess);
}

void KernelSupportDriver::RequestResources(Record& record) {
  if (refuseResources_) {
    record.Set<uint32_t>(16, kUnavailable);
    return;
  }
  ReadResources(record);
  // ReadResources reports through the record, so its outcome is read back from there; a claim is
  // kept only for a function that exists.
  if (record.Get<uint32_t>(16) == kSuccess) resources_.insert(record.Location(24));
}

void KernelSupportDriver::ReleaseResources(Record& record) {
  const PciAddress address = record.Location(24);
  // Needs both an earlier successful request and the matching device word, so a record with the
  // wrong word releases nothing.
  const bool held =
      resources_.contains(address) && record.Get<uint64_t>(112) == PciDeviceOf(address);
  if (held) resources_.erase(address);
  record.Set<uint32_t>(16, held ? kSuccess : kInvalid);
}

void KernelSupportDriver::ReadCounter(Record& record) { record.Set<uint32_t>(16, references_); }

void KernelSupportDriver::RaiseCounter(Record&) { ++references_; }

void KernelSupportDriver::LowerCounter(Record&) {
  // Stays at 0 rather than wrapping when lowered more often than raised.
  if (references_ > 0) --references_;
}

void KernelSupportDriver::Version(Record& record) {
  // The text fills the field; a text of 32 characters or more is cut and
  // left without its terminator, which the client must bear.
  std::span<uint8_t> field = record.Bytes(16, kVersionBytes);
  // Clears the field first, so a shorter text is followed by zeros and not by the caller's old
  // bytes.
  std::fill(field.begin(), field.end(), 0);
  std::memcpy(field.data(), version_.data(), std::min(version_.size(), field.size()));
}

void KernelSupportDriver::AllocateDeviceBlock(Record& record) {
  const uint64_t device = record.Get<uint64_t>(16);
  const bool known =
      std::any_of(machine_.cards().begin(), machine_.cards().end(), [&](const auto& card) {
        return std::any_of(
            card->functions().begin(), card->functions().end(),
            [&](const auto& function) { return PciDeviceOf(function->address()) == device; });
      });
  // Returns before AllocateDma, so an unknown device neither counts as an allocation nor uses up
  // the fault countdown.
  if (!known) return;
  const std::optional<uint64_t> physical =
      AllocateDma(record.Get<uint32_t>(32), record.Get<uint32_t>(36));
  if (!physical) return;
  // Ties the block to its device; FreeDeviceBlock asks for the same word again.
  blocks_[*physical].pciDevice = device;
  record.Set<uint64_t>(24, kDirectMapBase + *physical);
  record.Set<uint64_t>(40, *physical);
}

void KernelSupportDriver::FreeDeviceBlock(Record& record) {
  const uint64_t physical = record.Get<uint64_t>(32);
  const auto block = blocks_.find(physical);
  // Physical address, device word and kernel address must all describe the same block; on a
  // mismatch it stays allocated and the client gets no sign of it.
  if (block == blocks_.end() || block->second.pciDevice != record.Get<uint64_t>(16) ||
      PhysicalOf(record.Get<uint64_t>(24)) != physical)
    return;
  FreeDma(physical);
}

void KernelSupportDriver::RunDomain(Record& record) {
  record.Set<uint32_t>(20, runDomain_);
  record.Set<uint32_t>(16, kSuccess);
}

}  // namespace hwxsim
