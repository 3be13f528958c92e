// The simulated 100G FPGA controller ("fpga-100g" in machine files): one PF
// function or more (device ID 0x7C00), each with its PF number and a 32 MB
// BAR 0 whose registers lie below 8 MB; undefined offsets are storage.
//
// - Identity and status: 0x9E880 bits 2:0 the PF number, 0x75750 bit 0
//   debug mode, 0x16A454 (bit 3: the interrupt-throttle granularity),
//   0xB8180 bits 5:0 the reset poll limit (10 at power-up), 0xB612C.
// - Resets: a write to 0xB8190 (in the log as its "mmio-write") of 1
//   (core) or 2 (global) stops every
//   admin queue and clears 0xB6008 bits 3 and 4 (the firmware ready) for
//   the reset's time, a global reset also keeping 0xB8188 bits 1:0 busy.
//   The PF reset, 0x91000 bit 0, stops the PF's queue and clears itself.
// - The admin queue (hwxsim/adminqueue.h) at 0x80000-0x80480 per PF,
//   answered by the card's firmware (Fpga100gFirmware below).
// - The shadow RAM: 0xB6100 bits 7:5 its size (512 << n words), 0xB6108
//   bit 6 a valid image (clear: blank mode), 0xB8214 the firmware's timer
//   in microseconds.
// - The flash controller 0xB7020-0xB7300 on the flash: a start word
//   written to 0xB7020 runs the command of 0xB70F4 (read, program with the
//   dwords written to 0xB7100, 4 KB sector erase) at 0xB70F8 for 0xB70FC
//   bytes; a read's dwords come from 0xB7300 in turn. A range past the
//   flash's end, or a program or erase the part fails, sets 0xB7024 bit
//   31; 0xB7020 reads busy while the part erases. The flash shows at BAR 0
//   + 16 MB while 0x9CE78 bit 3 is set.
// - LAN queues per PF (fpga100gqueues.h): the allocation registers
//   0x1CC580/0x1CC500, receive queues enabled through 0x120000 + 4q with
//   their contexts at 0x280000 + 4q + 0x2000 x dword and tails at
//   0x290000 + 4q, transmit queues added by the firmware (0x0C30) with
//   doorbells at 0x2C0000 + 4q and heads at 0xE0000 + 4q; frames leave
//   through the PF's port and come back to receive queue 0.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hwx/hwxids.h"
#include "hwxsim/adminqueue.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/firmwareparts.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/pci.h"
#include "hwxsim/ports.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/spiflash.h"

