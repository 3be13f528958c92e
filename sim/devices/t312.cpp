/*
 * Turns a T312Config into a simulated two-port controller: its PCI functions and capabilities, its
 * NVM contents, and the model that answers register accesses. The constructor fills the memories
 * before it sets up the ports, whose MAC addresses come from them. Accesses go by function number
 * to that port's register file, whose hooks drive the EEPROM, flash and semaphores that both ports
 * share. Device resets and power-ons restore a port through ResetPortState and then restart its
 * link. The settings and fault readers at the end turn machine file entries into a checked
 * configuration and into actions on the model.
 */
#include "hwxsim/t312.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include "../machinefileentry.h"
#include "capabilitybody.h"
#include "hwxsim/functionrecord.h"
#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "hwxsim/pciexpress.h"
#include "nvmsettings.h"
#include "t312datapath.h"
#include "t312nvmfaults.h"
#include "t312reflectometry.h"
#include "t312roles.h"

namespace hwxsim {
namespace {

using namespace t312;

// The state folder's blobs of the external PHYs' flash parts, by port.
constexpr std::array<std::string_view, kPorts> kPhyFlashBlobs = {"phy0.flash", "phy1.flash"};

constexpr uint16_t kSriovCapabilityId = 0x0010;

using Body = CapabilityBody;

// The T311's driver sets the completion time-out range in device control 2.
constexpr size_t kDeviceControl2 = 0x28;  // in the PCI Express capability

// Builds each capability as two bodies: the contents the host reads, and a mask of the bits it may
// write. A bit missing from the mask stays as the contents give it.
std::vector<CapabilityDescription> Capabilities(bool deviceControl2Writable) {
  // MSI: one message, 64-bit addresses, per-vector masking. The host writes
  // the enable (and the messages it grants), the address, the data and the
  // mask bit.
  const Body msi = Body(22).Set(2, 2, 0x0180);
  // The 0x0070 in the control word is the field for the number of messages granted. The capability
  // bits beside it stay read-only.
  const Body msiWritable = Body(22)
                               .Set(kMsiControl, 2, kMsiEnable | 0x0070)
                               .Set(kMsiAddressLow, 4, 0xFFFFFFFC)
                               .Set(kMsiAddressHigh, 4, 0xFFFFFFFF)
                               .Set(kMsiData, 2, 0xFFFF)
                               .Set(kMsiMask, 4, 0x1);
  // MSI-X: the table at offset 0 of BAR 3, the pending bits at 0x2000; the
  // host writes the enable and the function mask.
  const Body msix = Body(10)
                        .Set(2, 2, kMsixVectors - 1)
                        .Set(4, 4, kMsixBar)
                        .Set(8, 4, kMsixPendingBits | static_cast<uint32_t>(kMsixBar));
  const Body msixWritable = Body(10).Set(kMsixControl, 2, kMsixEnable | kMsixFunctionMask);
  // PCI Express 2.0 endpoint, x8 at 5 GT/s: nothing pending (device status
  // 0xAA), the default completion timeout (device control 2 at 0xC8).
  const Body express = Body(58)
                           .Set(0x02, 2, 0x0002)   // capability version 2, endpoint
                           .Set(0x0C, 4, 0x0082)   // link capabilities: 5 GT/s, x8
                           .Set(0x12, 2, 0x0082);  // link status: 5 GT/s, x8
  // An empty mask makes the whole PCI Express capability read-only on the generations other than
  // T311.
  const Body expressWritable =
      deviceControl2Writable ? Body(58).Set(kDeviceControl2, 2, 0xFFFF) : Body(0);
  return {
      {MessageInterrupts::kMsiCapabilityId, msi.bytes(), kMsiCapability, msiWritable.bytes()},
      {MessageInterrupts::kMsixCapabilityId, msix.bytes(), kMsixCapability, msixWritable.bytes()},
      {pciexpress::kCapabilityId, express.bytes(), kPciExpressCapability, expressWritable.bytes()}};
}

// SR-IOV of the port: how many virtual functions it has, their routing
// (first-VF offset and stride), their device ID and page sizes; the port's
// own function number as its dependency link.
std::vector<ExtendedCapabilityDescription> ExtendedCapabilities(uint8_t function,
                                                                uint16_t virtualFunctions) {
  // Offsets count from the start of the capability. In the supported page sizes bit n stands for 4
  // KB shifted left by n, so 0x553, with bits 0, 1, 4, 6, 8 and 10, means 4, 8, 64 and 256 KB, 1
  // MB and 4 MB.
  const Body sriov = Body(0x3C, 4)
                         .Set(0x0C, 2, virtualFunctions)  // initial VFs
                         .Set(0x0E, 2, virtualFunctions)  // total VFs
                         .Set(0x12, 1, function)
                         .Set(0x14, 2, kFirstVfOffset)
                         .Set(0x16, 2, kVfStride)
                         .Set(0x1A, 2, kVfDeviceId)
                         .Set(0x1C, 4, 0x553)  // supported page sizes: 4 KB to 4 MB
                         .Set(0x20, 4, 0x1);   // system page size 4 KB
  // The host switches its VFs on and off and says how many.
  const Body writable =
      Body(0x14, 4)
          .Set(kSriovControl - kSriovCapability, 2, kSriovVfEnable | kSriovVfMemory)
          .Set(kSriovNumVfs - kSriovCapability, 2, 0xFFFF);
  return {{kSriovCapabilityId, 1, sriov.bytes(), kSriovCapability, writable.bytes()}};
}

// A pointer word of 0 or 0xFFFF names no section; 0xFFFF is also what the padding of a short NVM
// image reads as.
bool IsPointer(uint16_t word) { return word != 0 && word != 0xFFFF; }

// Bit 8 (present) tells of the EEPROM, on T315 of the flash part.
// The size code is the shadow RAM's on the later generations; the T314's
// commit-done bit is set while no commit runs.
uint32_t EecReset(const T312Config& config) {
  const SpiEepromConfig& eeprom = config.eeprom;
  const T312Generation generation = T312GenerationOf(config.device);
  // Up to T312 the size code tells of the EEPROM part itself; later generations answer for their
  // shadow RAM, whatever EEPROM is configured.
  const uint32_t words =
      generation <= T312Generation::kT312 ? eeprom.words : T312ShadowRamWords(generation);
  // The code is the base-2 logarithm of the word count less 6, so 16384 words give 14 - 6 = 8. It
  // counts trailing zero bits and therefore needs a power of two.
  const unsigned sizeCode = static_cast<unsigned>(std::countr_zero(words)) - 6;
  const bool present = generation != T312Generation::kT315 || config.flash;
  return (present ? kEecPresent : 0) | (eeprom.addressBits == 16 ? kEecAddress16 : 0) |
         sizeCode << kEecSizeShift | kEecFlashWritesDisabled |
         (generation == T312Generation::kT314 ? kEecFlashUpdateDone : 0);
}

// What the role, the cages and the flash window can take.
void CheckConfig(const T312Config& config) {
  // Runs before the configuration is copied into the model, so later code may rely on these rules,
  // such as a flash image that fits its part.
  if (config.virtualFunctions > kVirtualFunctions)
    throw std::invalid_argument("a port has at most " + std::to_string(kVirtualFunctions) +
                                " virtual functions");
  const CageKind cage = RoleOf(config).cage;
  // A role without cages takes no module, and one with a shared cage takes a module in cage 0
  // alone.
  for (size_t index = 0; index < config.modules.size(); ++index)
    if (config.modules[index] &&
        (cage == CageKind::kNone || (cage == CageKind::kShared && index > 0)))
      throw std::invalid_argument("the role has no cage " + std::to_string(index));
  // Without a part there must be no window and no image either. The early return also protects the
  // checks below, which read config.flash.
  if (!config.flash) {
    if (config.flashWindow != 0 || !config.flashImage.empty())
      throw std::invalid_argument("a flash window or image without a flash part");
    return;
  }
  // A window of 0 is allowed and means that T312FlashWindow chooses one from the size of the part.
  const uint32_t window = config.flashWindow;
  if (window != 0 && (!std::has_single_bit(window) || window < kSmallestFlashWindow ||
                      window > kLargestFlashWindow))
    throw std::invalid_argument("the flash window is a power of two from 64 KB to 2 MB, not " +
                                std::to_string(window) + " bytes");
  if (config.flashImage.size() > config.flash->bytes)
    throw std::invalid_argument("a flash image of " + std::to_string(config.flashImage.size()) +
                                " bytes does not fit a part of " +
                                std::to_string(config.flash->bytes));
}

// Encodes the window as the power of two above the smallest one: 64 KB gives code 0, 128 KB gives
// 1 and 2 MB gives 5. The window must be 0 or a size that CheckConfig accepts; 0 leaves the
// register 0.
uint32_t BarControl(uint32_t window) {
  if (window == 0) return 0;
  return static_cast<uint32_t>(std::countr_zero(window / kSmallestFlashWindow))
             << kBarControlWindowShift |
         kBarControlWholeWindow;
}

using machinefile::Entry;
using machinefile::Hex;
using machinefile::Quoted;
using machinefile::ReadBinaryFile;
using machinefile::ReadMac;
using machinefile::ReadRuns;

// Relies on Fail not returning, since the empty role is dereferenced right after it.
T312Role ReadRole(const Entry& entry) {
  const std::optional<T312Role> role = RoleNamed(entry.Text());
  if (!role) entry.Fail(Quoted(entry.Text()) + " is not a role (" + RoleNames() + ")");
  return *role;
}

// "none": no flash; an object: the part's "bytes", its JEDEC identification
// bytes ("jedec"), the flash "window", its contents ("image": a file of
// bytes or runs of "bytes"), its status register at power-up ("status":
// block-protect bits 2-4) and, on T315, whether the firmware keeps it from
// the host ("protected").
void ReadFlash(const Entry& entry, T312Config& config) {
  // The only text allowed is "none", which removes the part. An object adjusts the part the
  // configuration already has, so keys that are absent keep its values.
  if (entry.IsText()) {
    if (entry.Text() != "none") entry.Fail("expected \"none\" or an object");
    config.flash.reset();
    return;
  }
  entry.ExpectObject({"bytes", "jedec", "window", "image", "status", "protected"});
  if (const std::optional<Entry> image = entry.Find("image"))
    config.flashImage =
        image->IsText() ? ReadBinaryFile(*image) : ReadRuns<uint8_t>(*image, "bytes", 0xFFFFFF);
  if (const std::optional<Entry> flashProtected = entry.Find("protected"))
    config.flashProtected = flashProtected->Flag();
  // Needs config.flash to hold a part; the branch for "none" has returned before this.
  SpiFlashConfig& flash = *config.flash;
  flash.bytes = static_cast<uint32_t>(entry.NumberOr("bytes", flash.bytes, UINT32_MAX));
  // The three bytes become the answer to opcode 0x9F and replace the whole identification list, so
  // the part then answers no other identification opcode from that list.
  if (const std::optional<Entry> jedec = entry.Find("jedec")) {
    std::vector<uint8_t> answer;
    for (const Entry& byte : jedec->Items())
      answer.push_back(static_cast<uint8_t>(byte.Number(0xFF)));
    if (answer.size() != 3) jedec->Fail("expected three bytes");
    flash.identification = {{0x9F, 0, answer}};
  }
  // Left out, the window is 0, and the size is then derived from the part. Sizes that are no power
  // of two get through here and are refused by CheckConfig.
  config.flashWindow = static_cast<uint32_t>(entry.NumberOr("window", 0, UINT32_MAX));
  if (const std::optional<Entry> status = entry.Find("status")) {
    // Bits that the status register cannot store are refused here instead of being dropped
    // silently.
    flash.status = static_cast<uint8_t>(status->Number(0xFF));
    if ((flash.status & ~SpiFlash::kStatusWritable) != 0)
      status->Fail("only the status register's bits 2-5 and 7 are set at power-up");
  }
}

// The place in the list is the port number. A list with one address sets port 0 and leaves port 1
// with what the NVM image holds.
void ReadMacs(const Entry& entry, T312Config& config) {
  const std::vector<Entry> items = entry.Items();
  if (items.size() > kPorts) entry.Fail("the card has two ports");
  for (size_t port = 0; port < items.size(); ++port) config.macs[port] = ReadMac(items[port]);
}

void ReadNvm(const Entry& entry, T312Config& config) {
  config.nvm = machinefile::ReadNvm(entry);
}

// 256 bytes of a module page as runs [{"offset": 0, "bytes": [...]}, ...];
// bytes no run gives are 0.
void ReadModulePage(const Entry& entry, std::array<uint8_t, 256>& page) {
  const std::vector<uint8_t> bytes = ReadRuns<uint8_t>(entry, "bytes", page.size() - 1, 0);
  // The check protects the copy below, as the page has a fixed 256 bytes. Runs that end earlier
  // leave the rest of the page as the module's configuration had it.
  if (bytes.size() > page.size()) entry.Fail("a module page holds 256 bytes");
  std::copy(bytes.begin(), bytes.end(), page.begin());
}

// [{"cage": 0, "identification": runs, "diagnostics": runs,
//   "stretch_nanoseconds": n}, ...]: the modules in the cages.
void ReadModules(const Entry& entry, T312Config& config) {
  // Checks the cage number and duplicates. Whether the role has that cage at all is left to
  // CheckConfig, because the role may be read after the modules.
  for (const Entry& item : entry.Items()) {
    item.ExpectObject({"cage", "identification", "diagnostics", "stretch_nanoseconds"});
    const Entry cage = item.Field("cage");
    const uint64_t number = cage.Number(kPorts - 1);
    if (config.modules[number]) cage.Fail("cage " + std::to_string(number) + " is given twice");
    SfpModuleConfig module;
    if (const std::optional<Entry> page = item.Find("identification"))
      ReadModulePage(*page, module.identification);
    if (const std::optional<Entry> page = item.Find("diagnostics"))
      ReadModulePage(*page, module.diagnostics);
    module.stretchNanoseconds = item.NumberOr("stretch_nanoseconds", 0, UINT64_MAX);
    config.modules[number] = module;
  }
}

// The firmware status register: one value for both ports, or a list of
// them from port 0.
void ReadFwsm(const Entry& entry, T312Config& config) {
  // A single number goes to both ports. A list sets as many ports as it has items and leaves the
  // others alone.
  if (!entry.IsList()) {
    config.portFwsm.fill(static_cast<uint32_t>(entry.Number(UINT32_MAX)));
    return;
  }
  const std::vector<Entry> items = entry.Items();
  if (items.size() > kPorts) entry.Fail("the card has two ports");
  for (size_t port = 0; port < items.size(); ++port)
    config.portFwsm[port] = static_cast<uint32_t>(items[port].Number(UINT32_MAX));
}

// The settings of a "t312" card, one row per key.
using T312Setting = machinefile::SettingReader<T312Config>;
// The rows with two member pointers reach into a nested structure, so "eeprom_words" sets
// config.eeprom.words. The values are checked together later, when ReadT312Settings builds a
// model, and so the order of keys does not matter.
constexpr std::array kT312Settings = {
    T312Setting{"device", &machinefile::NumberSetting<&T312Config::device>},
    T312Setting{"subsystem_vendor", &machinefile::NumberSetting<&T312Config::subsystemVendor>},
    T312Setting{"subsystem_device", &machinefile::NumberSetting<&T312Config::subsystemDevice>},
    T312Setting{"revision", &machinefile::NumberSetting<&T312Config::revision>},
    T312Setting{"eeprom_words",
                &machinefile::NumberSetting<&T312Config::eeprom, &SpiEepromConfig::words>},
    T312Setting{"eeprom_page_words",
                &machinefile::NumberSetting<&T312Config::eeprom, &SpiEepromConfig::pageWords>},
    T312Setting{"eeprom_cycles_before_hang",
                &machinefile::NumberSetting<&T312Config::eepromCyclesBeforeHang>},
    T312Setting{"macs", &ReadMacs},
    T312Setting{"nvm", &ReadNvm},
    T312Setting{"role", [](const Entry& value, T312Config& config) { config.role = ReadRole(value); }},
    T312Setting{"flash", &ReadFlash},
    T312Setting{"modules", &ReadModules},
    T312Setting{"phy_identifier",
                &machinefile::NumberSetting<&T312Config::phy, &MdioPhyConfig::identifier>},
    T312Setting{"debug_mode", &machinefile::FlagSetting<&T312Config::debugMode>},
    T312Setting{"fwsm", &ReadFwsm},
};

// The card's own faults, each with what it needs to know.
using T312Action = CardAction;

// Which register is the card's; the hold is the semaphore part's.
T312Action ReadSemaphoreFault(const Entry& fault, const CardDescription&) {
  // The register decides which bits may be held: two semaphore bits in "swsm", any bit in
  // "sw_fw_sync". ReadSemaphoreHold gets that mask along with the name for its messages.
  fault.ExpectFault({"register"}, kSemaphoreHoldKeys);
  const Entry name = fault.Field("register");
  uint64_t offset = 0;
  uint32_t allowed = 0;
  if (name.Text() == "swsm") {
    offset = kSwsm;
    allowed = kSmbi | kSwesmbi;
  } else if (name.Text() == "sw_fw_sync") {
    offset = kSwFwSync;
    allowed = 0xFFFFFFFF;
  } else {
    name.Fail(Quoted(name.Text()) + " is not a semaphore register (\"swsm\" or \"sw_fw_sync\")");
  }
  const SemaphoreHold hold = ReadSemaphoreHold(fault, allowed, name.Text());
  return [offset, hold](T312Model& model) {
    model.HoldSemaphore(offset, hold.bits, hold.nanoseconds);
  };
}

// A knob of a PHY needs a role that has that PHY.
void ExpectPhy(const Entry& fault, const CardDescription& card, PhyKind kind, const char* what) {
  // Checked while the machine file is read, so a fault for a PHY that the role lacks is reported
  // there and does not fail when it falls due.
  if (RoleOf(SettingsOf(card)).phy != kind) fault.Fail("the card has no " + std::string(what));
}

// The causes' knobs and the port's message interrupts' ones together.
T312Action ReadInterruptFaults(const Entry& fault, const CardDescription&) {
  // Collects the cause knobs and the message knobs in one structure, because the model takes them
  // in a single call. Keys that are absent go in as no unlatched causes and normal auto-clear.
  fault.ExpectFault({"port", "unlatched_causes", "no_auto_clear"}, kMessageInterruptFaultKeys);
  T312InterruptFaults faults;
  faults.unlatchedCauses = static_cast<uint32_t>(fault.NumberOr("unlatched_causes", 0, UINT32_MAX));
  faults.noAutoClear = fault.FlagOr("no_auto_clear", false);
  faults.messages = ReadMessageInterruptFaults(fault);
  return [port = ReadPort(fault), faults](T312Model& model) {
    model.SetInterruptFaults(port, faults);
  };
}

// "pairs": up to four {"fault": code, "metres": length} from pair A; pairs
// not given stay good pairs of 3 m.
T312Action ReadCablePairs(const Entry& fault, const CardDescription& card) {
  // The place in the list is the pair, from A on. An item without "metres" keeps the length that
  // T312CablePairs starts with, and one without "fault" gets code 0.
  fault.ExpectFault({"port", "pairs"});
  ExpectPhy(fault, card, PhyKind::kCopper, "copper PHY");
  const Entry list = fault.Field("pairs");
  const std::vector<Entry> items = list.Items();
  T312CablePairs pairs;
  if (items.size() > pairs.size()) list.Fail("a cable has four pairs");
  for (size_t index = 0; index < items.size(); ++index) {
    items[index].ExpectObject({"fault", "metres"});
    pairs[index].fault = static_cast<uint8_t>(items[index].NumberOr("fault", 0, 0xF));
    pairs[index].metres =
        static_cast<uint8_t>(items[index].NumberOr("metres", pairs[index].metres, 0xFF));
  }
  return [port = ReadPort(fault), pairs](T312Model& model) { model.SetCablePairs(port, pairs); };
}

// Without "runs" the count is UINT32_MAX, which in practice spoils every test.
T312Action ReadSpoiledCableTests(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "runs"});
  ExpectPhy(fault, card, PhyKind::kCopper, "copper PHY");
  return [port = ReadPort(fault),
          runs = static_cast<uint32_t>(fault.NumberOr("runs", UINT32_MAX, UINT32_MAX))](
             T312Model& model) { model.SpoilCableTests(port, runs); };
}

