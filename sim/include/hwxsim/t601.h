// The simulated T601 ("t601" in machine files): the module-4 family's 10G
// controller, whose ports reach their registers through a 4 KB window.
//
// A card has two functions, the ports 0 and 1, each with BAR 0 (4 KB). The
// window is the card's: both functions see the same registers.
// - Direct registers: the EEPROM command (0x20: bits 0-15 the word, bit 16
//   starts a read, bit 17 a write; each bit reads 1 for its busy time) and
//   data (0x24) over a 1,024-word store; the flash command (0x28: opcode in
//   bits 24-31, an address or data in bits 0-23; bit 0 busy, bits 1-2 the
//   FIFO state, 2 when ready) and data (0x2C) over a 1 MB SpiFlash; 0x30
//   reset and port control (storage); the indexed pairs 0x50 + 8i (the
//   address of an indexed register) and 0x54 + 8i (its data), i = 0-3.
// - Indexed registers (storage unless named): 0x2084 sends an MDIO frame to
//   the PHYs (clause 45: bits 30-31 0, operation 00 address, 01 write, 11
//   read; clause 22: bits 30-31 01, operation 01 write, 10 read; PHY address
//   in bits 23-27, device or register in bits 18-22, data in bits 0-15, a
//   read's answer there); a clause-45 frame sets bit 0 of 0x21F0 (written 1
//   clears it). 0x2800/0x280C (port 0) and 0x2A00/0x2A0C (port 1) show the
//   lanes: 0x0F0F0000 and 0xF while the port's link is up. 0xA0 reads 128.
// - The PHYs: kind and address per port come from the EEPROM's SW section
//   when the card is built (the SW section's start found by the chain of
//   section sizes from word 0). A clause-45 kind (every kind but 2 and 5)
//   sits at MDIO address (address | port): a 10G PHY whose firmware starts
//   when its start script writes 2 to 1.0xC300: from then on its heartbeat
//   3.0xD7EE counts milliseconds, 3.0xD7FD reads 48 and, with link, 0x70;
//   3.0x21 bit 15 and 7.0x30 (0x19) show the link; 4.0xC000 bit 14 is its
//   loopback, which brings the link up by itself. A clause-22 kind is a 1G
//   copper PHY at its address.
// - Queue pairs per port (t601port.h): the control queue pair that the
//   context address at indexed port x 8 (+4) starts, its doorbell 0x40
//   running operation entries that create and destroy the completion
//   queues, the event queue and the NIC queue pair, with control
//   completions and event entries; the NIC queue pair's sends and receives
//   with their completions; the completion doorbell 0x44 handing entries
//   back; counters at port x 0x200 + 0x2100-0x2188 (sim/devices/t601.md).
// - Link: a cabled port's is the cable's; an uncabled one's is up unless
//   the "link" setting or the link_down fault says not. Frames loop back in
//   the PHY's loopback, else cross the cable.
// - The EEPROM's words and the flash's bytes are kept in the state folder
//   ("eeprom", "flash"); every EEPROM word written is logged
//   ("eeprom-write").
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hwx/hwxids.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/frames.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/ports.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/spiflash.h"

namespace hwxsim {

namespace machinefile {
class Entry;
}

// A port's PHY as the SW section names it.
struct T601Phy {
  uint8_t kind = 4;  // the EEPROM's PHY type byte
  uint8_t address = 0;
};

// An EEPROM built as a chain of sections: word 0 puts FW at 4 n + 1, each
// section's size (in units of 4 words, one copy each) follows, SW holds the
// MAC address, the PHYs and its checksum.
struct T601Chain {
  uint8_t firstSection = 3;  // word 0: the FW section at 4 x 3 + 1 = 13
  // FW, SW, MA, RO, FN sizes in units of 4 words (SW at least 16).
  std::array<uint8_t, 5> sizes = {4, 16, 4, 4, 4};
  MacAddress mac = {0x02, 0x1F, 0x3B, 0x00, 0x00, 0x10};
  std::array<T601Phy, 2> phys = {};
};

struct T601Config {
  uint16_t device = HWX_T601_DEVICE_ID;
  uint16_t subsystemVendor = HWX_MODULE4_VENDOR_ID;
  uint16_t subsystemDevice = 0x0001;
  uint8_t revision = 1;
  // The EEPROM's words (up to 1,024, the rest erased); empty: the chain's.
  std::vector<uint16_t> eeprom;
  T601Chain chain;
  std::vector<uint8_t> flashImage;  // the rest erased
  bool link = true;
};

// The 1,024 words of an EEPROM built from the chain.
std::vector<uint16_t> T601ChainImage(const T601Chain& chain);

class T601Model : public DeviceModel {
 public:
  static constexpr uint32_t kWindowBytes = 0x1000;
  static constexpr uint32_t kEepromWords = 1024;
  static constexpr uint64_t kEepromCommand = 0x20;
  static constexpr uint64_t kEepromData = 0x24;
  static constexpr uint64_t kFlashCommand = 0x28;
  static constexpr uint64_t kFlashData = 0x2C;
  static constexpr uint64_t kResetControl = 0x30;
  static constexpr uint64_t kIndexAddress = 0x50;  // + 8 x pair
  static constexpr uint64_t kIndexData = 0x54;
  static constexpr unsigned kPairs = 4;
  static constexpr uint32_t kMdio = 0x2084;
  static constexpr uint32_t kMdioDone = 0x21F0;
  static constexpr uint64_t kEepromReadNanoseconds = 20000;
  static constexpr uint64_t kEepromWriteNanoseconds = 200000;
  static constexpr uint64_t kFlashCommandNanoseconds = 2000;

