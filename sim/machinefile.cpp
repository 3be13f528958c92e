/*
 * Turns the JSON text of a machine file into a Machine in two passes. Read checks the file and
 * gathers its contents in a Description, and Build makes the machine from that, so a file that
 * Read refuses never gets a machine. Order matters in both: cards come before the drivers and
 * cables that name them, and Read compares the address windows last, when cards, RAM and the
 * kernel driver have all added theirs. Faults become actions bound to no card while reading, and
 * ArmFault ties them to the built card and their trigger. Syntax errors and failures of Build
 * leave LoadMachine as MachineFileError, with the file's name in front.
 */
#include "hwxsim/machinefile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "hwxsim/fastethernet.h"
#include "hwxsim/fpga100g.h"
#include "hwxsim/genericmodel.h"
#include "hwxsim/switchhost.h"
#include "hwxsim/t301.h"
#include "hwxsim/t312.h"
#include "hwxsim/t401.h"
#include "hwxsim/t601.h"
#include "hwxsim/tavi.h"
#include "hwxsim/tavitraffic.h"
#include "machinefileentry.h"
#include "machinefilefirmware.h"

namespace hwxsim {
namespace {

using machinefile::Entry;
using machinefile::Hex;
using machinefile::Json;
using machinefile::Quoted;

// The device models a machine file can name. A new family model joins with
// one row. A model with a settings reader builds its card's functions itself
// from the card's "settings"; the others take the file's "functions".
// A model with a fault reader adds faults of its own to the common ones
// (the reader answers no action for a name it does not know).
struct ModelEntry {
  std::string_view name;
  // Called by Build with the finished description, after a settings reader has filled in the
  // card's functions.
  std::unique_ptr<DeviceModel> (*create)(const CardDescription& card);
  void (*readSettings)(const Entry& settings, CardDescription& card) = nullptr;
  // Asked only for names that kCommonFaults lacks, so a model cannot replace a common fault with
  // its own.
  FaultAction (*readFault)(const Entry& fault, std::string_view name,
                           const CardDescription& card) = nullptr;
};
// ReadCard refuses a model without a row here, which is why Build can look the row up again and
// use it without a check.
constexpr std::array kModels = {
    ModelEntry{"generic", &CreateGenericModel},
    ModelEntry{"t312", &CreateT312Model, &ReadT312Settings, &ReadT312Fault},
    ModelEntry{"tavi", &CreateTaviModel, &ReadTaviSettings, &ReadTaviFault},
    ModelEntry{"t301", &CreateT301Model, &ReadT301Settings, &ReadT301Fault},
    ModelEntry{"t401", &CreateT401Model, &ReadT401Settings, &ReadT401Fault},
    ModelEntry{"fast-ethernet", &CreateFastEthernetModel, &ReadFastEthernetSettings,
               &ReadFastEthernetFault},
    ModelEntry{"t601", &CreateT601Model, &ReadT601Settings, &ReadT601Fault},
    ModelEntry{"switch-host", &CreateSwitchHostModel, &ReadSwitchHostSettings,
               &ReadSwitchHostFault},
    ModelEntry{"fpga-100g", &CreateFpga100gModel, &ReadFpga100gSettings, &ReadFpga100gFault},
};

constexpr uint64_t kPageSize = PhysicalMemory::kPageSize;
// The limit of 4 GiB holds for one region; a file may list several.
constexpr uint64_t kLargestRamRegion = uint64_t{1} << 32;
constexpr size_t kNameLimit = 64;           // uname fields hold 64 characters
constexpr size_t kModuleNameLimit = 55;     // kernel module names
constexpr size_t kInterfaceNameLimit = 15;  // network interface names

// BAR kinds by name, with the smallest size and the end of the space their
// windows must fit below (0: the whole 64-bit space).
struct BarKindName {
  std::string_view name;
  BarKind kind;
  uint64_t minimumSize;
  uint64_t spaceEnd;
};
// The end of a space is exclusive: a 4-byte io BAR at 0xFFFC still fits, because 0xFFFC + 4 is
// 0x10000 and not above it.
constexpr std::array kBarKinds = {
    BarKindName{"io", BarKind::Io, 4, 0x10000},
    BarKindName{"memory32", BarKind::Memory32, 16, uint64_t{1} << 32},
    BarKindName{"memory64", BarKind::Memory64, 16, 0},
};

// A window of an address space (memory or I/O) and where the file gave it.
struct Window {
  // Equal addresses in the two spaces do not collide: CheckWindows compares windows of the same
  // space.
  bool io;
  uint64_t start;
  uint64_t size;
  std::string path;
};

// An OS network driver module and the functions it binds, each with its
// interface name ("" for none).
struct OsDriverDescription {
  std::string name;
  std::string version;
  std::vector<std::pair<PciAddress, std::string>> functions;
};

// The kernel support driver: its state and its fault knobs.
struct KernelDriverDescription {
  std::string state;  // "absent", "installed" or "loaded"
  // Matters in the "loaded" state alone, as BuildKernelDriver makes the node after loading the
  // driver.
  bool node = true;
  std::string version;
  // Holds just the knobs the file mentions, so the others keep the setting the driver starts with.
  // The names point at the literals in kDriverSwitches and so outlive the parsed file.
  std::vector<std::pair<std::string_view, bool>> switches;
  int otherReferences = 0;
  int unlinkError = 0;
  int deleteModuleError = 0;
  struct FailingRequest {
    uint32_t request;
    uint64_t function;
    bool always;
  };
  std::vector<FailingRequest> failingRequests;
  std::vector<PciAddress> inUseElsewhere;
  unsigned failingAllocation = 0;
  uint32_t hookRefusal = 0;
  uint32_t runDomain = 1;
};

// The driver's on/off fault knobs by name.
struct DriverSwitch {
  std::string_view name;
  void (KernelSupportDriver::*set)(bool);
};
// A new knob needs a row here and its name in the list of fields that ReadKernelDriver expects;
// reading and applying it then follow from the table.
constexpr std::array kDriverSwitches = {
    DriverSwitch{"fail_insmod", &KernelSupportDriver::FailInsmod},
    DriverSwitch{"fail_modprobe", &KernelSupportDriver::FailModprobe},
    DriverSwitch{"no_device_line", &KernelSupportDriver::OmitDeviceLine},
    DriverSwitch{"module_busy", &KernelSupportDriver::SetModuleBusy},
    DriverSwitch{"refuse_mmap", &KernelSupportDriver::RefuseMmap},
    DriverSwitch{"iommu", &KernelSupportDriver::SetIommuTag},
    DriverSwitch{"refuse_resources", &KernelSupportDriver::RefuseResources},
};
constexpr std::array<std::string_view, 3> kDriverStates = {"absent", "installed", "loaded"};

// A cable between two ports of T312, T301 or 10/100 cards (one port twice: a plug), with
// the virtual times after the machine's start at which it goes in (0: from
// the start) and is pulled (nothing: never).
struct CableDescription {
  std::array<std::pair<std::string, uint8_t>, 2> ends;
  CablePlan plan;
};

// What Read has learned and checked, before any machine exists. The windows serve CheckWindows
// alone; Build does not look at them.
struct Description {
  Identity identity;
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<CardDescription> cards;
  // Address and size of each region, the size already rounded up to whole pages by ReadRam.
  std::vector<std::pair<uint64_t, uint64_t>> ram;
  std::vector<OsDriverDescription> osDrivers;
  std::vector<machinefile::FirmwareStep> firmware;
  std::optional<KernelDriverDescription> kernelDriver;
  std::optional<OperationLogExport> logExport;
  std::vector<CableDescription> cables;
  std::vector<Window> windows;
};

// The export of the operation log: its file and the kinds it holds (by
// default every kind but the register accesses, of which an update makes
// millions).
OperationLogExport ReadLogExport(const Entry& entry) {
  entry.ExpectObject({"file", "kinds"});
  OperationLogExport logExport;
  const Entry file = entry.Field("file");
  logExport.file = file.Text();
  if (logExport.file.empty()) file.Fail("the export needs a file name");
  // A list in the file replaces the default outright: register accesses are exported when it names
  // them, and an empty list exports no kind at all.
  if (const std::optional<Entry> kinds = entry.Find("kinds")) {
    for (const Entry& item : kinds->Items()) {
      // Named throws a plain invalid_argument for an unknown kind; it is turned into an error that
      // points at the item in the file.
      try {
        logExport.kinds.push_back(OperationKind::Named(item.Text()));
      } catch (const std::invalid_argument&) {
        item.Fail("unknown operation kind " + Quoted(item.Text()));
      }
    }
    return logExport;
  }
  for (const std::string_view name : kOperationKindNames)
    if (name != "mmio-read" && name != "mmio-write")
      logExport.kinds.push_back(OperationKind::Named(name));
  return logExport;
}

// A field that the file leaves out keeps the value the identity came with.
void ReadIdentity(const Entry& entry, Identity& identity) {
  entry.ExpectObject({"sysname", "nodename", "release", "machine", "uid", "processors"});
  const std::array<std::pair<std::string_view, std::string*>, 4> names = {{
      {"sysname", &identity.systemName},
      {"nodename", &identity.nodeName},
      {"release", &identity.release},
      {"machine", &identity.machineName},
  }};
  for (const auto& [key, target] : names) {
    const std::optional<Entry> field = entry.Find(key);
    if (!field) continue;
    *target = field->Text();
    // The target has been written by now, but Fail does not return, so a name that is too long
    // never reaches a machine.
    if (target->size() > kNameLimit) field->Fail("longer than 64 characters");
  }
  // The limit stops one short of the largest 32-bit number, because (uid_t)-1 means "no user" to
  // the system calls that take a uid.
  identity.uid = static_cast<uid_t>(entry.NumberOr("uid", identity.uid, 0xFFFFFFFE));
  if (const std::optional<Entry> processors = entry.Find("processors")) {
    identity.processorCount = static_cast<long>(processors->Number(4096));
    if (identity.processorCount == 0) processors->Fail("must be at least 1");
  }
}

// The whole text must be hexadecimal digits: "1f" gives 31, while "1fg" and "0x1f" are refused
// because the conversion stops before the end. An empty text or a number above 64 bits is refused
// too. After a refusal value may still have been changed, so callers must not use it.
bool ParseHex(std::string_view text, uint64_t& value) {
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return !text.empty() && error == std::errc() && stop == text.data() + text.size();
}

// Splits the text at its colons: "0000:03:1f" gives segment 0, bus 3 and device 31. The function
// number of the result is 0, since the location names a slot.
PciAddress ReadLocation(const Entry& entry) {
  const std::string text = entry.Text();
  std::array<uint64_t, 3> parts{};
  size_t start = 0;
  for (size_t index = 0; index < parts.size(); ++index) {
    // The last part runs to the end of the text, so a surplus colon lands in it and ParseHex
    // refuses it: in "0:3:1:2" the last part is "1:2".
    const size_t end = index + 1 < parts.size() ? text.find(':', start) : text.size();
    if (end == std::string::npos ||
        !ParseHex(std::string_view(text).substr(start, end - start), parts[index]))
      entry.Fail(Quoted(text) + " is not a location \"ssss:bb:dd\" (hexadecimal)");
    start = end + 1;
  }
  // The range checks come before the casts below, which would otherwise cut a large number down to
  // a valid one: bus 0x103 would become 3.
  if (parts[0] > 0xFFFF) entry.Fail("segment " + Hex(parts[0]) + " is above 0xffff");
  if (parts[1] > 0xFF) entry.Fail("bus " + Hex(parts[1]) + " is above 0xff");
  if (parts[2] > 31) entry.Fail("device " + std::to_string(parts[2]) + " is above 31");
  return PciAddress{static_cast<uint16_t>(parts[0]), static_cast<uint8_t>(parts[1]),
                    static_cast<uint8_t>(parts[2]), 0};
}

void ReadBar(const Entry& entry, PciFunctionSpec& spec, std::vector<Window>& windows) {
  entry.ExpectObject({"index", "kind", "size", "address", "prefetchable"});
  // The limit of 5 is what makes the index fit for spec.bars, here and in CheckBarSlots.
  const int index = static_cast<int>(entry.Field("index").Number(5));
  Bar& bar = spec.bars[index];
  // A kind other than None marks a BAR as given, so the BAR must be written below even when its
  // other values are defaults.
  if (bar.kind != BarKind::None) entry.Fail("BAR " + std::to_string(index) + " is given twice");

  const Entry kindEntry = entry.Field("kind");
  const std::string kindName = kindEntry.Text();
  const auto kind = std::find_if(kBarKinds.begin(), kBarKinds.end(),
                                 [&](const BarKindName& row) { return row.name == kindName; });
  if (kind == kBarKinds.end())
    kindEntry.Fail("unknown BAR kind " + Quoted(kindName) + " (io, memory32 or memory64)");

  const uint64_t size = entry.Field("size").Number();
  // Zero has no bit set and is refused here as well, which keeps the remainder below from dividing
  // by zero.
  if (!std::has_single_bit(size)) entry.Fail("size " + Hex(size) + " is not a power of two");
  if (size < kind->minimumSize)
    entry.Fail("size " + Hex(size) + " is below the smallest " + kindName + " BAR, " +
               Hex(kind->minimumSize));
  const uint64_t address = entry.Field("address").Number();
  if (address % size != 0)
    entry.Fail("address " + Hex(address) + " is not a multiple of the size " + Hex(size));
  // The first test catches a sum that wraps past 64 bits. A memory32 BAR of 0x1000 bytes at
  // 0xFFFFF000 ends exactly at 4 GiB and passes; a memory64 BAR that ends exactly at the top of
  // the 64-bit space wraps to 0 and is refused.
  if (address + size < address || (kind->spaceEnd != 0 && address + size > kind->spaceEnd))
    entry.Fail("window " + Hex(address) + "+" + Hex(size) + " does not fit in the space of a " +
               kindName + " BAR");

  const std::optional<Entry> prefetchable = entry.Find("prefetchable");
  bar = Bar{kind->kind, size, address, prefetchable ? prefetchable->Flag() : false};
  windows.push_back({kind->kind == BarKind::Io, address, size, entry.path()});
}

// The upper half of a 64-bit BAR takes the next BAR's slot.
void CheckBarSlots(const PciFunctionSpec& spec, const std::vector<Entry>& bars) {
  // Runs once all BARs of the function are in place, because the file may list them in any order
  // and the upper neighbour may come first.
  for (const Entry& entry : bars) {
    const int index = static_cast<int>(entry.Field("index").Number());
    if (spec.bars[index].kind != BarKind::Memory64) continue;
    // Must precede the next test, which would read past the last BAR for index 5.
    if (index == 5) entry.Fail("a 64-bit BAR cannot be BAR 5: its upper half needs the next slot");
    if (spec.bars[index + 1].kind != BarKind::None)
      entry.Fail("64-bit BAR " + std::to_string(index) + " overlaps BAR " +
                 std::to_string(index + 1) + ", whose slot holds its upper half");
  }
}

void ReadCapabilities(const Entry& entry, FunctionDescription& function) {
  // This offset serves the size check alone and is not stored; it follows the capabilities as if
  // they were laid out one after another.
  size_t offset = config::kFirstCapability;
  for (const Entry& item : entry.Items()) {
    item.ExpectObject({"id", "body"});
    CapabilityDescription capability;
    capability.id = static_cast<uint8_t>(item.Field("id").Number(0xFF));
    if (capability.id == 0) item.Fail("0 is not a capability id");
    if (const std::optional<Entry> body = item.Find("body"))
      for (const Entry& byte : body->Items())
        capability.body.push_back(static_cast<uint8_t>(byte.Number(0xFF)));
    // The 2 bytes are the header of a PCI capability, its id and the pointer to the next one,
    // which the file's body does not include.
    offset += 2 + capability.body.size();
    // Tested before the rounding below, so a last capability that ends exactly at 0x100 still
    // fits.
    if (offset > config::kFirstExtendedCapability)
      item.Fail("does not fit below configuration offset 0x100");
    // Capabilities start at multiples of 4: one that starts at 0x40 with a 3-byte body ends at
    // 0x45, and the next one starts at 0x48.
    offset = (offset + 3) & ~size_t{3};
    function.capabilities.push_back(std::move(capability));
  }
}

void ReadRegisters(const Entry& entry, FunctionDescription& function) {
  for (const Entry& item : entry.Items()) {
    item.ExpectObject({"bar", "offset", "value", "writable"});
    RegisterDescription description;
    description.bar = static_cast<int>(item.NumberOr("bar", 0, 5));
    // Relies on the function's BARs having been read already, as ReadFunction does; a BAR that was
    // not given has kind None and is refused below.
    const Bar& bar = function.spec.bars[description.bar];
    if (bar.kind != BarKind::Memory32 && bar.kind != BarKind::Memory64)
      item.Fail("BAR " + std::to_string(description.bar) + " of this function is not a memory BAR");
    description.offset = item.Field("offset").Number();
    if (description.offset % 4 != 0)
      item.Fail("offset " + Hex(description.offset) + " is not a multiple of 4");
    // Testing the start is enough: the offset is a multiple of 4 and a memory BAR's size a power
    // of two of at least 16, so the 4 bytes of the register end inside the BAR.
    if (description.offset >= bar.size)
      item.Fail("offset " + Hex(description.offset) + " is outside BAR " +
                std::to_string(description.bar) + " (size " + Hex(bar.size) + ")");
    for (const RegisterDescription& other : function.registers)
      if (other.bar == description.bar && other.offset == description.offset)
        item.Fail("the register at offset " + Hex(description.offset) + " is given twice");
    description.value = static_cast<uint32_t>(item.NumberOr("value", 0, 0xFFFFFFFF));
    description.writable = static_cast<uint32_t>(item.NumberOr("writable", 0, 0xFFFFFFFF));
    function.registers.push_back(description);
  }
}

// Reads one entry of "functions" for a model without a settings reader. The BAR windows are added
// to the shared list as they are read, for the overlap check over the whole machine.
FunctionDescription ReadFunction(const Entry& entry, std::vector<Window>& windows) {
  entry.ExpectObject({"function", "vendor", "device", "subsystem_vendor", "subsystem_device",
                      "class", "revision", "config_size", "interrupt_line", "bars", "capabilities",
                      "registers"});
  FunctionDescription function;
  PciFunctionSpec& spec = function.spec;
  const Entry number = entry.Field("function");
  const uint64_t functionNumber = number.Number();
  if (functionNumber > 7) number.Fail("function " + std::to_string(functionNumber) + " is above 7");
  spec.function = static_cast<uint8_t>(functionNumber);
  spec.vendor = static_cast<uint16_t>(entry.Field("vendor").Number(0xFFFF));
  spec.device = static_cast<uint16_t>(entry.Field("device").Number(0xFFFF));
  spec.subsystemVendor = static_cast<uint16_t>(entry.NumberOr("subsystem_vendor", 0, 0xFFFF));
  spec.subsystemDevice = static_cast<uint16_t>(entry.NumberOr("subsystem_device", 0, 0xFFFF));
  // A PCI class code has 24 bits: class, subclass and programming interface.
  spec.classCode = static_cast<uint32_t>(entry.Field("class").Number(0xFFFFFF));
  spec.revision = static_cast<uint8_t>(entry.NumberOr("revision", 0, 0xFF));
  spec.interruptLine = static_cast<uint8_t>(entry.NumberOr("interrupt_line", 0, 0xFF));
  if (const std::optional<Entry> size = entry.Find("config_size")) {
    spec.configSize = size->Number();
    if (spec.configSize != 256 && spec.configSize != 4096)
      size->Fail("configuration size " + std::to_string(spec.configSize) +
                 " is neither 256 nor 4096");
  }
  // The BARs come before the registers, which are checked against the kind and size of their BAR.
  if (const std::optional<Entry> bars = entry.Find("bars")) {
    const std::vector<Entry> items = bars->Items();
    for (const Entry& bar : items) ReadBar(bar, spec, windows);
    CheckBarSlots(spec, items);
  }
  if (const std::optional<Entry> capabilities = entry.Find("capabilities"))
    ReadCapabilities(*capabilities, function);
  if (const std::optional<Entry> registers = entry.Find("registers"))
    ReadRegisters(*registers, function);
  return function;
}

// A card whose model builds its functions from the card's settings (absent
// settings: the model's defaults). Their BAR windows join the overlap check.
void ReadModelSettings(const Entry& entry, const ModelEntry& row, CardDescription& card,
                       std::vector<Window>& windows) {
  // Refused rather than ignored, so that a file cannot describe functions which the card would
  // then not have.
  if (entry.Find("functions"))
    entry.Fail("a " + Quoted(card.model) + " card is built from its \"settings\", not from " +
               "\"functions\"");
  // An empty object stands in for absent settings, so the model's reader has one path and simply
  // finds none of its fields.
  static const Json kNoSettings = Json::object();
  const std::optional<Entry> settings = entry.Find("settings");
  row.readSettings(
      settings ? *settings : Entry(kNoSettings, entry.path() + ".settings", entry.file()), card);
  // These BARs did not pass through ReadBar, so their windows are collected here from the
  // functions the reader has built. The path names function and BAR, since the file has no entry
  // of its own to point at.
  for (const FunctionDescription& function : card.functions)
    for (size_t index = 0; index < function.spec.bars.size(); ++index) {
      const Bar& bar = function.spec.bars[index];
      if (bar.kind == BarKind::None) continue;
      windows.push_back({bar.kind == BarKind::Io, bar.address, bar.size,
                         entry.path() + ": function " + std::to_string(function.spec.function) +
                             " BAR " + std::to_string(index)});
    }
}

// The faults every model has.

// A function of the card, or every function when the fault names none.
std::vector<uint8_t> ReadFaultFunctions(const Entry& fault, const CardDescription& card) {
  std::vector<uint8_t> functions;
  for (const FunctionDescription& function : card.functions)
    functions.push_back(function.spec.function);
  const std::optional<Entry> named = fault.Find("function");
  if (!named) return functions;
  const uint64_t number = named->Number(7);
  // Checked against the functions the card really has, so they must have been read before its
  // faults.
  if (std::find(functions.begin(), functions.end(), number) == functions.end())
    named->Fail("the card has no function " + std::to_string(number));
  // A named function gives a list of exactly one, which is what lets callers take its front.
  return {static_cast<uint8_t>(number)};
}

FaultAction ReadVanish(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"function"});
  // The list is worked out while the file is read and kept inside the action, which runs later and
  // can no longer ask the entry.
  return [functions = ReadFaultFunctions(fault, card)](Card& target) {
    for (const uint8_t function : functions) target.model().SetVanished(function, true);
  };
}

