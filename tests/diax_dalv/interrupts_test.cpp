// The 40G family's interrupt test (interrupt 0 under MSI) and its MSI-X
// test, which answers that the family does not support it.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "dalv/dalv_d.h"
#include "dalvnodetest.h"
#include "hwxsim/t401interrupts.h"

namespace {

using dalvtest::DalvNodeTest;

constexpr HWX_STATUS kInterruptTestFailed = 0xC86B8002;
constexpr size_t kMsiCapability = 0x50;

// The function's MSI capability: control, address low and high, data.
std::array<uint32_t, 4> MsiDwords(hwxsim::PciFunction& function) {
  std::array<uint32_t, 4> dwords{};
  // Reads 0x50, 0x54, 0x58 and 0x5C, each as a whole dword, so the control half of the first one
  // takes part in the comparison.
  for (size_t n = 0; n < dwords.size(); ++n)
    dwords[n] = function.config().Read(kMsiCapability + 4 * n, 4);
  return dwords;
}

TEST_F(DalvNodeTest, InterruptZeroFiresOnEachChipAndEverythingIsPutBack) {
  const dalvtest::NodeCard boards[] = {{{.device = 0x740A}}, {{.device = 0x7440}}};
  BuildBoards(boards);
  for (size_t card = 0; card < std::size(boards); ++card) {
    SCOPED_TRACE(card);
    DIAX_ADAPTER_NODE* node = Node(card);
    ASSERT_NE(node, nullptr);
    hwxsim::PciFunction& function = *model(card).card().function(0);
    // Taken after Node() so that whatever initialisation changed is already in it; the comparison
    // then covers the interrupt test alone.
    const auto before = MsiDwords(function);
    EXPECT_EQ(_DiaxDalvTestAdapterInterrupt(node), HWX_STATUS_SUCCESS);
    EXPECT_EQ(MsiDwords(function), before);
    EXPECT_EQ(node->MsiTargetPage, nullptr);
    EXPECT_EQ(node->MsiXVectors, nullptr);
    EXPECT_EQ(model(card).registers(0).Peek(0x38780), 0u);
  }
}

TEST_F(DalvNodeTest, EachInterruptFaultFailsTheTest) {
  Build();
  DIAX_ADAPTER_NODE* node = Node();
  ASSERT_NE(node, nullptr);
  using Knob = void (hwxsim::T401Interrupts::*)(bool);
  // Each knob is a member taking a bool, so the loop can switch one fault on and off on the same
  // card without rebuilding it.
  const std::pair<const char*, Knob> faults[] = {
      {"not latched", &hwxsim::T401Interrupts::StopLatching},
      {"dynamic control stuck", &hwxsim::T401Interrupts::StickDynCtl},
      {"cause not cleared by its read", &hwxsim::T401Interrupts::KeepIcr0},
      {"message not delivered", &hwxsim::T401Interrupts::DropMessages},
  };
  for (const auto& [name, knob] : faults) {
    SCOPED_TRACE(name);
    (model().interrupts().*knob)(true);
    EXPECT_EQ(_DiaxDalvTestAdapterInterrupt(node), kInterruptTestFailed);
    (model().interrupts().*knob)(false);
    // With the knob off the same node passes, which pins the failure on that fault and shows that
    // a failed run leaves the node usable for the next row.
    EXPECT_EQ(_DiaxDalvTestAdapterInterrupt(node), HWX_STATUS_SUCCESS);
  }
}

TEST_F(DalvNodeTest, AFunctionWithoutMsiFailsTheInterruptTest) {
  Build();
  // The capability list starts past MSI.
  model().card().function(0)->config().Set(0x34, 1, 0x70);
  // Initialised only after the capability pointer at 0x34 has moved, so a walk of the list begins
  // at 0x70 and misses the entry at 0x50.
  DIAX_ADAPTER_NODE* node = Node();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(_DiaxDalvTestAdapterInterrupt(node), kInterruptTestFailed);
}

TEST_F(DalvNodeTest, TheMsiXTestAnswersNotSupportedTouchingNothing) {
  Build();
  DIAX_ADAPTER_NODE* node = Node();
  ASSERT_NE(node, nullptr);
  // Initialisation may write registers itself, so the mark comes after it and the empty logs speak
  // for the test call alone.
  const size_t mark = Mark();
  EXPECT_EQ(_DiaxDalvTestAdapterMsiXInterrupts(node), 0xC86A2026u);
  EXPECT_TRUE(Since(mark, "mmio-write").empty());
  EXPECT_TRUE(Since(mark, "config-write").empty());
  EXPECT_EQ(node->MsiXVectors, nullptr);
}

}  // namespace