  explicit T601Model(const T601Config& config);
  ~T601Model() override;

  uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) override;
  void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                 uint32_t value) override;
  void LoadState(const std::filesystem::path& folder) override;
  void SaveState(const std::filesystem::path& folder) override;
  void KeepState(const std::filesystem::path& folder) override;

  // The test's side.
  const std::vector<uint16_t>& eeprom() const { return eeprom_; }
  SpiFlash& flash() { return flash_; }
  RegisterFile& indexed() { return indexed_; }
  RegisterFile& direct() { return direct_; }
  // The PHY of a port with a clause-45 kind (null otherwise), and the
  // clause-22 one.
  MdioPhy* phy(uint8_t port) { return phys_[port].get(); }
  // The MDIO address a port's PHY answers at.
  uint8_t phyAddress(uint8_t port) const;
  bool link(uint8_t port) const;
  // The port as cables see it.
  PortEndpoint& endpoint(uint8_t port);
  // Fault knobs.
  void StickEepromBusy(bool stuck) { eepromStuck_ = stuck; }
  // Fault knob: EEPROM writes run their busy time but leave the word alone.
  void LoseEepromWrites(bool lost) { eepromWritesLost_ = lost; }
  // Fault knob: the 10G PHYs' loopback bit (4.0xC000 bit 14) keeps the
  // level given, whatever is written (nothing: it takes what is written).
  void StickPhyLoopback(std::optional<bool> level) { loopbackStuck_ = level; }
  void StickFlashBusy(bool stuck) { flashStuck_ = stuck; }
  void HoldFlashFifo(bool held) { fifoHeld_ = held; }
  void StopHeartbeat(bool stopped) { heartbeatStopped_ = stopped; }
  void WithholdMdioCompletion(bool withheld) { completionWithheld_ = withheld; }
  void HoldLinkDown(uint8_t port, bool down) { linkDown_[port] = down; }
  void HoldCqpNotReady(bool held) { cqpNeverReady_ = held; }
  // The error code every control completion carries (0: none).
  void SetControlCompletionError(uint32_t code) { controlError_ = code; }
  void MisnameEvents(bool misnamed) { ceqWrongQueue_ = misnamed; }
  void WithholdSendBit(bool withheld) { sendWithoutBit24_ = withheld; }

 private:
  class Phy;
  class Port;
  void DefineDirect();
  void DefineIndexed();
  void DefineQueues();
  void QueuePairDoorbell(uint32_t value);
  void CompletionDoorbell(uint32_t value);
  bool PhyLoopback(uint8_t port) const;
  void EepromCommand(uint32_t value);
  void FlashCommand(uint32_t value);
  uint8_t Transfer(uint8_t out);
  void Frame(uint32_t frame);
  void ShowLanes(uint64_t offset);
  VirtualClock& clock();
  bool Busy(uint64_t until) const;

  std::vector<uint16_t> eeprom_;
  SpiFlash flash_;
  RegisterFile direct_;
  RegisterFile indexed_;
  MdioBus bus_;
  std::array<std::unique_ptr<MdioPhy>, 2> phys_;
  std::array<uint8_t, 2> addresses_{};
  bool linkSetting_;
  uint64_t eepromBusyUntil_ = 0;
  uint64_t flashBusyUntil_ = 0;
  bool eepromStuck_ = false;
  bool eepromWritesLost_ = false;
  std::optional<bool> loopbackStuck_;
  bool flashStuck_ = false;
  bool fifoHeld_ = false;
  bool heartbeatStopped_ = false;
  bool completionWithheld_ = false;
  std::array<bool, 2> linkDown_{};
  bool cqpNeverReady_ = false;
  uint32_t controlError_ = 0;
  bool ceqWrongQueue_ = false;
  bool sendWithoutBit24_ = false;
  std::array<std::unique_ptr<Port>, 2> ports_;
};

// The two functions of a card at the location.
std::vector<FunctionDescription> T601Functions(const T601Config& config, PciAddress location);

Card& AddT601Card(Machine& machine, std::string name, PciAddress location,
                  const T601Config& config = {});

// Machine files: the "t601" model's settings and faults.
void ReadT601Settings(const machinefile::Entry& settings, CardDescription& card);
FaultAction ReadT601Fault(const machinefile::Entry& fault, std::string_view name,
                          const CardDescription& card);
std::unique_ptr<DeviceModel> CreateT601Model(const CardDescription& card);

}  // namespace hwxsim