FaultAction ReadSlotPowerOff(const Entry& fault, const CardDescription&) {
  fault.ExpectFault();
  return [](Card& target) { target.SetPowered(false); };
}

FaultAction ReadPowerLoss(const Entry& fault, const CardDescription&) {
  fault.ExpectFault();
  // A fault without a trigger is applied by ArmFault while Build is still putting the machine
  // together, which is no moment for a power loss.
  if (!fault.Find("after_accesses") && !fault.Find("at_nanoseconds"))
    fault.Fail("a power loss needs \"after_accesses\" or \"at_nanoseconds\"");
  return [](Card& target) { target.machine().LosePower(); };
}

FaultAction ReadAccessFault(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"function", "offset", "count"});
  AccessFault access;
  // Without a "function" the field keeps the value AccessFault starts with; the list of all
  // functions is not used here.
  if (fault.Find("function")) access.function = ReadFaultFunctions(fault, card).front();
  if (const std::optional<Entry> offset = fault.Find("offset")) access.offset = offset->Number();
  access.count = fault.NumberOr("count", AccessFault::kForever, AccessFault::kForever);
  // The default is kForever, so a 0 must have come from the file and the field is there to be
  // blamed.
  if (access.count == 0) fault.Field("count").Fail("must be at least 1");
  return [access](Card& target) { target.model().SetAccessFault(access); };
}

