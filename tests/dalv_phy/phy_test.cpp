// The 40G adapter's external PHYs on the simulated card: the PHY
// information per board, the I2C command register's word and byte transfers
// on the management ports with PHY flash ownership around them, the SFP
// type, the second chip's PHY-ID EEPROM and its side band.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxphynvm.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/t401i2c.h"
#include "module5/dalv_phy_i.h"
#include "module5/dalv_regs.h"

namespace dalv_phy {

using dalvtest::DalvAdapterTest;
using dalvtest::kToolFlags;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// This board has no external PHY and no PHY-ID EEPROM, so it serves as the plain case. The second
// chip's board is the one used with the EEPROM and the side band.
constexpr UINT16 kFirstChip = 0x740A;
constexpr UINT16 kSecondChip = 0x7440;
// The usual SFP identification EEPROM address in its eight-bit form, with the read/write bit as
// the lowest bit.
constexpr UINT8 kSfp = 0xA0;
constexpr UINT32 kMdioCapability = 99;
constexpr UINT32 kI2cPortMode = 2;

// The capability that names the PF's MDIO port and its mode.
hwxsim::T401Capability MdioPort(UINT32 port, UINT32 mode = 1) {
  // The logical ID carries the port's mode and the physical ID the port number. Leaving out the
  // mode gives ordinary MDIO, and kI2cPortMode turns the same port into an I2C port.
  return {.id = kMdioCapability, .number = 1, .logicalId = mode, .physId = port};
}

// A card with SFP modules, its PF opened with the update tool's flags.
class DalvPhyTest : public DalvAdapterTest {
 protected:
  HWX_ADAPTER_HANDLE OpenBoard(const hwxsim::T401Config& config) {
    Build(config);
    // The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value. A null handle is therefore still returned to the test.
    HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
    EXPECT_NE(handle, nullptr);
    return handle;
  }
  // Counts register reads and writes together. Tests take the count before and after a call to
  // prove that a refusal came before the hardware was touched.
  size_t Accesses() {
    return machine_.log().Select("mmio-read", "nic3").size() +
           machine_.log().Select("mmio-write", "nic3").size();
  }
};

// Ownership held by a test: the transfers leave it alone.
void Hold(HWX_ADAPTER_HANDLE handle) { handle->PhyInfo.FlashInfo.FlashAcquired = TRUE; }

// ---------------------------------------------------------------------------
// The PHY information.

TEST_F(DalvPhyTest, ThePhyInformationFollowsTheBoard) {
  constexpr UINT32 kPort = 1;
  struct Case {
    const char* name;
    hwxsim::T401Config config;
    HWX_STATUS status;
    UINT32 type;
    BOOLEAN available;
  };
  // Builds a board that differs from the others just in its device ID and port mode, so a
  // different answer can come from nothing else.
  const auto board = [](UINT16 device, UINT32 mode = 1) {
    return hwxsim::T401Config{.device = device, .functionCapabilities = {MdioPort(kPort, mode)}};
  };
  // The last two rows differ in kind. A board without an external PHY is an error, while a port in
  // I2C mode succeeds and simply reports no PHY, with type 0 and not available.
  const Case cases[] = {
      {"10GBASE-T, first chip", board(0x7406), HWX_STATUS_SUCCESS, 19, TRUE},
      {"10GBASE-T, second chip", board(0x7446), HWX_STATUS_SUCCESS, 19, TRUE},
      {"1000BASE-T", board(0x7447), HWX_STATUS_SUCCESS, 18, TRUE},
      {"25G PHY", board(0x7408), HWX_STATUS_SUCCESS, 31, TRUE},
      {"no external PHY", board(kFirstChip), HWX_STATUS_INVALID_PARAMETER, 0, FALSE},
      {"I2C port mode", board(0x7406, kI2cPortMode), HWX_STATUS_SUCCESS, 0, FALSE},
  };
  // Devices 0-3 of the port at MDIO addresses 4, 5, 6 and 7.
  constexpr UINT32 kSelector = 4u << 5 | 5u << 10 | 6u << 15 | 7u << 20;
  // One card is built per row, and the loop opens the card and picks its model by the same index,
  // so table order and card order must agree.
  BuildBoards(cases);
  for (size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenCard(index);
    ASSERT_NE(handle, nullptr);
    hwxsim::MdioPhyConfig config;
    config.address = 4;  // device 0, the LAN port's
    config.identifier = 0x03A1B4E2;
    hwxsim::MdioPhy phy(config);
    model(index).mdio(kPort).Attach(phy);
    // Each port has its own selector register, four bytes apart. It holds four 5-bit addresses
    // starting at bit 5, so 4, 5, 6 and 7 together give 0x731480, and the PHY information must
    // unpack the same four.
    ASSERT_EQ(HwxWriteMacRegister32(handle, DALV_GLGEN_MDIO_I2C_SEL + 4 * kPort, kSelector),
              HWX_STATUS_SUCCESS);
    // Opening the adapter has already filled this in. Clearing it makes the values checked below
    // come from the direct call, made after the selector was written and the PHY attached.
    handle->PhyInfo = {};
    EXPECT_EQ(_HwxDalvFillExternalPhyInfo(handle), c.status);
    const HWX_PHY_INFO& info = handle->PhyInfo;
    EXPECT_EQ(info.Type, c.type);
    EXPECT_EQ(info.IsPhyAvailable, c.available);
    if (c.available) {
      EXPECT_THAT(info.Address, ElementsAre(4u, 5u, 6u, 7u));
      EXPECT_EQ(info.CurrentDevice, 0);
      // The identifier is read over MDIO from the PHY at address 4, so it also shows that the
      // selected device address is really used on the bus.
      EXPECT_EQ(info.Id, 0x03A1B4E2u);
    }
    for (UINT32 port = 0; port < 4; ++port) {
      UINT32 parameters = 0;
      HwxReadMacRegister32(handle, DALV_GLGEN_I2CPARAMS + 4 * port, &parameters);
      // I2C mode on one port sets these bits in the parameter registers of all four ports, not
      // just the one named by the capability. In the other rows they must stay clear everywhere.
      EXPECT_EQ(parameters & 0xE0,
                c.config.functionCapabilities[0].logicalId == kI2cPortMode ? 0xE0u : 0u)
          << port;
    }
  }
}

// The initialisation reads the information; a board without an external
// PHY only warns.
TEST_F(DalvPhyTest, TheInitialisationReadsThePhyInformation) {
  BuildCards({{.device = 0x7446, .functionCapabilities = {MdioPort(0)}}, {.device = kFirstChip}});
  HwxEnableDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH);
  HWX_ADAPTER_HANDLE copper = OpenCard(0);
  ASSERT_NE(copper, nullptr);
  EXPECT_EQ(copper->PhyInfo.Type, 19u);
  EXPECT_TRUE(copper->PhyInfo.IsPhyAvailable);
  // Marked between the two openings, so that the warning found below belongs to the board without
  // a PHY.
  MarkMessages();
  HWX_ADAPTER_HANDLE plain = OpenCard(1);
  // The missing PHY costs a warning but not the opening: the handle must be valid all the same.
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->PhyInfo.IsPhyAvailable);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_ADAPTER_ATTACH),
              HasSubstr("Warning: Unable to retrieve external PHY information."));
}

