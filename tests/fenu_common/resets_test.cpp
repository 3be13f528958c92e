// The 100G shared code on the simulated card: the PF reset and the reset
// requests, the receive-context registers, and the shared code's bring-up
// and take-down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

#include "fenutest.h"
#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"
#include "module7/fenu_controlq.h"
#include "module7/fenu_regs.h"

namespace fenu_resets {

using fenutest::FenuTest;
using fenutest::kMillisecond;
using fenutest::kToolFlags;
using ::testing::HasSubstr;
using namespace hwxsim::fpga100g;

// Runs the shared code's reset, receive-context and bring-up functions on the hardware structure
// behind an opened adapter, while a simulated card plays the device. A test puts the card into a
// state through the model or a register poke, makes the call, and compares the status with the
// register contents, the number of register writes or the debug text. Debug text needs the mask
// defined here enabled first and MarkMessages called just before the code under test, so that
// older output does not match.
constexpr UINT32 kDetail = 0x40;

// The write count tells how far the sequence got. The quiet card costs one write, the PF reset
// bit; behind a global reset success comes with none, because that reset stands in for the PF
// reset. Among the failures, 0 means the code gave up before the bit and 1 that it gave up waiting
// for it.
TEST_F(FenuTest, ThePfResetWaitsForTheDeviceAndResetsOnlyWhenNoGlobalResetDid) {
  const struct {
    const char* name;
    std::function<void(hwxsim::Fpga100gModel&)> setup;
    fenu_status_code status;
    const char* message;
    uint64_t writes;  // register writes of the reset: the PF reset bit
  } cases[] = {
      {"a quiet device", [](hwxsim::Fpga100gModel&) {}, FENU_SUCCESS,
       "Core and Global modules ready. 1\n", 1},
      {"a poll limit of 0",
       [this](hwxsim::Fpga100gModel&) { Poke(kResetControl, 0); },
       FENU_ERR_RESET_FAILED, "Global reset polling failed to complete.\n", 0},
      {"behind a global reset",
       [](hwxsim::Fpga100gModel& m) { m.StartReset(kGlobalReset); }, FENU_SUCCESS,
       "Core and Global modules ready. 1\n", 0},
      {"a global reset that does not end",
       [this](hwxsim::Fpga100gModel& m) {
         // The limit stays above zero, so that the failure comes from the reset that stays busy
         // and not from having no polls at all.
         Poke(kResetControl, 2);
         m.HoldResetBusy(true);
       },
       FENU_ERR_RESET_FAILED, "Global reset polling failed to complete.\n", 0},
      {"a firmware never ready",
       [](hwxsim::Fpga100gModel& m) { m.HoldFirmwareNotReady(true); },
       FENU_ERR_RESET_FAILED, "Wait for FW Reset complete timed out.  GLNVM_ULD = 0x0\n", 0},
      {"a PF reset that does not end",
       [](hwxsim::Fpga100gModel& m) { m.StickPfReset(true); }, FENU_ERR_RESET_FAILED,
       "PF reset polling failed to complete.\n", 1},
  };
  // One card per case, since several cases leave their card stuck and nothing here undoes it.
  BuildCards(std::vector<hwxsim::Fpga100gConfig>(std::size(cases)));
  for (size_t card = 0; card < std::size(cases); ++card) {
    const auto& test = cases[card];
    SCOPED_TRACE(test.name);
    Select(card);
    HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
    ASSERT_NE(handle, nullptr);
    HwxEnableDebugPrint(kDetail);
    // The state is set after opening, which therefore runs on a healthy card, and before the write
    // count is taken, so that nothing done here enters the difference.
    test.setup(*model_);
    MarkMessages();
    const uint64_t writes = model_->registers(0).accesses().writes;
    EXPECT_EQ(fenu_pf_reset(&hw(handle)), test.status);
    EXPECT_THAT(Messages(kDetail), HasSubstr(test.message));
    EXPECT_EQ(model_->registers(0).accesses().writes - writes, test.writes);
  }
}

// The cast further down lets the table carry 4, which names no reset type and must be refused
// without a register write. Of the accepted requests, the global one alone shows as busy in the
// status register right after the call.
TEST_F(FenuTest, ResetRequestsGoToTheTriggerRegister) {
  const struct {
    UINT32 request;
    fenu_status_code status;
    const char* message;
    uint64_t writes;
    uint32_t busy;  // a global reset runs
  } cases[] = {
      {FENU_RESET_CORER, FENU_SUCCESS, "CoreR requested\n", 1, 0},
      {FENU_RESET_GLOBR, FENU_SUCCESS, "GlobalR requested\n", 1, kGlobalResetBusy},
      {FENU_RESET_OBKR, FENU_SUCCESS, "OBK Reset requested\n", 1, 0},
      {4, FENU_ERR_OUT_OF_RANGE, "Unknown RESET type requested\n", 0, 0},
  };
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  HwxEnableDebugPrint(kDetail);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.request);
    // Lets the reset of the previous case run out: the status is compared exactly, and a global
    // reset still busy would spoil the case after it.
    Advance(100 * kMillisecond);
    MarkMessages();
    const uint64_t writes = model_->registers(0).accesses().writes;
    EXPECT_EQ(fenu_reset(&hw(handle), static_cast<fenu_reset_request>(test.request)), test.status);
    EXPECT_THAT(Messages(kDetail), HasSubstr(test.message));
    EXPECT_EQ(model_->registers(0).accesses().writes - writes, test.writes);
    EXPECT_EQ(Read(kResetStatus), test.busy);
  }
}