T312Action ReadEndlessCableTest(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port"});
  ExpectPhy(fault, card, PhyKind::kCopper, "copper PHY");
  return [port = ReadPort(fault)](T312Model& model) { model.NeverFinishCableTest(port, true); };
}

// A packet buffer's dword: "buffer" ("receive" or "transmit") and "index".
std::pair<T312Buffer, uint32_t> ReadBufferDword(const Entry& fault) {
  // The buffer's name is required and must be one of the two words. The index is limited to 32
  // bits here and not compared with the size of the buffer.
  const Entry name = fault.Field("buffer");
  T312Buffer buffer = T312Buffer::kReceive;
  if (name.Text() == "transmit") {
    buffer = T312Buffer::kTransmit;
  } else if (name.Text() != "receive") {
    name.Fail(Quoted(name.Text()) + " is not a packet buffer (\"receive\" or \"transmit\")");
  }
  return {buffer, static_cast<uint32_t>(fault.Field("index").Number(UINT32_MAX))};
}

T312Action ReadPacketMemoryStuckBits(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "buffer", "index", "mask", "levels"});
  const auto [buffer, index] = ReadBufferDword(fault);
  // The mask must be given, while the levels default to 0, so a fault with a mask alone has the
  // masked bits stuck at 0.
  const auto mask = static_cast<uint32_t>(fault.Field("mask").Number(UINT32_MAX));
  const auto levels = static_cast<uint32_t>(fault.NumberOr("levels", 0, UINT32_MAX));
  return [port = ReadPort(fault), buffer, index, mask, levels](T312Model& model) {
    model.memories(port).StickBits(buffer, index, mask, levels);
  };
}

