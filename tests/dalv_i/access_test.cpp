// The 40G adapter's windows onto its device on the simulated card:
// registers directly and through firmware (bounds, the plain path with a
// blank NVM or in debug mode, the configuration-space window), the access
// test, PHY registers and the PHY-address bookkeeping, the alternate RAM,
// and the identity answers.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "hwxsim/mdiophy.h"
#include "module5/dalv_adminq_i.h"

namespace dalv_access {

using dalvtest::DalvAdapterTest;
using dalvtest::kAllFlags;
using dalvtest::kMillisecond;
using dalvtest::kToolFlags;

constexpr UINT32 kLastRegister = 0x3FFFFF;
constexpr UINT32 kPastRegisters = 0x400000;
constexpr UINT32 kScratch = 0x3FFFFC;  // storage on the card
constexpr UINT16 kDebugRead = 0xFF03;
constexpr UINT16 kDebugWrite = 0xFF04;
constexpr UINT32 kConfigSpaceFlag = 0x2;
constexpr size_t kCommandRegister = 0x04;  // PCI configuration space
constexpr uint32_t kMemorySpace = 0x0002;

class DalvAccessTest : public DalvAdapterTest {};

// Both paths refuse an offset past the 4 MB window before touching the
// device, and pass on anything inside it (the card itself refuses a
// misaligned firmware access).
TEST_F(DalvAccessTest, BothRegisterPathsStopAtTheWindowsEnd) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kAllFlags);
  ASSERT_NE(handle, nullptr);
  struct Path {
    const char* name;
    HWX_STATUS (*read)(HWX_ADAPTER_HANDLE, UINT32, UINT32*);
    HWX_STATUS (*write)(HWX_ADAPTER_HANDLE, UINT32, UINT32);
  };
  const Path paths[] = {{"direct", &_HwxDalvReadMacRegister32, &_HwxDalvWriteMacRegister32},
                        {"firmware", &_HwxDalvReadMacRegister32Aq, &_HwxDalvWriteMacRegister32Aq}};
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    const size_t sent = Opcodes().size();
    UINT32 value = 0x1234;
    EXPECT_EQ(path.read(handle, kPastRegisters, &value), HWX_STATUS_INVALID_MAC_REGISTER);
    EXPECT_EQ(path.write(handle, kPastRegisters, 1), HWX_STATUS_INVALID_MAC_REGISTER);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(Opcodes().size(), sent) << "nothing reached firmware";
    EXPECT_NE(path.read(handle, kLastRegister, &value), HWX_STATUS_INVALID_MAC_REGISTER);
    Poke(kScratch, 0xA5A5A5A5);
    EXPECT_EQ(path.read(handle, kScratch, &value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value, 0xA5A5A5A5u);
    EXPECT_EQ(path.write(handle, kScratch, 0x5A5A5A5A), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Peek(kScratch), 0x5A5A5A5Au);
  }
}

// Normally the firmware path sends the debug register commands; with a
// blank NVM or in firmware debug mode it uses the register slots, which
// are the configuration-space window when the adapter was opened so.
TEST_F(DalvAccessTest, TheFirmwarePathFallsBackToTheRegisterSlots) {
  struct Case {
    const char* name;
    UINT32 flags;
    bool blank;
    bool debug;
    bool firmware;  // the debug commands carry the accesses
  };
  const Case cases[] = {
      {"normal", kAllFlags, false, false, true},
      {"blank NVM", kAllFlags, true, false, false},
      {"debug mode", kAllFlags, false, true, false},
      {"configuration space, blank NVM", kAllFlags | kConfigSpaceFlag, true, false, false},
      {"configuration space, debug mode", kAllFlags | kConfigSpaceFlag, false, true, false},
  };
  Build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = Open(c.flags);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->RegisterSet == nullptr, (c.flags & kConfigSpaceFlag) != 0);
    hw(handle).nvm.blank_nvm_mode = c.blank;
    dalv(handle).IsDebugModeOn = c.debug;
    const auto before = Opcodes();
    Poke(kScratch, 0x11223344);
    UINT32 value = 0;
    EXPECT_EQ(_HwxDalvReadMacRegister32Aq(handle, kScratch, &value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value, 0x11223344u);
    EXPECT_EQ(_HwxDalvWriteMacRegister32Aq(handle, kScratch, 0x55667788), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Peek(kScratch), 0x55667788u);
    // A slot that fails is not a value read.
    EXPECT_EQ(_HwxDalvReadMacRegister32Aq(handle, kScratch, nullptr),
              HWX_STATUS_INVALID_PARAMETER);
    const auto after = Opcodes();
    EXPECT_EQ(after.count(kDebugRead) - before.count(kDebugRead), c.firmware ? 1u : 0u);
    EXPECT_EQ(after.count(kDebugWrite) - before.count(kDebugWrite), c.firmware ? 1u : 0u);
    ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  }
}