FaultAction ReadStuckBits(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"function", "offset", "mask", "value"});
  StuckBits stuck;
  if (fault.Find("function")) stuck.function = ReadFaultFunctions(fault, card).front();
  const Entry offset = fault.Field("offset");
  stuck.offset = offset.Number();
  if (stuck.offset % 4 != 0) offset.Fail("must be a multiple of 4");
  stuck.mask = static_cast<uint32_t>(fault.Field("mask").Number(UINT32_MAX));
  stuck.value = static_cast<uint32_t>(fault.NumberOr("value", 0, UINT32_MAX));
  return [stuck](Card& target) { target.model().SetStuckBits(stuck); };
}

using CommonFault = machinefile::FaultReader<FaultAction>;
// Looked up before the model's own fault reader; a name added here hides a fault of the same name
// in any model.
constexpr std::array kCommonFaults = {
    CommonFault{"vanish", &ReadVanish},        CommonFault{"slot_power_off", &ReadSlotPowerOff},
    CommonFault{"power_loss", &ReadPowerLoss}, CommonFault{"access", &ReadAccessFault},
    CommonFault{"stuck_bits", &ReadStuckBits},
};

// Reads the trigger first, then leaves the rest to the reader that knows the fault's name. With
// neither trigger given, the fault keeps the one its description starts with.
FaultDescription ReadFault(const Entry& entry, const ModelEntry& row, const CardDescription& card) {
  const std::string name = entry.Field("fault").Text();
  FaultDescription fault;
  const std::optional<Entry> accesses = entry.Find("after_accesses");
  const std::optional<Entry> time = entry.Find("at_nanoseconds");
  if (accesses && time)
    entry.Fail("a fault has one trigger: \"after_accesses\" or \"at_nanoseconds\"");
  if (const std::optional<Entry> from = entry.Find("counted_from")) {
    if (!accesses) from->Fail("counts \"after_accesses\", which the fault lacks");
    from->ExpectObject({"function", "opening"});
    // Called just for its check that the field is there: ReadFaultFunctions takes a missing
    // function to mean all of them, and front would then quietly pick the first.
    from->Field("function");
    fault.countedFrom = ReadFaultFunctions(*from, card).front();
    fault.countedFromOpening = from->FlagOr("opening", false);
  }
  if (accesses) {
    fault.trigger = FaultDescription::Trigger::kAccesses;
    fault.at = accesses->Number();
  } else if (time) {
    fault.trigger = FaultDescription::Trigger::kTime;
    // The limit keeps the sum of the clock's start and this time, which ArmFault works out, within
    // 64 bits.
    fault.at = time->Number(UINT64_MAX - VirtualClock::kMonotonicStart);
  }
  if (const CommonFault* common = machinefile::FindFaultReader(kCommonFaults, name)) {
    fault.action = common->read(entry, card);
  } else if (row.readFault != nullptr) {
    fault.action = row.readFault(entry, name, card);
  }
  // An action still empty here means that neither the common table nor the model knows the name.
  if (!fault.action)
    entry.Field("fault").Fail("a " + Quoted(card.model) + " card has no fault " + Quoted(name));
  return fault;
}