T312Action ReadPacketMemoryMisread(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "buffer", "index"});
  const auto [buffer, index] = ReadBufferDword(fault);
  return [port = ReadPort(fault), buffer, index](T312Model& model) {
    model.memories(port).MisreadOnce(buffer, index);
  };
}

T312Action ReadEccIgnored(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port"});
  return [port = ReadPort(fault)](T312Model& model) { model.memories(port).IgnoreEcc(true); };
}

T312Action ReadEepromPresentHidden(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"reads", "skipped"});
  // Without "reads" the bit stays hidden for good. "skipped" is the number of reads that still
  // show it first; HidePresentBit does the counting.
  return [reads = fault.NumberOr("reads", kForever, kForever),
          skipped = fault.NumberOr("skipped", 0, UINT64_MAX)](T312Model& model) {
    model.HideEepromPresent(reads, skipped);
  };
}

T312Action ReadFanFailure(const Entry& fault, const CardDescription&) {
  fault.ExpectFault();
  return [](T312Model& model) { model.FailFan(true); };
}

// A knob of the first generation's nl PHY.
template <void (NlPhy::*Knob)(bool)>
T312Action ReadNlPhyFault(const Entry& fault, const CardDescription& card) {
  // The knob is a template argument, so one function serves the three nl rows of the table. It is
  // switched on and not off again.
  fault.ExpectFault({"port"});
  ExpectPhy(fault, card, PhyKind::kNl, "nl PHY");
  return [port = ReadPort(fault)](T312Model& model) { (model.nlPhy(port)->*Knob)(true); };
}

