// The simulated first-generation 10G controller ("t301" in machine files):
// one PCI-X function with an XPAK optical module on its MDIO bus.
//
// - BAR 0: the 128 KB register window; BAR 1: the option-ROM flash, a
//   ParallelFlash of 64-512 KB that takes commands only while the flash field
//   of the EEPROM register (0x18, bits 4-5) reads 0x20; BAR 2: 32 I/O ports,
//   the register offset at +0 and its data at +4.
// - Registers: control 0 (0x0: 0x07F40000 resets the MAC, bit 3 resets the
//   link and clears itself, bit 5 MAC loopback, bit 18 LED off, bits 27-28
//   pause), control 1 (0x8: bit 13 reloads receive address 0 from the
//   EEPROM and clears itself), status (0x10, read-only: bit 1 link up, bit 11
//   66 MHz, bit 12 64-bit, bit 13 PCI-X, bits 14-15 the PCI-X speed), the
//   EEPROM lines (0x18: SK 0x1, CS 0x2, DI 0x4, DO 0x8) in front of a
//   64-word MicrowireEeprom, the interrupt cause (0x80: bit 2 a link change,
//   cleared by a read), the mask set and clear pair (0x90 shows the mask,
//   0x98 clears bits of it), the XAUI lane status (0x720: bit 12 aligned),
//   the clause-45 MDIO command (0x758: register or data bits 0-15, device
//   16-20, PHY address 21-25, bit 26 write, bit 27 read, neither an address
//   cycle; bit 30 busy until the cycle is done) and data (0x760: write data
//   in bits 0-15, read data in bits 16-31). Every other offset is storage
//   (receive addresses 0x180-0x1FC, multicast and VLAN tables, flow
//   control, pause time, 0x4050, the statistics).
// - The XPAK module answers at PHY address 0: its vendor name in device 1
//   registers 0x803A-0x803E, one character each; device 1 register 0 bit 15
//   resets it.
// - The link: up and aligned while the far end is there; a link reset takes
//   it down and brings it back aligned kLinkUpNanoseconds later. Every change
//   sets the link-change cause.
// - The data path (t301datapath.cpp): a transmit ring (0x608-0x620, run by
//   0x600 bit 1) and a receive ring (0x118-0x130, run by 0x100 bit 1) of
//   16-byte descriptors on the shared descriptor rings: a transmit tail
//   write sends the whole packets up to the tail (a descriptor with bit 24
//   of dword 2 ends one; each takes its length from bits 0-15), each done
//   bit (byte 12 bit 0) written when its wire time has passed; a frame
//   received fills the next receive descriptor (length in dword 2, byte 12:
//   done 0x1, end of packet 0x2) or, without one, is missed. Frames loop back
//   in MAC loopback (control 0 bit 5 with 0x4050 bit 10), else go over the
//   port's cable (ports.h) while the link is up; without a cable the far end
//   absorbs them. The packet buffer (0x48000 bytes, receive part first,
//   transmit part from 0x40000) keeps each frame that passed, 16-byte
//   aligned, and shows through the 4 KB windows at 0x5000 (page 0x4058) and
//   0x6000 (page 0x4060). Statistics 0x2000-0x21D8 clear when read (a
//   64-bit pair by its high half). The interrupt cause set (0x88) raises
//   causes in 0x80; a cause the mask lets through raises the function's
//   interrupt line. The ring registers keep only their writable bits.
// - Every EEPROM word and flash byte programmed is logged ("eeprom-write",
//   "flash-program", "flash-erase") and kept in the state folder
//   ("<card>.eeprom.bin", "<card>.flash.bin"); every frame that loops back
//   or crosses the cable is logged as "frame".
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hwx/hwxids.h"
#include "hwxsim/counters.h"
#include "hwxsim/descriptorrings.h"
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
class Card;
namespace machinefile {
class Entry;
}

