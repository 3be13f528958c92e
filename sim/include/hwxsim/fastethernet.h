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
//   with one PHY; 0x18 storage; general control 0x1C and general status
//   0x1D (bit 3 IPsec engine present, bits 5:4 its ciphers, bit 6 idle;
//   read-only).
// - The PHY: a clause-22 MdioPhy at address 1 (copper) or 0 (the fiber
//   adapter, subsystem 0x0E11/0xB0E1), its identifier from the settings;
//   the variant flag sets bit 15 of its register 27.
// - NVM: every EEPROM word programmed is logged ("eeprom-write"), every
//   flash program and erase ("flash-program", "flash-erase"); both are kept
//   in the state folder ("eeprom" and "flash" blobs).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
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
};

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

  // Fault knobs: MDI operations never finish (the ready bit stays clear and
  // the PHY is not reached); the EEPROM's data out reads 1 whatever it
  // drives.
  void SetMdiNeverReady(bool stuck) { mdiNeverReady_ = stuck; }
  void SetEepromDataOutHigh(bool high) { dataOutHigh_ = high; }

 private:
  void DefineRegisters();
  void ControlWritten();
  void MdiWritten(uint32_t value);

  FastEthernetConfig config_;
  MicrowireEeprom eeprom_;
  std::unique_ptr<ParallelFlash> flash_;
  MdioPhy phy_;
  MdioBus mdio_;
  RegisterFile registers_;
  bool flashWriteEnabled_ = false;
  bool mdiNeverReady_ = false;
  bool dataOutHigh_ = false;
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
