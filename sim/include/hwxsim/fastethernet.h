// The simulated 10/100 controller ("fast-ethernet" in machine files): one
// PCI function of the maker's 10/100 family, stand-alone or a chipset's LAN
// controller, by its device ID.
//
// - Configuration: 256 bytes; revision and subsystem IDs from the settings.
//   BAR 0 a 4 KB memory BAR whose first 32 bytes are the register window,
//   BAR 1 the same window in I/O space, BAR 2 the flash (when one is
//   fitted), and the expansion-ROM BAR (dword 12) beside a flash: its
//   address with the enable bit clear, writable.
// - The window (byte offsets): the SCB registers (0x00-0x0B) are storage;
//   flash control 0x0C (bits 1:0 = 01 raise the flash's write-enable input,
//   10 lower it); EEPROM control 0x0E (bit 0 clock, bit 1 chip select, bit 2
//   data in, bit 3 the EEPROM's data out) on a Microwire EEPROM of 64 or 256
//   words; MDI control 0x10 (data 15:0, register 20:16, PHY address 25:21,
//   opcode 0x04000000 write or 0x08000000 read, bit 28 ready) on an MDIO bus
//   with one PHY; 0x18 (bit 31 set at a change of the link, written 1 to
//   clear); general control 0x1C and general status
//   0x1D (bit 3 IPsec engine present, bits 5:4 its ciphers, bit 6 idle;
//   read-only). The IPsec engine (fastethernetipsec.cpp) runs IPsec command
//   blocks while general control bit 2 switches it on (always above
//   revision 11).
// - The PHY: a clause-22 MdioPhy at address 1 (copper) or 0 (the fiber
//   adapter, subsystem 0x0E11/0xB0E1), its identifier from the settings;
//   the variant flag sets bit 15 of its register 27. Its reflectometer:
//   writing 0xA000 to register 29 measures the port's cable (the cable
//   setting) and kTdrNanoseconds later register 29 holds the result: the
//   distance count (0.8 m each) in bits 8:0, bit 9 open, bit 10 short; the
//   fault shows on the pair register 28 bit 6 selects (second_pass) and on
//   no other. Writing 0 ends the measurement.
// - The SCB (dword 0x00): status byte 0 (bits 7:6 the command unit: 0 idle,
//   1 suspended, 2 active; bits 5:2 the receive unit: 0 idle, 2 no
//   resources, 4 ready), status/acknowledge byte 1 (causes, written 1 to
//   clear: 0x80 a block done, 0x40 a frame received, 0x20 the command unit
//   left active, 0x10 the receive unit out of resources, 0x04 software),
//   command byte 2 (reads 0 once taken), interrupt control byte 3 (bit 1
//   raises the software cause). Commands: CU start 0x10 (general pointer =
//   first block), resume 0x20, statistics address 0x40, CU base 0x60, dump
//   and reset 0x70; RU start 0x01 (general pointer = first RFD), abort 0x04,
//   RU base 0x06 (bases are taken as 0). PORT 0 and 2 reset both units;
//   PORT with a 16-byte aligned address OR 1 (self-test) resets them too and
//   kSelfTestNanoseconds later writes the ROM signature and the result word
//   0 at the address.
// - The command unit runs blocks from RAM by physical address: NOP,
//   individual address, configure (keeps the 32 bytes), transmit with inline
//   data, IPsec (command 5, when the engine runs); each gets status
//   complete and OK; it stops suspended at a suspend
//   bit (until resumed: on at the block's link) and idle at end of list
//   (until started again). A transmitted frame comes back to the receive
//   unit in MAC loopback (configure byte 10 bits 7:6 = 1) or PHY loopback
//   (PHY register 0 bit 14), else goes onto the cable while the link is up.
// - The link: the port offers a cable the 10/100 modes the PHY advertises
//   while auto-negotiating, else the one its register 0 forces; a reset,
//   a restart or a changed mode restarts the link, which comes up at the
//   best mode of both ends kLinkUpNanoseconds later. Before each read the
//   PHY's registers 1 (link latched down once after a loss, auto-negotiation
//   complete), 5 (the partner's modes, acknowledge), 16 and 17 (the mode)
//   follow the link.
// - The receive unit fills RFDs in order (data, count with filled and end of
//   frame, status complete and OK) and stops with no resources after an RFD
//   marked end of list; a frame for an idle or starved unit is counted as a
//   resource error.
// - Statistics: the 16 standard counters; 0x70 writes them at the
//   statistics address, then 0xA007 at its byte 64, a while later, and
//   resets them.
// - NVM: every EEPROM word programmed is logged ("eeprom-write"), every
//   flash program and erase ("flash-program", "flash-erase"); both are kept
//   in the state folder ("eeprom" and "flash" blobs).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "hwx/hwxids.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/microwireeeprom.h"
#include "hwxsim/parallelflash.h"
#include "hwxsim/pci.h"
#include "hwxsim/ports.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

