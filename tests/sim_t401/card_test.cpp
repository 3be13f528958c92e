// The simulated 40G card: its functions, identity registers, NVM status,
// timer, flash window and resets.
#include <gtest/gtest.h>

#include "t401rings.h"

namespace t401_card {

using namespace hwxsim::t401;
using t401test::Command;
using t401test::kMicrosecond;
using t401test::kMillisecond;
using t401test::T401Card;

TEST(T401Card, EachPfShowsItsIdentityAndTheCardsShape) {
  // Four PFs with port 2 disabled and ARI on, so that the per-PF values differ and the shared ones
  // can be compared from every window.
  T401Card nic({.functions = 4, .disabledPorts = {2}, .ari = true});
  ASSERT_EQ(nic.card.functions().size(), 4u);
  for (uint8_t pf = 0; pf < 4; ++pf) {
    SCOPED_TRACE(int{pf});
    const hwxsim::PciFunction& function = *nic.card.function(pf);
    // The first configuration dword holds the device ID in its high half and the vendor ID in its
    // low half.
    EXPECT_EQ(function.config().Read(0, 4), uint32_t{HWX_T401_DEVICE_ID} << 16 | 0x1F3A);
    EXPECT_EQ(function.barSize(0), kBar0Bytes);
    EXPECT_EQ(nic.Read(kPort, pf), pf);
    EXPECT_EQ(nic.Read(kFunctionNumber, pf), pf);
    EXPECT_EQ(nic.Read(kAri, pf), kAriEnabled);
    EXPECT_EQ(nic.Read(kPfCount, pf), 4u);
    // Bit 31 marks the range valid, the last queue starts at bit 16 and the first queue is in the
    // low bits. For PF 1 that is queues 64 to 127, or 0x807F0040.
    EXPECT_EQ(nic.Read(kPfQueueAllocation, pf), 0x80000000u | (64u * pf + 63) << 16 | 64u * pf);
    // The vector count is an 11-bit field that starts at bit 2.
    EXPECT_EQ(nic.Read(kInterrupts, pf) >> 2 & 0x7FF, 64u);
    for (uint8_t port = 0; port < 4; ++port)
      EXPECT_EQ(nic.Read(kPortDisable + 4 * port, pf) & 1, port == 2 ? 1u : 0u);
    // The flash window at 0x800000, doorbells of size 2, a 4 MB window.
    EXPECT_EQ(nic.Read(kFlashBarControl, pf), 0x8u | 0x20u | 6u << 6);
    // The same size code 6 appears here from bit 5 and in the flash window register from bit 6.
    EXPECT_EQ(nic.Read(kNvmGeneration, pf), 6u << 5 | kAutoload);
    // The bank loaded, the part deselected on the direct-access lines.
    EXPECT_EQ(nic.Read(kFlashAccess, pf), kBankLoaded | 2u);
    EXPECT_EQ(nic.Read(kNvmLoadStatus, pf), kModulesReady);
  }
  // The registers are each PF's; the rest is storage.
  nic.Write(0x1234, 0xA5, 1);
  EXPECT_EQ(nic.Read(0x1234, 1), 0xA5u);
  EXPECT_EQ(nic.Read(0x1234, 0), 0u);
  // Tries to move PF 0 to port 3; unlike the plain storage register above, the write must have no
  // effect.
  nic.Write(kPort, 3, 0);
  EXPECT_EQ(nic.Read(kPort, 0), 0u) << "identity is read-only";
}

TEST(T401Card, RefusesWhatNoCardOfTheFamilyHas) {
  // Each case breaks one setting and leaves the others at their defaults, so the message can come
  // from that setting alone.
  const struct {
    hwxsim::T401Config config;
    const char* message;
  } cases[] = {
      {{.device = 0x7412}, "device 0x7412 is not a 40G controller's device ID"},
      {{.functions = 5}, "a 40G card has 1-4 PFs, not 5"},
      {{.flashBytes = 0x100000}, "a 40G card's flash holds 2, 4 or 8 MB, not 0x100000 bytes"},
      {{.bank = 2}, "the NVM has banks 0 and 1, not 2"},
  };
  for (const auto& test : cases) {
    // A new machine for each case keeps a refused card from affecting the next one.
    hwxsim::Machine machine;
    try {
      hwxsim::AddT401Card(machine, "nic", {.bus = 4}, test.config);
      // Reached only when the card was accepted, which is the failure here.
      ADD_FAILURE() << test.message;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), test.message);
    }
  }
  for (const uint16_t device : {0x7401, 0x7411, 0x7440, 0x7448, 0x74F0, 0x74F1}) {
    hwxsim::Machine machine;
    EXPECT_NO_THROW(hwxsim::AddT401Card(machine, "nic", {.bus = 4}, {.device = device}));
  }
}

