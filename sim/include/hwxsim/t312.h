// The simulated T312: the card's two-port 10G controller generation.
//
// One model serves the card's two functions (ports 0 and 1). Each port has
// its own register file in BAR 0 (the 128 KB register window) and the MSI-X
// table in BAR 3; the ports share the SPI EEPROM and the semaphores.
//
// - Status (0x8): the port in bits 2-3.
// - Receive address 0 (0x5400, 0x5404): the port's permanent MAC address,
//   loaded from the NVM at power-up: the port's LAN core module starts at
//   the word that NVM word 0x9 (port 0) or 0xA (port 1) points to, and the
//   address is in its next three words. Without such a pointer (0 or 0xFFFF)
//   both registers read 0.
// - EEC (0x10010), the EEPROM lines: SK bit 0, CS bit 1, DI bit 2 drive the
//   part while the port holds the grant; DO bit 3 is the part's output then.
//   Setting REQ (bit 6) asks for the lines; GNT (bit 7) shows that the port
//   has them, which it gets only while the other port does not hold them.
//   Clearing REQ gives them back and deselects the part. Bit 8 (present),
//   bit 10 (16-bit addresses) and bits 11-14 (size: 2^(n+6) words) describe
//   the part. Bits 4-5, the flash write-enable field, are storage (01 at
//   reset: flash writes disabled).
// - EERD (0x10014): writing (word << 2) | 1 reads the word at once: bit 1
//   (done) is set and bits 16-31 hold the word.
// - SWSM (0x10140), card-wide: SMBI (bit 0) reads as set while someone holds
//   it, and reading it clear takes it; writing 0 gives it back. SWESMBI
//   (bit 1): a write of 1 takes it unless firmware holds it; it reads back 1
//   only for software.
// - SW_FW_SYNC (0x10160), card-wide storage: software resource bits and the
//   firmware's bits five places higher.
// - FWSM (0x10148), the function-control register (0x10150) and the BAR
//   control register (0x110F4) read 0: no manageability firmware mode, no
//   function swap, no flash. Every other offset of BAR 0 and BAR 3 is plain
//   storage.
//
// The semaphore registers are meant for whole 32-bit accesses, as the
// family's code makes them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hwx/hwxids.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/spieeprom.h"

namespace hwxsim {

namespace machinefile {
class Entry;
}

namespace t312 {

constexpr int kPorts = 2;

// Registers (offsets in BAR 0).
constexpr uint64_t kStatus = 0x00008;
constexpr uint64_t kReceiveAddressLow = 0x05400;
constexpr uint64_t kReceiveAddressHigh = 0x05404;
constexpr uint64_t kEec = 0x10010;
constexpr uint64_t kEerd = 0x10014;
constexpr uint64_t kSwsm = 0x10140;
constexpr uint64_t kFwsm = 0x10148;
constexpr uint64_t kFunctionControl = 0x10150;
constexpr uint64_t kSwFwSync = 0x10160;
constexpr uint64_t kBarControl = 0x110F4;

constexpr unsigned kStatusLanIdShift = 2;
constexpr uint32_t kReceiveAddressValid = 0x80000000;

constexpr uint32_t kEecClock = 0x001;
constexpr uint32_t kEecChipSelect = 0x002;
constexpr uint32_t kEecDataIn = 0x004;
constexpr uint32_t kEecDataOut = 0x008;
constexpr uint32_t kEecFlashWriteField = 0x030;
constexpr uint32_t kEecFlashWritesDisabled = 0x010;
constexpr uint32_t kEecRequest = 0x040;
constexpr uint32_t kEecGrant = 0x080;
constexpr uint32_t kEecPresent = 0x100;
constexpr uint32_t kEecAddress16 = 0x400;
constexpr unsigned kEecSizeShift = 11;

constexpr uint32_t kEerdStart = 0x1;
constexpr uint32_t kEerdDone = 0x2;
constexpr unsigned kEerdAddressShift = 2;
constexpr uint32_t kEerdAddressMask = 0xFFFC;
constexpr unsigned kEerdDataShift = 16;

constexpr uint32_t kSmbi = 0x1;
constexpr uint32_t kSwesmbi = 0x2;
constexpr unsigned kFirmwareShift = 5;  // SW_FW_SYNC: firmware bit of resource m is m << 5

// NVM words.
constexpr uint16_t kLanCoreModulePointer = 0x9;  // port 0; port 1's follows
constexpr uint16_t kChecksumWord = 0x3F;
constexpr uint16_t kChecksumBase = 0xBABA;

// BARs and capabilities.
constexpr int kRegisterBar = 0;
constexpr int kMsixBar = 3;
constexpr uint64_t kRegisterWindow = 0x20000;
// BAR 0 holds the register window followed by the flash window, whose size
// the BAR control register's flash-size field gives; its reset value names
// no flash.
constexpr uint64_t kFlashWindow = 0;
constexpr uint64_t kMsixTableSize = 0x4000;
constexpr uint16_t kMsixVectors = 64;
constexpr size_t kMsiCapability = 0x50;
constexpr size_t kMsixCapability = 0x70;  // message control at 0x72
constexpr size_t kPciExpressCapability = 0xA0;

// A hold of a semaphore that lasts until it is let go.
constexpr uint64_t kForever = UINT64_MAX;

}  // namespace t312

using MacAddress = std::array<uint8_t, 6>;

struct T312Config {
  uint16_t device = HWX_T312_SFP_DEVICE_ID;
  uint16_t subsystemVendor = HWX_CARD_SUBSYSTEM_VENDOR_ID;
  uint16_t subsystemDevice = HWX_CARD_SUBSYSTEM_ID;
  SpiEepromConfig eeprom;
  // The NVM from word 0; words past its end are erased (0xFFFF).
  std::vector<uint16_t> nvm;
  // A port's permanent MAC address, written into the port's LAN core module
  // in the NVM; the checksum word is then set for the resulting image.
  std::array<std::optional<MacAddress>, t312::kPorts> macs;
};

// The NVM a card of this configuration starts with. Throws
// std::invalid_argument when the image does not fit the part, or a MAC
// address is given for a port whose LAN core module pointer is absent or
// points past the part.
std::vector<uint16_t> T312InitialNvm(const T312Config& config);
// The checksum word of a whole part's NVM: 0xBABA less the sum of words
// 0x00-0x3E and of the sections the pointer words 0x03-0x0E name.
uint16_t T312NvmChecksum(const std::vector<uint16_t>& nvm);

// The configuration space of one of the card's functions. Physical
// addresses come from the card's location, so that cards never overlap.
FunctionDescription T312Function(const T312Config& config, PciAddress location, uint8_t function);

class T312Model : public DeviceModel {
 public:
  // Throws std::invalid_argument for a configuration the part or the NVM
  // cannot take.
  explicit T312Model(const T312Config& config = {});

  uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) override;
  void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                 uint32_t value) override;
  // The EEPROM's contents as the blob "eeprom"; loading them is a power-up,
  // so the ports take their MAC addresses from the loaded NVM.
  void LoadState(const std::filesystem::path& folder) override;
  void SaveState(const std::filesystem::path& folder) override;

  SpiEeprom& eeprom() { return eeprom_; }
  RegisterFile& registers(uint8_t port) { return ports_[port].registers; }
  // The port that holds the EEPROM lines, if any.
  std::optional<uint8_t> grantHolder() const { return grantHolder_; }

  // The firmware holder, also another port's driver in SMBI's case: takes
  // semaphore bits of SWSM (SMBI, SWESMBI) or SW_FW_SYNC (any bits) now and
  // lets them go after nanoseconds of virtual time. A timed hold of a bit
  // software can write (SMBI, SW_FW_SYNC) ends early when software clears
  // it, as a stuck owner's bit is cleared; a hold for t312::kForever is stuck
  // for good (writes cannot clear it); 0 lets the bits go now. A later hold
  // of a bit replaces an earlier one. Throws std::invalid_argument for other
  // registers or bits.
  void HoldSemaphore(uint64_t offset, uint32_t bits, uint64_t nanoseconds);
  // Fault knob: no port is granted the EEPROM lines from now on (a holder
  // keeps them).
  void StopGrants(bool stop) { grantsStopped_ = stop; }

 private:
  struct Port {
    RegisterFile registers;
    RegisterFile msix;
  };
  // A card-wide semaphore register.
  struct Semaphore {
    uint32_t value = 0;
    uint32_t visible = 0;  // held bits that software sees set
    uint32_t timed = 0;
    uint32_t stuck = 0;
    std::array<uint64_t, 32> serial{};  // which hold a timed bit belongs to
  };

  void DefineRegisters(uint8_t port);
  void LoadMacAddresses();
  void ReadEec(uint8_t port);
  void WriteEec(uint8_t port);
  void WriteEerd(uint8_t port);
  bool HasGrant(uint8_t port);
  void DriveLines(uint8_t port);
  uint32_t TakeSwsm();
  Semaphore* SemaphoreAt(uint64_t offset);
  static void WriteSemaphore(Semaphore& semaphore, uint32_t written);
  static void LetGo(Semaphore& semaphore, uint32_t bits);

  std::array<Port, t312::kPorts> ports_;
  SpiEeprom eeprom_;
  std::optional<uint8_t> grantHolder_;
  bool grantsStopped_ = false;
  Semaphore swsm_;
  Semaphore swFwSync_;
  uint64_t lastHold_ = 0;
};

// Adds a T312 card (both functions, configured as T312Function gives them)
// at location.
Card& AddT312Card(Machine& machine, std::string name, PciAddress location,
                  const T312Config& config = {});

// The "t312" row of the machine files' model table.
std::unique_ptr<DeviceModel> CreateT312Model(const CardDescription& card);
void ReadT312Settings(const machinefile::Entry& settings, CardDescription& card);

}  // namespace hwxsim