namespace t301 {
constexpr uint64_t kRegisterWindow = 128 * 1024;
constexpr int kRegisterBar = 0;
constexpr int kFlashBar = 1;
constexpr int kIoBar = 2;
constexpr uint64_t kIoAddress = 0x0;
constexpr uint64_t kIoData = 0x4;

constexpr uint64_t kCtrl0 = 0x0;
constexpr uint64_t kCtrl1 = 0x8;
constexpr uint64_t kStatus = 0x10;
constexpr uint64_t kEeprom = 0x18;
constexpr uint64_t kInterruptCause = 0x80;
constexpr uint64_t kInterruptCauseSet = 0x88;
constexpr uint64_t kInterruptMaskSet = 0x90;
constexpr uint64_t kInterruptMaskClear = 0x98;
constexpr uint64_t kReceiveAddressLow = 0x180;
constexpr uint64_t kReceiveAddressHigh = 0x184;
constexpr uint64_t kXauiStatus = 0x720;
constexpr uint64_t kMdioCommand = 0x758;
constexpr uint64_t kMdioData = 0x760;
constexpr uint64_t kRxControl = 0x100;
constexpr uint64_t kTxControl = 0x600;
constexpr uint64_t kLoopbackControl = 0x4050;
constexpr uint64_t kFifoRxPage = 0x4058;
constexpr uint64_t kFifoTxPage = 0x4060;
constexpr uint64_t kFifoRxWindow = 0x5000;
constexpr uint64_t kFifoTxWindow = 0x6000;
constexpr uint64_t kFifoPageBytes = 0x1000;
constexpr uint64_t kPacketBufferBytes = 0x48000;
constexpr uint64_t kTxPacketBuffer = 0x40000;  // where the transmit part starts

// Statistics: the counters the data path keeps (a 64-bit pair: low, high).
constexpr uint64_t kStatTotalRx = 0x2000;  // pair
constexpr uint64_t kStatGoodRx = 0x2008;   // pair
constexpr uint64_t kStatRxOctets = 0x2040;  // pair, good frames with their FCS
constexpr uint64_t kStatCrcErrors = 0x2068;
constexpr uint64_t kStatMissed = 0x2080;
constexpr uint64_t kStatTx = 0x2100;        // pair
constexpr uint64_t kStatTxOctets = 0x2140;  // pair, with the FCS

constexpr uint32_t kCtrl0MacReset = 0x07F40000;
constexpr uint32_t kCtrl0LinkReset = 0x8;
constexpr uint32_t kCtrl1EepromReload = 0x2000;
constexpr uint32_t kStatusLinkUp = 0x2;
constexpr uint32_t kStatus66MHz = 0x800;
constexpr uint32_t kStatus64Bit = 0x1000;
constexpr uint32_t kStatusPciX = 0x2000;
constexpr unsigned kStatusPciXSpeedShift = 14;
constexpr uint32_t kEepromClock = 0x1;
constexpr uint32_t kEepromSelect = 0x2;
constexpr uint32_t kEepromDataIn = 0x4;
constexpr uint32_t kEepromDataOut = 0x8;
constexpr uint32_t kFlashField = 0x30;
constexpr uint32_t kFlashWritesOn = 0x20;
constexpr uint32_t kCauseLinkChange = 0x4;
constexpr uint32_t kLanesAligned = 0x1000;
constexpr uint32_t kMdioWrite = 0x04000000;
constexpr uint32_t kMdioRead = 0x08000000;
constexpr uint32_t kMdioBusy = 0x40000000;
constexpr uint32_t kReceiveAddressValid = 0x80000000;
constexpr uint32_t kCtrl0MacLoopback = 0x20;
constexpr uint32_t kLoopbackControlMac = 0x400;
constexpr uint32_t kUnitEnable = 0x2;  // of 0x100 and 0x600
constexpr uint32_t kTxEndOfPacket = 0x01000000;  // of a transmit descriptor's dword 2
constexpr uint8_t kDescriptorDone = 0x1;         // of byte 12
constexpr uint8_t kRxEndOfPacket = 0x2;          // of byte 12
constexpr size_t kReceiveBufferBytes = 16384;    // what each receive descriptor's buffer holds

constexpr uint16_t kXpakVendorFirst = 0x803A;
constexpr size_t kXpakVendorLength = 5;
constexpr unsigned kEepromWords = 64;

constexpr uint64_t kLinkUpNanoseconds = 50000;
constexpr uint64_t kMdioCycleNanoseconds = 2000;
}  // namespace t301

// The bus the card sits on, as the status register tells it.
struct T301Bus {
  bool pciX = true;
  uint32_t megahertz = 133;  // PCI 33 or 66; PCI-X 66, 100 or 133
  uint32_t bits = 64;        // 32 or 64
};

struct T301Config {
  uint16_t device = HWX_T301_TXN17401_DEVICE_ID;
  T301Bus bus{};
  // Five characters; shorter names are padded with spaces.
  std::string xpakVendor = "VAREK";
  // The EEPROM's words (missing ones erased); nothing: a valid image for the
  // device with the MAC address 02:1F:3A:01:00:00.
  std::optional<std::vector<uint16_t>> eeprom{};
  uint32_t flashBytes = 128 * 1024;  // 64, 128, 256 or 512 KB
  std::vector<uint8_t> flash{};      // the flash's first bytes (the rest erased)
};

// A valid EEPROM image: the address in words 0-2, the signature in word 10,
// the maker's vendor ID and the device in words 13 and 14, and word 63 making
// the 64 words sum to 0xBABA.
std::vector<uint16_t> T301EepromImage(uint16_t device, const uint8_t (&mac)[6]);

class T301Model : public DeviceModel {
 public:
  // Throws std::invalid_argument for a device ID of no T301, a bus or flash
  // the card cannot have, or an EEPROM image of more than 64 words.
  explicit T301Model(const T301Config& config);
  ~T301Model() override;

  uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) override;
  void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                 uint32_t value) override;
  void LoadState(const std::filesystem::path& folder) override;
  void SaveState(const std::filesystem::path& folder) override;
  void KeepState(const std::filesystem::path& folder) override;

  RegisterFile& registers() { return registers_; }
  MicrowireEeprom& eeprom() { return eeprom_; }
  // Made at first use, when the card is on a machine's clock.
  ParallelFlash& flash();
  MdioPhy& xpak() { return xpak_; }

  // The far end of the link until the port gets a cable (there by default):
  // without it a link reset leaves the link down.
  void SetFarEnd(bool there);
  // The port as cables see it (ports.h): it offers 10 Gb/s; its receive
  // side's fault knobs meet every frame that reaches it.
  PortEndpoint& endpoint() { return end_; }
  // Fault knobs of the data path: cause-set writes of the bit do not latch
  // (nothing: every bit latches); sent frames never get their done bits.
  void SetSilentCause(std::optional<unsigned> bit) { silentCause_ = bit; }
  void SetTxNeverDone(bool on) { txNeverDone_ = on; }
  // The packet buffer as the card holds it.
  std::span<const uint8_t> packetBuffer() const { return packetBuffer_; }
  // Fault knobs: the lanes never align (the link stays down); the status
  // reads link up while the lanes are not aligned; MDIO cycles never end
  // (and do nothing).
  void SetLanesNeverAlign(bool on) { lanesNeverAlign_ = on; }
  void SetLinkWithoutAlignment(bool on) { linkWithoutAlignment_ = on; }
  void SetMdioBusyStuck(bool on) { mdioBusyStuck_ = on; }
  // How many link resets the card has seen.
  uint64_t linkResets() const { return linkResets_; }

 private:
  class Endpoint final : public PortEndpoint {
   public:
    explicit Endpoint(T301Model& model) : model_(model) {}
    LinkOffer Offer() const override;
    uint32_t LinkSpeed() const override;
    void Receive(const Frame& frame) override { model_.Arrive(frame); }
    void LinkChanged() override { model_.RefreshLink(); }

   private:
    T301Model& model_;
  };
  // A packet on the wire: its frame and its descriptors.
  struct Outgoing {
    Frame frame;
    TxDescriptors descriptors;
  };

  void DefineRegisters();
  void DefineDataPath();
  void DefineInterrupts();
  void ResetDataPath();
  void KickTransmit();
  void CompleteTransmit(uint64_t generation);
  void SendFrame(const Frame& frame);
  void Arrive(Frame frame);
  void Keep(uint64_t part, uint64_t partBytes, uint64_t& next, const Frame& frame);
  static const RingLayout& RingLayoutOf(RingDirection direction);
  uint64_t WindowAt(uint64_t offset) const;
  uint32_t WindowRead(uint64_t offset) const;
  void WindowWrite(uint64_t offset, uint32_t value);
  void RaiseCauses(uint32_t causes);
  // Raises the function's interrupt line when a cause is pending (unmasked)
  // that was not before.
  void UpdateInterruptLine(uint32_t previousPending);
  bool MacLoopback() const;
  bool FarEndUp() const;
  void RefreshLink();
  void LogFrame(const Frame& frame) const;
  void ResetMac();
  void ResetLink();
  void SetLink(bool up);
  bool LinkUp() const;
  bool Aligned() const;
  void LoadReceiveAddress();
  void EepromLinesWritten(uint32_t value);
  void MdioCommand(uint32_t command);

  uint32_t statusBus_;
  RegisterFile registers_;
  MicrowireEeprom eeprom_;
  ParallelFlashConfig flashConfig_;
  std::vector<uint8_t> flashImage_;
  std::unique_ptr<ParallelFlash> flash_;
  MdioPhy xpak_;
  MdioBus mdio_;
  uint32_t ioAddress_ = 0;
  bool linkUp_ = true;
  bool farEnd_ = true;
  bool lanesNeverAlign_ = false;
  bool linkWithoutAlignment_ = false;
  bool mdioBusyStuck_ = false;
  uint64_t linkResets_ = 0;
  uint64_t linkRestarted_ = 0;
  std::optional<uint64_t> linkEvent_;

  Endpoint end_{*this};
  DescriptorRings txRing_;
  DescriptorRings rxRing_;
  ClearOnReadCounters counters_;
  std::vector<uint8_t> packetBuffer_;
  uint64_t rxKept_ = 0;  // where the next frame goes in each part
  uint64_t txKept_ = 0;
  std::deque<Outgoing> onWire_;
  uint64_t wireFreeAt_ = 0;
  uint64_t generation_ = 0;  // a MAC reset forgets the frames on the wire
  std::optional<unsigned> silentCause_;
  bool txNeverDone_ = false;
};

// The card's one function at location.
FunctionDescription T301Function(const T301Config& config, PciAddress location);

// Adds a T301 card (one function) to the machine.
Card& AddT301Card(Machine& machine, std::string name, PciAddress location,
                  const T301Config& config = {});

// The "t301" row of the machine files' model table.
void ReadT301Settings(const machinefile::Entry& settings, CardDescription& card);
FaultAction ReadT301Fault(const machinefile::Entry& fault, std::string_view name,
                          const CardDescription& card);
std::unique_ptr<DeviceModel> CreateT301Model(const CardDescription& card);

}  // namespace hwxsim
