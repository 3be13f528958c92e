// A machine with one simulated T312 card ("nic0" at 0000:03:00, both ports),
// the library started driverless unless a test says otherwise, in two forms:
// - ModuleCardTest: the real module 3 serves the card; tests of the family
//   and of what lies above it open a port with Open().
// - CardTest: a test family in place of module 3 claims the card: it maps
//   the port's register window (BAR 0) and answers the MAC register slots
//   with plain accesses to it, the permanent MAC address from receive address
//   0 and the T312 generation's MAC type. Tests of code that reaches the card
//   through an adapter handle (the core's generic routines, the 10G shared
//   code) open a port with Open() or take the shared code's record of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "diax/diax.h"
#include "hwx/hwx.h"
#include "hwxsim/microwireeeprom.h"
#include "hwxsim/parallelflash.h"
#include "hwxsim/t312.h"
#include "module3/merx_type.h"
#include "moduletable.h"
#include "platformtest.h"

namespace cardtest {

// The library MAC type the test family gives the card: the T312 generation.
constexpr HWX_MAC_TYPE kT312MacType = 0x30002;

constexpr uint64_t kMillisecond = 1000000;  // virtual nanoseconds

HWX_DEVICE_LOCATION Port(UINT32 port);

// A copper card of the device whose NVM lives in its flash, with the flash
// part writable (its status register protects nothing).
hwxsim::T312Config CopperCardWithFlash(UINT16 device, std::vector<uint16_t> nvm);

class ModuleCardTest : public platformtest::PlatformTest {
 protected:
  // Releases every adapter still open.
  ~ModuleCardTest() override;

  // Adds the card to the machine and starts the library.
  void Build(const hwxsim::T312Config& config = {}, HWX_OS_INIT_OPTIONS options = {1, 0, 0});
  // An adapter of the port; the test fails when initialisation does, and
  // the answer is then null.
  HWX_ADAPTER_HANDLE Open(UINT32 port = 0, UINT32 flags = platformtest::kToolFlags);
  // Leaves the card's register reads and writes out of the operation log.
  void MuteRegisterAccesses();

  hwxsim::T312Model& model() { return *model_; }
  hwxsim::PciFunction& function(UINT8 port) { return *card_->function(port); }
  // Port 0's register at offset as the card holds it, and set on the card's
  // side (no register write is logged).
  UINT32 Peek(uint64_t offset) { return model_->registers(0).Peek(offset); }
  void Poke(uint64_t offset, UINT32 value) { model_->registers(0).Poke(offset, value); }

  hwxsim::Card* card_ = nullptr;
  hwxsim::T312Model* model_ = nullptr;
};

// Port 0 of the card served by the real module 3, opened as a diagnostics
// node: the list of supported adapters made and its first node initialised
// with the update tool's flags.
class DiaxNodeTest : public ModuleCardTest {
 protected:
  ~DiaxNodeTest() override;

  // Adds the card, starts the library (driverless unless the options say
  // otherwise) and opens the node; the test fails when any step does, and
  // the answer is then null.
  DIAX_ADAPTER_NODE* OpenNode(const hwxsim::T312Config& config = {},
                              HWX_OS_INIT_OPTIONS options = {1, 0, 0});

  DIAX_ADAPTER_LIST list_ = nullptr;
  DIAX_ADAPTER_NODE* node_ = nullptr;
};

class CardTest : public ModuleCardTest {
 protected:
  ~CardTest() override;

  void Build(const hwxsim::T312Config& config = {}, HWX_OS_INIT_OPTIONS options = {1, 0, 0});
  // An adapter of the port, initialised by the test family.
  HWX_ADAPTER_HANDLE Open(UINT32 port, UINT32 flags = 0) {
    return ModuleCardTest::Open(port, flags);
  }
  // The 10G shared code's record of the port, set up as the family does:
  // the handle, the register window, the PCI identity of the port, and the
  // operation tables of its generation.
  merx_hw MerxRecord(UINT32 port);

 private:
  moduletable::ScopedModuleTable table_;
};

// A machine built from a machine file's text in place of the test's own
// machine, installed for the test, with the library started (driverless
// unless the options say otherwise): the card at 0000:03:00 is opened
// through the real module 3. The adapters are
// released and the library's state reset while the machine is installed.
class MachineFileTest : public platformtest::PlatformTest {
 protected:
  ~MachineFileTest() override;

  // Builds the machine, in place of one loaded before (as a second run of a
  // program); fileName names it in messages, and the files it names are
  // found beside it. The test fails when loading or the library's start
  // does.
  void Load(std::string_view text, const std::string& fileName = "test.json",
            HWX_OS_INIT_OPTIONS options = {1, 0, 0});
  // An adapter of the port opened with the tool's flags; null (and the test
  // failed) when initialisation fails.
  HWX_ADAPTER_HANDLE Open(UINT32 port = 0);
  // The adapter at the location opened with the flags; null (and the test
  // failed) when initialisation fails.
  static HWX_ADAPTER_HANDLE OpenAt(HWX_DEVICE_LOCATION location,
                                   UINT32 flags = platformtest::kToolFlags);

  // The NVM faults of the older cards (a Microwire EEPROM and a parallel
  // flash), with the fault's knob on: an image write that changes words 3-19
  // fails with 0xC86A200C and changes no word outside them (the MAC words and
  // the checksum among them); with the knobs let go the same write takes and
  // the words sum to 0xBABA.
  static void ExpectEepromFaultThenRepair(HWX_ADAPTER_HANDLE handle,
                                          hwxsim::MicrowireEeprom& eeprom);
  // A flash image over a part whose byte 16 a program or an erase leaves
  // alone fails and leaves the byte wrong; with the knobs let go it takes.
  static void ExpectFlashFaultThenRepair(HWX_ADAPTER_HANDLE handle, hwxsim::ParallelFlash& flash);
  // Every NVM fault knob of the older cards, as a machine file's fault entry,
  // through the check above that fits it: open(fault) loads a card with the
  // fault and opens it, answering its handle, EEPROM and flash.
  template <typename Open>
  static void ExpectEachOlderNvmFaultThenRepair(Open&& open) {
    for (const char* fault : {R"({"fault": "eeprom_write_protected"})",
                              R"({"fault": "eeprom_writes_fail_after", "count": 2})",
                              R"({"fault": "flash_program_fault", "address": 16})",
                              R"({"fault": "flash_erase_fault", "address": 16})"}) {
      SCOPED_TRACE(fault);
      const auto [handle, eeprom, flash] = open(std::string(fault));
      ASSERT_NE(handle, nullptr);
      if (std::string(fault).find("eeprom") != std::string::npos)
        ExpectEepromFaultThenRepair(handle, *eeprom);
      else
        ExpectFlashFaultThenRepair(handle, *flash);
    }
  }

  hwxsim::Machine& loaded() { return *loaded_; }
  hwxsim::T312Model& card() { return loaded_->FindCard("nic0")->model<hwxsim::T312Model>(); }

 private:
  // Releases the adapters and resets the library while the machine is
  // installed, then drops it.
  void Unload();

  std::unique_ptr<hwxsim::Machine> loaded_;
  std::optional<hwxsim::ScopedMachine> installed_;
};

}  // namespace cardtest
