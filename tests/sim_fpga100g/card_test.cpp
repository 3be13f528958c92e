// The simulated 100G card: its functions and PF numbers, the firmware's
// answers on each PF's admin queue, and the resets.
#include <gtest/gtest.h>

#include "fpga100gtest.h"

namespace fpga100g_card {

using adminrings::Command;
using adminrings::kMillisecond;
using adminrings::Rings;
using fpga100gtest::Fpga100gCard;
using hwxsim::AdminDescriptor;
using namespace hwxsim::fpga100g;

// Checks a simulated 100G card as a driver meets it: identity and registers per function,
// admin-queue answers per PF, and the effect of resets. Each test builds a card on its own machine
// and addresses registers by function index, which need not equal the PF number. Asking for a
// function's rings also starts them, so the reset tests do that first, trigger the reset, look for
// a zeroed queue length, and advance the simulated clock until the reset has ended.
TEST(Fpga100gCard, EachFunctionShowsItsPfNumberAndItsOwnRegisters) {
  Fpga100gCard nic({.pfs = {3, 1}});
  ASSERT_EQ(nic.card.functions().size(), 2u);
  const hwxsim::ConfigSpace& config = nic.card.function(1)->config();
  EXPECT_EQ(config.Read(0, 4), 0x7C001F3Au);
  EXPECT_EQ(nic.card.function(1)->barSize(0), kBar0Bytes);
  EXPECT_EQ(nic.Read(kPfNumber, 0), 3u);
  EXPECT_EQ(nic.Read(kPfNumber, 1), 1u);
  nic.Write(kPfNumber, 7, 0);
  EXPECT_EQ(nic.Read(kPfNumber, 0), 3u) << "read-only";
  EXPECT_EQ(nic.Read(kResetControl) & 0x3F, kDefaultPollLimit);
  EXPECT_EQ(nic.Read(kNvmLoadStatus), kFirmwareReady);
  // The offset is 0x1FFC + 0xE000. A dword's 2,048 queues fill one 0x2000 stride, so this is the
  // last queue's entry in its block.
  const uint64_t context = kReceiveContext + 4 * 2047 + 0x2000 * 7;  // queue 2,047, dword 7
  nic.Write(context, 0x12345678, 1);
  EXPECT_EQ(nic.Read(context, 1), 0x12345678u);
  EXPECT_EQ(nic.Read(context, 0), 0u) << "each function has its own";
  EXPECT_EQ(nic.Read(kRegisterWindow), 0xFFFFFFFFu) << "nothing above the registers";
}

TEST(Fpga100gCard, TheFirmwareAnswersVersionAndShutdownOnEveryPf) {
  // The four version numbers all differ, so a swapped field would show.
  Fpga100gCard nic({.pfs = {0, 1}, .firmware = {.major = 2, .minor = 7, .apiMajor = 1, .apiMinor = 9}});
  for (uint8_t function = 0; function < 2; ++function) {
    Rings& rings = nic.Rings(function);
    const std::optional<AdminDescriptor> version = rings.Send(Command(0x0001));
    ASSERT_TRUE(version);
    // Of the three low flag bits, the lower two must be set and the third clear.
    EXPECT_EQ(version->flags() & 0x0007, 0x0003);
    EXPECT_EQ(version->Param(9, 1), 2u);
    EXPECT_EQ(version->Param(10, 1), 7u);
    EXPECT_EQ(version->Param(13, 1), 1u);
    EXPECT_EQ(version->Param(14, 1), 9u);
    // The triple is offset, size and value: four bytes at parameter offset 0 holding 1, read back
    // below from the descriptor the firmware kept.
    ASSERT_TRUE(rings.Send(Command(0x0003, {{0, 4, 1}})));
    ASSERT_TRUE(nic.model.firmware().Kept(0x0003));
    EXPECT_EQ(nic.model.firmware().Kept(0x0003)->function, function);
    EXPECT_EQ(nic.model.firmware().Kept(0x0003)->descriptor.Param(0), 1u);
  }
  EXPECT_EQ(nic.Rings().Send(Command(0x0002))->retval(), 0) << "other opcodes answer OK";
  EXPECT_EQ(Fpga100gCard().Rings().Send(Command(0x0001))->Param(13, 1), 0u)
      << "API major 0 by default";
}

TEST(Fpga100gCard, ResetsStopTheQueuesAndHoldTheirBitsForTheirTime) {
  const struct {
    uint32_t request;
    uint32_t busy;
    uint64_t nanoseconds;
  } cases[] = {{kCoreReset, 0, kCoreResetNanoseconds},
               {kGlobalReset, kGlobalResetBusy, kGlobalResetNanoseconds}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.request);
    Fpga100gCard nic;
    // Starts the queue, so that the zero length read after the reset is the reset's doing.
    nic.Rings();
    nic.Write(kResetTrigger, test.request);
    EXPECT_EQ(nic.Read(kAdminQueue.sendLength), 0u);
    EXPECT_EQ(nic.Read(kResetStatus), test.busy);
    EXPECT_EQ(nic.Read(kNvmLoadStatus), 0u);
    nic.Advance(test.nanoseconds);
    EXPECT_EQ(nic.Read(kResetStatus), 0u);
    EXPECT_EQ(nic.Read(kNvmLoadStatus), kFirmwareReady);
  }
  Fpga100gCard nic;
  nic.Rings();
  nic.Write(kResetTrigger, 4);
  EXPECT_NE(nic.Read(kAdminQueue.sendLength), 0u) << "a firmware reset request changes nothing";
  nic.Write(kFlushRead, 0);
  EXPECT_EQ(nic.Read(kFlushRead), 0u);
}

TEST(Fpga100gCard, ThePfResetStopsItsOwnQueueAndClearsItself) {
  Fpga100gCard nic({.pfs = {0, 1}});
  nic.Rings(0);
  nic.Rings(1);
  nic.Write(kPfReset, kPfResetBit, 1);
  EXPECT_EQ(nic.Read(kPfReset, 1), kPfResetBit);
  EXPECT_EQ(nic.Read(kAdminQueue.sendLength, 1), 0u);
  EXPECT_NE(nic.Read(kAdminQueue.sendLength, 0), 0u);
  nic.Advance(kPfResetNanoseconds);
  EXPECT_EQ(nic.Read(kPfReset, 1), 0u);
  // Calling Rings again restarts function 1's queue, which the reset had stopped; a command could
  // not be answered on it otherwise.
  EXPECT_TRUE(nic.Rings(1).Send(Command(0x0001)));
}

}  // namespace fpga100g_card