// The earlier cards are passed in so that a name or slot used twice is reported at its place in
// the file; AddCard would refuse it too, but with no path.
CardDescription ReadCard(const Entry& entry, const std::vector<CardDescription>& earlier,
                         std::vector<Window>& windows) {
  entry.ExpectObject({"name", "model", "location", "functions", "settings", "faults"});
  CardDescription card;
  const Entry name = entry.Field("name");
  card.name = name.Text();
  if (card.name.empty()) name.Fail("a card needs a name");
  const Entry model = entry.Field("model");
  card.model = model.Text();
  const auto row = std::find_if(kModels.begin(), kModels.end(),
                                [&](const ModelEntry& row) { return row.name == card.model; });
  if (row == kModels.end()) model.Fail("unknown model " + Quoted(card.model));
  const Entry location = entry.Field("location");
  card.location = ReadLocation(location);
  for (const CardDescription& other : earlier) {
    if (other.name == card.name) name.Fail("card name " + Quoted(card.name) + " is used twice");
    if (other.location.segment == card.location.segment &&
        other.location.bus == card.location.bus && other.location.device == card.location.device)
      location.Fail("location " + location.Text() + " is also that of card " + Quoted(other.name));
  }
  // The presence of a settings reader decides where the functions come from, and each branch
  // refuses the field that belongs to the other.
  if (row->readSettings != nullptr) {
    ReadModelSettings(entry, *row, card, windows);
  } else {
    if (entry.Find("settings"))
      entry.Fail("a " + Quoted(card.model) + " card takes no \"settings\"");
    const std::vector<Entry> functions = entry.Field("functions").Items();
    if (functions.empty()) entry.Fail("a card needs at least one function");
    for (const Entry& item : functions) {
      FunctionDescription function = ReadFunction(item, windows);
      for (const FunctionDescription& other : card.functions)
        if (other.spec.function == function.spec.function)
          item.Fail("function " + std::to_string(function.spec.function) + " is given twice");
      card.functions.push_back(std::move(function));
    }
  }
  // Faults come last because they may name a function, which has to be on the card by then.
  if (const std::optional<Entry> faults = entry.Find("faults"))
    for (const Entry& fault : faults->Items()) card.faults.push_back(ReadFault(fault, *row, card));
  return card;
}

