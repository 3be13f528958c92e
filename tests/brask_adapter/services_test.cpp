// The switch-host adapter services: link capability, settings and reset, the
// switch loopback, offloads and RSS, the transmit descriptor's offload
// fields, VLAN filtering and statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "brasktest.h"
#include "module6/brask_shared_dispatch.h"
#include "rsskey_i.h"

namespace brask_services {

using brasktest::BraskTest;

// Runs the adapter services on a simulated switch-host card and compares what they return with
// what the card's registers hold afterwards. A test gets its own handle, then works from three
// sides: through the public and module calls, through the shared hw structure behind the handle,
// and through Peek and Poke on the model. Peek and Poke count registers in 32-bit words, while the
// access log counts bytes. Calls within a test build on each other, since the enabled offloads,
// link settings and counter bases stay in the handle between them.
class BraskServices : public BraskTest {
 protected:
  // Returns what Open gives without asserting, since ASSERT macros need a void function; the
  // caller has to check for nullptr itself.
  HWX_ADAPTER_HANDLE Opened(const hwxsim::SwitchHostConfig& config = {}) {
    Build(config);
    return Open();
  }
};

TEST_F(BraskServices, LinkCapabilityFromTheBus) {
  struct Case {
    uint16_t speed;
    uint8_t width;
    HWX_SPEED_DUPLEX capability;
    HWX_STATUS status;
  };
  // The expected speeds fit below the PCIe payload rate: 2500 x8 carries 16 Gb/s after 8b/10b
  // coding and gives 10 Gb/s, and 8000 x8 carries about 63 Gb/s and gives 50 Gb/s.
  const std::vector<Case> cases = {
      {2500, 1, HWX_SPEED_DUPLEX_1000_FULL, 0}, {2500, 8, HWX_SPEED_DUPLEX_10GB_FULL, 0},
      {5000, 8, HWX_SPEED_DUPLEX_25GB_FULL, 0}, {8000, 4, HWX_SPEED_DUPLEX_25GB_FULL, 0},
      {8000, 8, HWX_SPEED_DUPLEX_50GB_FULL, 0},
      {8000, 16, HWX_SPEED_DUPLEX_NONE, HWX_STATUS_PCI_CAPABILITY_NOT_FOUND}};
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  brask_hw& hw = Shared(handle);
  for (const Case& c : cases) {
    // hw is a reference into the open adapter, so a new bus speed or width counts for the next
    // calls without opening again.
    hw.bus.speed = static_cast<brask_bus_speed>(c.speed);
    // The row of width 16 is turned into the unknown width, which is why it expects no capability
    // at all.
    hw.bus.width = c.width == 16 ? brask_bus_width_unknown : static_cast<brask_bus_width>(c.width);
    // Starting from INVALID shows that the call writes its output on failure too: the last row has
    // to read NONE.
    HWX_SPEED_DUPLEX capability = HWX_SPEED_DUPLEX_INVALID;
    EXPECT_EQ(HwxGetLinkCapabilities(handle, &capability), c.status) << c.speed << "x" << int{c.width};
    EXPECT_EQ(capability, c.capability);
    HWX_LINK_SETTINGS settings{};
    _HwxBraskSetupDefaultLinkSettings(handle, &settings);
    EXPECT_EQ(settings.ForcedSpeedDuplex, c.capability);
    EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, HWX_SPEED_DUPLEX_INVALID);
    HWX_LINK_STATE state{};
    // The link state call succeeds even when the capability is not found; only LinkEstablished
    // tells the two apart.
    EXPECT_EQ(HwxGetLinkState(handle, &state), HWX_STATUS_SUCCESS);
    EXPECT_EQ(state.LinkEstablished, c.status == 0);
  }
}

