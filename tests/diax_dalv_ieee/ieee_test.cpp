// The 40G family's IEEE test modes on the simulated card: the Woro words
// behind the admin-queue register pair, the link-mode recipes, the serial
// patterns, the copper PHYs' test modes, the stops, and the retimer of the
// system-on-chip boards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dalv/dalv_ieee.h"
#include "dalvadaptertest.h"
#include "diax/diaxcodes.h"
#include "hwxsim/eepromphy.h"
#include "hwxsim/t401loopback.h"
#include "hwxsim/t401phy.h"
#include "ieee.h"
#include "hwxsim/t401i2c.h"

namespace dalv_ieee {

using dalvtest::kAllFlags;
using ::testing::ElementsAre;

constexpr UINT16 kCopperBoard = 0x7406;    // 10GBASE-T, first chip: the family's own set-up
constexpr UINT16 kGigabitBoard = 0x7447;   // 1000BASE-T PHYs of vendor 0x0141
constexpr UINT16 kRetimerBoard = 0x7441;   // system-on-chip with the outside retimer
constexpr UINT32 kWoroAddressRegister = 0xA4038;
constexpr UINT32 kMdioCapability = 99;
constexpr UINT8 kDebugThisPort = 0x10, kDebugAllPorts = 0x20;

// The Woro words the tests look at.
constexpr UINT32 kPatternWords = 0x980C, kGenerator = 0x9808, kPatternControl = 0x9838,
                 kPatternLength = 0x989C, kPatternStart = 0x98A0, kPortControl = 0xC100;
constexpr UINT32 LaneEnable(UINT32 lane) { return lane * 0x1000 + 0xA04; }
constexpr UINT32 LaneCode(UINT32 lane) { return lane * 0x1000 + 0x814; }

hwxsim::T401Config Board(UINT16 device) {
  hwxsim::T401Config config{.device = device};
  // The PF's MDIO port, so that its copper PHY is found.
  config.functionCapabilities = {{.id = kMdioCapability, .number = 1, .logicalId = 1, .physId = 0}};
  return config;
}

class DalvIeeeTest : public dalvtest::DalvAdapterTest {
 protected:
  // The board built and its PF 0 opened as a diagnostics node.
  HWX_ADAPTER_HANDLE OpenBoard(const hwxsim::T401Config& config) {
    Build(config);
    handle_ = Open(kAllFlags);
    node_.AdapterHandle = handle_;
    return handle_;
  }
  UINT32 Word(UINT32 address) { return model().loopbacks().IndirectWord(address); }
  // A word placed behind the pair as another user would.
  void Place(UINT32 address, UINT32 value) {
    model().registers(0).Write(kWoroAddressRegister, 4, address);
    model().registers(0).Write(kWoroAddressRegister + 4, 4, value);
  }
  size_t AddressWrites() {
    size_t writes = 0;
    for (const hwxsim::Operation& op : machine_.log().Select("aq-register-write"))
      writes += op.address == kWoroAddressRegister;
    return writes;
  }
  std::vector<hwxsim::T401PhyDebugRequest> DebugRequests() {
    return firmware().phyDebugRequests();
  }
  UINT16 Phy45(UINT32 device, HWX_REGISTER reg) {
    UINT16 value = 0;
    EXPECT_EQ(HwxReadPhyRegister16Ex(handle_, device, reg, &value), HWX_STATUS_SUCCESS);
    return value;
  }
  void SetPhy45(UINT32 device, HWX_REGISTER reg, UINT16 value) {
    EXPECT_EQ(HwxWritePhyRegister16Ex(handle_, device, reg, value), HWX_STATUS_SUCCESS);
  }
  UINT16 Phy22(HWX_REGISTER reg) {
    UINT16 value = 0;
    EXPECT_EQ(HwxReadPhyRegister16(handle_, reg, &value), HWX_STATUS_SUCCESS);
    return value;
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
  DIAX_ADAPTER_NODE node_{};
};

// ---------------------------------------------------------------------------
// Woro access.

TEST_F(DalvIeeeTest, WoroFieldsAreReadAndWrittenThroughTheAdminQueue) {
  ASSERT_NE(OpenBoard({}), nullptr);
  struct Case {
    UINT32 high, low, value;
    UINT32 before, after;  // the word
    UINT32 field;          // the field read back afterwards
  };
  const Case cases[] = {
      {31, 0, 0x12345678, 0xFFFFFFFF, 0x12345678, 0x12345678},
      {15, 12, 0x5, 0xFFFFFFFF, 0xFFFF5FFF, 0x5},
      {15, 12, 0x1F, 0, 0x0000F000, 0xF},  // cut to the field
      {0, 0, 0, 0x00000003, 0x00000002, 0},
      {18, 0, 0, 0xFFFFFFFF, 0xFFF80000, 0},
      {40, 8, 0xAB, 0, 0xAB00, 0xAB},  // beyond bit 31: the rest of the word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.high << "-" << c.low);
    Place(0x9838, c.before);
    EXPECT_EQ(_IeeeDalvWriteWoro(handle_, 0x9838, c.high, c.low, c.value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Word(0x9838), c.after);
    UINT32 field = 0xDEADBEEF;
    EXPECT_EQ(_IeeeDalvReadWoro(handle_, 0x9838, c.high, c.low, &field), HWX_STATUS_SUCCESS);
    EXPECT_EQ(field, c.field);
  }
  // The pair is reached over the admin queue, not the register window.
  EXPECT_GT(AddressWrites(), 0u);
  UINT32 field = 0;
  EXPECT_EQ(_IeeeDalvReadWoro(handle_, 0x9838, 3, 32, &field), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_IeeeDalvWriteWoro(handle_, 0x9838, 3, 4, 1), HWX_STATUS_INVALID_PARAMETER);
}

// A read whose address register moved is made again, ten reads in all; a
// narrow write whose word cannot be read writes nothing.
TEST_F(DalvIeeeTest, ASlippingAddressIsReadAgain) {
  ASSERT_NE(OpenBoard({}), nullptr);
  struct Case {
    UINT32 slips;
    HWX_STATUS status;
    size_t addressWrites;
  };
  const Case cases[] = {{0, HWX_STATUS_SUCCESS, 1},
                        {3, HWX_STATUS_SUCCESS, 4},
                        {9, HWX_STATUS_SUCCESS, 10},
                        {10, HWX_STATUS_IO_FAILURE, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slips);
    Place(0x989C, 0x00003000);
    model().loopbacks().SlipIndirectAddress(c.slips);
    const size_t before = AddressWrites();
    UINT32 field = 0xFF;
    EXPECT_EQ(_IeeeDalvReadWoro(handle_, 0x989C, 15, 12, &field), c.status);
    EXPECT_EQ(AddressWrites() - before, c.addressWrites);
    EXPECT_EQ(field, c.status == HWX_STATUS_SUCCESS ? 3u : 0xFFu);
  }
  Place(0x989C, 0x00003000);
  model().loopbacks().SlipIndirectAddress(10);
  EXPECT_EQ(_IeeeDalvWriteWoro(handle_, 0x989C, 15, 12, 7), HWX_STATUS_IO_FAILURE);
  EXPECT_EQ(Word(0x989C), 0x00003000u);
}

// ---------------------------------------------------------------------------
// Link modes.

TEST_F(DalvIeeeTest, EachLinkModeRecipeChangesTheLinkControlAndTheLanes) {
  ASSERT_NE(OpenBoard({}), nullptr);
  constexpr UINT32 kPort = 2;
  constexpr UINT64 kControl = 0x8C260 + 4 * kPort;
  struct Case {
    HWX_LINK_MODE mode;
    UINT32 control;  // from 0xFFFFFFFF
    UINT32 laneCode;
    bool laneFlag;
  };
  const Case cases[] = {
      {17, 0xDC44DCF3, 0x0484, true},   {16, 0xD840DCFB, 0x2484, true},
      {18, 0xD840DCF7, 0x1484, false},  {6, 0xD840DBCF, 0x0248, false},
      {12, 0xDA42DBDF, 0x4248, false},  {7, 0xD840DBEF, 0x8248, false},
      {13, 0xD941CAFF, 0x40020, false}, {14, 0xD840DABF, 0x0020, false},
      {30, 0xD840DDFD, 0x10D90, true},  {29, 0xD840DDFC, 0x0D90, false},
      {32, 0xD850DDFF, 0x20B50, false}, {28, 0xD848DDFE, 0x20910, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Poke(kControl, 0xFFFFFFFF);
    for (UINT32 lane = 0; lane < 8; ++lane) Place(LaneEnable(lane), 0xFFFFFFF0);
    Place(0xC004, 0xFF);
    Place(0xC00C, 0xFF);
    const size_t requests = DebugRequests().size();
    EXPECT_EQ(_IeeeDalvForceLinkMode(handle_, c.mode, kPort), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Peek(kControl), c.control);
    for (UINT32 lane = 0; lane < 8; ++lane) {
      EXPECT_EQ(Word(LaneEnable(lane)), 0xFFFFFFF1u);
      EXPECT_EQ(Word(LaneCode(lane)), c.laneCode);
    }
    EXPECT_EQ(Word(0xC004), c.laneFlag ? 0xF0u : 0xFFu);
    EXPECT_EQ(Word(0xC00C), c.laneFlag ? 0xF0u : 0xFFu);
    // The firmware gave up managing every port's PHY first.
    ASSERT_EQ(DebugRequests().size(), requests + 1);
    EXPECT_EQ(DebugRequests().back().flags, kDebugThisPort | kDebugAllPorts);
  }
  // Unknown forces nothing; BX 1gb and unlisted modes are refused untouched.
  for (const HWX_LINK_MODE mode : {0u, 10u, 31u}) {
    SCOPED_TRACE(mode);
    Poke(kControl, 0x12345678);
    const size_t requests = DebugRequests().size();
    EXPECT_EQ(_IeeeDalvForceLinkMode(handle_, mode, kPort),
              mode == 0 ? HWX_STATUS_SUCCESS : HWX_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(Peek(kControl), 0x12345678u);
    EXPECT_EQ(DebugRequests().size(), requests);
  }
}

// ---------------------------------------------------------------------------
// Serial patterns.

struct PatternCase {
  UINT32 type;
  std::array<UINT32, 6> words;  // 0x980C-0x9820
  UINT32 length;                // 0x989C bits 15-12
  UINT32 control;               // 0x9838
  UINT32 portControl;           // the port's 0xC100 word
};

TEST_F(DalvIeeeTest, SerialTypesMakeTheirPatternsInTheWoroBlock) {
  ASSERT_NE(OpenBoard({}), nullptr);
  const HWX_LINK_MODE mode = HwxGetLinkMode(handle_);
  constexpr UINT32 kOnes = 0xFFFFFFFF;
  // A fixed pattern: 0x9838 bit 6 set and bit 0 cleared; a PRBS: bits 7-5
  // 2, 4-2 the selector, bit 0. The port's word keeps bits 28-24 but for
  // the generators' bit 24.
  const PatternCase cases[] = {
      {31, {}, 0, 0, 0xFE000000},
      {32, {}, 0, 0, 0xDE000000},
      {33, {0x07C1F07C, 0x1F07C1F0, 0x7C1F07C1, 0xF07C1F07, 0xC1F07C1F, 0}, 5, 0x40, 0x1F000000},
      {34, {0xAAAAAAAA, 0xAAAAAAAA, 0, 0, 0, 0}, 2, 0x40, 0x1F000000},
      {35, {0xFF00FF00, 0xFF00FF00, 0, 0, 0, 0}, 2, 0x40, 0x1F000000},
      {36, {}, 0, 0x5D, 0x1F000000},
      {37, {}, 0, 0x41, 0x1F000000},
      {41, {}, 0, 0x51, 0x1F000000},
      {42, {kOnes, kOnes, 0, 0, 0, 0}, 2, 0x40, 0x1F000000},
      {43, {}, 2, 0x40, 0x1F000000},
      {44, {0x3F333815, 0x553F3338, 0x15553F33, 0x3815553F, 0x33381555, 0}, 5, 0x40, 0x1F000000},
      {45, {0xFAC14FAC, 0x14FAC14F, 0xAC14FAC1, 0x4FAC14FA, 0xC14FAC14, 0}, 5, 0x40, 0x1F000000},
      {47, {}, 0, 0, 0x1F000000},
      {50, {kOnes, kOnes, 0, 0, 0, 0}, 4, 0x40, 0x1F000000},
      {51, {kOnes, kOnes, kOnes, kOnes, 0, 0}, 8, 0x40, 0x1F000000},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.type);
    // Left from an earlier pattern: cleared by the opening stop and the
    // clearing of all ten words.
    for (UINT32 word = 0; word < 10; ++word) Place(kPatternWords + 4 * word, 0x5A5A5A5A);
    Place(kPortControl, 0xFF000000);
    Place(kPatternControl, 0);
    IEEE_TEST_PARAMETERS parameters{};
    parameters.LinkMode = mode;
    parameters.TrafficMode = 7;
    EXPECT_EQ(IeeeSetupTest(&node_, c.type, &parameters), HWX_STATUS_SUCCESS);
    EXPECT_EQ(parameters.TrafficMode, 0u);
    EXPECT_EQ(parameters.TestType, c.type);
    for (UINT32 word = 0; word < 10; ++word)
      EXPECT_EQ(Word(kPatternWords + 4 * word), word < 6 ? c.words[word] : 0) << word;
    EXPECT_EQ(Word(kPatternLength) >> 12 & 0xF, c.length);
    EXPECT_EQ(Word(kPatternControl), c.control);
    EXPECT_EQ(Word(kPortControl), c.portControl);
    const bool started = c.control != 0;
    EXPECT_EQ(Word(kPatternStart), started ? 1u : 0u);
    EXPECT_EQ(Word(kGenerator), started ? 0xFFu : 0u);
  }
}

// Type 46 takes up to six of the caller's words, none for a count of 0.
TEST_F(DalvIeeeTest, UserPatternsTakeAtMostSixWords) {
  ASSERT_NE(OpenBoard({}), nullptr);
  const HWX_LINK_MODE mode = HwxGetLinkMode(handle_);
  struct Case {
    UINT8 count;
    UINT32 length;
  };
  for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{9, 6}}) {
    SCOPED_TRACE(+c.count);
    IEEE_TEST_PARAMETERS parameters{};
    parameters.LinkMode = mode;
    parameters.UserPatternWords = c.count;
    for (UINT32 word = 0; word < 6; ++word) parameters.UserPattern[word] = 0x11 * (word + 1);
    EXPECT_EQ(IeeeSetupTest(&node_, 46, &parameters), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Word(kPatternLength) >> 12 & 0xF, c.length);
    for (UINT32 word = 0; word < 6; ++word)
      EXPECT_EQ(Word(kPatternWords + 4 * word), c.count == 0 ? 0u : 0x11 * (word + 1)) << word;
    EXPECT_EQ(Word(kPatternControl), c.count == 0 ? 0u : 0x40u);
    EXPECT_EQ(Word(kPatternStart), c.count == 0 ? 0u : 1u);
  }
}

// The link mode the port has when the set-up starts decides the generator's
// byte lane (the upper one on XAUI); a record naming another mode forces it
// first, one naming the current mode forces nothing.
TEST_F(DalvIeeeTest, TheOpeningLinkModeDecidesWhatIsForced) {
  ASSERT_NE(OpenBoard({}), nullptr);
  constexpr HWX_LINK_MODE kXaui = 6, kKr = 17;
  constexpr UINT8 kXauiPhyType = 5;
  firmware().SetLink(0, {.phyType = kXauiPhyType, .speed = 0x08});
  Advance(10 * dalvtest::kMillisecond);
  ASSERT_EQ(HwxGetLinkMode(handle_), kXaui);
  struct Case {
    HWX_LINK_MODE asked;
    UINT32 control;  // 0x8C260 from 0
    size_t debugRequests;
  };
  for (const Case& c : {Case{kXaui, 0, 0}, Case{kKr, 0xC4040400, 1}}) {
    SCOPED_TRACE(c.asked);
    Poke(0x8C260, 0);
    const size_t requests = DebugRequests().size();
    IEEE_TEST_PARAMETERS parameters{};
    parameters.LinkMode = c.asked;
    EXPECT_EQ(IeeeSetupTest(&node_, 42, &parameters), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Peek(0x8C260), c.control);
    EXPECT_EQ(DebugRequests().size() - requests, c.debugRequests);
    EXPECT_EQ(Word(kGenerator), 0xFF00u);
    EXPECT_EQ(Word(LaneCode(7)), c.debugRequests == 0 ? 0u : 0x0484u);
  }
}

// ---------------------------------------------------------------------------
// The copper PHYs.

constexpr UINT8 kManagementOff = kDebugThisPort | kDebugAllPorts, kManagementOn = 0;

std::vector<UINT8> Flags(const std::vector<hwxsim::T401PhyDebugRequest>& requests, size_t from) {
  std::vector<UINT8> flags;
  for (size_t index = from; index < requests.size(); ++index)
    flags.push_back(requests[index].flags);
  return flags;
}

// On the 10GBASE-T PHY (vendor 0x03A1) the opening stop clears the test
// bits, the type's bits go into 1.132 or 29.0xC501 as read, and the firmware
// has the PHY back only while the set-up runs.
TEST_F(DalvIeeeTest, CopperTestModesOfThe10GBaseTPhy) {
  ASSERT_NE(OpenBoard(Board(kCopperBoard)), nullptr);
  struct Case {
    UINT32 type;
    HWX_STATUS status;
    UINT16 register132, registerC501;  // from 0xFFFF each
  };
  const Case cases[] = {
      {20, HWX_STATUS_SUCCESS, 0x23FF, 0x1FFC}, {23, HWX_STATUS_SUCCESS, 0x87FF, 0x1FFC},
      {26, HWX_STATUS_SUCCESS, 0x97FF, 0x1FFC}, {30, HWX_STATUS_SUCCESS, 0xE3FF, 0x1FFC},
      {15, HWX_STATUS_SUCCESS, 0x03FF, 0x1FFC}, {16, HWX_STATUS_SUCCESS, 0x03FF, 0x3FFC},
      {19, HWX_STATUS_SUCCESS, 0x03FF, 0x9FFC}, {10, HWX_STATUS_SUCCESS, 0x03FF, 0x1FFF},
      {12, HWX_STATUS_SUCCESS, 0x03FF, 0x1FFE}, {14, HWX_STATUS_SUCCESS, 0x03FF, 0x1FFC},
      {5, DIAX_TEST_MODE_NOT_SUPPORTED, 0x03FF, 0x1FFC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SetPhy45(1, 132, 0xFFFF);
    SetPhy45(29, 0xC501, 0xFFFF);
    const size_t requests = DebugRequests().size();
    IEEE_TEST_PARAMETERS parameters{};
    parameters.LinkMode = HwxGetLinkMode(handle_);
    const uint64_t start = Now();
    EXPECT_EQ(IeeeSetupTest(&node_, c.type, &parameters), c.status);
    EXPECT_EQ(Phy45(1, 132), c.register132);
    EXPECT_EQ(Phy45(29, 0xC501), c.registerC501);
    EXPECT_THAT(Flags(DebugRequests(), requests),
                ElementsAre(kManagementOff, kManagementOn, kManagementOff));
    // The PHY's test modes settle 250 ms before they are written.
    if (c.type >= 10 && c.type <= 30) {
      EXPECT_GE(Now() - start, 250 * dalvtest::kMillisecond);
    }
  }
  // The stop (type 0): the PHY's test bits and the serial patterns.
  SetPhy45(1, 132, 0xFFFF);
  SetPhy45(29, 0xC501, 0xFFFF);
  Place(kPatternLength, 0xFFFFFFFF);
  Place(kGenerator, 0xFFFFFFFF);
  Place(LaneCode(3), 0xFFFFFFFF);
  Place(LaneEnable(5), 0xFFFFFFFF);
  Place(kPortControl, 0xFFFFFFFF);
  IEEE_TEST_PARAMETERS parameters{};
  EXPECT_EQ(IeeeSetupTest(&node_, 0, &parameters), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Phy45(1, 132), 0x03FF);
  EXPECT_EQ(Phy45(29, 0xC501), 0x1FFC);
  EXPECT_EQ(Word(kPatternLength), 0xFFFF0FFFu);
  EXPECT_EQ(Word(kGenerator), 0xFF000000u);
  EXPECT_EQ(Word(LaneCode(3)), 0xFFF80000u);
  EXPECT_EQ(Word(LaneEnable(5)), 0xFFFFFFFEu);
  EXPECT_EQ(Word(kPortControl), 0x1FFFFFFFu);
}

// The 1000BASE-T PHY of vendor 0x0141: register 9's test mode written with
// the firmware's management off, 250 ms after the PHY was restarted with
// register 16's test bit; its stop gives the PHY back and ends there, the
// serial patterns untouched.
TEST_F(DalvIeeeTest, GigabitTestModesOfThe0141Phy) {
  ASSERT_NE(OpenBoard(Board(kGigabitBoard)), nullptr);
  hwxsim::MdioPhy* phy = nullptr;
  const HWX_PHY_INFO& info = handle_->PhyInfo;
  for (uint8_t port = 0; port < 4; ++port)
    for (uint8_t device = 0; device < 4; ++device)
      if (model().phys().gigabitPhy(port, device)->mdioAddress() ==
          info.Address[info.CurrentDevice])
        phy = model().phys().gigabitPhy(port, device);
  ASSERT_NE(phy, nullptr);
  constexpr unsigned k22 = hwxsim::MdioPhy::kClause22;
  // What the PHY was sent: clause-22 register and value, and the virtual
  // milliseconds since the write before.
  const auto writes = [&] {
    std::vector<std::array<uint64_t, 3>> sent;
    uint64_t last = 0;
    for (const hwxsim::MdioTimedWrite& write : phy->writes()) {
      if (write.device == k22)
        sent.push_back({write.number, write.value, (write.time - last) / dalvtest::kMillisecond});
      last = write.time;
    }
    phy->ClearWrites();
    return sent;
  };
  struct Case {
    UINT32 type;
    UINT16 register9;  // the opening stop's restart left the PHY's registers 0
  };
  for (const Case& c : {Case{15, 0}, Case{17, 0x4000}, Case{19, 0x8000}}) {
    SCOPED_TRACE(c.type);
    IEEE_TEST_PARAMETERS parameters{};
    parameters.LinkMode = HwxGetLinkMode(handle_);
    phy->ClearWrites();
    const size_t requests = DebugRequests().size();
    EXPECT_EQ(_IeeeDalvSetupTest(&node_, c.type, &parameters), HWX_STATUS_SUCCESS);
    // The opening stop, then the test mode.
    const auto sent = writes();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0][0], 9u);
    EXPECT_EQ(sent[1][0], 16u);
    EXPECT_EQ(sent[2][0], 0u);
    EXPECT_EQ(sent[3], (std::array<uint64_t, 3>{16, 0x0400, sent[3][2]}));
    EXPECT_EQ(sent[4], (std::array<uint64_t, 3>{0, 0x9140, sent[4][2]}));
    EXPECT_EQ(sent[5][0], 9u);
    EXPECT_EQ(sent[5][1], c.register9);
    EXPECT_GE(sent[5][2], 250u);
    // The opening stop gave the PHY back; the test mode takes it.
    EXPECT_THAT(Flags(DebugRequests(), requests), ElementsAre(kManagementOn, kManagementOff));
  }
  Place(kPatternLength, 0xFFFFFFFF);
  ASSERT_EQ(HwxWritePhyRegister16(handle_, 9, 0xFFFF), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxWritePhyRegister16(handle_, 16, 0xFFFF), HWX_STATUS_SUCCESS);
  phy->ClearWrites();
  const size_t requests = DebugRequests().size();
  EXPECT_EQ(_IeeeDalvDisableTestBits(&node_), HWX_STATUS_SUCCESS);
  const auto sent = writes();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0][1], 0x1FFFu);
  EXPECT_EQ(sent[1][1], 0xFBFFu);
  EXPECT_EQ(sent[2][1], 0x9140u);
  EXPECT_THAT(Flags(DebugRequests(), requests), ElementsAre(kManagementOn));
  EXPECT_EQ(Word(kPatternLength), 0xFFFFFFFFu);
}

