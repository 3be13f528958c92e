// The 10G family's register test (slot 22) on the simulated card and its
// later generation.
#include <string>
#include <vector>

#include "diaxdiag.h"
#include "merx/merx_d.h"
#include "module3/module3.h"
#include "registertest.h"

namespace {

using registertest::RegisterNodeTest;

constexpr UINT16 kT314CopperDevice = 0x7340;

class MerxRegistersTest : public RegisterNodeTest {
 protected:
  HWX_STATUS Test() {
    failed_ = 0xDEAD;
    return DiaxTestAdapterRegisters(node_, &failed_, &stop_);
  }
  // The MAC resets through the device control register.
  size_t Resets() {
    size_t resets = 0;
    for (const UINT32 value : Accesses("mmio-write", 0x0000))
      resets += (value & kResetBits) != 0 ? 1 : 0;
    return resets;
  }
  static constexpr UINT32 kResetBits = 0x04000008;  // device and link reset

  UINT32 failed_ = 0;
  DIAX_STOP_FLAG stop_ = 0;
};

TEST(MerxRegisterRows, EachGenerationHasItsRowCountAndOrder) {
  struct Case {
    HWX_MAC_TYPE macType;
    size_t rows;
    UINT32 first;
    UINT32 last;
  };
  for (const Case& test : {Case{HWX_MAC_TYPE_MERX_T311, 218, 0x200, 0x11010},
                           Case{HWX_MAC_TYPE_MERX_T312, 215, 0x810, 0x11010},
                           Case{HWX_MAC_TYPE_MERX_T314, 536, 0x810, 0x11010},
                           Case{HWX_MAC_TYPE_MERX_T315, 535, 0x810, 0x3C1C},
                           Case{HWX_MAC_TYPE_MERX_T315EM_A, 535, 0x810, 0x3C1C}}) {
    SCOPED_TRACE(test.macType);
    const auto rows = _DiaxMerxRegisterRows(test.macType);
    ASSERT_EQ(rows.size(), test.rows);
    EXPECT_EQ(rows.front().Register, test.first);
    EXPECT_EQ(rows.back().Register, test.last);
  }
  // The T314's queues interleave: transmit pair, then the receive pair, the
  // receive queues from 64 in the second range.
  const auto t314 = _DiaxMerxRegisterRows(HWX_MAC_TYPE_MERX_T314);
  const std::vector<UINT32> queue65{t314[7 + 4 * 65].Register, t314[8 + 4 * 65].Register,
                                    t314[9 + 4 * 65].Register, t314[10 + 4 * 65].Register};
  EXPECT_EQ(queue65, (std::vector<UINT32>{0x6044 + 0x40 * 64, 0x6040 + 0x40 * 64, 0xD044, 0xD040}));
  // The transmit packet buffers compare all but their low seven bits.
  const auto t312 = _DiaxMerxRegisterRows(HWX_MAC_TYPE_MERX_T312);
  EXPECT_EQ(t312[197].Register, 0xCC00u);
  EXPECT_EQ(t312[197].Mask, 0xFFFFFF80u);
  EXPECT_EQ(t312[198].Register, 0x3C00u);
  EXPECT_EQ(t312[198].Mask, 0xFFFFFFFFu);
}

TEST_F(MerxRegistersTest, TheCardPassesAndLeavesAnEmptyList) {
  Open();
  EXPECT_EQ(Test(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(failed_, 0u);
  EXPECT_EQ(node_->RegisterScript, nullptr);
  EXPECT_EQ(Accesses("mmio-write", 0x11010), (std::vector<UINT32>{0xAAAAAAAA, 0x55555555}));
  EXPECT_EQ(Accesses("mmio-write", 0x6040), (std::vector<UINT32>{0xAAAAAAAA, 0x55555555}));
}

TEST_F(MerxRegistersTest, AStuckBitNamesItsRegisterAndTheResetStillRuns) {
  Open();
  model().SetStuckBits({.offset = 0x6040, .mask = 0x100, .value = 0});
  // The slot itself: the front end's wrapper resets the adapter too.
  failed_ = 0xDEAD;
  EXPECT_EQ(node_->FunctionTable.DiaxFuncTestAdapterRegisters(node_, &failed_, &stop_),
            DIAX_REGISTER_TEST_FAILED);
  EXPECT_EQ(failed_, 0x6040u);
  EXPECT_EQ(node_->RegisterScript, nullptr);
  // Nothing after the failing compare was written, and the MAC was reset.
  EXPECT_TRUE(Accesses("mmio-write", 0x6084).empty());
  EXPECT_EQ(Resets(), 2u);
}

TEST_F(MerxRegistersTest, OtherValuesInTheLowBitsOfATransmitPacketBufferSurvive) {
  Open();
  model().SetStuckBits({.offset = 0xCC04, .mask = 0x7F, .value = 0x35});
  EXPECT_EQ(Test(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Accesses("mmio-write", 0xCC04), (std::vector<UINT32>{0x000AAC35, 0x00055C35}));
}

// A script the user loaded runs first, ahead of the test's rows, and goes
// with them: a failing compare of it is the test's failure at its register.
TEST_F(MerxRegistersTest, AScriptLoadedBeforeRunsFirstAndIsFreedWithTheRows) {
  Open();
  const auto load = [&](UINT32 operation, UINT32 value, UINT32 line) {
    ASSERT_EQ(_DiaxAddRegisterScriptNode(node_, operation, DIAX_SCRIPT_MEMORY_CSR, 0x5000, value,
                                         DIAX_SCRIPT_NO_MASK, line),
              HWX_STATUS_SUCCESS);
  };
  load(DIAX_SCRIPT_WRITE, 0x1234, 1);
  load(DIAX_SCRIPT_COMPARE, 0x1234, 2);
  EXPECT_EQ(Test(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->RegisterScript, nullptr);
  EXPECT_EQ(Accesses("mmio-write", 0x5000), std::vector<UINT32>{0x1234});

  load(DIAX_SCRIPT_COMPARE, 0x4321, 1);
  machine_.log().Clear();
  EXPECT_EQ(Test(), DIAX_REGISTER_TEST_FAILED);
  EXPECT_EQ(failed_, 0x5000u);
  EXPECT_EQ(node_->RegisterScript, nullptr);
  EXPECT_TRUE(Accesses("mmio-write", 0x810).empty()) << "the rows after it never ran";
}

// The first generation's own rows on a T311 (fixed optics and copper): the
// card passes; a stuck bit in one of them fails the test at that register.
struct T311Case {
  const char* Name;
  UINT16 Device;
  UINT32 StuckRegister;  // 0: none
  UINT32 StuckMask;
};

class T311RegistersTest : public MerxRegistersTest, public testing::WithParamInterface<T311Case> {};

TEST_P(T311RegistersTest, PassesOrFailsAtTheStuckRegister) {
  const T311Case& c = GetParam();
  hwxsim::T312Config config;
  config.device = c.Device;
  Open(config);
  if (c.StuckRegister != 0)
    model().SetStuckBits({.offset = c.StuckRegister, .mask = c.StuckMask, .value = 0});
  EXPECT_EQ(Test(), c.StuckRegister != 0 ? DIAX_REGISTER_TEST_FAILED : HWX_STATUS_SUCCESS);
  EXPECT_EQ(failed_, c.StuckRegister);
}

INSTANTIATE_TEST_SUITE_P(Rows, T311RegistersTest,
                         testing::Values(T311Case{"FixedOptics", 0x7301, 0, 0},
                                         T311Case{"Copper", 0x7307, 0, 0},
                                         T311Case{"LedControl", 0x7301, 0x200, 0x8},
                                         T311Case{"FilterControl", 0x7301, 0x5008, 0x20000},
                                         T311Case{"Pcie", 0x7307, 0x11010, 0x80000000},
                                         T311Case{"ReceiveBase", 0x7301, 0x1040, 0x80}),
                         [](const testing::TestParamInfo<T311Case>& info) {
                           return std::string(info.param.Name);
                         });

TEST_F(MerxRegistersTest, TheT314PassesItsRowsWithTheSecondReceiveRange) {
  hwxsim::T312Config config;
  config.device = kT314CopperDevice;
  config.flash->status = 0;
  Open(config);
  EXPECT_EQ(Test(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(failed_, 0u);
  EXPECT_EQ(Accesses("mmio-write", 0xD040), (std::vector<UINT32>{0xAAAAAA80, 0x55555580}));
  EXPECT_EQ(Accesses("mmio-write", 0xF630), (std::vector<UINT32>{0xAAAAAAAA, 0x55555555}));
  EXPECT_TRUE(Accesses("mmio-write", 0x4298).empty());
}

}  // namespace