using T312Fault = machinefile::FaultReader<T312Action>;
// ReadT312Fault searches this table before the shared readers, so a name listed here takes
// precedence over a shared fault of the same name.
constexpr std::array kT312Faults = {
    T312Fault{"semaphore", &ReadSemaphoreFault},
    T312Fault{"interrupts", &ReadInterruptFaults},
    T312Fault{"cable_pairs", &ReadCablePairs},
    T312Fault{"spoiled_cable_tests", &ReadSpoiledCableTests},
    T312Fault{"endless_cable_test", &ReadEndlessCableTest},
    T312Fault{"packet_memory_stuck_bits", &ReadPacketMemoryStuckBits},
    T312Fault{"packet_memory_misread", &ReadPacketMemoryMisread},
    T312Fault{"ecc_ignored", &ReadEccIgnored},
    T312Fault{"eeprom_present_hidden", &ReadEepromPresentHidden},
    T312Fault{"fan_failure", &ReadFanFailure},
    T312Fault{"nl_i2c_stuck", &ReadNlPhyFault<&NlPhy::StickI2c>},
    T312Fault{"nl_i2c_fails", &ReadNlPhyFault<&NlPhy::FailI2c>},
    T312Fault{"nl_never_adapts", &ReadNlPhyFault<&NlPhy::NeverAdapt>},
};

}  // namespace

// Adds the words before the checksum word, then the sections that the pointer words 0x03-0x0E
// name, and returns what is missing to kChecksumBase. Indexes wrap at the end of the image, so a
// wild pointer cannot read outside it; the image must not be empty, as its size is the divisor.
uint16_t T312NvmChecksum(const std::vector<uint16_t>& nvm) {
  const auto word = [&](size_t index) { return nvm[index % nvm.size()]; };
  uint16_t sum = 0;
  for (size_t index = 0; index < kChecksumWord; ++index)
    sum = static_cast<uint16_t>(sum + word(index));
  for (size_t pointer = 0x03; pointer <= 0x0E; ++pointer) {
    const uint16_t section = word(pointer);
    // Skips unused pointers, and also sections whose length word is 0 or 0xFFFF.
    if (!IsPointer(section) || !IsPointer(word(section))) continue;
    // A section's first word is its length and is not summed itself. With a pointer of 0x0100 and
    // a length of 4, words 0x0101-0x0104 are added.
    const size_t end = size_t{section} + word(section);
    for (size_t index = section + size_t{1}; index <= end; ++index)
      sum = static_cast<uint16_t>(sum + word(index));
  }
  return static_cast<uint16_t>(kChecksumBase - sum);
}

namespace {

// The T315 family's checksum sections: pointer words naming a section of a
// fixed size, or (0) one whose first word gives its length.
struct ChecksumSection {
  // The index of the pointer word in the NVM, not the address of the section.
  size_t pointer;
  // The fixed length in words; 0 means that the section's first word gives it.
  size_t words;
};
constexpr ChecksumSection kT315ChecksumSections[] = {
    {0x02, 0}, {0x03, 0}, {0x06, 36}, {0x07, 8}, {0x08, 8}, {0x09, 0},
    {0x0A, 0}, {0x0B, 0}, {0x0C, 0},  {0x0D, 0}, {0x0E, 0},
};
constexpr size_t kT315ChecksumHeader = 0x42;  // words 0x00-0x41

}  // namespace

// Differs from T312NvmChecksum in its header, its sections and its treatment of the end: nothing
// past the shadow RAM's size counts, and an index beyond the image reads 0xFFFF instead of
// wrapping.
uint16_t T315NvmChecksum(const std::vector<uint16_t>& nvm) {
  const size_t size = std::min<size_t>(nvm.size(), kT315ShadowWords);
  const auto word = [&](size_t index) -> uint16_t { return index < size ? nvm[index] : 0xFFFF; };
  uint16_t sum = 0;
  // The checksum word lies inside the summed header, so it has to be left out; otherwise the
  // result would depend on the old checksum.
  for (size_t index = 0; index < kT315ChecksumHeader; ++index)
    if (index != kChecksumWord) sum = static_cast<uint16_t>(sum + word(index));
  for (const ChecksumSection& section : kT315ChecksumSections) {
    const uint16_t start = word(section.pointer);
    if (!IsPointer(start) || start >= size) continue;
    size_t first = 0;
    size_t length = section.words;
    // A fixed section counts from its first word: 36 words at 0x0400 are 0x0400-0x0423. One with a
    // length word starts after it: a length of 10 at 0x0500 adds 0x0501-0x050A.
    if (length == 0) {
      length = word(start);
      // A section whose own length would carry it past the end is skipped whole, not summed in
      // part.
      if (!IsPointer(static_cast<uint16_t>(length)) || start + length >= size) continue;
      first = 1;
    }
    for (size_t index = first; index < first + length; ++index)
      sum = static_cast<uint16_t>(sum + word(start + index));
  }
  return static_cast<uint16_t>(kChecksumBase - sum);
}

// Pads the image with 0xFFFF to the size of the part and writes the configured MAC addresses into
// it. An image larger than the part throws std::invalid_argument.
std::vector<uint16_t> T312InitialNvm(const T312Config& config) {
  if (config.nvm.size() > config.eeprom.words)
    throw std::invalid_argument("an NVM image of " + std::to_string(config.nvm.size()) +
                                " words does not fit a part of " +
                                std::to_string(config.eeprom.words));
  std::vector<uint16_t> nvm = config.nvm;
  nvm.resize(config.eeprom.words, 0xFFFF);
  bool macsGiven = false;
  for (uint16_t port = 0; port < kPorts; ++port) {
    if (!config.macs[port]) continue;
    // Each port has its own pointer word, in consecutive places. The module it names holds the
    // address in its words 1-3, the ones that LoadMacAddress reads.
    const uint16_t pointerWord = static_cast<uint16_t>(kLanCoreModulePointer + port);
    const uint16_t module = nvm[pointerWord];
    // All three address words must lie inside the image. An image that is empty, and so is 0xFFFF
    // throughout, has no module to put an address in.
    if (!IsPointer(module) || module + size_t{3} >= nvm.size())
      throw std::invalid_argument("port " + std::to_string(port) +
                                  " has no room for its MAC address in the NVM: word " +
                                  Hex(pointerWord) + " is " + Hex(module));
    const MacAddress& mac = *config.macs[port];
    // Two address bytes go into each word, the earlier one in the low half: 0x02 followed by 0x1F
    // becomes 0x1F02.
    for (size_t index = 0; index < 3; ++index)
      nvm[module + 1 + index] = static_cast<uint16_t>(mac[2 * index] | mac[2 * index + 1] << 8);
    macsGiven = true;
  }
  // The checksum is made new just when an address has changed the image. Without configured
  // addresses the image keeps its own checksum, right or wrong.
  if (macsGiven)
    nvm[kChecksumWord] = T312GenerationOf(config.device) == T312Generation::kT315
                             ? T315NvmChecksum(nvm)
                             : T312NvmChecksum(nvm);
  return nvm;
}

// An explicit window wins. Otherwise the size of the part is held between the limits, so a 4 MB
// part gets the largest window, 2 MB. Without a part the result is 0.
uint32_t T312FlashWindow(const T312Config& config) {
  if (!config.flash) return 0;
  if (config.flashWindow != 0) return config.flashWindow;
  return std::clamp(config.flash->bytes, kSmallestFlashWindow, kLargestFlashWindow);
}