// The 1G recipe of the paged 0x0141 PHYs ends with the firmware's link
// management off on a 40G adapter.
TEST_F(DalvIeeeTest, ThePagedGigabitRecipeTakesTheLinkFromTheFirmware) {
  Build(Board(kGigabitBoard));
  for (uint8_t port = 0; port < 4; ++port)
    for (uint8_t device = 0; device < 4; ++device)
      model().phys().gigabitPhy(port, device)->SetIdentifier(0x01410EA2);
  handle_ = Open(kAllFlags);
  ASSERT_NE(handle_, nullptr);
  node_.AdapterHandle = handle_;
  IEEE_TEST_PARAMETERS parameters{};
  parameters.TestType = 18;
  BOOLEAN done = FALSE;
  EXPECT_EQ(_IeeeTaviSetSpecialTestModesForMarvel(&node_, &parameters, &done),
            HWX_STATUS_SUCCESS);
  ASSERT_FALSE(DebugRequests().empty());
  EXPECT_EQ(DebugRequests().back().flags, kManagementOff);
  EXPECT_EQ(Phy22(0) & 0x1FFF, 0x1140);
}

// ---------------------------------------------------------------------------
// The system-on-chip boards' retimer.

TEST_F(DalvIeeeTest, TheRetimerIsSetUpAndStoppedOnItsBoards) {
  ASSERT_NE(OpenBoard(Board(kRetimerBoard)), nullptr);
  hwxsim::EepromPhy& retimer = *model().phys().eepromPhy();
  IEEE_TEST_PARAMETERS parameters{};
  EXPECT_EQ(IeeeSetupTest(&node_, 35, &parameters), HWX_STATUS_SUCCESS);
  EXPECT_EQ(parameters.PhyAddress, 0xBE);
  ASSERT_EQ(retimer.writes().size(), 11u);
  EXPECT_EQ(retimer.writes().back().number, 0x188E);
  EXPECT_EQ(retimer.writes().back().value, 0x0019);
  ASSERT_FALSE(DebugRequests().empty());
  EXPECT_EQ(DebugRequests().back().flags, kManagementOff);

  // The stop writes the retimer's register 13 and is done.
  Place(kPatternLength, 0xFFFFFFFF);
  EXPECT_EQ(IeeeStopTest(&node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(retimer.writes().back().number, 13);
  EXPECT_EQ(retimer.writes().back().value, 0xDEAD);
  EXPECT_EQ(retimer.reloads(), 1u);
  EXPECT_EQ(Word(kPatternLength), 0xFFFFFFFFu);

  // A retimer that does not answer leaves the stop to the family.
  model().i2c().MuteDevice(0, 0xBE, true);
  EXPECT_EQ(IeeeStopTest(&node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(retimer.reloads(), 1u);
  EXPECT_EQ(Word(kPatternLength), 0xFFFF0FFFu);
}

}  // namespace dalv_ieee