TEST_F(DalvAccessTest, ARefusedDebugCommandIsAnAdminQueueFailure) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kAllFlags);
  ASSERT_NE(handle, nullptr);
  for (const UINT16 opcode : {kDebugRead, kDebugWrite})
    firmware().Script(opcode, {.retval = hwxsim::T401Firmware::kEinval});
  UINT32 value = 0x77;
  EXPECT_EQ(_HwxDalvReadMacRegister32Aq(handle, kScratch, &value),
            HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_EQ(value, 0x77u);
  EXPECT_EQ(_HwxDalvWriteMacRegister32Aq(handle, kScratch, 1),
            HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
}

// A card whose registers answer all ones is given 0 + 10 + 40 + ... +
// 1,000 ms before the test gives up; a card that answers at once costs no
// wait, and a card gone from the bus (its vendor ID reads all ones too)
// ends the test at its first read.
TEST_F(DalvAccessTest, TheAccessTestWaitsOutACardReadingAllOnes) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  uint64_t start = Now();
  EXPECT_EQ(_HwxDalvTestRegisterAccess(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Now() - start, 0u);
  // Memory decoding off: the registers read all ones, the vendor ID answers.
  hwxsim::PciFunction& function = *model().card().functions()[0];
  const uint32_t command = function.ConfigRead(kCommandRegister, 2);
  function.ConfigWrite(kCommandRegister, 2, command & ~kMemorySpace);
  start = Now();
  EXPECT_EQ(_HwxDalvTestRegisterAccess(handle), HWX_STATUS_REGISTER_ACCESS_FAILED);
  EXPECT_EQ(Now() - start, 3850 * kMillisecond);
  function.ConfigWrite(kCommandRegister, 2, command);
  model().card().SetPowered(false);
  start = Now();
  EXPECT_EQ(_HwxDalvTestRegisterAccess(handle), HWX_STATUS_REGISTER_ACCESS_FAILED);
  EXPECT_LT(Now() - start, kMillisecond);
  model().card().SetPowered(true);
}

TEST_F(DalvAccessTest, IdentityAnswers) {
  Build({.functions = 2});
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags, 1);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxGetLanPort(handle), 1u);
  EXPECT_EQ(static_cast<UINT32>(_HwxDalvGetAdapterFamily(handle)), 5u);
  EXPECT_EQ(_HwxDalvGetMsixMemorySize(handle), 0x8000u);
  EXPECT_EQ(_HwxDalvGetAdapterMsiXInterruptMask(handle), 0xFFFFFFFFu);
  EXPECT_EQ(_HwxDalvSetInterrupts(handle), HWX_STATUS_NOT_IMPLEMENTED);
  HWX_PHYSICAL_ADDRESS physical = 0;
  EXPECT_EQ(_HwxDalvGetRegisterSetAddress(handle, &physical), handle->RegisterSet);
  EXPECT_EQ(physical, handle->HardwarePhysicalAddress);
  EXPECT_NE(physical, 0u);
}

// ---------------------------------------------------------------------------
// PHY registers.

constexpr uint8_t kPhyAddress = 7;
constexpr UINT8 kMdioPort = 1;

class DalvPhyRegisterTest : public DalvAdapterTest {
 protected:
  // A card whose board reaches its PHY by clause 45, the PHY on the PF's
  // MDIO port as its device 2.
  HWX_ADAPTER_HANDLE OpenWithPhy() {
    Build({.device = 0x7406});
    HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
    hw(handle).func_caps.mdio_port_num = kMdioPort;
    hwxsim::MdioPhyConfig config;
    config.address = kPhyAddress;
    config.identifier = 0x01410DD1;
    phy_ = std::make_unique<hwxsim::MdioPhy>(config);
    model().mdio(kMdioPort).Attach(*phy_);
    handle->PhyInfo.Address[0] = 3;
    handle->PhyInfo.Address[2] = kPhyAddress;
    handle->PhyInfo.CurrentDevice = 2;
    return handle;
  }
  std::unique_ptr<hwxsim::MdioPhy> phy_;
};