FunctionDescription T312Function(const T312Config& config, PciAddress location, uint8_t function) {
  const uint32_t window = T312FlashWindow(config);
  const uint64_t registers = T312RegisterWindow(config);
  // The flash window follows the registers in the same BAR, and a BAR's size must be a power of
  // two. For example, 128 KB of registers with a 512 KB window need 640 KB and get 1 MB.
  const uint64_t bar0 = window == 0 ? registers : std::bit_ceil(registers + window);
  FunctionDescription description = DescribeFunction(
      {.location = location,
       .function = function,
       .vendor = HWX_MAKER_VENDOR_ID,
       .device = config.device,
       .subsystemVendor = config.subsystemVendor,
       .subsystemDevice = config.subsystemDevice,
       .revision = config.revision,
       .bars = {{kRegisterBar, BarKind::Memory64, bar0},
                {kMsixBar, BarKind::Memory64, kMsixTableSize}},
       .messageInterrupts = MessageInterruptsLayout{.msiCapability = kMsiCapability,
                                                    .msixCapability = kMsixCapability,
                                                    .msixVectors = kMsixVectors,
                                                    .msixBar = kMsixBar,
                                                    .msixPendingBits = kMsixPendingBits}});
  // Just T311 gets a writable device control 2, because its driver sets the completion timeout
  // there.
  description.capabilities = Capabilities(T312GenerationOf(config.device) == T312Generation::kT311);
  description.extendedCapabilities = ExtendedCapabilities(function, config.virtualFunctions);
  return description;
}

// The comma expression runs CheckConfig before the configuration is copied, so a bad one throws
// before any part is built from it. ReadT312Settings uses this as its check, without a machine, so
// nothing in the constructor may need one.
T312Model::T312Model(const T312Config& config)
    : config_((CheckConfig(config), config)),
      eeprom_(config.eeprom),
      flashWindow_(T312FlashWindow(config)) {
  const std::vector<uint16_t> nvm = T312InitialNvm(config);
  eeprom_.Load(LittleEndianBytes(nvm));
  // Word numbers are turned into byte offsets for the blob. A failed write updates it too, with
  // whatever bytes the part holds afterwards.
  eeprom_.OnWrite([this](uint32_t word, uint16_t value, bool failed) {
    Record("eeprom-write", -1, word, value, 2, failed);
    UpdateBlob("eeprom", uint64_t{word} * 2, eeprom_.bytes().subspan(size_t{word} * 2, 2));
  });
  eeprom_.HangAfterCycles(config.eepromCyclesBeforeHang);
  // Comes before MakeFlash, which loads config_.flashImage into the part.
  if (HasShadowRam()) PlaceShadowImage(nvm);
  if (config.flash) MakeFlash();
  // Needs the flash filled and must come before the port loop, since LoadMacAddress reads its
  // words through NvmWord.
  LoadShadowRam();
  eepromLines_.Attach(&eeprom_);
  if (flash_) flashLines_.Attach(&*flash_);
  // Creates the cages, so it has to run before CageOf(0) is used for the thermal sensor below.
  MakeCages();
  MakeRetimer();
  CageOf(0).bus.Attach(thermalSensor_);
  // Without an explicit setting the firmware is there on the T314 and T315 alone; the
  // configuration can override this either way.
  if (config.firmware.value_or(generation_ > T312Generation::kT312))
    firmware_ = std::make_unique<T312Firmware>(*this);
  MakeBypass();
  // DefineRegisters goes first for each port, as it sets up the register file that the other units
  // then define their registers in or attach to.
  for (uint8_t port = 0; port < kPorts; ++port) {
    DefineRegisters(port);
    DefineLinkRegisters(port);
    DefineIoRegisters(port);
    DefineLaterRegisters(port);
    DefineSriovRegisters(port);
    DefineShadowRegisters(port);
    DefineTestedRegisters(port);
    DefineSocRegisters(port);
    if (firmware_) firmware_->Attach(port, ports_[port].registers);
    mailboxes_[port] = std::make_unique<T312Mailboxes>(
        *this, port, t312::MailboxLayoutOf(generation_ == T312Generation::kT312));
    mailboxes_[port]->Attach(ports_[port].registers);
    LoadMacAddress(port);
    paths_[port] =
        std::make_unique<DataPath>(*this, port, ports_[port].registers, config.descriptorRings[port]);
    DefineWireRegisters(port);
    ports_[port].end.Bind(*this, port);
    pathmarks_[port] = std::make_unique<T312Pathmark>(*this, port, ports_[port].registers);
    memories_[port] = std::make_unique<T312Memories>(generation_, ports_[port].registers);
  }
  // Links restarted long before the machine starts: up from the start where
  // they can be.
  for (uint8_t port = 0; port < kPorts; ++port) {
    SetLink(port, 0);
    // Records the state at the clock's start as already reported, so that what is shown to the PHY
    // and what the port has reported agree from the beginning.
    ports_[port].link.reported =
        (LinkStatusAt(port, VirtualClock::kMonotonicStart) & kLinksUp) != 0;
    ShowLinkToPhy(port, ports_[port].link.reported);
  }
}

// A pending reset event refers to this model and must not run after it. The machine is touched
// just when a reset is pending, so a model built for checking alone can be destroyed without one.
T312Model::~T312Model() {
  for (const Port& port : ports_)
    if (port.reset) machine().clock().Cancel(*port.reset);
}

void T312Model::MakeFlash() {
  // The image (no larger than the part) goes into the erased part as it
  // stands: no copy of a part of megabytes.
  flash_.emplace(*config_.flash);
  flash_->LoadAt(0, config_.flashImage);
  KeepFlash("flash", *flash_, true);
}

// The card's own part logs its programs and erases; an external PHY's part
// is only kept.
void T312Model::KeepFlash(std::string_view blob, SpiFlash& flash, bool log) {
  // The callbacks keep a reference to the part and a view of the blob's name. The part must
  // therefore stay where it is, and the name must be a constant that outlives the model.
  flash.OnProgram([this, blob, &flash, log](uint32_t address, uint32_t count, uint32_t unerased,
                                            bool failed) {
    if (log) Record("flash-program", -1, address, unerased, count, failed);
    KeepFlashBytes(blob, flash, address, count);
  });
  flash.OnErase([this, blob, &flash, log](uint32_t address, uint32_t bytes, uint8_t opcode,
                                          bool failed) {
    if (log) Record("flash-erase", -1, address, opcode, bytes, failed);
    KeepFlashBytes(blob, flash, address, bytes);
  });
}