namespace hwxsim {

namespace fpga100g {
constexpr uint64_t kBar0Bytes = 0x2000000;
constexpr uint64_t kRegisterWindow = 0x800000;

constexpr uint64_t kPfNumber = 0x9E880;
constexpr uint64_t kDebugMode = 0x75750;
constexpr uint64_t kInterruptGranularity = 0x16A454;
constexpr uint64_t kResetControl = 0xB8180;
constexpr uint32_t kDefaultPollLimit = 10;
constexpr uint64_t kResetStatus = 0xB8188;
constexpr uint32_t kGlobalResetBusy = 0x3;
constexpr uint64_t kNvmLoadStatus = 0xB6008;
constexpr uint32_t kFirmwareReady = 1u << 3 | 1u << 4;
constexpr uint64_t kPfReset = 0x91000;
constexpr uint32_t kPfResetBit = 1u << 0;
constexpr uint64_t kResetTrigger = 0xB8190;
constexpr uint32_t kCoreReset = 1;
constexpr uint32_t kGlobalReset = 2;
constexpr uint64_t kFlushRead = 0xB612C;
constexpr uint64_t kReceiveContext = 0x280000;  // + 4 x queue + 0x2000 x dword
constexpr uint64_t kShadowRamSize = 0xB6100;
constexpr unsigned kShadowRamSizeShift = 5;
constexpr uint64_t kNvmStatus = 0xB6108;
constexpr uint32_t kValidImage = 1u << 6;
constexpr uint64_t kTimer = 0xB8214;  // microseconds
// The shadow RAM's blob in the state folder.
constexpr std::string_view kShadowRamBlob = "shadowram";
// The flash controller: start (bit 31 busy), status (bit 31 error, bit 30
// data-size mismatch), command, byte address, byte count, program data in,
// read data out.
constexpr uint64_t kSpiControl = 0xB7020;
constexpr uint64_t kSpiStatus = 0xB7024;
constexpr uint64_t kSpiCommand = 0xB70F4;
constexpr uint64_t kSpiAddress = 0xB70F8;
constexpr uint64_t kSpiCount = 0xB70FC;
constexpr uint64_t kSpiDataIn = 0xB7100;
constexpr uint64_t kSpiDataOut = 0xB7300;
constexpr uint32_t kSpiBusy = 1u << 31;
constexpr uint32_t kSpiError = 1u << 31;
constexpr uint32_t kSpiSizeMismatch = 1u << 30;
constexpr uint32_t kSpiRead = 0x11000;
constexpr uint32_t kSpiProgram = 0x21000;
constexpr uint32_t kSpiErase = 0x41000;
// The flash window: BAR 0 + 16 MB while 0x9CE78 bit 3 is set.
constexpr uint64_t kFlashWindowControl = 0x9CE78;
constexpr uint32_t kFlashWindowOn = 1u << 3;
constexpr uint64_t kFlashWindow = 0x1000000;

constexpr uint64_t kCoreResetNanoseconds = 10'000'000;
constexpr uint64_t kGlobalResetNanoseconds = 50'000'000;
constexpr uint64_t kPfResetNanoseconds = 100'000;

constexpr AdminQueueRegisters kAdminQueue = {.sendBaseLow = 0x80000,
                                             .sendBaseHigh = 0x80100,
                                             .sendLength = 0x80200,
                                             .sendHead = 0x80300,
                                             .sendTail = 0x80400,
                                             .receiveBaseLow = 0x80080,
                                             .receiveBaseHigh = 0x80180,
                                             .receiveLength = 0x80280,
                                             .receiveHead = 0x80380,
                                             .receiveTail = 0x80480,
                                             .lengthMask = 0x3FF,
                                             .enable = 0x80000000,
                                             .headMask = 0x3FF};

// The return code an error event carries unless its fault names one.
constexpr uint16_t kEinval = 14;

// Who programs or erases the flash: the controller for the host, or the
// firmware on its own.
enum class FlashAgent { kController, kFirmware };
}  // namespace fpga100g

// Bytes of the flash: the first and how many.
struct Fpga100gFlashRange {
  uint32_t first;
  uint32_t bytes;
};

// The versions the version command (0x0001) reports.
struct Fpga100gFirmwareVersion {
  uint8_t major = 1;
  uint8_t minor = 0;
  uint8_t apiMajor = 0;
  uint8_t apiMinor = 5;
};

// A port as the firmware reports it.
struct Fpga100gPort {
  uint8_t phyType = 44;  // the bit of its PHY type (44: 100G fiber)
  bool link = true;
  uint8_t pause = 0;                                  // bit 0 transmit, bit 1 receive
  std::optional<std::array<uint8_t, 3>> module = {};  // a plugged module's type
  std::array<uint8_t, 6> mac = {0x02, 0x7C, 0x00, 0x00, 0x00, 0x00};
};

// A PF's queue allocation registers (0x1CC580 transmit, 0x1CC500
// receive): the first and last queue each way, and whether they are valid.
struct Fpga100gQueueAlloc {
  uint32_t txFirst = 0;
  uint32_t txLast = 63;
  uint32_t rxFirst = 0;
  uint32_t rxLast = 63;
  bool valid = true;
};

// The LAN queues' fault knobs: receive queues whose enable never follows
// its request, transmits never written back, every receive context refused
// at its enable (the queue stays disabled).
struct Fpga100gLanFaults {
  std::set<uint32_t> stuckRxQueues;
  bool txWriteBackNever = false;
  bool rxContextsRejected = false;
};

struct Fpga100gConfig {
  // The PF number of each function, function 0 first.
  std::vector<uint8_t> pfs = {0};
  Fpga100gFirmwareVersion firmware = {};
  // The shadow RAM's words: 512 << n for n 0-6.
  uint32_t srSize = 4096;
  std::vector<uint16_t> readOnlyWords = {};
  // Capability records that replace the defaults' (by id) or add to them,
  // in both lists.
  std::vector<FirmwareCapability> capabilities = {};
  std::vector<Fpga100gPort> ports = {Fpga100gPort{}};
  // No valid image: the card is in blank mode.
  bool blank = false;
  // The flash's bytes (erased: 0xFF), a power of two from 4 KB to 16 MB;
  // the option ROM and the NVM module lie where the shadow RAM's words 0x44
  // and 0x42 point, their sizes in 4 KB in the next words.
  uint32_t flashSize = 0x800000;
  // The flash's first bytes (the rest erased); the shadow RAM starts as its
  // valid bank holds it.
  std::vector<uint8_t> flashImage = {};
  // 0x75750 bit 0: the unprotected (debug) flash mode.
  bool debugMode = false;
  // 0x9CE78 bit 3: the flash shows at BAR 0 + 16 MB.
  bool flashWindow = false;
  // The queues every PF is given; nothing: 64 each way from 64 x its PF
  // number.
  std::optional<Fpga100gQueueAlloc> queueAlloc = {};
};

class Fpga100gModel;
class Fpga100gLan;
class Fpga100gPortEnd;

// The card's firmware: answers each PF's admin queue from its own command
// table, also in blank mode.
//
// - 0x0001 the version; 0x0003, 0x0203, 0x0603 and 0x0613 kept as sent.
// - 0x0008/0x0009 the NVM resource (hwxsim/firmwareparts.h).
// - 0x000A/0x000B the capability records: ports (114), receive and transmit
//   queues (65, 66: 64 per PF), VFs (19) and MSI-X vectors (67), with the
//   settings' records; a short buffer answers ENOMEM with the length needed.
// - 0x0107 the ports' LAN addresses (8 bytes each: port, 0, address; flags
//   0x10 in P+0, the count in P+4); 0x0108 the PF's port's address.
// - 0x0600 PHY abilities (536 bytes: P+0 the PHY type's bit as a u64, byte
//   8 the pause bits, bytes 24-26 a module's type); 0x0601 takes the pause
//   bits from byte 8; 0x0607 the link of the port in P+0 (24 bytes: byte 2
//   bit 0 up and bit 6 a module, byte 3 bits 5/6 transmit/receive pause,
//   bytes 6-7 the maximum frame, byte 8 bit 2 CRC on, bytes 16-23 the PHY
//   type); a port the card lacks is EINVAL.
// - 0xFF03, 0xFF04, 0xFF07 any register of the PF.
// - 0x0701 read and 0x0703 update of module pointer 0, the shadow RAM (P+1
//   the pointer, P+2 the length and P+4 the offset, in bytes; a read beyond
//   the shadow RAM reads the flash at that offset), or of module
//   pointers 0x42 and 0x44, the flash module that shadow-RAM word locates
//   (bit 15: in 4 KB, else in words; the next word its size in 4 KB);
//   another pointer or a range outside the module is EINVAL, an update
//   touching a read-only word EPERM, a module's bytes that do not take
//   their value (programs only clear bits) EIO. An update, once answered,
//   is confirmed by an event (opcode 0x0703, the command's P+1, P+2 and
//   P+4) on the PF's queue; an update of pointer 0 flagged last (P+0 bit 0)
//   rewrites the flash's valid bank (control word bits 7:6 = 01 in one bank
//   of 0 and 0x10000) with the shadow RAM first, its event EIO when that
//   failed; a power-on loads the shadow RAM from there. 0x0702 erases the
//   module of P+1, sector by sector, and then posts an event (opcode
//   0x0702) with the erase fault's retval (0 without one; EIO when an
//   erase failed).
// - 0x0704 reads the immediate field P+4 names (the answer's element: id,
//   options, value), 0x0705 writes the one its buffer's first element
//   names (id, options, value), in the module shadow-RAM
//   word 0x4E points to; the firmware's ids 60-62 are the port address's
//   words, 60, 76 and 92 in the module, and 63 the PCIe serial's third, 93
//   (its first two share the port's ids). A field the module lacks is
//   EINVAL.
class Fpga100gFirmware {
 public:
  static constexpr uint16_t kEperm = 1;
  static constexpr uint16_t kEio = 5;
  static constexpr uint16_t kEnomem = 9;
  static constexpr uint16_t kEinval = 14;