TEST(T401Card, TheTimerCountsMicrosecondsAndWraps) {
  T401Card nic;
  const uint32_t first = nic.Read(kTimer);
  nic.Advance(250 * kMicrosecond);
  // Unsigned subtraction gives the elapsed time whatever value the timer started from.
  EXPECT_EQ(nic.Read(kTimer) - first, 250u);
  // The offset is added to the running time t: 0xFFFFFFFF - t - 9 + t gives 0xFFFFFFF6. This
  // relies on register reads taking no simulated time.
  nic.model.SetTimerOffset(0xFFFFFFFF - nic.Read(kTimer) - 9);  // 10 µs before the wrap
  EXPECT_EQ(nic.Read(kTimer), 0xFFFFFFF6u);
  nic.Advance(20 * kMicrosecond);
  // Ten of the 20 µs bring the counter from 0xFFFFFFF6 round to 0, and the other ten count up to
  // 10.
  EXPECT_EQ(nic.Read(kTimer), 10u);
}

TEST(T401Card, TheFlashWindowReadsTheFlash) {
  T401Card nic({.flashBytes = 0x200000});
  const std::vector<uint8_t> bytes = {0x11, 0x22, 0x33, 0x44};
  nic.model.flash().ProgramNow(0x20000, bytes);
  // The four bytes read as one little-endian value, the first byte lowest.
  EXPECT_EQ(nic.Read(kFlashWindow + 0x20000), 0x44332211u);
  EXPECT_EQ(nic.Read(kFlashWindow), 0x0040u | 0xFFFF0000u) << "bank 0's control word, then 0xFFFF";
  EXPECT_EQ(nic.Read(kFlashWindow + 0x200000), 0xFFFFFFFFu) << "past a 2 MB part";
  // Size code 5 stands for the 2 MB part, where the default 4 MB part has 6: each step doubles the
  // window.
  EXPECT_EQ(nic.Read(kFlashBarControl) >> 6 & 7, 5u);
  // The written value has bits 0x8 and 0x20 clear, yet both read back set: the host changes the
  // size code in bits 6-8 and nothing else here.
  nic.Write(kFlashBarControl, 0x1C0);
  EXPECT_EQ(nic.Read(kFlashBarControl), 0x8u | 0x20u | 0x1C0u) << "the host resizes the window";
  // Without the 8 MB doorbells the window starts at 4 MB unless its size
  // code is all set.
  nic.model.registers(0).Poke(kFlashBarControl, 0x8 | 0x140);
  // Poke had to clear bit 0x20, since a host write leaves it set. With size code 5 the same flash
  // bytes now appear through the low window.
  EXPECT_EQ(nic.Read(kFlashWindowLow + 0x20000), 0x44332211u);
  nic.model.registers(0).Poke(kFlashBarControl, 0x8 | 0x1C0);
  EXPECT_EQ(nic.Read(kFlashWindow + 0x20000), 0x44332211u);
  EXPECT_EQ(nic.Read(kFlashId), 0xFB20u);

  T401Card second({.device = 0x7440});
  second.Write(kFlashBarControl, 0x140);
  // The write asked for code 5 (0x140), but code 6 (0x180) is still there.
  EXPECT_EQ(second.Read(kFlashBarControl) & 0x1C0, 0x180u) << "the second chip's is fixed";
}

TEST(T401Card, TheShadowRamControlReadsAndWritesWords) {
  T401Card nic;
  // One control write carries the start bit and the word number. The done bit must be set before
  // the data is used, and a word read comes back in the upper 16 bits of the data register.
  const auto readWord = [&](uint32_t word) {
    nic.Write(kShadowControl, kShadowStart | word << kShadowWordShift);
    EXPECT_NE(nic.Read(kShadowControl) & kShadowDone, 0u);
    return nic.Read(kShadowData) >> 16;
  };
  EXPECT_EQ(readWord(0x18), 0x4040u) << "the default image's NVM version";
  // The data goes in first, because the control write that follows starts the transfer. A word to
  // be written sits in the lower 16 bits.
  nic.Write(kShadowData, 0xBEEF);
  nic.Write(kShadowControl, kShadowStart | kShadowWrite | 0x2Du << kShadowWordShift);
  EXPECT_EQ(readWord(0x2D), 0xBEEFu);
  EXPECT_EQ(nic.model.shadowRam()[0x2D], 0xBEEF);
}