// The modules' buses: one per port, or one that both ports drive; the copper
// role's PHYs, which see the far end's pause bits.
void T312Model::MakeCages() {
  const RoleRow& role = RoleOf(config_);
  const bool shared = role.cage == CageKind::kShared;
  // With a shared cage there is one cage whose bus has a master for each port; otherwise each port
  // has a cage whose bus has a single master.
  for (size_t index = 0; index < (shared ? 1 : kPorts); ++index) {
    cages_.push_back(std::make_unique<Cage>(shared ? kPorts : 1));
    Cage& cage = *cages_.back();
    if (config_.modules[index]) {
      cage.module.emplace(*config_.modules[index]);
      cage.bus.Attach(*cage.module);
    }
  }
  if (role.phy == PhyKind::kNl) {
    for (uint8_t number = 0; number < kPorts; ++number) {
      Port& port = ports_[number];
      // The PHY is given functions instead of values: it looks up the module and the link at the
      // time it needs them, so a cage that is empty gives null. It indexes cages_ by port, so a
      // role with this PHY needs a cage per port.
      port.nl = std::make_unique<NlPhy>(
          config_.phy.address,
          [this, number]() -> SfpModule* {
            std::optional<SfpModule>& module = cages_[number]->module;
            return module ? &*module : nullptr;
          },
          [this, number] { return (LinkStatus(number) & kLinksUp) != 0; });
      port.mdio.Attach(*port.nl);
    }
    return;
  }
  if (role.phy != PhyKind::kCopper) return;
  // The external PHY has a flash of its own. It is kept in the state folder under a blob per port,
  // but its programs and erases are not logged.
  if (HasExternalPhy(config_)) {
    NvrPhyConfig ext;
    ext.address = config_.phy.address;
    ext.identifier = kExtPhyIdentifier;
    ext.extendedAbility = config_.phy.extendedAbility;
    for (uint8_t number = 0; number < kPorts; ++number) {
      Port& port = ports_[number];
      port.ext = std::make_unique<NvrPhy>(ext);
      KeepFlash(kPhyFlashBlobs[number], *port.ext->flash(), false);
      port.reflectometry = std::make_unique<t312::Reflectometry>(*port.ext, port.pairs);
      // The MDIO bus gets the reflectometry unit, which is built around the PHY, and not the PHY
      // itself; cable tests are handled there.
      port.mdio.Attach(*port.reflectometry);
    }
    return;
  }
  MdioPhyConfig phy = config_.phy;
  // The far end's pause abilities as bits of the partner ability register: symmetric pause gives
  // 0x400, asymmetric 0x800 and both 0xC00.
  const auto pause = static_cast<uint16_t>((config_.link.partnerSymmetricPause ? 0x400 : 0) |
                                           (config_.link.partnerAsymmetricPause ? 0x800 : 0));
  phy.registers.push_back({MdioPhy::kAutoNegotiation, MdioPhy::kPartnerAbility, pause});
  for (Port& port : ports_) {
    port.phy.emplace(phy);
    port.reflectometry = std::make_unique<t312::Reflectometry>(*port.phy, port.pairs);
    port.mdio.Attach(*port.reflectometry);
  }
}

// A port number out of range throws from at(). On a role without a copper PHY there is no
// reflectometry unit and the call does nothing; the next two methods behave the same.
void T312Model::NeverFinishCableTest(uint8_t port, bool never) {
  if (ports_.at(port).reflectometry) ports_[port].reflectometry->NeverFinish(never);
}

void T312Model::SetCableTestTime(uint8_t port, uint64_t nanoseconds) {
  if (ports_.at(port).reflectometry) ports_[port].reflectometry->SetRunTime(nanoseconds);
}

void T312Model::SpoilCableTests(uint8_t port, uint32_t runs) {
  if (ports_.at(port).reflectometry) ports_[port].reflectometry->SpoilRuns(runs);
}

namespace {

// Registers the diagnostics' register test writes that no other part of the
// model defines, so that a device reset returns them to 0; each takes every
// bit written unless its row says otherwise.
struct TestedRegister {
  // The offset in the register space, the same for both ports.
  uint64_t offset;
  // A row that gives no mask makes the whole register writable.
  uint32_t writable = 0xFFFFFFFF;
  // Rows with this set are left out on T311 and T312.
  bool laterOnly = false;  // the T314 and later
};
constexpr TestedRegister kTestedRegisters[] = {
    {0x00810},  // interrupt auto-clear
    {0x03200},
    {0x03204},
    {0x03208},
    {0x0320C},  // flow-control timers
    {0x04298},
    {0x11010, 0xF80000FF},
    {0x04330, 0xFFFFFFFF, true},
    {0x0F630, 0xFFFFFFFF, true},
};
// The queues whose blocks the test writes: transmit bases (whose low bits
// read 0: rings are 128-byte aligned) and receive bases.
constexpr unsigned kTestedT312TxQueues = 32;
// The two counts hold for T311 and T312; later generations define the bases of all kQueues queues
// in both directions.
constexpr unsigned kTestedT312RxQueues = 64;
// The first generation's own rows: LED control, the receive filter control
// word (its NFS field in bits 8-9) and 0x11010 take only these bits; its
// receive bases read 0 in bits 0-6 like the transmit ones, and its packet
// buffers' sizes keep only their KB fields.
constexpr TestedRegister kT311TestedRegisters[] = {
    {0x00200, 0xCFCFCFEF},
    {0x05008, 0x00034FFF},
    {0x11010, 0xF800000F},
};
// Bits 10-19, so a size is a multiple of 1 KB: writing 0x00080123 keeps 0x00080000, which is 512
// KB.
constexpr uint32_t kT311PacketBufferBits = 0x000FFC00;
constexpr uint64_t kTxPacketBufferSize = 0x0CC00;  // class i at + 4i

}  // namespace

// Gives these registers a definition, and with it a reset value and a mask of writable bits. The
// rows depend on the generation, and T311 adds its own at the end.
void T312Model::DefineTestedRegisters(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  const bool later = generation_ > T312Generation::kT312;
  for (const TestedRegister& row : kTestedRegisters)
    if (later || !row.laterOnly) registers.Define({.offset = row.offset, .writable = row.writable});
  const unsigned txQueues = later ? kQueues : kTestedT312TxQueues;
  const unsigned rxQueues = later ? kQueues : kTestedT312RxQueues;
  for (unsigned queue = 0; queue < txQueues; ++queue) {
    registers.Define({.offset = TxQueueRegister(queue, kRingBaseLow), .writable = kRingBaseBits});
    registers.Define({.offset = TxQueueRegister(queue, kRingBaseHigh)});
  }
  const bool t311 = generation_ == T312Generation::kT311;
  for (unsigned queue = 0; queue < rxQueues; ++queue) {
    // Receive ring bases take every bit on T312 and later, but drop the low ones on T311 as the
    // transmit bases do.
    registers.Define({.offset = RxQueueRegister(queue, kRingBaseLow),
                      .writable = t311 ? kRingBaseBits : 0xFFFFFFFF});
    registers.Define({.offset = RxQueueRegister(queue, kRingBaseHigh)});
  }
  if (!t311) return;
  // Has to follow the common rows: 0x11010 is in both tables, and T311 narrows its mask from
  // 0xF80000FF to 0xF800000F.
  for (const TestedRegister& row : kT311TestedRegisters)
    registers.Define({.offset = row.offset, .writable = row.writable});
  // After a reset traffic class 0 has the whole receive packet buffer and the other classes have
  // none.
  for (int tc = 0; tc < kTrafficClasses; ++tc) {
    const uint64_t step = 4 * static_cast<uint64_t>(tc);
    registers.Define({.offset = kRxPacketBufferSize + step,
                      .reset = tc == 0 ? kRxPacketBuffer : 0,
                      .writable = kT311PacketBufferBits});
    registers.Define({.offset = kTxPacketBufferSize + step, .writable = kT311PacketBufferBits});
  }
}

void T312Model::DefineRegisters(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  registers.KeepUndefined(true);
  // The status register tells the ports apart by its LAN ID, which is the port number. The EERD
  // mask leaves out the done bit and the data, which WriteEerd supplies.
  const RegisterSpec fixed[] = {
      {.offset = kDeviceControl},
      {.offset = kStatus, .reset = uint32_t{port} << kStatusLanIdShift, .writable = 0},
      {.offset = kEec,
       .reset = EecReset(config_),
       .writable = kEecClock | kEecChipSelect | kEecDataIn | kEecRequest | kEecFlashWriteField |
                   (generation_ == T312Generation::kT314 ? kEecFlashUpdate : 0)},
      {.offset = kEerd, .writable = kEerdStart | kEerdAddressMask},
      {.offset = kSwsm, .writable = kSmbi | kSwesmbi},
      {.offset = kSwFwSync},
      {.offset = kBarControl, .reset = BarControl(flashWindow_), .writable = 0},
      {.offset = kWakeUpStatus, .writable = 0, .writeOneToClear = 0xFFFFFFFF},
  };
  for (const RegisterSpec& spec : fixed) registers.Define(spec);
  // The EEC is composed anew for each read, because the data line and several status bits change
  // without a write to the register.
  registers.OnRead(kEec, [this, port](uint64_t) { ReadEec(port); });
  registers.OnWrite(kEec, [this, port](uint64_t, uint32_t, uint32_t) { WriteEec(port); });
  registers.OnWrite(kEerd, [this, port](uint64_t, uint32_t, uint32_t) { WriteEerd(port); });
  registers.OnWrite(kDeviceControl, [this, port](uint64_t, uint32_t, uint32_t written) {
    WriteDeviceControl(port, written);
  });
  // Both ports' registers are served by the same semaphore objects, so a bit taken through one
  // port is seen as taken through the other.
  swsm_.Serve(registers, kSwsm);
  swFwSync_.Serve(registers, kSwFwSync);
}