void ReadRam(const Entry& entry, Description& description) {
  for (const Entry& item : entry.Items()) {
    item.ExpectObject({"address", "size"});
    const uint64_t address = item.Field("address").Number();
    if (address % kPageSize != 0)
      item.Fail("address " + Hex(address) + " is not a multiple of the page size " +
                Hex(kPageSize));
    const uint64_t size = item.Field("size").Number(kLargestRamRegion);
    if (size == 0) item.Fail("size must not be 0");
    // Rounds up to whole pages: with pages of 0x1000 bytes a size of 0x1001 becomes 0x2000, and
    // 0x1000 stays as it is. The limit on size keeps the addition from overflowing.
    const uint64_t pages = (size + kPageSize - 1) & ~(kPageSize - 1);
    // A region that ends exactly at the top of the 64-bit space is refused as well, since its end
    // wraps to 0.
    if (address + pages < address) item.Fail("runs past the end of the address space");
    description.ram.emplace_back(address, pages);
    description.windows.push_back({false, address, pages, item.path()});
  }
}

// A name the kernel would take for a driver or an interface: not empty, at
// most limit characters, no "/" and no whitespace.
std::string ReadKernelName(const Entry& entry, size_t limit) {
  // "." and ".." are refused apart from the character test, because as path components they would
  // lead to another directory.
  const std::string name = entry.Text();
  if (name.empty() || name.size() > limit || name.find_first_of("/ \t\n") != std::string::npos ||
      name == "." || name == "..")
    entry.Fail(Quoted(name) + " is not a name the kernel takes (at most " + std::to_string(limit) +
               " characters, no \"/\" or spaces)");
  return name;
}

// A function "ssss:bb:dd.f" that one of the cards has.
PciAddress ReadFunctionLocation(const Entry& entry, const std::vector<CardDescription>& cards) {
  const std::string text = entry.Text();
  uint64_t segment = 0, bus = 0, device = 0, function = 0;
  // For "0000:03:00.1" the separators are at 4, 7 and 10, which leaves "0000", "03", "00" and "1".
  // After a missing separator npos + 1 is 0 and the next search starts over at the front, so the
  // tests for npos must come before any piece is cut.
  const size_t first = text.find(':'), second = text.find(':', first + 1),
               dot = text.find('.', second + 1);
  if (first == std::string::npos || second == std::string::npos || dot == std::string::npos ||
      !ParseHex(std::string_view(text).substr(0, first), segment) ||
      !ParseHex(std::string_view(text).substr(first + 1, second - first - 1), bus) ||
      !ParseHex(std::string_view(text).substr(second + 1, dot - second - 1), device) ||
      !ParseHex(std::string_view(text).substr(dot + 1), function))
    entry.Fail(Quoted(text) + " is not a function \"ssss:bb:dd.f\" (hexadecimal)");
  // The comparison uses the full 64-bit numbers, so a value too large for its field matches no
  // card, and the casts in the result cannot lose bits.
  for (const CardDescription& card : cards)
    for (const FunctionDescription& described : card.functions)
      if (card.location.segment == segment && card.location.bus == bus &&
          card.location.device == device && described.spec.function == function)
        return PciAddress{static_cast<uint16_t>(segment), static_cast<uint8_t>(bus),
                          static_cast<uint8_t>(device), static_cast<uint8_t>(function)};
  // Fail does not return, so the function needs no result after it.
  entry.Fail("no card has the function " + text);
}

void ReadOsDrivers(const Entry& entry, Description& description) {
  // Both lists span all drivers of the file: a function has at most one driver, and an interface
  // name is unique on the machine, not just within its driver.
  std::vector<PciAddress> bound;
  std::vector<std::string> interfaces;
  for (const Entry& item : entry.Items()) {
    item.ExpectObject({"name", "version", "functions"});
    OsDriverDescription driver;
    driver.name = ReadKernelName(item.Field("name"), kModuleNameLimit);
    for (const OsDriverDescription& other : description.osDrivers)
      if (other.name == driver.name) item.Fail("driver " + Quoted(driver.name) + " is given twice");
    driver.version = item.Field("version").Text();
    if (const std::optional<Entry> functions = item.Find("functions")) {
      for (const Entry& function : functions->Items()) {
        function.ExpectObject({"location", "interface"});
        // Needs the cards in the description, so Read must have read them before the drivers.
        const PciAddress address =
            ReadFunctionLocation(function.Field("location"), description.cards);
        if (std::find(bound.begin(), bound.end(), address) != bound.end())
          function.Fail("the function " + address.ToString() + " is bound twice");
        bound.push_back(address);
        // Stays empty when the file names no interface; the function is then still bound, and the
        // empty name is passed on to Bind. Empty names are not compared for duplicates.
        std::string interface;
        if (const std::optional<Entry> name = function.Find("interface")) {
          interface = ReadKernelName(*name, kInterfaceNameLimit);
          if (std::find(interfaces.begin(), interfaces.end(), interface) != interfaces.end())
            name->Fail("interface " + Quoted(interface) + " is given twice");
          interfaces.push_back(interface);
        }
        driver.functions.emplace_back(address, interface);
      }
    }
    description.osDrivers.push_back(std::move(driver));
  }
}

