// The server family's resets (the T121's with its init script, the T123's
// port and device resets), the completion time-out, MDICNFG from the NVM
// and the hardware initialisation.
#include <gtest/gtest.h>

#include <vector>

#include "../../sim/devices/tavisemaphores.h"
#include "casenames.h"
#include "hwxsim/taviserdes.h"
#include "module0/gorv_T121.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_regs.h"
#include "servertest.h"

namespace gorv_server_reset_test {

using namespace gorvservertest;

// Shared by the suites below. ResetBits reduces the CTRL writes to the kind and number of resets,
// so a comparison with a one-element vector shows both that exactly one reset was done and which
// one it was.
class GorvServerResetTest : public GorvServerTest {
 protected:
  // The reset bits of the port's CTRL writes.
  std::vector<uint32_t> ResetBits() {
    // CTRL is written for other reasons too; such writes carry neither reset bit and are left out,
    // and the other bits of a reset write are masked away.
    std::vector<uint32_t> bits;
    for (const Write& write : WritesTo(GORV_CTRL))
      if ((write.value & (GORV_CTRL_RST | GORV_CTRL_DEV_RST)) != 0)
        bits.push_back(write.value & (GORV_CTRL_RST | GORV_CTRL_DEV_RST));
    return bits;
  }
};

TEST_F(GorvServerResetTest, TheT121RunsItsInitScriptOnlyWithoutAnNvm) {
  // One step of the script: a byte of data for an offset behind a window register. Offset and data
  // go out together in a single 32-bit write.
  struct Window {
    uint64_t reg;
    uint8_t offset;
    uint8_t data;
  };
  // The order is part of the expectation, since the writes are compared as a sequence. As an
  // example, {0x5B44, 0x61, 0xDF} is expected as the value 0x61DF written to 0x5B44.
  const Window script[] = {
      {0x0024, 0x00, 0x0C}, {0x0024, 0x01, 0x78}, {0x0024, 0x1B, 0x23}, {0x0024, 0x23, 0x15},
      {0x5B48, 0x14, 0x00}, {0x5B48, 0x10, 0x00}, {0x5B44, 0x00, 0xEC}, {0x5B44, 0x61, 0xDF},
      {0x5B44, 0x34, 0x05}, {0x5B44, 0x2F, 0x81}, {0x5B4C, 0x02, 0x47}, {0x5B4C, 0x14, 0x00},
      {0x5B4C, 0x10, 0x00}};
  Start(SpiCard(kT121, 256));
  for (const bool absent : {false, true}) {
    SCOPED_TRACE(absent ? "no NVM" : "NVM present");
    // Both the register log and the messages start afresh in each round, so the second round is
    // not judged by what the first one wrote or printed.
    ClearLog();
    MarkMessages();
    model().HideEeprom(absent);
    EXPECT_EQ(gorv_reset_hw(&hw_), GORV_OK);
    EXPECT_EQ(ResetBits(), std::vector<uint32_t>{GORV_CTRL_RST});
    std::vector<Write> windows;
    for (const Write& write : Writes())
      if (write.offset == 0x0024 || (write.offset >= 0x5B44 && write.offset <= 0x5B4C))
        windows.push_back(write);
    std::vector<Write> expected;
    // With an NVM present the expected list stays empty, so a single window write would fail the
    // comparison below.
    for (const Window& w : script)
      if (absent) expected.push_back({w.reg, uint32_t{w.offset} << 8 | w.data});
    EXPECT_EQ(windows, expected);
    EXPECT_EQ(Detail().find("Running reset init script for T121") != std::string::npos, absent);
    if (absent) {
      // Looks behind the window register: the byte must have arrived at offset 0x61 in the
      // simulated SerDes, not only have been written on the bus.
      EXPECT_EQ(model().serdes().window(0, 0x5B44, 0x61), 0xDF);
    }
    // One write each is allowed: the transmitter's control keeps only the PSP bit and the
    // receiver's goes to 0, in both rounds.
    EXPECT_EQ(WritesTo(GORV_TCTL), (std::vector<Write>{{GORV_TCTL, GORV_TCTL_PSP}}));
    EXPECT_EQ(WritesTo(GORV_RCTL), (std::vector<Write>{{GORV_RCTL, 0}}));
  }
}

struct DeviceResetCase {
  const char* name;
  UINT16 device;
  bool device_reset;
  bool claim_busy;
  uint32_t bit;
};
// A device reset is done only when it is asked for, the card supports it and claim 0x0100 can be
// taken. If one of these is missing the answer is still GORV_OK, but with a port reset.
const DeviceResetCase deviceResetCases[] = {
    {"t124 device reset", kT124, true, false, GORV_CTRL_DEV_RST},
    {"t124 port reset", kT124, false, false, GORV_CTRL_RST},
    {"t124 device reset, claim 0x0100 busy", kT124, true, true, GORV_CTRL_RST},
    {"T123 treats it as a port reset", kT123, true, false, GORV_CTRL_RST},
};

class GorvDeviceResetTest : public GorvServerResetTest,
                            public testing::WithParamInterface<DeviceResetCase> {};

TEST_P(GorvDeviceResetTest, ADeviceResetNeedsItsClaimAndTheT123NeverDoesOne) {
  const DeviceResetCase& c = GetParam();
  SCOPED_TRACE(c.name);
  Start(SpiCard(c.device, 1024));
  // A device reset still shown in STATUS would turn the next one into a port reset, so it is
  // acknowledged first. The log is cleared afterwards so that this write is not counted among the
  // STATUS writes checked at the end.
  CardWrite(GORV_STATUS_REG, GORV_STATUS_DEV_RST_SET);  // the power-up's device reset seen
  ClearLog();
  // The firmware's claims are in the upper half of SW_FW_SYNC, so claim 0x0100 is held as
  // 0x01000000. It is never let go, which forces the fall-back to the port reset.
  if (c.claim_busy)
    model().semaphores().Hold(hwxsim::TaviSemaphores::Which::kSwFwSync,
                              UINT32{GORV_SWFW_DEV_RST_SM} << 16,
                              hwxsim::SemaphoreRegister::kForever, machine_.clock());
  hw_.dev_spec._T121.global_device_reset = c.device_reset;
  EXPECT_EQ(gorv_reset_hw(&hw_), GORV_OK);
  EXPECT_EQ(ResetBits(), std::vector<uint32_t>{c.bit});
  // The request is used up even when only a port reset was done, so a later reset does not try the
  // device reset again unless asked.
  EXPECT_FALSE(hw_.dev_spec._T121.global_device_reset);
  EXPECT_EQ(Reg(GORV_SW_FW_SYNC) & GORV_SWFW_DEV_RST_SM, 0u) << "the claim given back";
  // Exactly one acknowledgement is expected in each row, after a port reset as well as after a
  // device reset.
  EXPECT_EQ(WritesTo(GORV_STATUS_REG),
            (std::vector<Write>{{GORV_STATUS_REG, GORV_STATUS_DEV_RST_SET}}));
}

INSTANTIATE_TEST_SUITE_P(Resets, GorvDeviceResetTest, testing::ValuesIn(deviceResetCases),
                         casenames::ByName());

TEST_F(GorvServerResetTest, AfterADeviceResetThatIsStillShownTheNextIsAPortReset) {
  Start(SpiCard(kT124, 1024));
  hw_.dev_spec._T121.global_device_reset = true;
  // STATUS bit 20 is set at power-up: a device reset has happened and not
  // been acknowledged.
  EXPECT_EQ(gorv_reset_hw(&hw_), GORV_OK);
  EXPECT_EQ(ResetBits(), std::vector<uint32_t>{GORV_CTRL_RST});
}

struct MdicnfgCase {
  UINT32 port;
  bool sgmii;
  UINT16 word;
  UINT32 before;
  UINT32 after;
};
// Bit 2 of the word (0x0004) sets the external MDIO bit and bit 3 (0x0008) the common one, so
// 0x000C sets both. The third row shows that a zero word does not clear a bit already set, and the
// last that the word is ignored without SGMII.
const MdicnfgCase mdicnfgCases[] = {
    {0, true, 0x0004, 0, GORV_MDICNFG_EXT_MDIO},
    {0, true, 0x0008, 0, GORV_MDICNFG_COM_MDIO},
    {0, true, 0x0000, GORV_MDICNFG_EXT_MDIO, GORV_MDICNFG_EXT_MDIO},
    {2, true, 0x000C, 0, GORV_MDICNFG_EXT_MDIO | GORV_MDICNFG_COM_MDIO},
    {1, true, 0x0000, 0, 0},
    {0, false, 0x000C, 0, 0},
};

class GorvMdicnfgTest : public GorvServerResetTest,
                        public testing::WithParamInterface<MdicnfgCase> {};

TEST_P(GorvMdicnfgTest, MdicnfgOnlyGainsTheBitsThePortsWordSets) {
  const MdicnfgCase& c = GetParam();
  std::vector<uint16_t> nvm(0x140, 0);
  // Each port's word 0x24 in its section; the others' with every bit.
  for (const uint16_t word : {0x24, 0xA4, 0xE4, 0x124}) nvm[word] = 0x000C;
  // Port 0's word is at 0x24; the others are 0x40 apart from port 1 on, so port 1 has 0x24 + 0x40
  // * 2 = 0xA4 and port 2 has 0xE4. As the other ports' words hold 0x000C, reading the wrong
  // section would set bits the row does not expect.
  nvm[c.port == 0 ? 0x24 : 0x24 + 0x40 * (c.port + 1)] = c.word;
  Start(SpiCard(kT123, 1024, nvm), c.port);
  hw_.dev_spec._T121.sgmii_active = c.sgmii;
  CardWrite(GORV_MDICNFG, c.before, static_cast<UINT8>(c.port));
  EXPECT_EQ(gorv_reset_mdicnfg_T123(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_MDICNFG), c.after);
}

INSTANTIATE_TEST_SUITE_P(Words, GorvMdicnfgTest, testing::ValuesIn(mdicnfgCases),
                         [](const auto& info) {
                           return "Port" + std::to_string(info.param.port) +
                                  (info.param.sgmii ? "Sgmii" : "") +
                                  casenames::Hex("Word", info.param.word) +
                                  casenames::Hex("Before", info.param.before);
                         });

TEST_F(GorvServerResetTest, TheCompletionTimeOutIsSetOnlyWhenNothingElseIs) {
  struct Case {
    UINT32 before;
    UINT32 after;
  };
  // The time-out 0x1000 is filled in only where none is set and the capability version bit
  // 0x00040000 is clear. The resend bit 0x00010000 is cleared in either case: 0x00050003 loses
  // only that bit and keeps its version and its low bits.
  const Case cases[] = {
      {0x00000000, 0x00001000},
      {0x00010000, 0x00001000},  // resend cleared
      {0x00005000, 0x00005000},  // a time-out of its own
      {0x00040000, 0x00040000},  // capability version 2
      {0x00050003, 0x00040003},
  };
  Start(SpiCard(kT121, 256));
  for (const Case& c : cases) {
    CardWrite(GORV_GCR, c.before);
    EXPECT_EQ(gorv_set_pcie_completion_timeout(&hw_), GORV_OK);
    EXPECT_EQ(Reg(GORV_GCR), c.after) << std::hex << c.before;
  }
}

class GorvInitHwTest : public GorvServerResetTest, public testing::WithParamInterface<UINT16> {};

TEST_P(GorvInitHwTest, InitialisationClearsTheTablesAndAnswersTheLinkSetUp) {
  const UINT16 device = GetParam();
  Start(SpiCard(device, 1024));
  EXPECT_EQ(gorv_init_hw(&hw_), GORV_OK);
  // Entry 127 is the last of the multicast table's 128, so one write there shows that the clearing
  // got to the end and ran once. The unicast table is cleared the same way except on the T121, and
  // entry 128 would lie past its end.
  EXPECT_EQ(WritesTo(GORV_MTA + 4 * 127).size(), 1u);
  EXPECT_EQ(WritesTo(GORV_UTA + 4 * 127).size(), device == kT121 ? 0u : 1u);
  EXPECT_EQ(WritesTo(GORV_UTA + 4 * 128).size(), 0u);
  EXPECT_EQ(hw_.dev_spec._T121.mtu, 1500u);
}

INSTANTIATE_TEST_SUITE_P(Types, GorvInitHwTest, testing::Values(kT121, kT123),
                         [](const auto& info) { return casenames::Hex("Device", info.param); });

TEST_F(GorvServerResetTest, TheMacAddressIsTheNvmsPortAddress) {
  hwxsim::TaviConfig config = SpiCard(kT123, 1024);
  // The two addresses differ only in the last byte, so checking that byte is enough to see that
  // port 1 got its own address and not port 0's.
  config.macs = {{0x02, 0x1F, 0x3A, 0, 0, 0x20}, {0x02, 0x1F, 0x3A, 0, 0, 0x21}};
  Start(config, 1);
  ASSERT_EQ(gorv_reset_hw(&hw_), GORV_OK);
  ASSERT_EQ(gorv_read_mac_addr(&hw_), GORV_OK);
  EXPECT_EQ(hw_.mac.perm_addr[5], 0x21);
}

}  // namespace gorv_server_reset_test