// The receive-address registers' reset values come from the NVM.
void T312Model::LoadMacAddress(uint8_t port) {
  // Sets reset values, not current ones alone, so that a register reset brings the address back.
  // The words 0x1F02, 0x013A and 0x0000 give a low register of 0x013A1F02.
  const uint16_t module = NvmWord(kLanCoreModulePointer + port);
  uint32_t low = 0;
  uint32_t high = 0;
  if (IsPointer(module)) {
    low = NvmWord(module + 1u) | uint32_t{NvmWord(module + 2u)} << 16;
    high = NvmWord(module + 3u);
    // An address of all zeros stays without the valid bit, and so does a port whose pointer names
    // no module.
    if (low != 0 || high != 0) high |= kReceiveAddressValid;
  }
  ports_[port].registers.Define({.offset = kReceiveAddressLow, .reset = low});
  ports_[port].registers.Define({.offset = kReceiveAddressHigh, .reset = high});
}

// BAR 3, the MSI-X table, is the functions' message interrupts'.
uint32_t T312Model::MmioRead(PciFunction& function, int, uint64_t offset, unsigned width) {
  Port& port = ports_[function.number()];
  // BAR 0 holds the registers first and the flash window right behind them, so the window's own
  // offsets start at 0 here.
  if (offset >= registerWindow_) return ReadFlashWindow(offset - registerWindow_, width);
  return port.registers.Read(SocOffset(offset), width);
}

void T312Model::MmioWrite(PciFunction& function, int, uint64_t offset, unsigned width,
                          uint32_t value) {
  Port& port = ports_[function.number()];
  if (offset >= registerWindow_) {
    WriteFlashWindow(function.number(), offset - registerWindow_, width, value);
  } else {
    // SocOffset is applied on writes just as on reads; the two must agree for a register to read
    // back what was written.
    port.registers.Write(SocOffset(offset), width, value);
  }
}

void T312Model::MessageSent(PciFunction& function, MessageMode mode, unsigned vector) {
  paths_.at(function.number())->interrupts.Sent(mode, vector);
}

void T312Model::LoadState(const std::filesystem::path& folder) {
  // Loads one blob and insists that it has the size of the part it belongs to. A missing blob
  // gives an empty optional and leaves that part as configured.
  const auto load = [&](std::string_view name, std::span<const uint8_t> current) {
    std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, name);
    if (saved && saved->size() != current.size())
      throw std::runtime_error(card().name() + "." + std::string(name) + ".bin holds " +
                               std::to_string(saved->size()) + " bytes; the card's part holds " +
                               std::to_string(current.size()));
    return saved;
  };
  // Read first but applied last, so an EEPROM blob of the wrong size throws before any flash part
  // has been changed.
  const std::optional<std::vector<uint8_t>> eeprom = load("eeprom", eeprom_.bytes());
  for (const auto& [blob, part] : FlashParts())
    if (const std::optional<std::vector<uint8_t>> bytes = load(blob, part->bytes()))
      part->Load(*bytes);
  if (HasShadowRam()) {
    if (const std::optional<std::vector<uint8_t>> bank = LoadBlob(folder, "shadow-bank"))
      shadow_.bank = !bank->empty() && (*bank)[0] != 0;
    // Runs after the flash contents and the bank flag are in place, since both decide what the
    // shadow RAM holds. The MAC addresses are then read again from it.
    LoadShadowRam();
    for (uint8_t port = 0; port < kPorts; ++port) LoadMacAddress(port);
  }
  if (!eeprom) return;
  eeprom_.Load(*eeprom);
  for (uint8_t port = 0; port < kPorts; ++port) LoadMacAddress(port);
}

void T312Model::SaveState(const std::filesystem::path& folder) {
  SaveBlob(folder, "eeprom", eeprom_.bytes());
  for (const auto& [blob, part] : FlashParts()) SaveBlob(folder, blob, part->bytes());
  // The active bank is saved for the T314 alone, as one byte that is 0 or 1.
  if (generation_ == T312Generation::kT314) {
    const uint8_t bank = shadow_.bank ? 1 : 0;
    SaveBlob(folder, "shadow-bank", std::span(&bank, 1));
  }
}

// Pairs each flash part present with its blob name. The names must match those given to KeepFlash,
// or updates and saves would go to different blobs. The pointers are valid as long as the model
// lives.
std::vector<std::pair<std::string_view, SpiFlash*>> T312Model::FlashParts() {
  std::vector<std::pair<std::string_view, SpiFlash*>> parts;
  if (flash_) parts.emplace_back("flash", &*flash_);
  for (uint8_t port = 0; port < kPorts; ++port)
    if (ports_[port].ext) parts.emplace_back(kPhyFlashBlobs[port], ports_[port].ext->flash());
  return parts;
}

// Saves everything first, as the callbacks afterwards pass on changed pages and words alone.
void T312Model::KeepState(const std::filesystem::path& folder) {
  SaveState(folder);
  KeepBlobsIn(folder);
}

// The whole pages a flash program or erase of count bytes from address
// touched (a page program wraps inside its page).
void T312Model::KeepFlashBytes(std::string_view blob, const SpiFlash& flash, uint32_t address,
                               uint32_t count) const {
  // The page size must be a power of two for these masks. With 256-byte pages, 0x20 bytes from
  // 0x1F0 give the range 0x100-0x2FF, which includes the start of the first page, where a wrapped
  // program puts its last bytes.
  const uint32_t page = flash.config().pageBytes;
  const std::span<const uint8_t> bytes = flash.bytes();
  const uint64_t first = address & ~(page - 1);
  // Computed in 64 bits so that rounding up near the top of a 32-bit address range does not
  // overflow, then cut at the end of the part.
  const uint64_t end = std::min<uint64_t>(
      bytes.size(), (uint64_t{address} + count + page - 1) & ~uint64_t{page - 1});
  UpdateBlob(blob, first, bytes.subspan(first, end - first));
}

// A reset already running takes no second one.
void T312Model::WriteDeviceControl(uint8_t port, uint32_t written) {
  Port& state = ports_[port];
  // Decided now and carried in the event: with both bits written the device reset wins. The bits
  // stay set in the register until EndReset, so a driver can poll them; with resets stuck they
  // never clear.
  const bool device = (written & kDeviceControlReset) != 0;
  if ((written & (kDeviceControlReset | kDeviceControlLinkReset)) == 0 || state.reset ||
      resetsStuck_)
    return;
  state.reset = machine().clock().ScheduleAfter(config_.resetNanoseconds,
                                                [this, port, device] { EndReset(port, device); });
}

// What a device reset and a power-on put back in a port: its MAC address
// from the NVM, every register at its reset value, the lines it held let go,
// its data path, Pathmark unit and memories empty.
void T312Model::ResetPortState(uint8_t port) {
  // The MAC address goes first, because it defines the reset values that registers.Reset() then
  // applies. In the other order the registers would show the address from before the NVM changed.
  Port& state = ports_[port];
  VirtualClock& time = machine().clock();
  LoadMacAddress(port);
  state.registers.Reset();
  state.analog.clear();
  // The EEPROM and flash lines are shared, so a port that was reset while holding them would
  // otherwise lock the other one out.
  eepromLines_.Release(port, time);
  flashLines_.Release(port, time);
  if (i2cHolder_ == port) i2cHolder_.reset();
  // Drives both lines of the module bus high, which is how a master lets go of it. On a shared
  // cage just this port's master is changed.
  CageOf(port).bus.Drive(MasterOf(port), true, true, time);
  paths_[port]->Reset();
  pathmarks_[port]->Reset();
  memories_[port]->Reset();
}