// The models whose ports take cables, with their ports (at most one per
// function of the card, for the models whose card has a function per port).
struct CabledModel {
  std::string_view model;
  uint8_t ports;
  bool portPerFunction = false;
};
// A model that joins here also needs a branch in CableEnd, which takes a card that matches none of
// its tests for a T312, and a place in the error text of ReadCableEnd.
constexpr std::array kCabledModels = {
    CabledModel{"t312", 2},          CabledModel{"t301", 1},
    CabledModel{"t601", 2},          CabledModel{"fast-ethernet", 1},
    CabledModel{"switch-host", 2},   CabledModel{"fpga-100g", 1},
    CabledModel{"tavi", 2, true},    CabledModel{"t401", 4, true}};

// "nic0.1": port 1 of the card named nic0 (ports 2 and 3 on the models
// that have them).
std::pair<std::string, uint8_t> ReadCableEnd(const Entry& entry,
                                             const std::vector<CardDescription>& cards) {
  const std::string text = entry.Text();
  // The last dot separates the port, so a card's name may contain dots itself: "lab.nic0.1" is
  // port 1 of the card "lab.nic0".
  const size_t dot = text.rfind('.');
  const std::string name = text.substr(0, dot == std::string::npos ? 0 : dot);
  const std::string_view port =
      dot == std::string::npos ? "" : std::string_view(text).substr(dot + 1);
  const auto notAPort = [&] { entry.Fail(Quoted(text) + " is not a port \"card.0\" or \"card.1\""); };
  // A text without a dot has an empty port and is refused here, before its empty card name is
  // looked up.
  if (port.size() != 1 || port[0] < '0' || port[0] > '3') notAPort();
  const auto card = std::find_if(cards.begin(), cards.end(),
                                 [&](const CardDescription& card) { return card.name == name; });
  if (card == cards.end()) entry.Fail("no card is named " + Quoted(name));
  const auto cabled = std::find_if(kCabledModels.begin(), kCabledModels.end(),
                                   [&](const CabledModel& row) { return row.model == card->model; });
  if (cabled == kCabledModels.end())
    entry.Fail("card " + Quoted(name) +
               " is not a \"t312\", \"t301\", \"t601\", \"fast-ethernet\", \"switch-host\", "
               "\"fpga-100g\", \"tavi\" or \"t401\" card");
  const auto number = static_cast<uint8_t>(port[0] - '0');
  // Ports 2 and 3 have passed the digit test above for the sake of the four-port model; on a model
  // with two ports or fewer they count as a malformed name.
  if (number >= 2 && cabled->ports <= 2) notAPort();
  // A t401 card with 2 functions has min(4, 2) = 2 ports, so "nic0.1" is accepted and "nic0.2" is
  // told that the card has ports 0-1.
  const size_t ports = cabled->portPerFunction
                           ? std::min<size_t>(cabled->ports, card->functions.size())
                           : cabled->ports;
  if (number >= ports) {
    std::string has = ports == 1 ? " has port 0 only" : " has ports 0-";
    if (ports > 1) has += std::to_string(ports - 1);
    entry.Fail("card " + Quoted(name) + has);
  }
  return {name, number};
}

void ReadCables(const Entry& entry, Description& description) {
  // The ports that already have a cable, over all cables of the file, as a port takes one cable at
  // most.
  std::vector<std::pair<std::string, uint8_t>> cabled;
  for (const Entry& item : entry.Items()) {
    item.ExpectObject({"ends", "delay", "plug_at", "pull_at"});
    CableDescription cable;
    const Entry ends = item.Field("ends");
    const std::vector<Entry> items = ends.Items();
    if (items.size() != 2) ends.Fail("a cable has two ends (the same port twice for a plug)");
    for (size_t end = 0; end < 2; ++end) {
      cable.ends[end] = ReadCableEnd(items[end], description.cards);
      // A plug names its port twice. Without this break the second round would find the port that
      // the first has just recorded and refuse the cable.
      if (end == 1 && cable.ends[1] == cable.ends[0]) break;
      if (std::find(cabled.begin(), cabled.end(), cable.ends[end]) != cabled.end())
        items[end].Fail("the port has a cable already");
      cabled.push_back(cable.ends[end]);
    }
    cable.plan = ReadCablePlan(item);
    description.cables.push_back(std::move(cable));
  }
}

// BAR windows and RAM regions must not overlap within their address space.
void CheckWindows(std::vector<Window> windows, const std::string& file) {
  // Memory windows sort before I/O windows, and each group by start address. The list is taken by
  // value, so the caller's order is untouched.
  std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) {
    return a.io != b.io ? a.io < b.io : a.start < b.start;
  });
  for (size_t index = 1; index < windows.size(); ++index) {
    const Window& previous = windows[index - 1];
    const Window& window = windows[index];
    // Comparing neighbours is enough: in start order, if no window reaches the next one, none
    // reaches any later one. The difference of the starts cannot overflow as an end address could.
    // Windows that just touch pass: for 0x1000+0x1000 and a start of 0x2000 the difference is
    // 0x1000, which is not below the size.
    if (window.io == previous.io && window.start - previous.start < previous.size)
      throw MachineFileError(file + ": " + window.path + ": window " + Hex(window.start) + "+" +
                             Hex(window.size) + " overlaps " + previous.path + " (" +
                             Hex(previous.start) + "+" + Hex(previous.size) + ")");
  }
}

// Reads the driver's state and faults without touching a driver. Its memory region joins the
// windows whatever the state, so even with an "absent" driver no RAM or BAR may lie there.
KernelDriverDescription ReadKernelDriver(const Entry& entry, Description& description) {
  entry.ExpectObject({"state", "node", "version", "fail_insmod", "fail_modprobe", "no_device_line",
                      "module_busy", "refuse_mmap", "iommu", "refuse_resources", "other_references",
                      "fail_unlink", "fail_delete_module", "fail_requests", "in_use_elsewhere",
                      "fail_dma_allocation", "refuse_interrupt_hook", "run_domain"});
  KernelDriverDescription driver;
  driver.state = "installed";
  if (const std::optional<Entry> state = entry.Find("state")) {
    driver.state = state->Text();
    if (std::find(kDriverStates.begin(), kDriverStates.end(), driver.state) == kDriverStates.end())
      state->Fail(Quoted(driver.state) + " is not \"absent\", \"installed\" or \"loaded\"");
  }
  if (const std::optional<Entry> node = entry.Find("node")) driver.node = node->Flag();
  if (const std::optional<Entry> version = entry.Find("version")) driver.version = version->Text();
  for (const DriverSwitch& knob : kDriverSwitches)
    if (const std::optional<Entry> value = entry.Find(knob.name))
      driver.switches.emplace_back(knob.name, value->Flag());
  driver.otherReferences = static_cast<int>(entry.NumberOr("other_references", 0, 0xFFFF));
  // Linux error numbers go up to 4095; 0 is what a file that asks for no failure gets.
  driver.unlinkError = static_cast<int>(entry.NumberOr("fail_unlink", 0, 4095));
  driver.deleteModuleError = static_cast<int>(entry.NumberOr("fail_delete_module", 0, 4095));
  if (const std::optional<Entry> requests = entry.Find("fail_requests")) {
    for (const Entry& item : requests->Items()) {
      item.ExpectObject({"request", "function", "always"});
      const uint64_t request = item.Field("request").Number(0x804);
      // Together with the limit in Number this leaves the four requests 0x801 to 0x804.
      if (request < 0x801) item.Fail("request " + Hex(request) + " is not 0x801-0x804");
      const std::optional<Entry> always = item.Find("always");
      // A request fails every time unless the file sets "always" to false.
      driver.failingRequests.push_back({static_cast<uint32_t>(request),
                                        item.Field("function").Number(),
                                        !always || always->Flag()});
    }
  }
  if (const std::optional<Entry> locations = entry.Find("in_use_elsewhere"))
    for (const Entry& item : locations->Items())
      driver.inUseElsewhere.push_back(ReadFunctionLocation(item, description.cards));
  driver.failingAllocation =
      static_cast<unsigned>(entry.NumberOr("fail_dma_allocation", 0, 0xFFFFFFFF));
  driver.hookRefusal =
      static_cast<uint32_t>(entry.NumberOr("refuse_interrupt_hook", 0, 0xFFFFFFFF));
  driver.runDomain = static_cast<uint32_t>(entry.NumberOr("run_domain", 1, 0xFFFFFFFF));
  // The driver's RAM region is part of the memory map.
  description.windows.push_back(
      {false, KernelSupportDriver::kRegionBase, KernelSupportDriver::kRegionBytes, entry.path()});
  return driver;
}