class Machine;
namespace machinefile {
class Entry;
}

// The maker's 10/100 PHY, as the card's PHY answers unless told otherwise.
constexpr uint32_t kFastEthernetPhyId = 0x01F3B400;

struct FastEthernetFlash {
  uint32_t bytes = 0x10000;  // 64, 128 or 256 KB
  std::vector<uint8_t> image = {};  // from byte 0, the rest erased
};

// What the PHY's reflectometer finds on the port's cable.
enum class FastEthernetCableFault : uint8_t { kNone, kOpen, kShort, kOpenAndShort };
struct FastEthernetCable {
  FastEthernetCableFault kind = FastEthernetCableFault::kNone;
  double metres = 0;        // to the fault: 0.8 m per count, at most 511 counts
  bool secondPass = false;  // on the pair register 28 bit 6 selects
};

// The signature a self-test writes ahead of its result word.
constexpr uint32_t kFastEthernetRomSignature = 0x6E5C0001;

struct FastEthernetConfig {
  uint16_t device = 0x0F10;
  uint8_t revision = 8;
  uint16_t subsystemVendor = HWX_MAKER_VENDOR_ID;
  uint16_t subsystemDevice = 0;
  uint32_t eepromWords = 64;               // 64 or 256
  std::vector<uint16_t> eepromImage = {};  // from word 0, the rest erased
  std::optional<FastEthernetFlash> flash = {};
  uint32_t phyId = kFastEthernetPhyId;
  std::optional<uint8_t> phyAddress = {};  // nothing: by the media
  bool phyVariant = false;                 // register 27 bit 15
  bool ipsecPresent = false;
  uint8_t ipsecCiphers = 0;  // 0-3
  FastEthernetCable cable = {};
};

// The fiber adapter (subsystem 0x0E11/0xB0E1): its PHY at address 0 and
// 100 Mb/s full duplex only.
inline bool IsFastEthernetFiber(const FastEthernetConfig& config) {
  return config.subsystemVendor == HWX_PELO_FIBER_SUBSYSTEM_VENDOR_ID &&
         config.subsystemDevice == HWX_PELO_FIBER_SUBSYSTEM_ID;
}

class FastEthernetModel : public DeviceModel {
 public:
  static constexpr uint64_t kScb = 0x00;
  static constexpr uint64_t kGeneralPointer = 0x04;
  static constexpr uint64_t kPort = 0x08;
  static constexpr uint64_t kFlashControl = 0x0C;
  static constexpr uint64_t kEepromControl = 0x0E;
  static constexpr uint64_t kMdiControl = 0x10;
  static constexpr uint64_t kLinkChange = 0x18;
  static constexpr uint64_t kGeneralControl = 0x1C;
  static constexpr uint64_t kGeneralStatus = 0x1D;
  static constexpr uint64_t kWindowBytes = 32;

  static constexpr int kRegisterBar = 0;
  static constexpr int kIoBar = 1;
  static constexpr int kFlashBar = 2;
  static constexpr size_t kExpansionRom = 0x30;

  // Throws std::invalid_argument, naming what is wrong, for an EEPROM or
  // flash size the controller cannot have or an image that does not fit.
  explicit FastEthernetModel(const FastEthernetConfig& config);
  ~FastEthernetModel() override;

  uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) override;
  void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                 uint32_t value) override;
  void LoadState(const std::filesystem::path& folder) override;
  void SaveState(const std::filesystem::path& folder) override;
  void KeepState(const std::filesystem::path& folder) override;

  const FastEthernetConfig& config() const { return config_; }
  MicrowireEeprom& eeprom() { return eeprom_; }
  // The flash part; null when none is fitted (made at the first access, on
  // the machine's clock).
  ParallelFlash* flash();
  MdioPhy& phy() { return phy_; }
  RegisterFile& registers() { return registers_; }
  // The fiber adapter (IsFastEthernetFiber).
  bool fiber() const { return IsFastEthernetFiber(config_); }

  // The port, as cables see it ("card.0" in machine files).
  PortEndpoint& endpoint() { return endpoint_; }
  // The link's speed and duplex now, a kLinkSpeed* mode bit (0: down).
  uint32_t LinkMode() const;
  // From a restart of the PHY's link to link up.
  static constexpr uint64_t kLinkUpNanoseconds = 200'000'000;

  // The 32 configure bytes the command unit last took, the individual
  // address, the standard statistics counters, and the frames the command
  // unit transmitted.
  const std::array<uint8_t, 32>& configure() const { return configure_; }
  const std::array<uint8_t, 6>& individualAddress() const { return individualAddress_; }
  std::array<uint32_t, 16>& statistics() { return statistics_; }
  const std::vector<std::vector<uint8_t>>& transmitted() const { return transmitted_; }

  // Fault knobs: the SCB command byte is never taken; command blocks never
  // complete (the unit stays active on the first); the receive unit never
  // becomes ready; a statistics dump never completes.
  void SetScbStuck(bool stuck) { scbStuck_ = stuck; }
  void SetCuStall(bool stall) { cuStall_ = stall; }
  void SetRuNeverReady(bool never) { ruNeverReady_ = never; }
  void SetDumpNever(bool never) { dumpNever_ = never; }
  // Fault knobs: MDI operations never finish (the ready bit stays clear and
  // the PHY is not reached); the EEPROM's data out reads 1 whatever it
  // drives.
  void SetMdiNeverReady(bool stuck) { mdiNeverReady_ = stuck; }
  void SetEepromDataOutHigh(bool high) { dataOutHigh_ = high; }
  // Fault knobs: the command unit ignores the configure block's MAC
  // loopback; the PHY keeps register 0's loopback bit clear.
  void SetMacLoopbackRefused(bool refused) { macLoopbackRefused_ = refused; }
  void SetPhyLoopbackRefused(bool refused) { phyLoopbackRefused_ = refused; }
  // Fault knob: the PHY offers the link nothing, so it never comes up.
  void SetLinkNeverUp(bool never);
  // Fault knob: every second reflectometer reading has the lowest bit of
  // its count flipped, so that no three readings agree.
  void SetTdrAlternating(bool alternating) { tdrAlternating_ = alternating; }
  // Fault knob: the interrupt control byte's software bit raises no cause.
  void SetSoftwareInterruptSilent(bool silent) { softwareInterruptSilent_ = silent; }
  // Fault knobs: a self-test writes a non-zero result word
  // (kSelfTestFailedResult); a self-test writes no signature (0).
  void SetSelfTestFails(bool fails) { selfTestFails_ = fails; }
  void SetSelfTestNoSignature(bool none) { selfTestNoSignature_ = none; }
  static constexpr uint32_t kSelfTestFailedResult = 0x00001000;

  static constexpr uint64_t kTdrNanoseconds = 20'000;
  static constexpr uint64_t kSelfTestNanoseconds = 10'000'000;

  // Each IPsec command block the command unit met while the engine ran:
  // its security record's control word and what the engine wrote (the
  // packet it encrypted or decrypted, or the digest; empty when it wrote
  // nothing).
  struct IpsecRun {
    uint16_t control;
    std::vector<uint8_t> output;
  };
  const std::vector<IpsecRun>& ipsecRuns() const { return ipsecRuns_; }
  // Fault knobs of the IPsec engine: it never completes a block (the
  // command unit stays active on it); it writes a status other than 9; it
  // writes a digest of zeros; it spoils the first byte it decrypts.
  void SetIpsecSilent(bool silent) { ipsecSilent_ = silent; }
  void SetIpsecBadStatus(bool bad) { ipsecBadStatus_ = bad; }
  void SetIpsecZeroDigest(bool zero) { ipsecZeroDigest_ = zero; }
  void SetIpsecCorruptDecrypt(bool corrupt) { ipsecCorruptDecrypt_ = corrupt; }

 private:
  class Endpoint final : public PortEndpoint {
   public:
    explicit Endpoint(FastEthernetModel& model) : model_(model) {}
    LinkOffer Offer() const override;
    uint32_t LinkSpeed() const override { return model_.LinkMode(); }
    void Receive(const Frame& frame) override { model_.Arrive(frame); }
    void LinkChanged() override { model_.RefreshLink(); }

   private:
    FastEthernetModel& model_;
  };

  void DefineRegisters();
  void ControlWritten();
  void MdiWritten(uint32_t value);
  void DefineScb();
  void ScbWritten(uint32_t written);
  void ScbCommand(uint8_t command);
  void PortWritten();
  void SelfTest(uint64_t address);
  // The reflectometer: a write of its register, and what a measurement
  // finds now.
  void TdrWritten(uint16_t value);
  uint16_t TdrReading();
  void RunCommandUnit(uint64_t block);
  // Runs one block: false when it does not complete.
  bool RunBlock(uint64_t block, uint16_t command);
  bool IpsecRunning();
  bool RunIpsec(uint64_t block);
  void Transmit(uint64_t block);
  void Receive(std::span<const uint8_t> frame);
  void Dump();
  void Cause(uint8_t cause);
  // The link side: the modes the PHY offers now, its status registers
  // brought up to date before a read, a write of its control register, a
  // restart of its link, and the link looked at again.
  uint32_t OfferedModes() const;
  void UpdatePhyStatus();
  void PhyControlWritten(uint16_t previous, uint16_t written);
  void RestartLink();
  void RefreshLink();
  void TellPartner();
  // A frame the command unit sent: back in a loopback, else onto the cable
  // while the link is up; a frame reaching the receive side meets its
  // faults first.
  void Route(const std::vector<uint8_t>& frame);
  void Arrive(Frame frame);
  uint8_t StatusByte() const;
  std::vector<uint8_t> Read(uint64_t physical, size_t bytes);
  void Write(uint64_t physical, std::span<const uint8_t> bytes);

  enum class CommandUnit : uint8_t { kIdle = 0, kSuspended = 1, kActive = 2 };
  enum class ReceiveUnit : uint8_t { kIdle = 0, kNoResources = 2, kReady = 4 };

  FastEthernetConfig config_;
  MicrowireEeprom eeprom_;
  std::unique_ptr<ParallelFlash> flash_;
  MdioPhy phy_;
  MdioBus mdio_;
  RegisterFile registers_;
  bool flashWriteEnabled_ = false;
  bool mdiNeverReady_ = false;
  bool dataOutHigh_ = false;
  bool macLoopbackRefused_ = false;
  bool phyLoopbackRefused_ = false;
  bool scbStuck_ = false;
  bool cuStall_ = false;
  bool ruNeverReady_ = false;
  bool dumpNever_ = false;
  bool tdrAlternating_ = false;
  bool softwareInterruptSilent_ = false;
  bool selfTestFails_ = false;
  bool selfTestNoSignature_ = false;
  uint64_t tdrReadings_ = 0;
  std::optional<uint64_t> tdrEvent_;

  CommandUnit cu_ = CommandUnit::kIdle;
  uint64_t cuBlock_ = 0;  // the block the unit is on
  ReceiveUnit ru_ = ReceiveUnit::kIdle;
  uint64_t ruFrame_ = 0;  // the next RFD to fill
  uint64_t statisticsAddress_ = 0;
  std::array<uint8_t, 32> configure_{};
  std::array<uint8_t, 6> individualAddress_{};
  std::array<uint32_t, 16> statistics_{};
  std::vector<std::vector<uint8_t>> transmitted_;

  std::vector<IpsecRun> ipsecRuns_;
  bool ipsecSilent_ = false;
  bool ipsecBadStatus_ = false;
  bool ipsecZeroDigest_ = false;
  bool ipsecCorruptDecrypt_ = false;

  Endpoint endpoint_{*this};
  bool linkNeverUp_ = false;
  bool linkUp_ = false;
  bool linkLatchedDown_ = false;  // register 1 reads the link down once
  uint64_t linkRestarted_ = 0;
  std::optional<uint64_t> linkEvent_;
};

// The card's function: IDs, configuration size, BARs and the expansion-ROM
// BAR.
FunctionDescription FastEthernetFunction(const FastEthernetConfig& config, PciAddress location);

Card& AddFastEthernetCard(Machine& machine, std::string name, PciAddress location,
                          const FastEthernetConfig& config);

// The machine-file model "fast-ethernet".
std::unique_ptr<DeviceModel> CreateFastEthernetModel(const CardDescription& card);
void ReadFastEthernetSettings(const machinefile::Entry& settings, CardDescription& card);
FaultAction ReadFastEthernetFault(const machinefile::Entry& fault, std::string_view name,
                                  const CardDescription& card);

}  // namespace hwxsim
