// The 1G PHY vendors' special modes and stops: recipes compared write by
// write (with their waits) on the simulated PHY, and end values where no
// later write changes them.
#include <gmock/gmock.h>

#include "ieeetest.h"

namespace {

using hwxsim::MdioDevice;
using ieeetest::family;
using ieeetest::IeeeTest;
using ieeetest::PhyWrite;

using ieeetest::k10Or100;
using ieeetest::k1G;
constexpr unsigned kC22 = MdioDevice::kClause22;

// Each pair becomes two writes, the address to register 16 and then the value to register 17, so
// {0x38AD, 3} gives {16, 0x38AD} and {17, 3}. The wait stays at PhyWrite's default.
std::vector<PhyWrite> Indirect(std::initializer_list<std::pair<uint16_t, uint16_t>> writes) {
  std::vector<PhyWrite> recipe;
  for (const auto& [address, value] : writes) {
    recipe.push_back({16, address});
    recipe.push_back({17, value});
  }
  return recipe;
}
// Gives a braced list a vector type, because C++ does not accept a bare braced list as an operand
// of the + below.
std::vector<PhyWrite> Writes(std::initializer_list<PhyWrite> writes) { return writes; }
// Takes the head by value, so a recipe shared between cases, such as an opening, stays as it was
// when a tail is added to it.
std::vector<PhyWrite> operator+(std::vector<PhyWrite> head, const std::vector<PhyWrite>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Tests reach the code under test in two ways. IeeeSetupTest runs the whole set-up, so its recipe
// holds the general writes too, while Special calls one vendor's function directly and its recipe
// holds that function's writes alone.
class VendorTest : public IeeeTest {
 protected:
  // The 1G set-up of the type on a PHY with the identifier.
  HWX_STATUS SetUp1G(UINT32 identifier, UINT32 type, HWX_MAC_TYPE macType = 0) {
    Open(k1G, identifier, macType);
    parameters_ = {};
    return IeeeSetupTest(node_, type, &parameters_);
  }
  // A register as the PHY answers it now (a reset that has run its time is
  // over).
  UINT16 Reg(uint16_t number) { return phy_->Read(kC22, number, machine_.clock()); }
  // Goes straight to the simulated register, so a preset does not turn up in the recipes that the
  // tests compare.
  void Preset(uint16_t number, uint16_t value) { phy_->Set(kC22, number, value); }
  // A vendor's special modes for the type; done_ tells whether they took over.
  using SpecialModes = HWX_STATUS (*)(DIAX_ADAPTER_NODE*, IEEE_TEST_PARAMETERS*, BOOLEAN*);
  // Clears the record and done_ first, so that neither a result nor a TRUE from an earlier case of
  // a loop can satisfy the next one.
  HWX_STATUS Special(SpecialModes modes, UINT32 type) {
    parameters_ = {};
    parameters_.TestType = type;
    done_ = FALSE;
    return modes(node_, &parameters_, &done_);
  }

  IEEE_TEST_PARAMETERS parameters_{};
  BOOLEAN done_ = FALSE;
};

// ---------------------------------------------------------------------------
// The way into the 1000BASE-T test modes.

TEST_F(VendorTest, MarvellType16LeavesTestMode1InRegister9) {
  Open(k1G, 0x01410CC0);
  // The high byte is there to be dropped and the low byte to be kept: 0x03AB & 0x00FF = 0x00AB is
  // written first, then 0x00AB | 0x3B00 = 0x3BAB.
  Preset(9, 0x03AB);
  EXPECT_EQ(IeeeSetupTest(node_, 16, &parameters_), HWX_STATUS_SUCCESS);
  ExpectRecipe({{16, 0x0000},
                {0, 0x0140},
                {0, 0x0140, 100},    // auto-negotiation off, 100 ms after its read
                {9, 0x00AB, 600},    // 500 ms, then register 9's low byte 100 ms after its read
                {9, 0x3BAB, 200}});  // 100 ms, then test mode 1 100 ms after its read
  EXPECT_EQ(Reg(9) >> 13, 1) << "bits 13-15 = 001";
  // These are the bits of 0x3B00 that are left once the test mode's 0x2000 is taken away.
  EXPECT_EQ(Reg(9) & 0x1B00, 0x1B00);
  EXPECT_EQ(parameters_.TrafficMode, 0u);
  EXPECT_EQ(family.settings.ForcedSpeedDuplex, HWX_SPEED_DUPLEX_1000_FULL);
}

// The register 9 value leaves out the low byte, which comes from the preset and not from the type.
struct GigabitCase {
  UINT32 type;
  UINT16 register9;
};

TEST_F(VendorTest, GigabitTestModesPerType) {
  // Bits 13-15 hold the test mode, so types 16 to 19 give 1 to 4 (0x7300 >> 13 = 3) and type 15
  // gives 0. Type 18 also differs from the other three test modes in leaving bit 11 clear.
  const GigabitCase cases[] = {
      {15, 0x0000}, {16, 0x3B00}, {17, 0x5B00}, {18, 0x7300}, {19, 0x9B00}};
  for (const GigabitCase& c : cases) {
    SCOPED_TRACE(c.type);
    Open(k1G, 0x00AB0000);  // no vendor's special modes
    // With a low byte of 0xFF the set-up must keep all eight bits. The preset's own test mode
    // bits, 0xE000, must not survive into the new value.
    Preset(9, 0xE3FF);
    EXPECT_EQ(IeeeSetupTest(node_, c.type, &parameters_), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Reg(9), c.register9 | 0x00FF);
    // Type 15 is the one case here that ends with auto-negotiation (bit 12) on; the four test
    // modes need it off.
    EXPECT_EQ(Reg(0), c.type == 15 ? 0x1000 : 0x0000);
  }
}

// Auto-negotiation that does not switch off is written off once more; the
// PHY that wants its control register back gets it 3 s after the test mode.
TEST_F(VendorTest, AutoNegotiationWrittenAgainAndTheRestartedPhy) {
  Open(k1G, 0x01410CA0);
  // Bit 12 of register 0 reads as 1 whatever is written. The set-up therefore finds
  // auto-negotiation still on after its first write and writes register 0 a second time, which
  // accounts for the two {0, 0x0000} entries.
  phy().StickBits(kC22, 0, 0x1000, 0x1000);
  Preset(16, 0x0460);
  EXPECT_EQ(IeeeSetupTest(node_, 17, &parameters_), HWX_STATUS_SUCCESS);
  ExpectRecipe({{16, 0x0060},  // bit 10 off
                {16, 0x0000},  // crossover bits off, nothing else
                {0, 0x0000, 100},
                {0, 0x0000, 500},
                {9, 0x0000},
                {9, 0x5B00, 200},
                {0, 0x9140, 3000}});
}

// ---------------------------------------------------------------------------
// Marvell.

TEST_F(VendorTest, MarvellGroupLowSpeedTypes) {
  struct Case {
    UINT32 type;
    std::vector<PhyWrite> recipe;
    // The bits expected in MAC register 0x0E14 on top of bit 0, which the special modes leave
    // alone.
    UINT32 mac0E14;
  };
  // Register 22 selects the page. Register 16 is cleared on page 6, and page 0 has to be back
  // before the last write so that it reaches register 0 there.
  const std::vector<PhyWrite> generatorOff = {
      {16, 0x0400, 0}, {22, 6, 100}, {16, 0, 100}, {22, 0, 100}, {0, 0, 100}};
  auto with = [](std::vector<PhyWrite> head, const std::vector<PhyWrite>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const std::vector<PhyWrite> opening = {{16, 0}, {26, 0}, {0, 0}};
  // Type 1 adds the generator sequence and type 9 only its first write. Types 6 and 8 add no PHY
  // write at all and differ in the MAC register and in done_.
  const Case cases[] = {
      {1, with(opening, generatorOff), 0},
      {9, with(opening, {{16, 0x0400}}), 0},
      {6, opening, 0x20},
      {8, opening, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Open(k1G, 0x14100DD0);
    // Bit 5 starts out set, so its clearing is visible: type 1 goes from 0x21 to 0x01, while type
    // 6 ends at 0x21 again. Bit 0 shows that the other bits are kept.
    family.macRegisters[0x0E14] = 0x21;
    EXPECT_EQ(Special(_IeeeTaviSetSpecialTestModesForMarvel, c.type), HWX_STATUS_SUCCESS);
    ExpectRecipe(c.recipe);
    EXPECT_EQ(family.macRegisters[0x0E14], 0x01u | c.mac0E14);
    // Types 1 and 6 return success and still leave done_ FALSE, so the status alone does not tell
    // whether the special modes took over.
    EXPECT_EQ(done_, c.type == 8 || c.type == 9);
  }
}

// Register 0 = 0xA000 resets the PHY (bit 15): the registers are back at
// their defaults before register 26 gets the type's bits.
TEST_F(VendorTest, MarvellGroupFastTypes) {
  struct Case {
    UINT32 type;
    // The bits that register 16 starts with beside 0x0400. The opening keeps them and drops bit
    // 10, so 0x0440 is written back as 0x40.
    UINT16 crossover;
    std::vector<PhyWrite> recipe;
  };
  // Type 10 adds 0x08 and type 12 adds 0x0C to the 0x01 in register 26, while types 11, 13 and 14
  // write it as 0. Type 13 goes on to change register 16 after the reset, since a change made
  // before would be lost, and then writes 0xA000 to register 0 again.
  const Case cases[] = {
      {10, 0x0000, {{16, 0}, {26, 0x01}, {0, 0xA000}, {26, 0x09, 1000}}},
      {12, 0x0000, {{16, 0}, {26, 0x01}, {0, 0xA000}, {26, 0x0D, 1000}}},
      {11, 0x0000, {{16, 0}, {26, 0x01}, {0, 0xA000}, {26, 0x00, 1000}}},
      {13,
       0x0040,
       {{16, 0x40}, {26, 0x01}, {0, 0xA000}, {26, 0, 1000}, {16, 0x0400, 0}, {0, 0xA000, 100}}},
      {14, 0x0040, {{16, 0x40}, {26, 0x01}, {0, 0xA000}, {26, 0, 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Open(k1G, 0x01410C00, 0,
         {{kC22, 16, static_cast<uint16_t>(0x0400 | c.crossover)}, {kC22, 26, 0x01}});
    EXPECT_EQ(Special(_IeeeTaviSetSpecialTestModesForMarvel, c.type), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(done_);
    ExpectRecipe(c.recipe);
  }
}

TEST_F(VendorTest, OtherMarvellFastTypesUseRegister26OrDebugRegister2) {
  struct Case {
    const char* name;
    UINT32 identifier;
    HWX_MAC_TYPE macType;
    UINT32 type;
    std::vector<PhyWrite> recipe;
  };
  const std::vector<PhyWrite> opening = {{16, 0x08FF}, {0, 0xA000}};
  const std::vector<PhyWrite> testBit = {{16, 0x0CFF}};
  // Both targets start at 0x0F and only bits 2-3 change: type 10 gives 0x0B, type 12 gives 0x0F,
  // types 11 and 14 give 0x03. Register 29 selects a debug register and 30 carries its data;
  // changing one selects it twice, for the read and for the write. The masked PHYs get 0x08FF &
  // 0xFF0F = 0x080F in register 16.
  const Case cases[] = {
      {"debug register", 0x01410CC0, 0, 10,
       opening + testBit + Writes({{29, 2}, {29, 2}, {30, 0x0B}})},
      {"MAC type 40", 0x01410CC0, 40, 12, opening + testBit + Writes({{26, 0x0F}})},
      {"0x01410DC0", 0x01410DC0, 0, 11, opening + testBit + Writes({{26, 0x03}})},
      {"masked 0x01410CB0", 0x01410CB0, 0, 10,
       opening + Writes({{26, 0x0B}, {16, 0x080F}, {0, 0xA000}})},
      {"masked 0x01410CB1", 0x01410CB1, 0, 14,
       opening + Writes({{26, 0x03}, {16, 0x080F}, {0, 0xA000}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(k1G, c.identifier, c.macType, {{kC22, 16, 0x08FF}, {kC22, 26, 0x0F}});
    // Debug register 2 starts with the same value as register 26, so the recipe tells which of the
    // two was used by its register numbers and not by the value.
    phy().SetDebug(2, 0x0F);
    EXPECT_EQ(Special(_IeeeTaviSetSpecialTestModesForMarvel, c.type), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(done_);
    ExpectRecipe(c.recipe);
  }
}

// The group PHYs with the paged access set registers 16 and 0 on page 0 for
// types 15-19; crossover mode and switches in the 1G set-up.
TEST_F(VendorTest, MarvellGigabitPagedAccessAndOneGigabitSwitches) {
  Open(k1G, 0x01410EA2);
  EXPECT_EQ(Special(_IeeeTaviSetSpecialTestModesForMarvel, 18), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(done_);
  // Page 0 is selected before and after each of the two paged writes. The middle pair of {22, 0}
  // is therefore the end of one access and the start of the next.
  ExpectRecipe({{16, 0},
                {26, 0},
                {0, 0x0140},
                {22, 0},
                {16, 0x0400},
                {22, 0},
                {22, 0},
                {0, 0x9140},
                {22, 0}});
  EXPECT_EQ(family.macWrites, (std::vector<ieeetest::MacWrite>{{0x0E14, 0}}));

  struct Case {
    UINT32 type;
    UINT32 crossover;
    HWX_MAC_TYPE macType;
    UINT32 identifier;
    UINT16 register16, register0;
  };
  // All cases start from 0x03F0 in register 16. Type 4 sets bit 10 (0x07F0), MAC type 3 clears
  // bits 8-9, and crossover modes 1, 2 and 3 leave bits 5-6 at 0x20, 0x60 and 0x00; mode 0 keeps
  // them. The last case is 0x07F0 & 0xFF0F = 0x0700.
  const Case cases[] = {
      {4, 1, 0, 0x01410CC0, 0x07B0, 0x0000},  // C1 set; MDI
      {6, 2, 3, 0x01410CC0, 0x00F0, 0x0000},  // C1-C3 cleared (MAC type 3); MDI-X
      {4, 3, 3, 0x01410CC0, 0x0490, 0x0000},  // C1 set, C2 and C3 cleared; automatic
      {8, 0, 0, 0x01410CC0, 0x03F0, 0x1200},  // auto-negotiation on and restarted
      {4, 0, 0, 0x01410CB1, 0x0700, 0x0000},  // masked with 0xFF0F
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Open(k1G, c.identifier, c.macType);
    Preset(16, 0x03F0);
    Preset(0, 0x1000);
    // A record of its own is filled here because the crossover mode has to be set before the call,
    // and the fixture's helpers clear parameters_.
    IEEE_TEST_PARAMETERS record{};
    record.TestType = c.type;
    record.CrossoverMode = c.crossover;
    EXPECT_EQ(_IeeeTaviSetupTest(node_, &record), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Reg(16), c.register16);
    EXPECT_EQ(Reg(0), c.register0);
  }
}

// ---------------------------------------------------------------------------
// LSI.

TEST_F(VendorTest, LsiType12OnThe0090Phy) {
  EXPECT_EQ(SetUp1G(0x01540090, 12), HWX_STATUS_SUCCESS);
  // The eight leading pairs make 16 writes, so the writes to registers 19 and 18 stand at indexes
  // 16 and 17. The next test relies on these positions.
  ExpectRecipe(Indirect({{0x38AD, 3},
                         {0x38AD, 0},
                         {0x38AC, 4},
                         {0x38AC, 0},
                         {0x180E, 0},
                         {0x1810, 0},
                         {0x1817, 0},
                         {0x180F, 0}}) +
               std::vector<PhyWrite>{{19, 0x1001}, {18, 0x0004}} +
               Indirect({{0x940E, 1}, {0x9410, 3}}) + std::vector<PhyWrite>{{0, 0x6000}} +
               Indirect({{0x38AD, 1}}));
  // Register 16 still holds the last address selected, so register 17 reads back the 1 that was
  // written to 0x38AD.
  EXPECT_EQ(Reg(16), 0x38AD);
  EXPECT_EQ(phy().Read(kC22, 17, machine_.clock()), 1);
  EXPECT_TRUE(family.linkResets.empty()) << "no generic set-up for LSI PHYs";
}

TEST_F(VendorTest, LsiOpeningPerIdentifierAndLowSpeedTypes) {
  struct Case {
    UINT32 identifier;
    UINT32 type;
    HWX_STATUS status;
    std::vector<PhyWrite> tail;  // after the opening's register 18
  };
  // The part shared by the low-speed types. It ends with address 0x940D selected, and a following
  // bare write to register 17 goes there.
  const std::vector<PhyWrite> lowStart =
      Indirect({{0x940E, 1}, {0x9410, 3}}) + std::vector<PhyWrite>{{0, 0x4000}} +
      Indirect({{0x940C, 1}, {0x9414, 1}, {0x940D, 3}, {0x940D, 0}});
  // Types 2 and 9 have the same shape: a value to 0x940D, two indirect writes, then 0 to the still
  // selected 0xB412, after 100 ms for type 2 and at once for type 9. Type 7 is refused only after
  // the shared part has been written, and done_ is TRUE even then.
  const Case cases[] = {
      {0x015400A0, 2, HWX_STATUS_SUCCESS,
       lowStart + std::vector<PhyWrite>{{17, 1}} + Indirect({{0x9411, 46}, {0xB412, 3}}) +
           std::vector<PhyWrite>{{17, 0, 100}}},
      {0x015400A0, 9, HWX_STATUS_SUCCESS,
       lowStart + std::vector<PhyWrite>{{17, 4}} + Indirect({{0x9411, 1482}, {0xB412, 3}}) +
           std::vector<PhyWrite>{{17, 0, 0}}},
      {0x015400A0, 7, HWX_STATUS_NOT_IMPLEMENTED, lowStart},
      {0x015400A0, 4, HWX_STATUS_SUCCESS, lowStart + std::vector<PhyWrite>{{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Open(k1G, c.identifier);
    // None of these bits appears in the later register 0 writes, 0x4000 and 0, so the old contents
    // are not carried over.
    Preset(0, 0x3040);
    EXPECT_EQ(Special(_IeeeTaviSetSpecialTestModesForLsi, c.type), c.status);
    EXPECT_TRUE(done_);
    const std::vector<PhyWrite> writes = PhyWrites();
    // Stops the test before the fixed indexes below could run past the end of a shorter list.
    ASSERT_GE(writes.size(), 18u);
    EXPECT_EQ(writes[16], (PhyWrite{19, 0x1001}));
    EXPECT_EQ(writes[17], (PhyWrite{18, 0x840E}));
    EXPECT_EQ(std::vector<PhyWrite>(writes.begin() + 18, writes.end()), c.tail);
  }
  // This identifier gets another value in register 19, 0x1401 where the others have 0x1001, at the
  // same place in the opening.
  Open(k1G, 0x01540050);
  EXPECT_EQ(Special(_IeeeTaviSetSpecialTestModesForLsi, 10), HWX_STATUS_SUCCESS);
  EXPECT_EQ(PhyWrites()[16], (PhyWrite{19, 0x1401}));
  EXPECT_EQ(phy().Indirect(0x888B), 3);
}

TEST_F(VendorTest, LsiType6SetsTheExtendedBitOnlyWhenReadable) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    Open(k1G, 0x015403A0);
    // When the extended read is refused, the extended write is left out as well, but the call
    // still succeeds and registers 18 and 21 are changed as usual.
    family.extendedRefused = refused;
    phy().SetPaged(0x08, 18, 0x0010);  // page 0x308 reaches page 8 of the simulated PHY
    Preset(18, 0x0600);
    // Type 6 clears bit 3 only, so 0x000F becomes 0x0007.
    Preset(21, 0x000F);
    EXPECT_EQ(Special(_IeeeTaviSetSpecialTestModesForLsi, 6), HWX_STATUS_SUCCESS);
    EXPECT_EQ(phy().Paged(8, 18), refused ? 0x0010 : 0x0011);
    EXPECT_EQ(Reg(21), 0x0007);
    EXPECT_EQ(Reg(18), 0x0004) << "bits 9-10 cleared after the opening's bit 2";
  }
}

TEST_F(VendorTest, LsiUnknownIdentifierAndGigabitTypes) {
  Open(k1G, 0x01540999);
  EXPECT_EQ(Special(_IeeeTaviSetSpecialTestModesForLsi, 12), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_FALSE(done_);
  EXPECT_TRUE(PhyWrites().empty());

  // The general set-up has already put test mode 2 into register 9 when the LSI part refuses the
  // type, so the error status does not mean an untouched PHY.
  EXPECT_EQ(SetUp1G(0x01540090, 17), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(Reg(9), 0x5B00);
  EXPECT_EQ(parameters_.TrafficMode, 0u);
}

// ---------------------------------------------------------------------------
// The maker's PHYs and Atheros.

struct EndCase {
  const char* name;
  UINT32 identifier;
  UINT32 type;
  HWX_STATUS status;
  std::vector<std::pair<uint16_t, uint16_t>> registers;  // clause-22 end values
  std::vector<std::pair<uint16_t, uint16_t>> debug;      // debug-bank end values
};

TEST_F(VendorTest, MakersAndAtherosPhysPerType) {
  // Starting from 0xFFFF, the cleared bits show what a type does. All maker types clear bits 12-13
  // of register 18; type 10 also clears bits 1-2 and type 12 bits 0-2. On Atheros, bits 5-7 of
  // debug register 16 end as 0x40 for type 10, 0x80 for type 13 and 0 for type 14. Type 7 changes
  // debug register 18 before it is refused.
  const EndCase cases[] = {
      {"maker 10", 0x01F3A100, 10, 0, {{18, 0xCFF9}, {16, 0x4000}}, {}},
      {"maker 12", 0x01F3A100, 12, 0, {{18, 0xCFF8}, {16, 0x4000}}, {}},
      {"maker 16", 0x01F3A100, 16, 0, {{18, 0xCFFF}, {9, 0x3B00}}, {}},
      {"maker A310 16", HWX_MAKER_GIGABIT_PHY_ID, 16, 0, {{18, 0xCFFF}, {9, 0x3B00}, {0, 0}}, {}},
      {"atheros 1", 0x004DD072, 1, 0, {{0, 0x1000}}, {{18, 0xFFFC}, {11, 0x3C09}, {41, 0x7FFE}}},
      {"atheros 3", 0x004DD072, 3, 0, {}, {{18, 0xFFDD}}},
      {"atheros 4", 0x004DD072, 4, 0, {}, {{18, 0xFFDC}}},
      {"atheros 6", 0x004DD072, 6, 0, {{0, 0}}, {{18, 0xFFDC}}},
      {"atheros 7", 0x004DD072, 7, HWX_STATUS_NOT_IMPLEMENTED, {}, {{18, 0xFFDC}}},
      {"atheros 8", 0x004DD072, 8, 0, {}, {{18, 0xFFDF}}},
      {"atheros 10", 0x004DD072, 10, 0, {{0, 0x2000}}, {{16, 0xFF5F}}},
      {"atheros 13", 0x004DD072, 13, 0, {{0, 0x2000}}, {{16, 0xFF9F}}},
      {"atheros 14", 0x004DD072, 14, 0, {{0, 0x2000}}, {{16, 0xFF1F}}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    Open(k1G, c.identifier);
    Preset(18, 0xFFFF);
    Preset(0, 0x1000);
    for (const uint16_t address : {11, 16, 18, 41}) phy().SetDebug(address, 0xFFFF);
    EXPECT_EQ(IeeeSetupTest(node_, c.type, &parameters_), c.status);
    machine_.clock().Advance(20 * ieeetest::kMillisecond);  // the opening's PHY reset is over
    for (const auto& [number, value] : c.registers) EXPECT_EQ(Reg(number), value) << number;
    for (const auto& [address, value] : c.debug) EXPECT_EQ(phy().Debug(address), value) << address;
  }
}

TEST_F(VendorTest, AtherosOpeningAndUnits) {
  Open(k1G, 0x004DD072);
  EXPECT_EQ(Special(_IeeeTaviSetSpecialTestModesForAtheros, 11), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(done_);
  EXPECT_EQ(family.macWrites,
            (std::vector<ieeetest::MacWrite>{{0x20, 0x043F6100}, {0x20, 0x04320001}}));
  EXPECT_EQ(family.events, (std::vector<std::string>{"transmit on", "receive on"}));
  // Debug register 11 gets a fixed value and is selected once. Registers 41 and 16 are read first
  // and so are selected twice; their 0 is what is left of a debug bank that was not preset.
  ExpectRecipe({{16, 0},
                {0, 0x8000},
                {29, 11},
                {30, 0x3C09},
                {29, 41},
                {29, 41},
                {30, 0},
                {0, 0x2000},
                {29, 16},
                {29, 16},
                {30, 0},
                {0, 0x2000}});
}

// The 10/100 Atheros PHYs: no opening, types 4 and 8 alike, 10 ms after
// every access.
TEST_F(VendorTest, FastAtherosPhys) {
  Open(k10Or100, 0x004DD061);
  phy().SetDebug(18, 0xFFFF);
  EXPECT_EQ(IeeeSetupTest(node_, 4, &parameters_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(phy().Debug(18), 0xFFDF);
  // The 20 ms are 10 ms after the first select and 10 ms after the read of register 30, which is
  // no write and so has no entry of its own.
  ExpectRecipe({{29, 18}, {29, 18, 20}, {30, 0xFFDF, 10}});
  EXPECT_EQ(Reg(17), 0) << "done: register 17 untouched";
  EXPECT_TRUE(family.macWrites.empty());
}

// ---------------------------------------------------------------------------
// Stops.

TEST_F(VendorTest, StopsPerVendor) {
  struct Case {
    const char* name;
    UINT32 module;
    UINT32 identifier;
    HWX_MAC_TYPE macType;
    std::vector<PhyWrite> recipe;
  };
  // With registers at 0xFFFF, 0x1FFF is register 9 without its test mode bits 13-15, and 0xFFF3 is
  // register 26 without bits 2-3, which the fast types set. An unknown LSI identifier still gets
  // both indirect writes, to address 0. The 10/100 PHYs have no register 9 write.
  const Case cases[] = {
      {"LSI 0x015403B0",
       k1G,
       0x015403B0,
       0,
       {{9, 0x1FFF}, {16, 0x180F}, {17, 0}, {16, 0x38B5}, {17, 0}}},
      {"LSI unknown", k1G, 0x01540777, 0, {{9, 0x1FFF}, {16, 0}, {17, 0}, {16, 0}, {17, 0}}},
      {"maker", k1G, 0x01F3A100, 0, {{9, 0x1FFF}, {16, 0xE7FF}, {18, 0xFFF0}}},
      {"Marvell group", k1G, 0x01410C00, 0, {{9, 0x1FFF}, {26, 0xFFF3}}},
      {"Marvell 0x01410DC0", k1G, 0x01410DC0, 0, {{9, 0x1FFF}, {26, 0xFFF3}}},
      {"Marvell MAC type 40", k1G, 0x01410CC0, 40, {{9, 0x1FFF}, {26, 0xFFF3}}},
      {"Marvell other", k1G, 0x01410CC0, 3, {{9, 0x1FFF}, {29, 2}, {30, 0}}},
      {"Atheros",
       k1G,
       0x004DD072,
       0,
       {{9, 0x1FFF}, {29, 18}, {29, 18}, {30, 0xFFDC}, {29, 16}, {29, 16}, {30, 0xFF1F}}},
      {"10/100", k10Or100, 0x02A80000, 0, {{17, 0x27FD}}},
      {"10/100 Atheros style",
       k10Or100,
       0x00154061,
       0,
       {{29, 18}, {29, 18}, {30, 0xFFDC}, {29, 16}, {29, 16}, {30, 0xFF1F}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.module, c.identifier, c.macType);
    for (const uint16_t number : {9, 16, 17, 18, 26}) Preset(number, 0xFFFF);
    for (const uint16_t address : {16, 18}) phy().SetDebug(address, 0xFFFF);
    family.macRegisters[0x0E14] = 0xFF;
    EXPECT_EQ(IeeeStopTest(node_), HWX_STATUS_SUCCESS);
    ExpectRecipe(c.recipe);
    const bool group = c.identifier == 0x01410C00;
    // The stop clears bit 5 (0xFF becomes 0xDF), the bit that type 6 sets, and does so for the
    // group PHY alone.
    EXPECT_EQ(family.macRegisters[0x0E14], group ? 0xDFu : 0xFFu);
    const std::vector<std::string> units = {"transmit on", "receive on"};
    EXPECT_EQ(family.events, c.module == k10Or100 ? units : std::vector<std::string>{});
  }
}

// A failure of the 10/100 PHY's stop is the answer; the units stay off.
TEST_F(VendorTest, FastStopFailureIsTheAnswer) {
  Open(k10Or100, 0x02A80000);
  // Set after Open, so that the stop is what meets the failing PHY writes.
  family.phyWriteStatus = HWX_STATUS_INVALID_PARAMETER;
  EXPECT_EQ(IeeeStopTest(node_), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(family.events.empty());
}

}  // namespace