TEST_F(DalvPhyTest, PhyAddressesOfDevicesBeyondThreeAreRefused) {
  HWX_ADAPTER_HANDLE handle = OpenBoard({});
  UINT32 address = 0x55;
  // The two index arguments are put out of range one at a time, so each needs its own check. The
  // result keeps its 0x55, which means a refused call does not write it.
  EXPECT_EQ(_HwxDalvGetExternalPhyAddress(handle, 4, 0, &address), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxDalvGetExternalPhyAddress(handle, 0, 4, &address), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(address, 0x55u);
}

TEST_F(DalvPhyTest, TheSfpTypeFollowsThePhyType) {
  HWX_ADAPTER_HANDLE handle = OpenBoard({});
  // The answer depends on the stored PHY type alone, so one open adapter does for the whole table.
  // Types without a known medium, including the all-ones value, must fall to unknown and not to
  // the nearest group.
  const std::pair<UINT32, HWX_SFP_TYPE> cases[] = {
      {0, HWX_SFP_TYPE_UNKNOWN}, {1, HWX_SFP_TYPE_FIBER},    {3, HWX_SFP_TYPE_FIBER},
      {5, HWX_SFP_TYPE_UNKNOWN}, {10, HWX_SFP_TYPE_CU},      {13, HWX_SFP_TYPE_FIBER},
      {19, HWX_SFP_TYPE_CU},     {21, HWX_SFP_TYPE_FIBER},   {24, HWX_SFP_TYPE_CU},
      {30, HWX_SFP_TYPE_FIBER},  {31, HWX_SFP_TYPE_UNKNOWN}, {0xFFFFFFFF, HWX_SFP_TYPE_UNKNOWN},
  };
  for (const auto& [type, sfp] : cases) {
    handle->PhyInfo.Type = type;
    EXPECT_EQ(HwxGetSfpType(handle), sfp) << type;
  }
}

// ---------------------------------------------------------------------------
// Transfers through the command register.

TEST_F(DalvPhyTest, WordsAndBytesMoveThroughThePortsCommandRegister) {
  HWX_ADAPTER_HANDLE handle = OpenBoard({.sfp = {{.port = 2}}});
  Hold(handle);
  // A reference to the simulated module's own bytes, so later checks see what a transfer really
  // changed without reading it back through the driver.
  std::array<uint8_t, 256>& bytes = model().i2c().sfp(2)->identification();
  // Each byte tells its offset, 0x30 plus the index. Offset 0x10 therefore holds 0x40 and 0x11
  // holds 0x41, which makes the word 0x4140.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x30 + i);
  UINT16 word = 0;
  EXPECT_EQ(_HwxDalvReadI2CWordByMdioPort(handle, 0x10, kSfp, 2, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0x4140);  // byte 0x10 low, 0x11 high
  // The low byte goes to the lower offset, the same order as for reads, so a word written and read
  // back keeps its value.
  EXPECT_EQ(_HwxDalvWriteI2CWordByMdioPort(handle, 0x20, kSfp, 2, 0xBBAA), HWX_STATUS_SUCCESS);
  EXPECT_EQ(bytes[0x20], 0xAA);
  EXPECT_EQ(bytes[0x21], 0xBB);
  // An odd offset reads the word there: its low byte is that byte.
  UINT8 byte = 0;
  EXPECT_EQ(HwxReadI2CByteByMdioPort(handle, 5, kSfp, 2, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x35);
  // Byte 5 goes into the word at 4, byte 4 kept; byte 8 into the word at 8,
  // byte 9 kept.
  EXPECT_EQ(_HwxDalvWriteI2CByteByMdioPort(handle, 5, kSfp, 2, 0xC5), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxDalvWriteI2CByteByMdioPort(handle, 8, kSfp, 2, 0xC8), HWX_STATUS_SUCCESS);
  EXPECT_THAT(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 10),
              ElementsAre(0x34, 0xC5, 0x36, 0x37, 0xC8, 0x39));
  // The transfers leave the port in hardware I2C mode.
  UINT32 parameters = 0;
  // The parameter registers lie four bytes apart, so + 8 is that of port 2, the port used above.
  HwxReadMacRegister32(handle, DALV_GLGEN_I2CPARAMS + 8, &parameters);
  EXPECT_EQ(parameters & DALV_GLGEN_I2CPARAMS_I2CBB_EN, 0u);
}

TEST_F(DalvPhyTest, TransfersThatFail) {
  HWX_ADAPTER_HANDLE handle = OpenBoard({.sfp = {{.port = 0}}});
  Hold(handle);
  UINT16 word = 0x1234;
  const size_t before = Accesses();
  // Port 4 is the first one past the four the card has. The access count taken before shows that
  // it is refused without computing a register address from it.
  EXPECT_EQ(_HwxDalvReadI2CWordByMdioPort(handle, 0, kSfp, 4, &word), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxDalvWriteI2CWordByMdioPort(handle, 0, kSfp, 4, 1), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Accesses(), before) << "port 4 touches no register";
  // Nobody at the address, or on the port.
  EXPECT_EQ(_HwxDalvReadI2CWordByMdioPort(handle, 0, 0xA4, 0, &word), HWX_STATUS_IO_FAILURE);
  EXPECT_EQ(_HwxDalvWriteI2CWordByMdioPort(handle, 0, kSfp, 1, 7), HWX_STATUS_IO_FAILURE);
  // The muted module does not acknowledge. The byte functions must report that just as the word
  // functions do, though a byte write first has to read the rest of its word.
  model().i2c().MuteDevice(0, kSfp, true);
  UINT8 byte = 0;
  EXPECT_EQ(_HwxDalvReadI2CByteByMdioPort(handle, 0, kSfp, 0, &byte), HWX_STATUS_IO_FAILURE);
  EXPECT_EQ(_HwxDalvWriteI2CByteByMdioPort(handle, 0, kSfp, 0, 1), HWX_STATUS_IO_FAILURE);
  model().i2c().MuteDevice(0, kSfp, false);
  // A command that does not finish gives a time-out, which callers can tell apart from a command
  // that finished with an error.
  model().i2c().NeverDone(true);
  EXPECT_EQ(_HwxDalvReadI2CWordByMdioPort(handle, 0, kSfp, 0, &word), HWX_STATUS_TIMEOUT);
  // The failed reads before this have all left the caller's word at its first value.
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(HwxWriteI2CEeprom8(handle, 0, 1), HWX_STATUS_TIMEOUT);
  model().i2c().NeverDone(false);
  // The same read now succeeds, so the failures before have left neither the command register nor
  // the driver's state stuck.
  EXPECT_EQ(_HwxDalvReadI2CWordByMdioPort(handle, 0, kSfp, 0, &word), HWX_STATUS_SUCCESS);
}

// The board's I2C port is the MDIO port, one further on the 25G PHY boards;
// a byte written there keeps the byte after it.
TEST_F(DalvPhyTest, TheBoardsI2cPortCarriesTheSfpEeprom) {
  struct Case {
    const char* name;
    hwxsim::T401Config config;
    uint8_t sfpPort;
  };
  // Both boards name MDIO port 1, but the module sits on port 1 in the first row and on port 2 in
  // the second. A driver that used the port number unchanged would find no module on the 25G
  // board.
  const Case cases[] = {
      {"10G board",
       {.device = kFirstChip, .functionCapabilities = {MdioPort(1)}, .sfp = {{.port = 1}}},
       1},
      {"25G PHY board",
       {.device = 0x7408, .functionCapabilities = {MdioPort(1)}, .sfp = {{.port = 2}}},
       2},
  };
  BuildBoards(cases);
  for (size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenCard(index);
    ASSERT_NE(handle, nullptr);
    Hold(handle);
    std::array<uint8_t, 256>& bytes = model(index).i2c().sfp(c.sfpPort)->identification();
    // Two neighbouring bytes get different values because a byte written at 7 goes out together
    // with the one at 8. Without reading that byte first, the write would destroy it.
    bytes[7] = 0x77;
    bytes[8] = 0x88;
    UINT8 byte = 0;
    EXPECT_EQ(HwxReadI2CEeprom8(handle, 7, &byte), HWX_STATUS_SUCCESS);
    EXPECT_EQ(byte, 0x77);
    EXPECT_EQ(HwxWriteI2CEeprom8(handle, 7, 0x17), HWX_STATUS_SUCCESS);
    EXPECT_EQ(bytes[7], 0x17);
    EXPECT_EQ(bytes[8], 0x88);
    // These calls take the device address as an argument, unlike the EEPROM calls above, but must
    // end up on the same board port.
    EXPECT_EQ(HwxWriteI2CByte(handle, 0x10, kSfp, 0x61), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxReadI2CByte(handle, 0x10, kSfp, &byte), HWX_STATUS_SUCCESS);
    EXPECT_EQ(byte, 0x61);
  }
}

// A module that takes the address and the offset but refuses the data
// byte: the command ends done with its error bit, and that is the answer.
TEST_F(DalvPhyTest, AByteWriteTheModuleRefusesIsAnIoFailure) {
  HWX_ADAPTER_HANDLE handle = OpenBoard({.sfp = {{.port = 0}}});
  Hold(handle);
  hwxsim::SfpModule& module = *model().i2c().sfp(0);
  module.identification()[4] = 0x44;
  // The next byte's read (device, offset, device again), then the write's
  // device and offset.
  module.StopAcknowledgingAfter(5);
  // The five acknowledgements are used up by three bytes of the read and two of the write, so the
  // data byte is the first one refused. The command still ends, which makes this an I/O failure
  // and not a time-out.
  EXPECT_EQ(HwxWriteI2CByte(handle, 4, kSfp, 0x99), HWX_STATUS_IO_FAILURE);
  // An empty value lifts the limit, so the module acknowledges again.
  module.StopAcknowledgingAfter(std::nullopt);
  // The old byte must survive, since the module did not take the new one.
  EXPECT_EQ(module.identification()[4], 0x44);
}

// The ready wait on the LAN port's command register.
TEST_F(DalvPhyTest, TheReadyWaitNeedsACommandDoneWithoutError) {
  HWX_ADAPTER_HANDLE handle = OpenBoard({.sfp = {{.port = 0}}});
  Hold(handle);
  UINT16 word = 0;
  EXPECT_EQ(_HwxDalvReadI2CWordByMdioPort(handle, 0, kSfp, 0, &word), HWX_STATUS_SUCCESS);
  // The wait looks at the state the last command left in the register. After a good transfer it
  // succeeds at once, and after the failed one below it finds the error bit.
  EXPECT_EQ(_HwxDalvWaitForI2CReady(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxDalvReadI2CWordByMdioPort(handle, 0, 0xA4, 0, &word), HWX_STATUS_IO_FAILURE);
  EXPECT_EQ(_HwxDalvWaitForI2CReady(handle), HWX_STATUS_IO_FAILURE);
  model().i2c().NeverDone(true);
  // The command is started by hand because a transfer would run its own wait first. It stays
  // unfinished, and this wait answers an I/O failure where the transfers answer a time-out.
  HwxWriteMacRegister32(handle, DALV_GLGEN_I2CCMD, DALV_GLGEN_I2CCMD_OP);
  EXPECT_EQ(_HwxDalvWaitForI2CReady(handle), HWX_STATUS_IO_FAILURE);
}

// ---------------------------------------------------------------------------
// PHY flash ownership around the transfers.

struct OwnershipLog {
  std::vector<std::string> calls;
  // What the recorded acquire answers, so a test can have ownership refused.
  HWX_STATUS acquire = HWX_STATUS_SUCCESS;
};
// The adapter's slots are plain function pointers that receive nothing but the handle, so the log
// has to be reached through a global. It must be set before a recorded slot is called.
OwnershipLog* g_ownership = nullptr;

HWX_STATUS RecordAcquire(HWX_ADAPTER_HANDLE) {
  // The call is noted before the answer is given, so a refused attempt shows up in the log as
  // well.
  g_ownership->calls.push_back("acquire");
  return g_ownership->acquire;
}
HWX_STATUS RecordRelease(HWX_ADAPTER_HANDLE) {
  g_ownership->calls.push_back("release");
  return HWX_STATUS_SUCCESS;
}

class DalvPhyOwnershipTest : public DalvPhyTest {
 protected:
  // The global points into the fixture object, so it is set for each test and cleared again at the
  // end, before the log it points to is destroyed.
  void SetUp() override { g_ownership = &log_; }
  void TearDown() override { g_ownership = nullptr; }
  // The adapter's ownership slots record their calls.
  void Record(HWX_ADAPTER_HANDLE handle) {
    // The slots are replaced after opening, so the log holds none of the start-up's calls. The
    // replacements do not touch the adapter's held flag, which therefore stays as the test sets
    // it.
    handle->NdiFunctions.HwxFuncAcquirePhyFlashOwnership = &RecordAcquire;
    handle->NdiFunctions.HwxFuncReleasePhyFlashOwnership = &RecordRelease;
  }
  OwnershipLog log_;
};

TEST_F(DalvPhyOwnershipTest, TransfersTakeOwnershipOnlyWhenItIsNotHeld) {
  HWX_ADAPTER_HANDLE handle = OpenBoard({.sfp = {{.port = 0}}});
  Record(handle);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY_READ);
  const std::vector<std::string> around = {"acquire", "release"};
  struct Case {
    const char* name;
    bool held;
    HWX_STATUS acquire;
    HWX_STATUS status;
    std::vector<std::string> calls;
  };
  // Ownership already held means no calls at all: releasing it would take it away from the caller.
  // A refused acquire is not followed by a release, because nothing was obtained.
  const Case cases[] = {
      {"not held", false, HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS, around},
      {"held", true, HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS, {}},
      {"refused", false, HWX_STATUS_IO_FAILURE, HWX_STATUS_IO_FAILURE, {"acquire"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handle->PhyInfo.FlashInfo.FlashAcquired = c.held;
    log_.acquire = c.acquire;
    // Bit-banging left on: a taken ownership gives the lines back to the
    // hardware engine.
    HwxWriteMacRegister32(handle, DALV_GLGEN_I2CPARAMS, DALV_GLGEN_I2CPARAMS_I2CBB_EN);
    MarkMessages();
    log_.calls.clear();
    UINT16 word = 0;
    EXPECT_EQ(_HwxDalvReadI2CWordByMdioPort(handle, 0, kSfp, 0, &word), c.status);
    EXPECT_EQ(log_.calls, c.calls);
    log_.calls.clear();
    EXPECT_EQ(HwxWriteI2CEeprom8(handle, 3, 0x33), c.status);
    // A byte write is a read and a write on the bus, yet the log shows one acquire and one
    // release. Giving ownership up between the two would let someone else change the neighbouring
    // byte.
    EXPECT_EQ(log_.calls, c.calls) << "the byte write reads its neighbour under its own ownership";
    EXPECT_EQ(handle->PhyInfo.FlashInfo.FlashAcquired, c.held);
    UINT32 parameters = 0;
    HwxReadMacRegister32(handle, DALV_GLGEN_I2CPARAMS, &parameters);
    // The bit-banging bit is cleared just in the row that took ownership. With ownership held or
    // refused it stays set, because the lines are then not this transfer's to reconfigure.
    EXPECT_EQ(parameters & DALV_GLGEN_I2CPARAMS_I2CBB_EN,
              c.calls == around ? 0u : DALV_GLGEN_I2CPARAMS_I2CBB_EN);
    // The message search is turned into true or false and compared with the refusal, so the error
    // has to appear in that row and must be absent from the others.
    EXPECT_EQ(
        Messages(HWX_DEBUG_MASK_PHY_READ).find("ERROR: Failed to acquire PHY NVM ownership") !=
            std::string::npos,
        c.acquire != HWX_STATUS_SUCCESS);
  }
  // A transfer that fails still gives ownership back.
  handle->PhyInfo.FlashInfo.FlashAcquired = FALSE;
  log_.acquire = HWX_STATUS_SUCCESS;
  log_.calls.clear();
  UINT16 word = 0;
  // No device answers at this address, so the transfer itself fails after ownership was taken. The
  // release must still follow, or later users would stay locked out.
  EXPECT_EQ(_HwxDalvReadI2CWordByMdioPort(handle, 0, 0xA6, 0, &word), HWX_STATUS_IO_FAILURE);
  EXPECT_EQ(log_.calls, around);
}

// With the family's ownership: the NVM resource and PHY debug mode on
// every port for the time of one transfer (or one whole image), nothing
// more while the caller holds it.
TEST_F(DalvPhyTest, TheFamilysOwnershipIsTakenOnceAroundATransfer) {
  HWX_ADAPTER_HANDLE handle =
      OpenBoard({.device = kSecondChip, .sfp = {{.port = 0}}, .phyIdEeprom = 1});
  // Collects the flags of the PHY debug requests the firmware has received so far. The list keeps
  // growing through the test, so later checks include the earlier requests.
  const auto flags = [this] {
    std::vector<uint8_t> sent;
    for (const hwxsim::T401PhyDebugRequest& request : firmware().phyDebugRequests())
      sent.push_back(request.flags);
    return sent;
  };
  UINT8 byte = 0;
  EXPECT_EQ(HwxReadI2CEeprom8(handle, 0, &byte), HWX_STATUS_SUCCESS);
  // One pair stands for one ownership: 0x30 when it is taken and 0x00 when it is given back.
  EXPECT_THAT(flags(), ElementsAre(0x30, 0x00));
  EXPECT_FALSE(handle->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_EQ(firmware().resourceHolder(), std::nullopt);
  // The detection's read, then the image's sixteen bytes under one hold.
  std::vector<UINT8> image(16);
  // Adds two pairs and not one per word: the first from finding the EEPROM, the second around the
  // whole image.
  EXPECT_EQ(HwxReadPhyIdNvmImage(handle, image.data(), 16, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_THAT(flags(), ElementsAre(0x30, 0x00, 0x30, 0x00, 0x30, 0x00));
  ASSERT_EQ(HwxAcquirePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxWriteI2CEeprom8(handle, 0, 0x11), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxWritePhyIdNvmImage(handle, image.data(), 16, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(handle->PhyInfo.FlashInfo.FlashAcquired) << "the caller's ownership stays";
  ASSERT_EQ(HwxReleasePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
  // Compared with the six entries before, the explicit acquire and release add a single pair. The
  // EEPROM byte and the image written in between add none, because they find ownership held.
  EXPECT_THAT(flags(), ElementsAre(0x30, 0x00, 0x30, 0x00, 0x30, 0x00, 0x30, 0x00));
}

// ---------------------------------------------------------------------------
// The PHY-ID EEPROM.

std::vector<UINT32> g_progress;
// The progress callback receives a percentage and no context pointer, so the values are gathered
// in a global that tests must clear before they measure.
void Progress(UINT32 percent) { g_progress.push_back(percent); }

TEST_F(DalvPhyTest, ThePhyIdEepromIsFoundOnPortOneOrThree) {
  struct Case {
    const char* name;
    hwxsim::T401Config config;
    BOOLEAN supported;
    UINT8 port;
    const char* message;
  };
  // The absent row still ends with port 3, the last one tried, so the port number means something
  // only when the EEPROM is reported as supported. The first chip is not searched at all and keeps
  // port 0.
  const Case cases[] = {
      {"port 1",
       {.device = kSecondChip, .phyIdEeprom = 1},
       TRUE,
       1,
       "INFO: PHY ID NVM detected on port 1."},
      {"port 3",
       {.device = kSecondChip, .phyIdEeprom = 3},
       TRUE,
       3,
       "INFO: PHY ID NVM detected on port 3."},
      {"absent", {.device = kSecondChip}, FALSE, 3, "INFO: PHY ID NVM not detected."},
      {"first chip",
       {.device = kFirstChip},
       FALSE,
       0,
       "INFO: Skip getting PHY ID NVMR configuration for this device."},
  };
  BuildBoards(cases);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_EEPROM | HWX_DEBUG_MASK_ADAPTER_ATTACH);
  for (size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenCard(index);
    ASSERT_NE(handle, nullptr);
    // With ownership held, the detection adds no acquire or release of its own to what the row
    // sees.
    Hold(handle);
    MarkMessages();
    EXPECT_EQ(HwxIsPhyIdNvmSupported(handle), c.supported);
    const HWX_PHY_ID_NVM_INFO& info = handle->PhyInfo.PhyIdInfo;
    EXPECT_EQ(info.PhyIdNvmSupported, c.supported);
    EXPECT_EQ(info.MdioPortNum, c.port);
    EXPECT_THAT(Messages(HWX_DEBUG_MASK_EEPROM), HasSubstr(c.message));
    // The attach error is tied to the first chip. An EEPROM missing from a second-chip board is a
    // normal result and must not be reported as an error.
    EXPECT_EQ(Messages(HWX_DEBUG_MASK_ADAPTER_ATTACH)
                      .find("ERROR: Unable to get OCP Phy Id Configuration") != std::string::npos,
              c.config.device == kFirstChip);
    UINT8 byte = 0;
    // Access depends on the detection's result, and a card without the EEPROM gets its own status,
    // different from a bus failure.
    EXPECT_EQ(HwxReadPhyIdNvm8(handle, 0, &byte),
              c.supported ? HWX_STATUS_SUCCESS : HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE);
  }
}

class DalvPhyIdTest : public DalvPhyTest {
 protected:
  // Brings the adapter to the state the EEPROM tests start from: ownership held, the part found on
  // port 3 and the progress list empty. Running the detection here keeps its bus traffic and
  // messages out of the tests.
  HWX_ADAPTER_HANDLE OpenWithEeprom() {
    HWX_ADAPTER_HANDLE handle = OpenBoard({.device = kSecondChip, .phyIdEeprom = 3});
    Hold(handle);
    EXPECT_TRUE(HwxIsPhyIdNvmSupported(handle));
    g_progress.clear();
    return handle;
  }
  // A live reference to the simulated part's bytes, usable both for preparing its contents and for
  // checking them.
  std::vector<uint8_t>& eeprom() { return model().i2c().phyIdEeprom()->bytes(); }
};

TEST_F(DalvPhyIdTest, AWholeImageGoesAndComesBackWithProgress) {
  HWX_ADAPTER_HANDLE handle = OpenWithEeprom();
  std::vector<UINT8> image(256);
  // Stepping by 7 gives 256 different byte values before repeating, so a swapped, shifted or
  // repeated byte anywhere in the image shows up in the comparison.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<UINT8>(i * 7 + 1);
  // The image moves in words, so just the even multiples of 25 are met: offsets 0, 50, 100, 150,
  // 200 and 250. As rounded-down percentages of 256 these give 0, 19, 39, 58, 78 and 97, and 100
  // is not reported.
  EXPECT_EQ(HwxWritePhyIdNvmImage(handle, image.data(), 256, &Progress), HWX_STATUS_SUCCESS);
  EXPECT_EQ(eeprom(), std::vector<uint8_t>(image.begin(), image.end()));
  // Every offset that is a multiple of 25 (a tenth of the size).
  EXPECT_THAT(g_progress, ElementsAre(0u, 19u, 39u, 58u, 78u, 97u));
  g_progress.clear();
  std::vector<UINT8> back(256);
  EXPECT_EQ(HwxReadPhyIdNvmImage(handle, back.data(), 256, &Progress), HWX_STATUS_SUCCESS);
  EXPECT_EQ(back, image);
  EXPECT_EQ(g_progress.size(), 6u);
  // Single bytes.
  EXPECT_EQ(HwxWritePhyIdNvm8(handle, 0x81, 0x5A), HWX_STATUS_SUCCESS);
  UINT8 byte = 0;
  EXPECT_EQ(HwxReadPhyIdNvm8(handle, 0x81, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x5A);
  // The bytes on both sides of 0x81 are checked, since the written byte shares a word with one of
  // them whichever way the word is aligned.
  EXPECT_EQ(eeprom()[0x80], image[0x80]);
  EXPECT_EQ(eeprom()[0x82], image[0x82]);
}

// An odd size moves its last byte alone, keeping the byte after it on the
// part and in the caller's buffer; a size past the part (or a byte past it)
// is refused before anything moves.
TEST_F(DalvPhyIdTest, OddSizesAndSizesPastThePart) {
  HWX_ADAPTER_HANDLE handle = OpenWithEeprom();
  // A fill value that does not occur in the image marks the bytes the write had to leave alone.
  std::fill(eeprom().begin(), eeprom().end(), 0xEE);
  // The sixth byte lies past the size of 5 passed below. If it turned up on the part, the last
  // step would have moved a whole word from the buffer.
  std::vector<UINT8> image = {1, 2, 3, 4, 5, 0x99};
  EXPECT_EQ(HwxWritePhyIdNvmImage(handle, image.data(), 5, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_THAT(std::vector<uint8_t>(eeprom().begin(), eeprom().begin() + 7),
              ElementsAre(1, 2, 3, 4, 5, 0xEE, 0xEE));
  // One byte longer than the read, so a last word stored in full would overwrite the 0x99 at the
  // end.
  std::vector<UINT8> back(6, 0x99);
  EXPECT_EQ(HwxReadPhyIdNvmImage(handle, back.data(), 5, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_THAT(back, ElementsAre(1, 2, 3, 4, 5, 0x99));
  // One byte more than the part holds. Neither the buffer nor the part may change, which also
  // rules out transferring the first 256 bytes and failing at the end.
  std::vector<UINT8> big(257, 0x42);
  EXPECT_EQ(HwxWritePhyIdNvmImage(handle, big.data(), 257, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReadPhyIdNvmImage(handle, big.data(), 257, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxWritePhyIdNvm8(handle, 256, 0x42), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(big[0], 0x42);
  EXPECT_EQ(eeprom()[0], 1);
}

TEST_F(DalvPhyIdTest, TheFirstFailingWordEndsTheImage) {
  HWX_ADAPTER_HANDLE handle = OpenWithEeprom();
  HwxEnableDebugPrint(HWX_DEBUG_MASK_EEPROM);
  // Silences the EEPROM's address on the port where it was found. The detection has already run,
  // so the failure happens in the image transfer.
  model().i2c().MuteDevice(3, 0xA8, true);
  MarkMessages();
  std::vector<UINT8> image(16);
  EXPECT_EQ(_HwxDalvWritePhyIdNvmImage(handle, image.data(), 16, &Progress), HWX_STATUS_IO_FAILURE);
  // Progress is reported after a word has moved, so a failure on the first one leaves the list
  // empty.
  EXPECT_TRUE(g_progress.empty());
  const std::string messages = Messages(HWX_DEBUG_MASK_EEPROM);
  const std::string line = "ERROR: Phy Id NVM byte read failed.";
  // The first and the last match being the same place means the line occurs at most once, and the
  // check after it rules out none. An image that went on after the failure would repeat the line
  // for later words.
  EXPECT_EQ(messages.find(line), messages.rfind(line)) << messages;
  EXPECT_NE(messages.find(line), std::string::npos);
}

// ---------------------------------------------------------------------------
// The side band.

TEST_F(DalvPhyTest, TheSideBandReachesTargetsOfTheLanPort) {
  Build({.device = kSecondChip});
  // Two functions of one card. The side band adds the function's own port to the address, so the
  // same register and target lead to different storage for each.
  HWX_ADAPTER_HANDLE pf0 = Open(kToolFlags, 0);
  HWX_ADAPTER_HANDLE pf1 = Open(kToolFlags, 1);
  ASSERT_NE(pf1, nullptr);
  EXPECT_EQ(HwxWriteSideBandOcfxRegister32(pf0, 0x1234, 5, 0xCAFEF00D), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().i2c().sideband(5, 0, 0x1234), 0xCAFEF00Du);
  // A different value is planted at the same register and target for port 1. Each function must
  // then read its own value, which a mixed-up port number would swap.
  model().i2c().sideband(5, 1, 0x1234) = 0x11111111;
  UINT32 value = 0;
  EXPECT_EQ(HwxReadSideBandOcfxRegister32(pf1, 0x1234, 5, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x11111111u);
  EXPECT_EQ(HwxReadSideBandOcfxRegister32(pf0, 0x1234, 5, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xCAFEF00Du);
  // Refused before any register is touched.
  const size_t before = Accesses();
  // One argument is wrong in each call: the target, the register offset, then the result pointer.
  // Each has to be caught by itself, before the hardware is used.
  EXPECT_EQ(_HwxDalvWriteSBOcfxRegister32(pf0, 0, 8, 1), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxDalvReadSBOcfxRegister32(pf0, 0x10000, 0, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxDalvReadSBOcfxRegister32(pf0, 0, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Accesses(), before);
}

TEST_F(DalvPhyTest, ABusyOrFailingSideBandIsAnOcfxFailure) {
  HWX_ADAPTER_HANDLE handle = OpenBoard({.device = kSecondChip});
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY_READ);
  UINT32 value = 0x77;
  struct Case {
    const char* name;
    // A pointer to the model's switch for one fault, called with true before the accesses and with
    // false after them, so the next row starts without it.
    void (hwxsim::T401I2c::*knob)(bool);
    const char* message;
    bool timesOut;  // the first wait polls 1,000 times
  };
  const Case cases[] = {
      {"busy", &hwxsim::T401I2c::HoldSidebandBusy, "ERROR: timeout on SB OCFX", true},
      {"error", &hwxsim::T401I2c::FailSideband, "ERROR: register read through SB OCFX failed",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (model().i2c().*c.knob)(true);
    MarkMessages();
    // Remembers how many reads were logged, so that the count below covers this one call and not
    // the opening or the previous row.
    const size_t reads = machine_.log().Select("mmio-read", "nic3").size();
    EXPECT_EQ(HwxReadSideBandOcfxRegister32(handle, 0x20, 1, &value),
              HWX_STATUS_OCFX_ACCESS_FAILED);
    // The caller's value is kept when the read fails, so no error data from the register reaches
    // it.
    EXPECT_EQ(value, 0x77u);
    EXPECT_THAT(Messages(HWX_DEBUG_MASK_PHY_READ), HasSubstr(c.message));
    size_t commandReads = 0;
    const auto log = machine_.log().Select("mmio-read", "nic3");
    for (size_t i = reads; i < log.size(); ++i)
      if (log[i].address == DALV_GEN_SB_OCFX_CMD) ++commandReads;
    // The busy row must poll the command register exactly 1,000 times before giving up. The error
    // row has to end with some other count, because there the wait succeeds and the failure is
    // found afterwards.
    EXPECT_EQ(commandReads == 1000, c.timesOut) << commandReads;
    // The write goes through the same waits, so it must fail under both faults too and not claim
    // that the value was stored.
    EXPECT_EQ(HwxWriteSideBandOcfxRegister32(handle, 0x20, 1, 3), HWX_STATUS_OCFX_ACCESS_FAILED);
    (model().i2c().*c.knob)(false);
  }
  EXPECT_EQ(model().i2c().sideband(1, 0, 0x20), 0u) << "nothing was written";
}

}  // namespace dalv_phy