void T312Model::EndReset(uint8_t port, bool device) {
  Port& state = ports_[port];
  // Cleared first, so that the port counts as out of reset and takes a new one from here on.
  state.reset.reset();
  if (device) {
    ResetPortState(port);
  } else {
    // A link reset clears nothing but its own bit. After a device reset this is not needed, as the
    // whole register is back at its reset value.
    state.registers.Poke(kDeviceControl,
                         state.registers.Peek(kDeviceControl) & ~kDeviceControlLinkReset);
  }
  RestartLink(port);
}

// Power ends a shadow-RAM commit under way. A power-on is a cold start: the
// shadow RAM is loaded again from the active bank, every port starts from
// its reset state (registers, held lines, data path; its link restarts) and
// the semaphores are free (but for the bits a fault knob holds forever).
void T312Model::PowerChanged(bool powered) {
  ++shadow_.epoch;
  if (shadow_.committing) {
    shadow_.committing = false;
    HoldSemaphore(kSwFwSync, kSwFwSyncFlashBusy, 0);
  }
  if (powered) {
    // Before the ports, because ResetPortState reads their MAC addresses from the reloaded words.
    LoadShadowRam();
    for (uint8_t port = 0; port < ports_.size(); ++port) {
      // A reset that power cut short does not end later.
      if (ports_[port].reset) machine().clock().Cancel(*ports_[port].reset);
      ports_[port].reset.reset();
      ResetPortState(port);
      RestartLink(port);
    }
    swsm_.PowerOn();
    swFwSync_.PowerOn();
    return;
  }
  // Losing power stops the firmware and the parts and forgets the line states without driving
  // them. The ports' registers are left as they are until the next power-on resets them.
  if (firmware_) firmware_->PowerLost();
  eeprom_.PowerOff();
  if (flash_) flash_->PowerOff();
  eepromLines_.Forget();
  flashLines_.Forget();
}

void T312Model::ReadEec(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  // Takes the stored register and adds what the lines show at this moment; the result is poked
  // back, and the read then returns it.
  uint32_t eec = eepromLines_.Read(port, registers.Peek(kEec), machine().clock());
  HidePresentBit(eec);
  if (generation_ == T312Generation::kT314) {
    // Both bits follow the shadow RAM's state on the T314, so a driver polling the done bit sees
    // it return once no commit is running.
    eec &= ~(kEecShadowBank | kEecFlashUpdateDone);
    if (shadow_.bank) eec |= kEecShadowBank;
    if (!shadow_.committing) eec |= kEecFlashUpdateDone;
  }
  registers.Poke(kEec, eec);
}

// While hidden, bit 8 reads clear; the bit it had comes back after.
void T312Model::HidePresentBit(uint32_t& eec) {
  // Reads shown first are counted down before any is hidden. With "skipped" 1 and "reads" 2, the
  // first read shows the bit, the second and third hide it, and the fourth shows it again.
  if (presentHidden_ != 0 && presentShownFirst_ == 0) {
    // Kept at the first hidden read alone: the cleared bit is poked into the register, so a later
    // read would find 0 and lose the real value.
    if (!presentKept_) presentKept_ = eec & kEecPresent;
    eec &= ~kEecPresent;
    if (presentHidden_ != kForever) --presentHidden_;
    return;
  }
  // Reached with hidden reads still to come just while the count is above 0, so it cannot wrap
  // below zero.
  if (presentHidden_ != 0) --presentShownFirst_;
  if (presentKept_) eec |= *presentKept_;
  presentKept_.reset();
}

void T312Model::WriteEec(uint8_t port) {
  uint32_t eec = ports_[port].registers.Peek(kEec);
  // The update bit clears itself and starts the commit. It is removed before the value goes on to
  // the EEPROM lines. The register's mask lets the bit through on the T314 alone.
  if ((eec & kEecFlashUpdate) != 0) {
    eec &= ~kEecFlashUpdate;
    ports_[port].registers.Poke(kEec, eec);
    StartT314Commit();
  }
  eepromLines_.Write(port, eec, machine().clock());
}

void T312Model::WriteEerd(uint8_t port) {
  // The read finishes within the write: the register is left with the address, the data and the
  // done bit, and without the start bit. For the failing word, or one out of reach, the done bit
  // stays clear, so a driver polling it runs into its timeout.
  const uint32_t written = ports_[port].registers.Peek(kEerd);
  uint32_t eerd = written & kEerdAddressMask;
  const uint32_t word = eerd >> kEerdAddressShift;
  // The T314 reads its shadow RAM; the T315's is out of the register's reach.
  const bool readable = generation_ <= T312Generation::kT312 ||
                        (generation_ == T312Generation::kT314 && word < shadow_.words.size());
  if ((written & kEerdStart) != 0 && failingRead_ != word && readable)
    eerd |= kEerdDone | uint32_t{NvmWord(word)} << kEerdDataShift;
  ports_[port].registers.Poke(kEerd, eerd);
}

Card& AddT312Card(Machine& machine, std::string name, PciAddress location,
                  const T312Config& config) {
  std::vector<FunctionDescription> functions;
  std::vector<PciFunctionSpec> specs;
  for (uint8_t function = 0; function < kPorts; ++function) {
    functions.push_back(T312Function(config, location, function));
    specs.push_back(functions.back().spec);
  }
  // The functions exist once the card has been added, so their capabilities can be attached just
  // after this; the descriptions are kept in a vector for that.
  Card& card =
      machine.AddCard(std::move(name), location, std::make_unique<T312Model>(config), specs);
  for (const FunctionDescription& function : functions)
    AddCapabilities(*card.function(function.spec.function), function);
  return card;
}

void ReadT312Settings(const Entry& settings, CardDescription& card) {
  T312Config config;
  machinefile::ReadSettings(settings, kT312Settings, config);
  try {
    // Built for its checks alone and dropped at once; a std::invalid_argument becomes an error at
    // the settings entry.
    T312Model check(config);
  } catch (const std::invalid_argument& error) {
    settings.Fail(error.what());
  }
  for (uint8_t function = 0; function < kPorts; ++function)
    card.functions.push_back(T312Function(config, card.location, function));
  card.settings = std::move(config);
}

FaultAction ReadT312Fault(const Entry& fault, std::string_view name, const CardDescription& card) {
  // The card's own table comes first, then the shared readers for message interrupts, the NVM and
  // the traffic, each asked in case the one before did not know the name.
  const T312Fault* row = machinefile::FindFaultReader(kT312Faults, name);
  if (row == nullptr) {
    if (MessageInterruptsAction action = ReadMessageInterruptsFault(fault, name, card))
      return [port = ReadPort(fault), action](Card& target) {
        action(*target.function(port)->messageInterrupts());
      };
    if (FaultAction action = ReadNvmFault(fault, name, card)) return action;
    return ReadTrafficFault(fault, name, card);
  }
  // The fault's keys are read and checked right here; the action that is returned just applies
  // them when the fault falls due.
  return [action = row->read(fault, card)](Card& target) { action(target.model<T312Model>()); };
}

std::unique_ptr<DeviceModel> CreateT312Model(const CardDescription& card) {
  // The settings must hold a T312Config, as ReadT312Settings stores it; another type makes
  // any_cast throw.
  return std::make_unique<T312Model>(std::any_cast<const T312Config&>(card.settings));
}

}  // namespace hwxsim
