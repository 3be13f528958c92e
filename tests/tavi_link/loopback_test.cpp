// The 1G loopback modes through reset link: frames sent on queue 0 come
// back while a mode holds and stop when "none" ends it; the refused modes,
// the redirected ones and the read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "tavilinktest.h"

namespace tavilinktest {
namespace {

using LoopbackTest = TaviLinkTest;

constexpr UINT16 kT103Fibre = 0x1901;
constexpr UINT16 kT124Fpga100 = 0x1B37;  // the FPGA board looped externally at 100 Mb/s
// A PHY loopback request on this board is turned into external loopback at 10 Mb/s.
constexpr UINT16 kT121Fpga = 0x1B06;

// Stored mode, caller's mode and the read-back after a reset link.
void ExpectModes(HWX_ADAPTER_HANDLE handle, const Reset& reset, UINT32 mode) {
  // The mode kept by the interface and the one in the link state returned with the reset must
  // agree. reset.settings is not compared, so tests that care about the caller's record check it
  // themselves.
  EXPECT_EQ(_HwxTaviInterface(handle)->LoopbackMode, mode);
  EXPECT_EQ(reset.state.LoopbackMode, mode);
}

TEST_F(LoopbackTest, MacLoopbackReturnsAFrameOnEveryGenerationAndNoneStopsIt) {
  const UINT16 devices[] = {kT103Fibre, kT104, kT111, kT113, kT121, kT122, kT123};
  // No partner: the loop must not need a link.
  hwxsim::TaviConfig config;
  config.partner = {hwxsim::TaviPartner{.present = false}};
  for (UINT32 i = 0; i < std::size(devices); ++i) AddCard(devices[i], 3 + i, config);
  Start();
  for (UINT32 i = 0; i < std::size(devices); ++i) {
    SCOPED_TRACE(testing::Message() << std::hex << devices[i]);
    HWX_ADAPTER_HANDLE handle = Open(3 + i);
    ASSERT_NE(handle, nullptr);
    const Reset on = ResetWithLoopback(handle, HWX_LOOPBACK_MODE_MAC);
    // Some generations may show a link in MAC loopback and others none, so the status is held
    // against the reported link instead of a fixed value.
    EXPECT_EQ(on.status, on.state.LinkEstablished ? HWX_STATUS_SUCCESS : HWX_STATUS_NO_LINK)
        << "no link shows whatever the set-up gave";
    ExpectModes(handle, on, HWX_LOOPBACK_MODE_MAC);
    EXPECT_TRUE(FrameComesBack(handle));
    const Reset off = ResetWithLoopback(handle, HWX_LOOPBACK_MODE_NONE);
    EXPECT_EQ(off.settings.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
    ExpectModes(handle, off, HWX_LOOPBACK_MODE_NONE);
    // There is no partner, so a frame arriving now could come only from a loop that was left on.
    EXPECT_FALSE(FrameComesBack(handle));
  }
}

TEST_F(LoopbackTest, PhyLoopbackReturnsAFrameAtEachSpeedOnEachPhyKind) {
  // PHQ-2 (PHQ script), PHQ-3 (Calprin), the T123 PHY (the default PHQ),
  // the M88 of T113 and T101 (integrated M88).
  const UINT16 devices[] = {kT111, kT121, kT123, kT113, kT101};
  const UINT32 speeds[] = {HWX_SPEED_DUPLEX_10_FULL, HWX_SPEED_DUPLEX_100_FULL,
                           HWX_SPEED_DUPLEX_1000_FULL};
  for (UINT32 i = 0; i < std::size(devices); ++i) AddCard(devices[i], 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(devices); ++i) {
    HWX_ADAPTER_HANDLE handle = Open(3 + i);
    ASSERT_NE(handle, nullptr);
    for (const UINT32 speed : speeds) {
      SCOPED_TRACE(testing::Message() << std::hex << devices[i] << " speed " << speed);
      const Reset on = ResetWithLoopback(handle, HWX_LOOPBACK_MODE_PHY, speed);
      ExpectModes(handle, on, HWX_LOOPBACK_MODE_PHY);
      EXPECT_TRUE(FrameComesBack(handle));
      ResetWithLoopback(handle, HWX_LOOPBACK_MODE_NONE);
      EXPECT_FALSE(FrameComesBack(handle));
    }
  }
}

TEST_F(LoopbackTest, TransceiverLoopbackRunsOnFibreAndSerdesPorts) {
  AddCard(kT111Fibre, 3);
  AddCard(kT122, 4);
  Start();
  HWX_ADAPTER_HANDLE fibre = Open(3);
  HWX_ADAPTER_HANDLE serdes = Open(4);
  ASSERT_NE(fibre, nullptr);
  ASSERT_NE(serdes, nullptr);
  // The media type has to be overwritten after opening and before the first reset, since a
  // transceiver request is refused on a copper port such as the T121's.
  shared(serdes).phy.media_type = gorv_media_type_internal_serdes;
  for (HWX_ADAPTER_HANDLE handle : {fibre, serdes}) {
    SCOPED_TRACE(handle == fibre ? "fibre" : "serdes");
    const Reset on = ResetWithLoopback(handle, HWX_LOOPBACK_MODE_TRANSCEIVER);
    ExpectModes(handle, on, HWX_LOOPBACK_MODE_TRANSCEIVER);
    EXPECT_TRUE(FrameComesBack(handle));
    ResetWithLoopback(handle, HWX_LOOPBACK_MODE_NONE);
    EXPECT_FALSE(FrameComesBack(handle));
  }
}

TEST_F(LoopbackTest, RefusedModesLeaveNoLoopAndAnswerTheSetUpFailure) {
  HWX_ADAPTER_HANDLE handle = Build(kT121);
  ASSERT_NE(handle, nullptr);
  // A running MAC loop comes first, so the first refused mode has something to tear down: the
  // stored mode must fall from MAC to NONE, not just stay there.
  ResetWithLoopback(handle, HWX_LOOPBACK_MODE_MAC);
  for (const UINT32 mode : {6u, 7u, 0x1234u}) {
    SCOPED_TRACE(mode);
    const Reset reset = ResetWithLoopback(handle, mode);
    // The handle is valid; this status is also what reset link answers when the loopback set-up
    // fails.
    EXPECT_EQ(reset.status, HWX_STATUS_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(reset.settings.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
    EXPECT_EQ(_HwxTaviInterface(handle)->LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  }
  // A transceiver request on copper touches nothing.
  const UINT32 rctl = Register(handle, 0x100);
  // Register 0x100 holds the loopback field, 0xC0, which the read-back test below sets. An
  // unchanged value means that the refused request left no loop bit behind.
  const Reset copper = ResetWithLoopback(handle, HWX_LOOPBACK_MODE_TRANSCEIVER);
  EXPECT_EQ(copper.status, HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(Register(handle, 0x100), rctl);
}

TEST_F(LoopbackTest, RedirectedRequestsComeBackWithTheModeThatRan) {
  AddCard(kT101, 3);
  AddCard(kT124Fpga100, 4);
  AddCard(kT121Fpga, 5);
  Start();
  HWX_ADAPTER_HANDLE t101 = Open(3);
  ASSERT_NE(t101, nullptr);
  const Reset transceiver = ResetWithLoopback(t101, HWX_LOOPBACK_MODE_TRANSCEIVER);
  EXPECT_EQ(transceiver.settings.LoopbackMode, HWX_LOOPBACK_MODE_PHY);
  ExpectModes(t101, transceiver, HWX_LOOPBACK_MODE_PHY);

  struct Fpga {
    UINT32 bus;
    UINT32 forced;
  };
  // The forced speed depends on the board: bus 4, the kT124Fpga100, ends at 100 Mb/s and bus 5 at
  // 10 Mb/s. Auto-negotiation comes back off, because the caller's record now describes the
  // external loop that ran.
  for (const Fpga f : {Fpga{4, HWX_SPEED_DUPLEX_100_FULL}, Fpga{5, HWX_SPEED_DUPLEX_10_FULL}}) {
    SCOPED_TRACE(f.bus);
    HWX_ADAPTER_HANDLE board = Open(f.bus);
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(shared(board).mac.is_fpga);
    const Reset reset = ResetWithLoopback(board, HWX_LOOPBACK_MODE_PHY);
    EXPECT_FALSE(reset.settings.AutoNegEnabled);
    EXPECT_EQ(reset.settings.LoopbackMode, HWX_LOOPBACK_MODE_EXTERNAL);
    EXPECT_EQ(reset.settings.ForcedSpeedDuplex, f.forced);
    EXPECT_EQ(_HwxTaviInterface(board)->LoopbackMode, HWX_LOOPBACK_MODE_EXTERNAL);
  }
}

TEST_F(LoopbackTest, TheReadBackPrefersWhatTheHardwareShows) {
  HWX_ADAPTER_HANDLE handle = Build(kT121);
  ASSERT_NE(handle, nullptr);
  HWX_ADAPTER_STRUCTURE& a = adapter(handle);
  // The stored mode is set by hand with no loop running, so software and hardware disagree and the
  // source of the answer shows.
  _HwxTaviInterface(handle)->LoopbackMode = HWX_LOOPBACK_MODE_EXTERNAL;
  struct Case {
    UINT32 rctlField;
    UINT32 want;
  };
  // The field is bits 7:6 of register 0x100. 0x40 and 0xC0 answer 1 and 3 over the stored mode;
  // 0x80 and 0x00 name no mode, so the stored external mode, 4, is returned.
  for (const Case c : {Case{0x40, 1}, Case{0xC0, 3}, Case{0x80, 4}, Case{0x00, 4}}) {
    SetRegister(handle, 0x100, (Register(handle, 0x100) & ~0xC0u) | c.rctlField);
    UINT32 mode = 0xDEAD;
    EXPECT_EQ(_HwxTaviGetLoopbackMode(&a, &mode, HWX_MEDIA_TYPE_COPPER), HWX_STATUS_SUCCESS);
    EXPECT_EQ(mode, c.want) << std::hex << c.rctlField;
  }
}

TEST_F(LoopbackTest, TheSeparateM88IsTriedTenTimesBeforeFailing) {
  HWX_ADAPTER_HANDLE handle = Build(kT104);
  ASSERT_NE(handle, nullptr);
  phy().ClearWrites();
  const BOOLEAN result = _HwxTaviSetPhyLoopback(&adapter(handle), 1000);
  // Each try writes 0x8100 to PHY register 0, the standard reset bit 0x8000 with full duplex
  // 0x0100, so counting that pair counts the tries. The log was cleared first to leave out writes
  // made while opening.
  const auto writes = PhyWrites();
  const auto tries = std::count(writes.begin(), writes.end(), std::pair<UINT16, UINT16>{0, 0x8100});
  // The simulated M88 never reads back the looped state the script checks.
  EXPECT_FALSE(result);
  EXPECT_EQ(tries, 10);
}

TEST_F(LoopbackTest, ExternalLoopbackAtMostFallsBackTo100WithoutAGigabitScript) {
  HWX_ADAPTER_HANDLE handle = Build(kT121);
  ASSERT_NE(handle, nullptr);
  shared(handle).phy.type = gorv_phy_pqr;  // a kind without a 1000 Mb/s script
  HWX_LINK_SETTINGS settings{};
  settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_MAX;
  phy().ClearWrites();
  EXPECT_TRUE(_HwxTaviSetExternalLoopback(&adapter(handle), &settings));
  // 0x2100 is 100 Mb/s (0x2000) with full duplex (0x0100). It is written first with the reset bit
  // 0x8000 added, making 0xA100, then alone.
  const Writes forced100 = {{0, 0xA100}, {0, 0x2100}};
  EXPECT_EQ(WithoutPageSelects(PhyWrites()), forced100);
  EXPECT_EQ(Register(handle, 0) & 0x1B41u, 0x1941u) << "the MAC forced to 100 Mb/s full";
  EXPECT_EQ(_HwxTaviInterface(handle)->LoopbackMode, HWX_LOOPBACK_MODE_EXTERNAL);

  // The successful call left EXTERNAL behind. It is wiped here so that the last check can tell
  // that a failing call stores no mode. An explicit 1000 Mb/s request gets no fallback, unlike
  // MAX.
  _HwxTaviInterface(handle)->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_1000_FULL;
  EXPECT_FALSE(_HwxTaviSetExternalLoopback(&adapter(handle), &settings));
  EXPECT_EQ(_HwxTaviInterface(handle)->LoopbackMode, HWX_LOOPBACK_MODE_NONE);
}

TEST_F(LoopbackTest, TheLockLossFlagIsPutBackAfterALoopbackStateQuery) {
  HWX_ADAPTER_HANDLE handle = Build(kJsh4);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(shared(handle).phy.media_type, gorv_media_type_copper);
  _HwxTaviInterface(handle)->LoopbackMode = HWX_LOOPBACK_MODE_MAC;
  // Both starting values are needed: a query that simply left the flag at a constant would pass
  // one round and fail the other.
  for (const bool earlier : {true, false}) {
    gorv_set_lskr_lock_loss_workaround_jsh4lan(&shared(handle), earlier);
    HWX_LINK_STATE state{};
    state.Size = sizeof state;
    ASSERT_EQ(HwxGetLinkState(handle, &state), HWX_STATUS_SUCCESS);
    EXPECT_EQ(gorv_get_lskr_lock_loss_workaround_jsh4lan(&shared(handle)), earlier);
  }
}

}  // namespace
}  // namespace tavilinktest