// Queue numbers end at 2047. A number of 2048 and a null context are refused with different codes,
// both ahead of any register write.
TEST_F(FenuTest, TheReceiveContextRegistersOfAQueue) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  fenu_hw& shared = hw(handle);
  // The last queue's eight dwords start as all ones, so zeros after the clear prove that each one
  // was written.
  for (UINT32 dword = 0; dword < 8; ++dword) Poke(FENU_RX_CONTEXT(dword, 2047), 0xFFFFFFFF);
  const uint64_t writes = model_->registers(0).accesses().writes;
  EXPECT_EQ(fenu_clear_rxq_context(&shared, 2048), FENU_ERR_PARAM);
  UINT8 context[32] = {};
  EXPECT_EQ(fenu_copy_rxq_context_to_hw(&shared, context, 2048), FENU_ERR_PARAM);
  EXPECT_EQ(fenu_copy_rxq_context_to_hw(&shared, nullptr, 0), FENU_ERR_BAD_PTR);
  EXPECT_EQ(model_->registers(0).accesses().writes, writes) << "nothing written";
  EXPECT_EQ(fenu_clear_rxq_context(&shared, 2047), FENU_SUCCESS);
  for (UINT32 dword = 0; dword < 8; ++dword) EXPECT_EQ(Peek(FENU_RX_CONTEXT(dword, 2047)), 0u);

  // The fields left at zero keep the dwords checked below free of other bits.
  fenu_rlan_ctx record{};
  record.qlen = 0x1FFF;
  record.base = 0x123456789ABull;
  record.rxmax = 0x3FFF;
  EXPECT_EQ(fenu_write_rxq_context(&shared, &record, 5), FENU_SUCCESS);
  // base from bit 32, qlen at bits 89-101, rxmax at bits 174-187.
  EXPECT_EQ(Peek(FENU_RX_CONTEXT(1, 5)), 0x456789ABu);
  // Two fields share dword 2: the base's upper part 0x123, and from bit 25 (89 - 64) the low seven
  // ones of qlen, 0xFE000000.
  EXPECT_EQ(Peek(FENU_RX_CONTEXT(2, 5)), 0xFE000123u);
  // The remaining six of qlen's thirteen ones.
  EXPECT_EQ(Peek(FENU_RX_CONTEXT(3, 5)), 0x3Fu);
  // Bit 174 is bit 14 of dword 5 (174 - 160), so the fourteen ones fill bits 14 to 27.
  EXPECT_EQ(Peek(FENU_RX_CONTEXT(5, 5)), 0x0FFFC000u);
}

TEST_F(FenuTest, TheSharedCodeComesUpAndGoesDown) {
  Build({.pfs = {6}});
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  fenu_hw& shared = hw(handle);
  HwxEnableDebugPrint(kDetail);
  Poke(kInterruptGranularity, 0x8);
  // With the flag clear, bring-up includes the PF reset, whose trace line is looked for below.
  shared.pf_reset_disable = 0;
  MarkMessages();
  ASSERT_EQ(fenu_init_hw(&shared), FENU_SUCCESS);
  EXPECT_THAT(Messages(kDetail), HasSubstr("List entry id=1\nList entry id=2\n"));
  EXPECT_THAT(Messages(kDetail), HasSubstr("List entry id=2\nList entry id=1\n"))
      << "the singly linked list adds at its head";
  EXPECT_THAT(Messages(kDetail), HasSubstr("fenu_pf_reset\n")) << "the PF was reset";
  EXPECT_EQ(shared.pf_id, 6);
  EXPECT_EQ(shared.itr_gran, 1);
  EXPECT_EQ(shared.num_logical_ports, 1);
  ASSERT_NE(shared.port_info, nullptr);
  EXPECT_TRUE(fenu_list_empty(&shared.mmcast_list_head));
  EXPECT_TRUE(fenu_list_empty(&shared.vlan_list_head));
  EXPECT_EQ(shared.adminq.sq.count, 32);
  fenu_deinit_hw(&shared);
  EXPECT_EQ(shared.port_info, nullptr);
  EXPECT_EQ(shared.adminq.sq.count, 0);
  ASSERT_TRUE(model_->firmware().Kept(0x0003));
}

// The machine is set up by hand instead of through Build, because the OS layer is initialised here
// with arguments of its own. Bring-up ends with the same status as the self-test and leaves no
// port information behind.
TEST_F(FenuTest, WithoutDmaMemoryTheSelfTestFails) {
  hwxsim::AddFpga100gCard(machine_, "nic", {.bus = fenutest::kBus});
  ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(fenu_check_osdep(&hw(handle)), FENU_ERR_NO_MEMORY);
  EXPECT_EQ(fenu_init_hw(&hw(handle)), FENU_ERR_NO_MEMORY);
  EXPECT_EQ(hw(handle).port_info, nullptr);
}

}  // namespace fenu_resets