// Applies every knob before the driver is installed or loaded, so that they already hold when
// those steps run.
void BuildKernelDriver(Machine& machine, const KernelDriverDescription& description) {
  KernelSupportDriver& driver = machine.kernelDriver();
  if (!description.version.empty()) driver.SetVersion(description.version);
  // The names were taken from the same table when the file was read, so each of them finds its
  // knob.
  for (const auto& [name, on] : description.switches)
    for (const DriverSwitch& knob : kDriverSwitches)
      if (knob.name == name) (driver.*knob.set)(on);
  driver.AddOtherReferences(description.otherReferences);
  machine.files().FailUnlink(KernelSupportDriver::kNode, description.unlinkError);
  driver.FailDeleteModule(description.deleteModuleError);
  for (const auto& failing : description.failingRequests)
    driver.FailRequest(failing.request, failing.function, failing.always);
  for (const PciAddress& address : description.inUseElsewhere) driver.MarkInUseElsewhere(address);
  driver.FailDmaAllocation(description.failingAllocation);
  driver.RefuseInterruptHook(description.hookRefusal);
  driver.SetRunDomain(description.runDomain);
  // The states are stages of one path: "absent" stops here, "installed" after Install, and
  // "loaded" goes on to Load and, unless the file says otherwise, to the device node.
  if (description.state == "absent") return;
  driver.Install();
  if (description.state != "loaded") return;
  driver.Load();
  if (description.node) driver.MakeNode();
}

// Fills the description in an order that the readers depend on: ReadKernelDriver, ReadOsDrivers
// and ReadCables all look up cards that must be there already. A new top-level field has to join
// the list of expected ones as well.
Description Read(const Json& json, const std::string& file) {
  const Entry root(json, "", file);
  root.ExpectObject({"description", "identity", "environment", "cards", "ram", "os_drivers",
                     "firmware", "kernel_driver", "operation_log", "cables"});
  Description description;
  // A description is free text for the reader of the file.
  if (const std::optional<Entry> text = root.Find("description")) text->Text();
  if (const std::optional<Entry> identity = root.Find("identity"))
    ReadIdentity(*identity, description.identity);
  if (const std::optional<Entry> environment = root.Find("environment"))
    for (const auto& [name, value] : environment->Members())
      description.environment.emplace_back(name, value.Text());
  if (const std::optional<Entry> cards = root.Find("cards"))
    for (const Entry& card : cards->Items())
      description.cards.push_back(ReadCard(card, description.cards, description.windows));
  if (const std::optional<Entry> ram = root.Find("ram")) ReadRam(*ram, description);
  if (const std::optional<Entry> drivers = root.Find("os_drivers"))
    ReadOsDrivers(*drivers, description);
  if (const std::optional<Entry> firmware = root.Find("firmware"))
    description.firmware = machinefile::ReadFirmware(*firmware);
  if (const std::optional<Entry> driver = root.Find("kernel_driver"))
    description.kernelDriver = ReadKernelDriver(*driver, description);
  if (const std::optional<Entry> logExport = root.Find("operation_log"))
    description.logExport = ReadLogExport(*logExport);
  if (const std::optional<Entry> cables = root.Find("cables")) ReadCables(*cables, description);
  CheckWindows(description.windows, file);
  return description;
}

// The fault lands count accesses after an opening of the function's
// registers; each opening starts the count afresh, and the fault lands once.
void ArmFromEachOpening(Card& card, uint8_t function, uint64_t count,
                        const std::function<void()>& apply) {
  // Replaces the number of openings once the fault has landed, after which later openings arm
  // nothing.
  constexpr uint64_t kLanded = UINT64_MAX;
  // Shared by the callback for openings and every count it starts, and kept alive by them after
  // this function has returned.
  auto openings = std::make_shared<uint64_t>(0);
  card.model().OnRegistersMapped(function, [&card, count, apply, openings] {
    if (*openings == kLanded) return;
    const uint64_t opening = ++*openings;
    const uint64_t now = card.model().accesses();
    // The smaller of the two keeps the sum from wrapping: a count too large for the range ends at
    // UINT64_MAX instead of landing early.
    card.model().AfterAccesses(now + std::min(count, UINT64_MAX - now), [apply, openings, opening] {
      // A later opening has raised the number, so this count is void. With a count of 10, an
      // opening at access 100 aims at 110; another at 105 aims at 115. At 110 the numbers are 1
      // and 2 and nothing happens; at 115 both are 2 and the fault lands.
      if (*openings != opening) return;
      *openings = kLanded;
      // Applied after the mark is set, so an opening that happens during the fault does not arm it
      // again.
      apply();
    });
  });
}

void ArmFault(Card& card, const FaultDescription& fault) {
  // The action is copied, as the description is gone once the machine runs; the card is held by
  // reference, which lasts because the machine keeps its cards at fixed addresses.
  const auto apply = [&card, action = fault.action] { action(card); };
  switch (fault.trigger) {
    case FaultDescription::Trigger::kStart:
      // Takes effect at once, during Build, when later cards, RAM and drivers are not there yet.
      apply();
      break;
    case FaultDescription::Trigger::kAccesses:
      if (!fault.countedFrom) {
        card.model().AfterAccesses(fault.at, apply);
        break;
      }
      if (fault.countedFromOpening) {
        ArmFromEachOpening(card, *fault.countedFrom, fault.at, apply);
        break;
      }
      // Here the count begins with the function's first access and not with the card's: if the
      // card has seen 40 accesses by then and the fault asks for 5, it is set for 45.
      card.model().BeforeFirstAccess(*fault.countedFrom, [&card, count = fault.at, apply] {
        const uint64_t now = card.model().accesses();
        card.model().AfterAccesses(now + std::min(count, UINT64_MAX - now), apply);
      });
      break;
    case FaultDescription::Trigger::kTime:
      // The file counts from the machine's start, while the clock begins at kMonotonicStart;
      // ReadFault has limited the time so that the sum fits.
      card.machine().clock().Schedule(VirtualClock::kMonotonicStart + fault.at, apply);
      break;
  }
}