  explicit Fpga100gFirmware(Fpga100gModel& model);

  AdminAnswer Answer(const AdminCommand& command);
  // The last command of the opcode, as sent.
  std::optional<AdminCommand> Kept(uint16_t opcode) const;
  // A dead firmware answers nothing.
  void SetDead(bool dead) { dead_ = dead; }
  // A reset: the kept commands and the resource's lease forgotten.
  void Restart();
  // The function that holds the NVM resource (nothing: free or lapsed).
  std::optional<uint8_t> resourceHolder() const;

  // Fault knobs: updates are never confirmed; the next update's
  // confirmation comes after that many events of other offsets; the next
  // capability list answers ENOMEM whatever its buffer.
  // The firmware's own agent holds the NVM resource that long (nothing:
  // lets go; NvmResourceLease::kForever: for good).
  void HoldResource(std::optional<uint64_t> nanoseconds);
  void NeverConfirmUpdates(bool never) { neverConfirm_ = never; }
  // Updates are answered and confirmed as usual but write nothing: not the
  // shadow RAM, a flash module or the flash's bank.
  void IgnoreUpdates(bool ignore) { ignoreUpdates_ = ignore; }
  void MismatchNextConfirmation(uint32_t others) { mismatches_ = others; }
  void ShortenNextCapabilityList() { shortCapabilities_ = true; }
  // Erase events carry this retval; nothing: no erase event is posted.
  void SetEraseEvent(std::optional<uint16_t> retval) { eraseRetval_ = retval; }