TEST_F(BraskServices, ARefusedLinkResetKeepsTheSettings) {
  HWX_ADAPTER_HANDLE handle = Opened();
  ASSERT_NE(handle, nullptr);
  _HwxBraskSetupDefaultLinkSettings(handle, &handle->LinkSettings);
  // A copy, so the later comparison still has the old values if the reset writes to the handle.
  const HWX_LINK_SETTINGS before = handle->LinkSettings;

  HWX_LINK_SETTINGS wanted = before;
  wanted.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_100GB_FULL;
  HWX_LINK_STATE state{};
  EXPECT_EQ(HwxResetLink(handle, &wanted, &state), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(handle->LinkSettings.ForcedSpeedDuplex, before.ForcedSpeedDuplex);
  EXPECT_EQ(state.Size, sizeof(HWX_LINK_STATE)) << "the state is given also on a refusal";

  // With the speed put back, the loopback mode is the only change, and the null state pointer
  // shows that the state is optional.
  wanted.ForcedSpeedDuplex = before.ForcedSpeedDuplex;
  wanted.LoopbackMode = HWX_LOOPBACK_MODE_SWITCH;
  EXPECT_EQ(HwxResetLink(handle, &wanted, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(handle->LinkSettings.LoopbackMode, HWX_LOOPBACK_MODE_SWITCH);
  // Switch loopback is bit 2 of register 1, set here and cleared again by HWX_LOOPBACK_MODE_NONE
  // below.
  EXPECT_EQ(model_->Peek(0, 1) & 4, 4u);

  // A mode the switch has not changes nothing.
  machine_.log().Clear();
  _HwxBraskSetLoopbackMode(handle, HWX_LOOPBACK_MODE_MAC);
  // Byte offset 4 is the same register as word 1 in the Peek calls.
  EXPECT_EQ(WritesTo(0, 0, 4), 0u);
  _HwxBraskSetLoopbackMode(handle, HWX_LOOPBACK_MODE_NONE);
  EXPECT_EQ(model_->Peek(0, 1) & 4, 0u);
}

TEST_F(BraskServices, OffloadModesAndRss) {
  HWX_ADAPTER_HANDLE handle = Opened();
  ASSERT_NE(handle, nullptr);
  _HwxBraskInitOffloadCapabilities(handle);
  EXPECT_EQ(_HwxBraskSetOffloadMode(handle, HWX_OFFLOAD_CAPABILITIES_NONE),
            HWX_STATUS_FEATURE_NOT_SUPPORTED) << "the wanted set equals the enabled one";

  // Asking again for the enabled set is refused, as the call above shows, so each request from
  // here on changes the set.
  EXPECT_EQ(HwxSetOffloadMode(handle, HWX_OFFLOAD_RSS), HWX_STATUS_SUCCESS);
  UINT32 key0 = 0;
  std::memcpy(&key0, HwxRssRandomKey, sizeof(key0));
  EXPECT_EQ(model_->Peek(0, 0x800), key0);
  // The redirection table packs four one-byte entries in a register, lowest entry in the low byte.
  // Entry i holds queue i, so register 0x1000 has entries 0 to 3 and 0x101F, the 32nd, has entries
  // 124 to 127.
  EXPECT_EQ(model_->Peek(0, 0x1000), 0x03020100u);
  EXPECT_EQ(model_->Peek(0, 0x101F), 0x7F7E7D7Cu);
  EXPECT_EQ(model_->Peek(0, 0x2100), 0x33u);
  EXPECT_EQ(model_->Peek(0, 0x3F), 0x07000000u);
  // 0x85 is 133, beyond the 128 entries; it wraps to entry 133 - 128 = 5, which holds queue 5.
  EXPECT_EQ(_HwxBraskGetQueueFromRDTable(handle, 0x85), 5u);

  EXPECT_EQ(HwxSetOffloadMode(handle, HWX_OFFLOAD_RSS | HWX_OFFLOAD_TCP_TX_CHECKSUM), 0u);
  EXPECT_EQ(HwxSetOffloadMode(handle, HWX_OFFLOAD_RSS), 0u) << "TCP checksum off alone";
  EXPECT_EQ(HwxSetOffloadMode(handle, HWX_OFFLOAD_CAPABILITIES_NONE), 0u);
  EXPECT_EQ(model_->Peek(0, 0x2100), 0u);
}

TEST_F(BraskServices, OffloadFieldsOfATransmitDescriptor) {
  HWX_ADAPTER_HANDLE handle = Opened();
  ASSERT_NE(handle, nullptr);
  struct Case {
    const char* name;
    UINT32 enabled;
    UINT16 type;
    UINT16 mac, ip, l4;
    UINT32 mss;
    HWX_STATUS status;
    UINT8 flags;
  };
  // Headers of 14 + 20 + 20 = 54 bytes are segmented, while 14 + 60 + 95 = 169 bytes or an Mss of
  // 64 give status 1 and leave the flags at 0. Status 1 also answers an enabled checksum that does
  // not suit the packet type, but RSS alone gives 0, as it asks nothing of the descriptor.
  const std::vector<Case> cases = {
      {"segments", HWX_OFFLOAD_TSO, 0x11, 14, 20, 20, 1460, 0, 0x0C},
      {"169 bytes of headers", HWX_OFFLOAD_TSO, 0x11, 14, 60, 95, 1460, 1, 0},
      {"Mss 64", HWX_OFFLOAD_TSO, 0x11, 14, 20, 20, 64, 1, 0},
      {"UDP checksum", HWX_OFFLOAD_UDP_TX_CHECKSUM, 0x21, 14, 20, 8, 0, 0, 0x04},
      {"nothing for the packet", HWX_OFFLOAD_UDP_TX_CHECKSUM, 0x11, 14, 20, 20, 0, 1, 0},
      {"RSS alone", HWX_OFFLOAD_RSS, 0x11, 14, 20, 20, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Written straight into the handle, so a row chooses its offloads without the register writes
    // of HwxSetOffloadMode.
    handle->OffloadInfo.EnabledOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(c.enabled);
    handle->PacketContextInfo = {};
    handle->PacketContextInfo.PacketType = c.type;
    handle->PacketContextInfo.MacLength = c.mac;
    handle->PacketContextInfo.IpHeaderLength = c.ip;
    handle->PacketContextInfo.L4HeaderLength = c.l4;
    handle->PacketContextInfo.Mss = c.mss;
    brask_tx_desc descriptor{};
    EXPECT_EQ(_HwxBraskSetupHwOffloadInDesc(handle, 0, &descriptor), c.status) << c.name;
    EXPECT_EQ(descriptor.flags, c.flags) << c.name;
    if (c.flags == 0x0C) {
      EXPECT_EQ(descriptor.hdrlen, c.mac + c.ip + c.l4);
      EXPECT_EQ(descriptor.mss, c.mss);
    }
  }

  HWX_PACKET_CONTEXT_INFO context = handle->PacketContextInfo;
  // The flag is cleared in both the new context and the stored one, so a TRUE afterwards can only
  // come from the update itself.
  context.UpdatedContext = FALSE;
  handle->PacketContextInfo.UpdatedContext = FALSE;
  context.PayLength = 900;
  EXPECT_EQ(HwxUpdatePacketContextInfo(handle, &context), 0u);
  EXPECT_FALSE(handle->PacketContextInfo.UpdatedContext) << "the payload length is per packet";
  // The last row left Mss at 0, so 1000 is a real change and marks the context as updated.
  context.Mss = 1000;
  EXPECT_EQ(HwxUpdatePacketContextInfo(handle, &context), 0u);
  EXPECT_TRUE(handle->PacketContextInfo.UpdatedContext);
}

TEST_F(BraskServices, VlanFiltering) {
  HWX_ADAPTER_HANDLE handle = Opened();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxSetupVlanFiltering(handle, FALSE), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxSetupVlanFiltering(handle, TRUE), HWX_STATUS_SUCCESS);
  // No id is added in this test, so these answers are what the setup alone leaves. 4095 is the
  // greatest value a 12-bit VLAN id can have.
  EXPECT_TRUE(HwxIsVlanIdEnabled(handle, 0));
  EXPECT_FALSE(HwxIsVlanIdEnabled(handle, 33));
  EXPECT_TRUE(HwxIsVlanIdEnabled(handle, 64));
  EXPECT_FALSE(HwxIsVlanIdEnabled(handle, 4095));
}

TEST_F(BraskServices, StatisticsRestartAtClearing) {
  HWX_ADAPTER_HANDLE handle = Opened();
  ASSERT_NE(handle, nullptr);
  model_->Count(0, 1, 40);            // ur before the clearing
  model_->Poke(0, 0x8009, 7);         // queue 0 transmit packets
  // Clearing takes the present readings as bases: the queue's packets later read 9 and are
  // reported as 9 - 7 = 2, and ur shows just the 3 counted afterwards.
  EXPECT_EQ(HwxClearAdapterStatistics(handle), HWX_STATUS_SUCCESS);
  model_->Count(0, 1, 3);
  model_->Poke(0, 0x8009, 9);
  model_->Poke(0, 0x800A, 128);

  // One byte more than the structure, all 0xEE: the first byte shows that the refused call wrote
  // nothing, the last that the good call stayed within its size.
  std::vector<UINT8> buffer(sizeof(brask_hw_stats) + 1, 0xEE);
  EXPECT_EQ(HwxGetAdapterStatistics(handle, buffer.data(), sizeof(brask_hw_stats) - 1),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(HwxGetAdapterStatistics(handle, buffer.data(), sizeof(brask_hw_stats)), 0u);
  brask_hw_stats stats{};
  // Copied out because a byte buffer is not a brask_hw_stats object to be read in place.
  std::memcpy(&stats, buffer.data(), sizeof(stats));
  EXPECT_EQ(stats.ur.count, 3u);
  EXPECT_EQ(stats.q[0].tx_packets.count, 2u);
  EXPECT_EQ(stats.q[0].tx_bytes.count, 128u);
  EXPECT_EQ(buffer.back(), 0xEE);
}

TEST_F(BraskServices, ConstantAnswers) {
  HWX_ADAPTER_HANDLE handle = Opened();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxGetAdapterFamily(handle), static_cast<HWX_DEVICE_FAMILY>(6));
  EXPECT_EQ(HwxGetMediaType(handle), HWX_MEDIA_TYPE_COPPER);
  UINT32 queues = 0;
  UINT32 entries = 0;
  EXPECT_EQ(_HwxBraskGetRssHwSpecs(handle, &queues, &entries), 0u);
  // The same 128 entries that the redirection table fills in the RSS test above.
  EXPECT_EQ(queues, 128u);
  EXPECT_EQ(entries, 128u);
  EXPECT_EQ(HwxSetLinkMode(handle, 2), 0u);
  EXPECT_EQ(HwxSetLinkMode(handle, 3), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxResetPhy(handle), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwxBraskGetMsixMemorySize(handle), 8192u);
}

}  // namespace brask_services