TEST_F(DalvPhyRegisterTest, RegistersReachThePhyInUse) {
  HWX_ADAPTER_HANDLE handle = OpenWithPhy();
  UINT32 id = 0;
  EXPECT_EQ(HwxGetPhyId(handle, &id), HWX_STATUS_SUCCESS);
  EXPECT_EQ(id, 0x01410DD1u);
  phy_->Set(3, 0x20, 0xBEEF);
  UINT16 value = 0;
  EXPECT_EQ(HwxReadPhyRegister16Ex(handle, 3, 0x20, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xBEEF);
  EXPECT_EQ(HwxWritePhyRegister16Ex(handle, 7, 0x10, 0x1234), HWX_STATUS_SUCCESS);
  EXPECT_EQ(phy_->Get(7, 0x10), 0x1234);
  // The plain forms are MMD 1.
  EXPECT_EQ(HwxWritePhyRegister16(handle, 0x11, 0x4321), HWX_STATUS_SUCCESS);
  EXPECT_EQ(phy_->Get(1, 0x11), 0x4321);
  EXPECT_EQ(HwxReadPhyRegister16(handle, 0x11, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x4321);
}

// A bus that never ends a frame and a board without a PHY access mode both
// give the invalid-PHY-register status; a PHY ID that cannot be read is
// left alone and its failure answered.
TEST_F(DalvPhyRegisterTest, EveryPhyFailureIsAnInvalidPhyRegister) {
  HWX_ADAPTER_HANDLE handle = OpenWithPhy();
  struct Case {
    const char* name;
    UINT16 device;
    bool busy;
  };
  for (const Case& c : {Case{"MDIO busy", 0x7406, true}, Case{"no access mode", 0x740A, false}}) {
    SCOPED_TRACE(c.name);
    hw(handle).device_id = c.device;
    model().HoldMdioBusy(c.busy);
    UINT16 value = 0x5555;
    EXPECT_EQ(HwxReadPhyRegister16Ex(handle, 1, 2, &value), HWX_STATUS_INVALID_PHY_REGISTER);
    EXPECT_EQ(HwxWritePhyRegister16Ex(handle, 1, 2, 1), HWX_STATUS_INVALID_PHY_REGISTER);
    UINT32 id = 0xCAFE;
    EXPECT_EQ(HwxGetPhyId(handle, &id), HWX_STATUS_INVALID_PHY_REGISTER);
    EXPECT_EQ(id, 0xCAFEu);
  }
  model().HoldMdioBusy(false);
}

TEST_F(DalvPhyRegisterTest, SettingAnAddressPicksItsDeviceOrChangesNothing) {
  HWX_ADAPTER_HANDLE handle = OpenWithPhy();
  EXPECT_EQ(HwxGetPhyAddress(handle), kPhyAddress);
  EXPECT_EQ(_HwxDalvSetPhyAddress(handle, 3), HWX_STATUS_SUCCESS);
  EXPECT_EQ(handle->PhyInfo.CurrentDevice, 0);
  EXPECT_EQ(HwxGetPhyAddress(handle), 3u);
  EXPECT_EQ(_HwxDalvSetPhyAddress(handle, 9), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(handle->PhyInfo.CurrentDevice, 0);
  EXPECT_EQ(HwxGetPhyAddress(handle), 3u);
}

// ---------------------------------------------------------------------------
// The alternate RAM.

TEST_F(DalvAccessTest, AlternateRamWordsRoundTrip) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kAllFlags);
  ASSERT_NE(handle, nullptr);
  UINT32 size = 0;
  EXPECT_EQ(HwxGetAltRamSize(handle, &size), HWX_STATUS_SUCCESS);
  ASSERT_EQ(size, 2048u);
  std::vector<UINT32> words(size);
  std::iota(words.begin(), words.end(), 0xA0000000);
  // The indirect commands carry at most 0xFFFF bytes a command.
  constexpr UINT32 kRun = 1024;
  for (UINT32 at = 0; at < size; at += kRun)
    ASSERT_EQ(HwxWriteAltRam(handle, at, kRun, words.data() + at), HWX_STATUS_SUCCESS);
  const auto ram = firmware().alternateRam();
  EXPECT_EQ(std::vector<uint32_t>(ram.begin(), ram.end()), words);
  std::vector<UINT32> read(size);
  for (UINT32 at = 0; at < size; at += kRun)
    ASSERT_EQ(HwxReadAltRam(handle, at, kRun, read.data() + at), HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, words);
  EXPECT_EQ(HwxWriteAltRam32(handle, 2047, 0x12345678), HWX_STATUS_SUCCESS);
  UINT32 word = 0;
  EXPECT_EQ(HwxReadAltRam32(handle, 2047, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0x12345678u);
}

// The card refuses a run past its RAM; the firmware's refusal of any of
// the four commands is the alternate RAM's read or write failure.
TEST_F(DalvAccessTest, RefusedAlternateRamCommandsFailAsReadOrWrite) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kAllFlags);
  ASSERT_NE(handle, nullptr);
  UINT32 word = 0x99;
  UINT32 words[2] = {};
  EXPECT_EQ(HwxReadAltRam(handle, 2047, 2, words), HWX_STATUS_ALTRAM_READ_FAILED);
  EXPECT_EQ(HwxWriteAltRam(handle, 2047, 2, words), HWX_STATUS_ALTRAM_WRITE_FAILED);
  for (const UINT16 opcode : {0x0900, 0x0901, 0x0902, 0x0903})
    model().adminQueueFaults().Fail(opcode, hwxsim::T401Firmware::kEacces);
  EXPECT_EQ(HwxReadAltRam32(handle, 0, &word), HWX_STATUS_ALTRAM_READ_FAILED);
  EXPECT_EQ(word, 0x99u);
  EXPECT_EQ(HwxWriteAltRam32(handle, 0, 1), HWX_STATUS_ALTRAM_WRITE_FAILED);
  EXPECT_EQ(HwxReadAltRam(handle, 0, 2, words), HWX_STATUS_ALTRAM_READ_FAILED);
  EXPECT_EQ(HwxWriteAltRam(handle, 0, 2, words), HWX_STATUS_ALTRAM_WRITE_FAILED);
}

}  // namespace dalv_access