PortEndpoint& CableEnd(Machine& machine, const std::pair<std::string, uint8_t>& end) {
  // FindCard cannot give null here: ReadCableEnd has checked the name, and Build places cables
  // after all cards are in.
  Card& card = *machine.FindCard(end.first);
  // The models share no common way to reach a port, so the class of the model decides. The T301
  // and the 10/100 model have a single port and take no number.
  if (auto* t301 = dynamic_cast<T301Model*>(&card.model())) return t301->endpoint();
  if (auto* t601 = dynamic_cast<T601Model*>(&card.model())) return t601->endpoint(end.second);
  if (auto* lan = dynamic_cast<FastEthernetModel*>(&card.model())) return lan->endpoint();
  if (auto* host = dynamic_cast<SwitchHostModel*>(&card.model())) return host->endpoint(end.second);
  if (auto* fpga = dynamic_cast<Fpga100gModel*>(&card.model())) return fpga->endpoint(end.second);
  if (auto* tavi = dynamic_cast<TaviModel*>(&card.model()))
    return tavi->traffic().endpoint(end.second);
  if (auto* t401 = dynamic_cast<T401Model*>(&card.model())) return t401->lan().endpoint(end.second);
  // What is left must be a T312, as ReadCableEnd lets through only the models of kCabledModels.
  return card.model<T312Model>().endpoint(end.second);
}

void PlaceCable(Machine& machine, const CableDescription& description) {
  // Plain pointers, because the callbacks below copy them and may run long after this function has
  // returned; the endpoints and the clock must stay in place for the life of the machine. For a
  // plug both pointers are the same.
  PortEndpoint* end = &CableEnd(machine, description.ends[0]);
  PortEndpoint* other = &CableEnd(machine, description.ends[1]);
  VirtualClock* clock = &machine.clock();
  PlanCable(
      machine.clock(), description.plan,
      [=](Cable cable) { Connect(*end, *other, cable, *clock); },
      [end] { PullCable(*end); });
}

// Makes the machine from a description that Read has checked, and so uses lookups without testing
// them. Drivers are loaded before functions are bound to them, and cables come last, when every
// port exists.
std::unique_ptr<Machine> Build(const Description& description, const std::string& file) {
  auto machine = std::make_unique<Machine>();
  const Identity& identity = description.identity;
  machine->SetSystemName(identity.systemName);
  machine->SetNodeName(identity.nodeName);
  machine->SetRelease(identity.release);
  machine->SetMachineName(identity.machineName);
  machine->SetUid(identity.uid);
  machine->SetProcessorCount(identity.processorCount);
  for (const auto& [name, value] : description.environment) machine->SetEnv(name, value);
  for (const CardDescription& card : description.cards) {
    const auto model = std::find_if(kModels.begin(), kModels.end(),
                                    [&](const ModelEntry& row) { return row.name == card.model; });
    // The faults are armed on the card that is returned here, with its capabilities already in
    // place.
    Card& built =
        AddDescribedCard(*machine, card.name, card.location, model->create(card), card.functions);
    for (const FaultDescription& fault : card.faults) ArmFault(built, fault);
  }
  for (const auto& [address, size] : description.ram) machine->AddRam(address, size);
  machinefile::BuildFirmware(*machine, description.firmware, file);
  for (const OsDriverDescription& driver : description.osDrivers) {
    machine->networkDrivers().Load(driver.name, driver.version);
    for (const auto& [function, interface] : driver.functions)
      machine->networkDrivers().Bind(function, driver.name, interface);
  }
  if (description.kernelDriver) BuildKernelDriver(*machine, *description.kernelDriver);
  if (description.logExport) machine->SetLogExport(*description.logExport);
  for (const CableDescription& cable : description.cables) PlaceCable(*machine, cable);
  return machine;
}

}  // namespace

Card& AddDescribedCard(Machine& machine, std::string name, PciAddress location,
                       std::unique_ptr<DeviceModel> model,
                       const std::vector<FunctionDescription>& functions) {
  std::vector<PciFunctionSpec> specs;
  for (const FunctionDescription& function : functions) specs.push_back(function.spec);
  Card& card = machine.AddCard(std::move(name), location, std::move(model), specs);
  // Capabilities can be added only after AddCard has made the functions. Each is found by its
  // function number, as the numbers may have gaps.
  for (const FunctionDescription& function : functions)
    AddCapabilities(*card.function(function.spec.function), function);
  return card;
}

void AddCapabilities(PciFunction& function, const FunctionDescription& description) {
  for (const CapabilityDescription& capability : description.capabilities) {
    // AddCapability answers where the capability was placed; the body starts after the 2 bytes of
    // id and next pointer. For one at 0x50, writable[3] belongs to offset 0x55.
    const size_t body =
        function.AddCapability(capability.id, capability.body, capability.offset) + 2u;
    // One mask per body byte. The list may be shorter than the body, and the bytes beyond it are
    // left as AddCapability set them.
    for (size_t byte = 0; byte < capability.writable.size(); ++byte)
      function.config().SetWritable(body + byte, 1, capability.writable[byte]);
  }
  for (const ExtendedCapabilityDescription& capability : description.extendedCapabilities) {
    // The same as above, but an extended capability has a header of 4 bytes.
    const size_t body = function.AddExtendedCapability(capability.id, capability.version,
                                                       capability.body, capability.offset) +
                        4u;
    for (size_t byte = 0; byte < capability.writable.size(); ++byte)
      function.config().SetWritable(body + byte, 1, capability.writable[byte]);
  }
  // These fields come last, so where one overlaps a capability its value and mask win.
  for (const ConfigFieldDescription& field : description.configFields) {
    function.config().Set(field.offset, field.width, field.value);
    function.config().SetWritable(field.offset, field.width, field.writable);
  }
}

std::unique_ptr<Machine> LoadMachine(std::string_view text, const std::string& fileName) {
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::parse_error& error) {
    throw MachineFileError(fileName + ": JSON syntax error: " + error.what());
  }
  // Stands outside the try block because the errors of the readers name the file themselves.
  const Description description = Read(json, fileName);
  try {
    return Build(description, fileName);
  } catch (const MachineFileError&) {
    // Passed on as it is, since it already carries the file's name; the handler below would put
    // the name in front a second time.
    throw;
  } catch (const std::exception& error) {
    // Meets what the machine itself refuses while it is built, such as the invalid_argument that
    // AddCard throws for a location already taken.
    throw MachineFileError(fileName + ": " + error.what());
  }
}

std::unique_ptr<Machine> LoadMachineFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw MachineFileError(path + ": cannot read: " + std::strerror(errno));
  std::ostringstream text;
  // An empty file arrives as an empty text, which the parser then reports as a syntax error.
  text << file.rdbuf();
  return LoadMachine(text.str(), path);
}

}  // namespace hwxsim
