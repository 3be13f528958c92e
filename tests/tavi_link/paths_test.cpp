// Loopback paths that need more of the card than the MAC: PHY loopback on
// the chipset and single-port PHY kinds, external loopback through a plug,
// the mPHY of type 67, SerDes loopback on the server types, and the PHY's
// line loopback returning frames from the wire.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "hwxsim/ports.h"
#include "hwxsim/station.h"
#include "tavilinktest.h"

namespace tavilinktest {
namespace {

using PathsTest = TaviLinkTest;

const UINT32 kSpeeds[] = {HWX_SPEED_DUPLEX_10_FULL, HWX_SPEED_DUPLEX_100_FULL,
                          HWX_SPEED_DUPLEX_1000_FULL};

TEST_F(PathsTest, PhyLoopbackReturnsAFrameOnTheChipsetAndSinglePortKinds) {
  struct Card {
    const char* script;
    UINT16 device;
  };
  const Card cards[] = {
      {"Ezrin (PHQ-3)", kJsh4},
      {"Kestro (zq)", kJsh5},
      {"single-port", kT126},
      {"single-port", kT127},
  };
  for (UINT32 i = 0; i < std::size(cards); ++i) AddCard(cards[i].device, 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(cards); ++i) {
    HWX_ADAPTER_HANDLE handle = Open(3 + i);
    ASSERT_NE(handle, nullptr) << cards[i].script;
    for (const UINT32 speed : kSpeeds) {
      SCOPED_TRACE(testing::Message() << cards[i].script << " speed " << speed);
      // The three speeds run one after another on the same open adapter, so a setting one speed
      // left behind could show up in the next.
      ExpectLoopUntilNone(handle, HWX_LOOPBACK_MODE_PHY, speed);
    }
  }
}

TEST_F(PathsTest, ExternalLoopbackReturnsFramesThroughAPlugAtTheForcedSpeed) {
  AddCard(kT121, 3);
  Start();
  HWX_ADAPTER_HANDLE handle = Open(3);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(FrameComesBack(handle)) << "nothing loops without the plug";
  hwxsim::Plug(model().traffic().endpoint(0), machine_.clock());
  for (const UINT32 speed : kSpeeds) {
    SCOPED_TRACE(speed);
    const Reset on = ResetWithLoopback(handle, HWX_LOOPBACK_MODE_EXTERNAL, speed);
    EXPECT_EQ(_HwxTaviInterface(handle)->LoopbackMode, HWX_LOOPBACK_MODE_EXTERNAL);
    EXPECT_EQ(on.state.LoopbackMode, HWX_LOOPBACK_MODE_EXTERNAL);
    // Unlike MAC loopback, which the MAC test runs with no partner at all, this path goes out
    // through the plug, so a link at the forced speed is part of the result.
    EXPECT_TRUE(on.state.LinkEstablished);
    EXPECT_EQ(on.state.LinkSpeedDuplex, speed);
    EXPECT_TRUE(FrameComesBack(handle));
  }
  // The port is still in external loopback when the plug is pulled. That no frame returns shows
  // that the loop closes in the plug and not inside the card.
  hwxsim::PullCable(model().traffic().endpoint(0));
  EXPECT_FALSE(FrameComesBack(handle));
}

// The 1000BASE-KX board in its backplane link mode.
hwxsim::TaviConfig KxBoard() {
  hwxsim::TaviConfig config;
  config.media = {hwxsim::TaviMedia::kKx};
  return config;
}

TEST_F(PathsTest, MphyLoopbackOnType67AndNoneStopsIt) {
  AddCard(kT125Kx, 3, KxBoard());
  AddCard(kT121, 4);
  Start();
  HWX_ADAPTER_HANDLE handle = Open(3);
  ASSERT_NE(handle, nullptr);
  ExpectLoopUntilNone(handle, HWX_LOOPBACK_MODE_MPHY);
  // Read after the loop has been run and ended, so this is the value the sequence leaves in the
  // mPHY, not the one during the loop.
  EXPECT_EQ(model().serdes().mphy(0, 0x0004), 0x00600770u);

  // The mPHY operations are type 67's only: elsewhere the mode fails.
  HWX_ADAPTER_HANDLE t121 = Open(4);
  ASSERT_NE(t121, nullptr);
  const Reset refused = ResetWithLoopback(t121, HWX_LOOPBACK_MODE_MPHY);
  EXPECT_EQ(refused.status, HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_HwxTaviInterface(t121)->LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  EXPECT_FALSE(FrameComesBack(t121));
}

TEST_F(PathsTest, SerdesLoopbackReturnsAFrameOnType60And64Up) {
  const UINT16 devices[] = {kT121, kT123, kT124, kT126, kT127};
  hwxsim::TaviConfig config;
  config.media = {hwxsim::TaviMedia::kSerdes};
  for (UINT32 i = 0; i < std::size(devices); ++i) AddCard(devices[i], 3 + i, config);
  AddCard(kT125Kx, 3 + std::size(devices), KxBoard());
  Start();
  // The bound is inclusive to take in the KX board added after the array: with five devices, i = 5
  // opens bus 8.
  for (UINT32 i = 0; i <= std::size(devices); ++i) {
    HWX_ADAPTER_HANDLE handle = Open(3 + i);
    ASSERT_NE(handle, nullptr);
    SCOPED_TRACE(testing::Message() << "card " << i);
    // A precondition: the T121's copper port refuses the transceiver mode, so with copper media
    // the SerDes path would not be reached.
    ASSERT_NE(shared(handle).phy.media_type, gorv_media_type_copper);
    ExpectLoopUntilNone(handle, HWX_LOOPBACK_MODE_TRANSCEIVER);
  }
}

TEST_F(PathsTest, LineLoopbackSendsFramesFromTheWireBackOntoIt) {
  struct Card {
    const char* phy;
    UINT16 device;
  };
  const Card cards[] = {{"the T113's M88", kT113}, {"zq", kT114}};
  for (UINT32 i = 0; i < std::size(cards); ++i) AddCard(cards[i].device, 3 + i);
  AddCard(kT121, 3 + std::size(cards));
  Start();
  const std::vector<UINT8> frame = tavidatapathtest::MakeFrame(64, 3);
  for (UINT32 i = 0; i < std::size(cards); ++i) {
    SCOPED_TRACE(cards[i].phy);
    HWX_ADAPTER_HANDLE handle = Open(3 + i);
    ASSERT_NE(handle, nullptr);
    hwxsim::Station& station =
        model(i).traffic().AttachStation(0, {.upNanoseconds = 0});
    HWX_LINK_STATE state{};
    state.Size = sizeof state;
    ASSERT_EQ(HwxResetLink(handle, nullptr, &state), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetLineLoopback(handle, TRUE), HWX_STATUS_SUCCESS);
    // Nothing travels until the simulated clock moves, so the send is followed by an advance
    // before the station's received list is looked at.
    station.SendAt(machine_.clock().Now(), frame);
    machine_.clock().Advance(1000);
    ASSERT_EQ(station.received().size(), 1u) << "the frame came back onto the wire";
    EXPECT_EQ(station.received()[0].bytes, frame);
    ASSERT_EQ(HwxSetLineLoopback(handle, FALSE), HWX_STATUS_SUCCESS);
    station.SendAt(machine_.clock().Now(), frame);
    machine_.clock().Advance(1000);
    // The list is cumulative: it still holds the first frame, so a count of 1 means that the
    // second frame was not returned.
    EXPECT_EQ(station.received().size(), 1u) << "into the port now";

    // Not while the port is in a loopback mode.
    ResetWithLoopback(handle, HWX_LOOPBACK_MODE_MAC);
    // The same status covers two cases: a port in a loopback mode, as here, and a PHY that has no
    // line loopback, as the T121's below. This port is left in MAC loopback, and the next pass
    // uses another card.
    EXPECT_EQ(HwxSetLineLoopback(handle, TRUE), HWX_STATUS_NOT_IMPLEMENTED);
  }
  HWX_ADAPTER_HANDLE phq3 = Open(3 + std::size(cards));
  ASSERT_NE(phq3, nullptr);
  EXPECT_EQ(HwxSetLineLoopback(phq3, TRUE), HWX_STATUS_NOT_IMPLEMENTED) << "a PHY without it";
}

}  // namespace
}  // namespace tavilinktest