 private:
  using Handler = AdminAnswer (Fpga100gFirmware::*)(const AdminCommand&);
  static Handler Find(uint16_t opcode);
  AdminAnswer Version(const AdminCommand& command);
  AdminAnswer Keep(const AdminCommand& command);
  AdminAnswer RequestResource(const AdminCommand& command);
  AdminAnswer ReleaseResource(const AdminCommand& command);
  AdminAnswer Capabilities(const AdminCommand& command);
  AdminAnswer ReadMacs(const AdminCommand& command);
  AdminAnswer WriteMac(const AdminCommand& command);
  AdminAnswer PhyAbilities(const AdminCommand& command);
  AdminAnswer PhyConfig(const AdminCommand& command);
  AdminAnswer LinkInfo(const AdminCommand& command);
  AdminAnswer DebugRegister(const AdminCommand& command);
  AdminAnswer NvmRead(const AdminCommand& command);
  AdminAnswer NvmUpdate(const AdminCommand& command);
  AdminAnswer NvmErase(const AdminCommand& command);
  AdminAnswer NvmConfig(const AdminCommand& command);
  AdminAnswer AddTxQueues(const AdminCommand& command);
  AdminAnswer RemoveTxQueues(const AdminCommand& command);
  // The port of a command's P+0 (null: the card has none such).
  Fpga100gPort* PortOf(const AdminCommand& command);
  // The events that confirm an update (with the fault's others first),
  // carrying the retval.
  std::function<void()> Confirmation(const AdminCommand& command, uint16_t retval = 0);
  uint64_t Now() const;

  Fpga100gModel& model_;
  NvmResourceLease resource_;
  bool dead_ = false;
  bool neverConfirm_ = false;
  bool ignoreUpdates_ = false;
  uint32_t mismatches_ = 0;
  bool shortCapabilities_ = false;
  std::optional<uint16_t> eraseRetval_ = 0;
  std::map<uint16_t, AdminCommand> kept_;
};

class Fpga100gModel : public DeviceModel {
 public:
  // Throws std::invalid_argument, naming what is wrong, for a configuration
  // no card of the family can have.
  explicit Fpga100gModel(const Fpga100gConfig& config);
  ~Fpga100gModel() override;

  uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) override;
  void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                 uint32_t value) override;
  void PowerChanged(bool powered) override;
  // The shadow RAM as the blob "shadowram" (little-endian words), the
  // flash as "flash".
  void LoadState(const std::filesystem::path& folder) override;
  void SaveState(const std::filesystem::path& folder) override;
  void KeepState(const std::filesystem::path& folder) override;

  const Fpga100gConfig& config() const { return config_; }
  RegisterFile& registers(uint8_t function) { return *registers_.at(function); }
  AdminQueue& adminQueue(uint8_t function) { return *queues_.at(function); }
  AdminQueueFaults& adminQueueFaults() { return adminFaults_; }
  Fpga100gFirmware& firmware() { return firmware_; }
  std::vector<uint16_t>& shadowRam() { return shadowRam_; }
  // The flash part: erased in 4 KB sectors (20 ms each), unprotected; its
  // fault knobs are the card's flash faults.
  SpiFlash& flash() { return flash_; }
  const SpiFlash& flash() const { return flash_; }
  // The flash bytes of the module a shadow-RAM pointer word (0x42, 0x44)
  // locates; nothing when it names none or lies outside the flash.
  std::optional<Fpga100gFlashRange> FlashModule(uint32_t pointerWord) const;
  // Programs bytes from first (only clearing bits); whether each byte
  // holds what was written (a busy part programs nothing).
  bool ProgramFlash(fpga100g::FlashAgent agent, uint32_t first, std::span<const uint8_t> bytes);
  // The firmware's rewrite: each 4 KB sector the bytes touch is erased and
  // programmed with its old bytes under the new ones, one after another on
  // the clock; done(false) as soon as an erase or a program fails.
  void RewriteFlash(uint32_t first, std::span<const uint8_t> bytes,
                    std::function<void(bool)> done);
  std::vector<Fpga100gPort>& ports() { return ports_; }
  // The flash's valid shadow-RAM bank, 0 or 0x10000 (nothing: neither or
  // both marked valid).
  std::optional<uint32_t> ValidBank() const;
  // The valid bank's first words, as many as the shadow RAM has.
  std::optional<std::vector<uint16_t>> ValidBankWords() const;
  // The shadow RAM rewritten into the valid bank, or the first bank when
  // neither is valid (a flash too small for it: nothing written);
  // done(whether every sector was written) when the rewrite ends.
  void StoreShadowRamInValidBank(std::function<void(bool)> done);
  // Writes words of the shadow RAM (kept in the state folder when it is).
  void WriteShadowRam(uint32_t word, std::span<const uint16_t> words);

  // Starts a core or global reset (0xB8190's values 1 and 2).
  void StartReset(uint32_t kind);
  // Posts an event on every PF's receive queue.
  void PostEvent(const AdminEvent& event);

  // Fault knobs.
  void KillFirmware(bool dead) { firmware_.SetDead(dead); }
  void HoldResetBusy(bool hold) { resetBusyHeld_ = hold; }
  void HoldFirmwareNotReady(bool hold) { firmwareNotReady_ = hold; }
  void StickPfReset(bool stuck) { pfResetStuck_ = stuck; }
  // The send base-low register reads back inverted.
  void MismatchBaseReadback(bool on) { baseMismatch_ = on; }
  // The send head register reads the ring's entry count.
  void OverrunSendHead(bool on) { headOverrun_ = on; }
  void NeverConfirmUpdates(bool never) { firmware_.NeverConfirmUpdates(never); }
  void IgnoreUpdates(bool ignore) { firmware_.IgnoreUpdates(ignore); }
  // The flash controller stays busy; the next count operations end with
  // these 0xB7024 bits.
  void StickSpiBusy(bool stuck) { spiBusyStuck_ = stuck; }
  void FailSpi(uint32_t bits, uint32_t count) {
    spiErrorBits_ = bits;
    spiErrors_ = count;
  }
  // Program and erase operations the controller started.
  uint32_t spiWrites() const { return spiWrites_; }

  // A function's LAN queues (fpga100gqueues.h) and a port as cables see it.
  Fpga100gLan& lan(uint8_t function) { return *lans_.at(function); }
  PortEndpoint& endpoint(uint8_t port);
  Fpga100gLanFaults& lanFaults() { return lanFaults_; }

 private:
  void DefineRegisters(uint8_t function);
  struct SectorWrite;
  static SpiFlashConfig FlashPart(uint32_t bytes);
  void SetUpFlash();
  void FlashChanged(fpga100g::FlashAgent agent, OperationKind kind, uint32_t address,
                    uint32_t bytes, uint32_t value, bool failed);
  // An erase of the sector; ended(failed) when it ends.
  void EraseSector(fpga100g::FlashAgent agent, uint32_t sector, std::function<void(bool)> ended);
  void RewriteSectors(std::shared_ptr<const std::vector<SectorWrite>> sectors, size_t next,
                      std::function<void(bool)> done);
  void DefineFlashController(RegisterFile& registers);
  // Runs the controller's command, setting the status it ends with.
  void RunSpi(RegisterFile& registers);
  // The flash as the window at BAR 0 + 16 MB shows it.
  uint32_t FlashWindowRead(uint64_t at, unsigned width) const;
  // The flash as the state folder keeps it ("<card>.flash.bin"); a loaded
  // flash starts the shadow RAM from its valid bank.
  void LoadFlash(const std::filesystem::path& folder);
  void SaveFlash(const std::filesystem::path& folder);
  void FlashPowerOff();

  Fpga100gConfig config_;
  std::vector<uint16_t> shadowRam_;
  SpiFlash flash_;
  std::vector<Fpga100gPort> ports_;
  std::vector<std::unique_ptr<RegisterFile>> registers_;
  AdminQueueFaults adminFaults_;
  Fpga100gFirmware firmware_;
  std::vector<std::unique_ptr<AdminQueue>> queues_;
  uint32_t resetBusy_ = 0;  // 0xB8188's busy bits while a global reset runs
  bool ready_ = true;
  bool resetBusyHeld_ = false;
  bool firmwareNotReady_ = false;
  bool pfResetStuck_ = false;
  bool baseMismatch_ = false;
  bool headOverrun_ = false;
  bool spiBusyStuck_ = false;
  uint32_t spiErrorBits_ = 0;
  uint32_t spiErrors_ = 0;
  uint32_t spiWrites_ = 0;
  uint32_t spiStatus_ = 0;  // 0xB7024
  fpga100g::FlashAgent programAgent_ = fpga100g::FlashAgent::kController;
  fpga100g::FlashAgent eraseAgent_ = fpga100g::FlashAgent::kController;
  bool programFailed_ = false;
  std::function<void(bool)> eraseEnded_;  // what waits for the erase under way
  std::vector<uint32_t> spiIn_;
  std::vector<uint32_t> spiOut_;
  size_t spiOutNext_ = 0;
  std::vector<std::unique_ptr<Fpga100gLan>> lans_;
  std::vector<std::unique_ptr<Fpga100gPortEnd>> portEnds_;
  Fpga100gLanFaults lanFaults_;
};

// Throws std::invalid_argument, naming what is wrong, for a configuration no
// card of the family can have.
void CheckFpga100gConfig(const Fpga100gConfig& config);
// A PF's function: IDs, configuration size, BAR 0 and PCI Express.
FunctionDescription Fpga100gFunction(const Fpga100gConfig& config, PciAddress location,
                                     uint8_t function);
// Adds a card with a function per PF.
Card& AddFpga100gCard(Machine& machine, std::string name, PciAddress location,
                      const Fpga100gConfig& config = {});

// The machine-file model "fpga-100g".
std::unique_ptr<DeviceModel> CreateFpga100gModel(const CardDescription& card);
void ReadFpga100gSettings(const machinefile::Entry& settings, CardDescription& card);
FaultAction ReadFpga100gFault(const machinefile::Entry& fault, std::string_view name,
                              const CardDescription& card);

}  // namespace hwxsim