// Runs the three card-wide resets through the same steps; they differ in trigger, busy code and
// duration.
TEST(T401Card, AResetStopsItsQueuesAndLoadsTheShadowRamAgain) {
  const struct {
    const char* name;
    uint32_t trigger;
    uint32_t busy;
    uint64_t nanoseconds;
  } cases[] = {{"core", kCoreReset, 1, kCoreResetNanoseconds},
               {"global", kGlobalReset, 2, kGlobalResetNanoseconds},
               {"management firmware", kFirmwareReset, 3, kFirmwareResetNanoseconds}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    T401Card nic;
    // Both PFs' rings are set up before the reset, so that their registers hold values for it to
    // clear.
    t401test::Rings& pf0 = nic.Pf(0);
    t401test::Rings& pf1 = nic.Pf(1);
    // Changes the RAM but not the flash, so finding 0x4040 again proves a reload.
    nic.model.shadowRam()[0x18] = 0x1234;
    // The trigger comes from PF 1's window, yet the queues of PF 0 are cleared as well.
    nic.Write(kResetTrigger, test.trigger, 1);
    EXPECT_EQ(nic.Read(kResetTrigger), 0u);
    // The trigger register reads 0 at once, so a driver has to follow the reset through the status
    // register, whose busy code names the kind.
    EXPECT_EQ(nic.Read(kResetStatus) & kResetBusy, test.busy);
    EXPECT_EQ(nic.Read(kNvmLoadStatus) & kModulesReady, 0u);
    EXPECT_EQ(nic.model.shadowRam()[0x18], 0x4040) << "loaded from the flash again";
    for (const uint64_t offset : {kPfAdminQueue.sendLength, kPfAdminQueue.sendBaseLow,
                                  kPfAdminQueue.receiveLength, kToolsAdminQueue.sendLength})
      for (uint8_t pf = 0; pf < 2; ++pf) EXPECT_EQ(nic.Read(offset, pf), 0u);
    nic.Advance(test.nanoseconds);
    EXPECT_EQ(nic.Read(kResetStatus), 0u);
    EXPECT_EQ(nic.Read(kNvmLoadStatus), kModulesReady);
    // The reset cleared the base and length registers, so each PF has to program its rings again
    // before it sends.
    pf0.Start();
    pf1.Start();
    EXPECT_TRUE(pf0.Send(Command(0x0001))) << "the queues work again once set up";
  }
}

TEST(T401Card, APfResetStopsOnlyItsOwnQueues) {
  T401Card nic;
  t401test::Rings& pf0 = nic.Pf(0);
  t401test::Rings& pf1 = nic.Pf(1);
  t401test::Rings& tools = nic.Tools();
  nic.Write(kPfReset, kPfResetBit, 1);
  // The bit stays set while the reset runs and is gone once its time has passed, which is what a
  // driver polls for.
  EXPECT_EQ(nic.Read(kPfReset, 1), kPfResetBit);
  EXPECT_EQ(nic.Read(kPfAdminQueue.sendLength, 1), 0u);
  EXPECT_EQ(nic.Read(kPfAdminQueue.receiveBaseLow, 1), 0u);
  EXPECT_NE(nic.Read(kPfAdminQueue.sendLength, 0), 0u);
  EXPECT_TRUE(pf0.Send(Command(0x0001)));
  // The tools queue belongs to the card and not to a PF, so it keeps working without a new start.
  EXPECT_TRUE(tools.Send(Command(0x0001)));
  nic.Advance(kPfResetNanoseconds);
  EXPECT_EQ(nic.Read(kPfReset, 1), 0u) << "the bit clears itself";
  pf1.Start();
  EXPECT_TRUE(pf1.Send(Command(0x0001)));
}

TEST(T401Card, AResetForgetsACommandUnderWay) {
  T401Card nic;
  t401test::Rings& pf0 = nic.Pf(0);
  // The delay keeps the command pending when the reset arrives.
  nic.model.adminQueueFaults().Delay(0x0001, 5 * kMillisecond);
  pf0.Put(Command(0x0001));
  nic.Write(kResetTrigger, kCoreReset);
  nic.Advance(kCoreResetNanoseconds);
  EXPECT_EQ(nic.Read(kPfAdminQueue.sendHead), 0u);
  // The command stays in the history, but its answer is never filled in.
  EXPECT_TRUE(nic.model.adminQueue(0).commands().back().answer == std::nullopt);
}

}  // namespace t401_card
