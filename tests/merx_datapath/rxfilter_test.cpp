// Receive filtering on port 0 of the simulated card in MAC loopback, checked
// with frames where the filter decides: promiscuous modes, bad packets,
// VLAN filtering; the receive address table and its pools, round-robin
// arbitration and the packet counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "module3/merx_regs.h"
#include "module3/merx_rxfilter.h"
#include "module3/module3.h"

namespace datapathtest {
namespace {

constexpr UINT32 kFilterControl = 0x5080;
constexpr UINT32 kVlanControl = 0x5088;
constexpr UINT32 kPoolControl = 0x5818;

// A test calls StartLoopback before anything else, because handle_ is null until then. Several
// tests write registers directly with SetRegister before a call, so that the value read afterwards
// proves which bits the call set, cleared or kept.
class RxFilterTest : public DataPathTest {
 protected:
  // Loopback is switched on before traffic starts, so what port 0 sends comes back to its own
  // receive side. The function returns void because ASSERT_NE needs that.
  void StartLoopback() {
    Build();
    handle_ = Open(0);
    ASSERT_NE(handle_, nullptr);
    SetMacLoopback(handle_);
    StartTraffic(handle_);
  }
  // Sends the frames and answers how many arrived on queue 0.
  size_t Delivered(const std::vector<std::vector<UINT8>>& frames) {
    for (const std::vector<UINT8>& frame : frames) {
      // Each frame is sent from its own copy, so the caller's const frames stay unchanged whatever
      // the send does with its buffer.
      std::vector<UINT8> copy = frame;
      EXPECT_EQ(HwxTransmitDataOnQueueAndConfirm(
                    handle_, 0, copy.data(), static_cast<UINT32>(copy.size()), kTimeout, nullptr),
                HWX_STATUS_SUCCESS);
    }
    // The looped frames need time to arrive. The loop below stops at the first receive that fails,
    // so a frame still on its way would be missing from the count and could turn up in the next
    // one.
    Wait(1);
    size_t count = 0;
    std::vector<UINT8> buffer(16384);
    for (;;) {
      // The length is passed by pointer, so it is set to the full buffer size again on every pass.
      UINT32 length = static_cast<UINT32>(buffer.size());
      // Any status but success ends the count. Reading until then also leaves the queue drained
      // for the next call.
      if (HwxReceiveDataOnQueue(handle_, 0, buffer.data(), &length, nullptr) != HWX_STATUS_SUCCESS)
        return count;
      ++count;
    }
  }
  // A frame to the port's own address tagged with the VLAN id.
  static std::vector<UINT8> Tagged(UINT32 vlan) {
    std::vector<UINT8> frame = MakeFrame(128, vlan & 0xFF);
    // The tag is 0x8100 and then the id, high byte first: id 4095 gives 0x0F 0xFF and id 100 gives
    // 0x00 0x64. Ids up to 4095 leave the top four bits of the tag's second half at 0.
    const UINT8 tag[4] = {0x81, 0x00, static_cast<UINT8>(vlan >> 8), static_cast<UINT8>(vlan)};
    // Offset 12 lies just after the two 6-byte addresses, so the old type field moves behind the
    // tag and the frame grows by 4 bytes.
    frame.insert(frame.begin() + 12, tag, tag + 4);
    return frame;
  }
  // A frame to another station's unicast address.
  static std::vector<UINT8> Foreign() {
    std::vector<UINT8> frame = MakeFrame(128, 9);
    // Only the last byte of the destination changes. The XOR always gives a different value, and
    // the group bit in byte 0 stays as it was, so the address remains unicast.
    frame[5] ^= 0x5A;
    return frame;
  }
  static std::vector<UINT8> Broadcast() {
    std::vector<UINT8> frame = MakeFrame(128, 10);
    std::fill(frame.begin(), frame.begin() + 6, 0xFF);
    return frame;
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

struct ModeCase {
  UINT32 mode;
  // The value expected in bits 8 to 10 after the call, with those bits not named here expected to
  // be 0.
  UINT32 filterBits;  // of 0x700
  size_t foreignDelivered;
  size_t broadcastDelivered;
};

TEST_F(RxFilterTest, PromiscuousModesSetTheFilterBitsAndDecideDelivery) {
  // The two deliveries show the bits at work: with 0x600 both frames arrive, with 0x400 only the
  // broadcast, and with 0x100 or no bit neither does.
  const ModeCase cases[] = {
      {5, 0x600, 1, 1},
      {2, 0x100, 0, 0},
      {4, 0x400, 0, 1},
      {0, 0x000, 0, 0},
  };
  StartLoopback();
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    // Bits 8 and 1 are set before each case, on top of what the last case left. Mode 2 follows
    // mode 5 and so starts from 0x702: it must clear 0x600 itself to end at 0x102.
    SetRegister(handle_, kFilterControl, Register(handle_, kFilterControl) | 0x100 | 0x2);
    EXPECT_EQ(_HwxMerxSetPromiscuousMode(handle_, static_cast<HWX_PROMISCUOUS_MODE>(c.mode)),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(handle_, kFilterControl) & 0x702, c.filterBits | 0x2) << "bit 1 kept";
    // The two frames are sent in separate calls because Delivered only counts and does not tell
    // which frame arrived.
    EXPECT_EQ(Delivered({Foreign()}), c.foreignDelivered);
    EXPECT_EQ(Delivered({Broadcast()}), c.broadcastDelivered);
  }
}

TEST_F(RxFilterTest, StoreBadPacketsSwitchesBitOne) {
  StartLoopback();
  // Both expected values are built from this reading, so the test holds whether bit 1 was set at
  // the start or not, and it also shows that the other bits are kept.
  const UINT32 before = Register(handle_, kFilterControl);
  EXPECT_EQ(_HwxMerxSetStoreBadPacket(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, kFilterControl), before | 0x2);
  EXPECT_EQ(_HwxMerxSetStoreBadPacket(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, kFilterControl), before & ~0x2u);
}

TEST_F(RxFilterTest, VlanFilteringTakesAndDropsTaggedFramesByTheirIds) {
  StartLoopback();
  // The start value shows what the call replaces: bit 29 is cleared, bit 30 is set, and the low
  // half changes from 0x1234 to 0x8100.
  SetRegister(handle_, kVlanControl, 0x60001234);
  EXPECT_EQ(_HwxMerxSetupVlanFiltering(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, kVlanControl), 0x40008100u);
  EXPECT_NE(Register(handle_, MERX_RXDCTL(0)) & 0x40000000, 0u) << "queues strip the tag";
  // The ids sit at the edges of the table's 32-bit words. Ids 0 and 31 are the ends of word 0, 32
  // and 63 the ends of word 1, and 4093 to 4095 are bits 29 to 31 of word 127, where only bit 30
  // is refused.
  const std::pair<UINT32, size_t> ids[] = {{0, 1},  {31, 1}, {4095, 1}, {4093, 1},
                                           {32, 0}, {63, 0}, {4094, 0}, {100, 1}};
  for (const auto& [id, delivered] : ids) {
    SCOPED_TRACE(testing::Message() << "VLAN " << id);
    EXPECT_EQ(Delivered({Tagged(id)}), delivered);
    // The query has to agree with what the card really did with the frame.
    EXPECT_EQ(_HwxMerxIsVlanIdEnabled(handle_, id), delivered == 1 ? TRUE : FALSE);
  }

  // The query reads the table: id 100 is bit 4 of 0xA00C.
  SetRegister(handle_, 0xA00C, ~0x10u);
  EXPECT_EQ(_HwxMerxIsVlanIdEnabled(handle_, 100), FALSE);
  SetRegister(handle_, 0xA00C, 0x10);
  EXPECT_EQ(_HwxMerxIsVlanIdEnabled(handle_, 100), TRUE);

  EXPECT_EQ(_HwxMerxSetupVlanFiltering(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, kVlanControl), 0x00008100u);
  EXPECT_EQ(Register(handle_, MERX_RXDCTL(0)) & 0x40000000, 0u);
  for (UINT32 word = 0; word < 128; ++word) EXPECT_EQ(Register(handle_, MERX_VFTA(word)), 0u);
  // Both ids were refused above and the table is now all zero, so the frames arrive only because
  // the filter itself is off.
  EXPECT_EQ(Delivered({Tagged(32), Tagged(4094)}), 2u) << "filtering off";
}

TEST_F(RxFilterTest, AReceiveAddressIsSetAndReadWithItsPools) {
  StartLoopback();
  UINT8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(_HwxMerxSetRarEntry(handle_, address, 20), HWX_STATUS_SUCCESS);
  UINT8 read[6] = {};
  UINT64 pools = 0;
  BOOLEAN valid = FALSE;
  EXPECT_EQ(_HwxMerxGetRarEntry(handle_, 20, read, &pools, &valid), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(read, read + 6), std::vector<UINT8>(address, address + 6));
  EXPECT_EQ(valid, TRUE);
  EXPECT_EQ(pools, 1u) << "pool 0";
  // The high word holds pools 32 to 63, so bit 2 is pool 34. Together with pool 0 from the low
  // word this reads back as 0x400000001.
  SetRegister(handle_, MERX_MPSAR_HI(20), 0x4);
  EXPECT_EQ(_HwxMerxGetRarEntry(handle_, 20, read, &pools, &valid), HWX_STATUS_SUCCESS);
  EXPECT_EQ(pools, 0x400000001u);

  // Out of range: nothing read, nothing written.
  const UINT32 entries = HwxGetNumberOfRarEntries(handle_);
  // Valid indexes are 0 to 127, which makes the count itself the first index out of range.
  EXPECT_EQ(entries, 128u);
  UINT8 untouched[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  pools = 0x77;
  // 0x55 is neither TRUE nor FALSE, so any write to the output would show.
  valid = 0x55;
  EXPECT_EQ(_HwxMerxGetRarEntry(handle_, entries, untouched, &pools, &valid),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(untouched[0], 0xEE);
  EXPECT_EQ(pools, 0x77u);
  EXPECT_EQ(valid, 0x55);
  EXPECT_NE(_HwxMerxSetRarEntry(handle_, address, entries), HWX_STATUS_SUCCESS);
}

struct ClassificationCase {
  std::string name;
  BOOLEAN qpart;
  UINT32 rssPerPool;
  UINT32 poolControl;  // bits 0-3 after switching on
  UINT32 poolRss;      // every pool's RSS register, 0 for untouched
};

TEST_F(RxFilterTest, ClassificationPutsEveryAddressInItsPool) {
  // The RSS value is the queue count shifted to bit 29, so 4 gives 0x80000000 and 2 gives
  // 0x40000000. With 0 queues per pool the result is the same as with pools off: only bit 3 is set
  // and the RSS registers stay untouched.
  const ClassificationCase cases[] = {
      {"pools off", FALSE, 4, 0x8, 0},
      {"4 RSS queues", TRUE, 4, 0xA, 4u << 29},
      {"2 RSS queues", TRUE, 2, 0xB, 2u << 29},
      {"no RSS queues", TRUE, 0, 0x8, 0},
  };
  StartLoopback();
  HWX_RSS_INFO& rss = _HwxHandleToStructurePtr(handle_)->RssInfo;
  for (const ClassificationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared in each case, so that a value left by the case before cannot pass for one this call
    // wrote.
    SetRegister(handle_, kPoolControl, 0);
    SetRegister(handle_, 0x5480, 0);
    SetRegister(handle_, 0xEA00 + 4 * 63, 0);
    rss.QpartEnabled = c.qpart;
    rss.NoOfRssQueuesPerPool = c.rssPerPool;
    EXPECT_EQ(_HwxMerxSetHwMacAddressPacketClassification(handle_, TRUE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(handle_, kPoolControl) & 0xF, c.poolControl);
    EXPECT_EQ(Register(handle_, 0x51B0), 1u);
    EXPECT_EQ(Register(handle_, 0x51E0), 0xFFFFFFFFu);
    EXPECT_EQ(Register(handle_, 0x51E4), 0xFFFFFFFFu);
    EXPECT_EQ(Register(handle_, 0x5480), c.poolRss);
    EXPECT_EQ(Register(handle_, 0xEA00 + 4 * 63), c.poolRss);
    // With 64 pools: address 40 in pool 40, address 3 in pool 3.
    EXPECT_EQ(Register(handle_, MERX_MPSAR_LO(40)), 0u);
    // Pool 40 is bit 40 - 32 = 8 of the high word.
    EXPECT_EQ(Register(handle_, MERX_MPSAR_HI(40)), 1u << 8);
    EXPECT_EQ(Register(handle_, MERX_MPSAR_LO(3)), 1u << 3);
    EXPECT_EQ(Register(handle_, MERX_MPSAR_HI(3)), 0u);
  }
  EXPECT_EQ(_HwxMerxSetHwMacAddressPacketClassification(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, kPoolControl) & 0x8, 0u);
  for (UINT32 reg : {0x51B0u, 0x51E0u, 0x51E4u}) EXPECT_EQ(Register(handle_, reg), 0u);
}

// The first generation, on the card's port typed as it: the pool number in
// the receive address, bit 31 of VLAN control, its own pool and arbiter
// registers.
TEST_F(RxFilterTest, TheFirstGenerationKeepsPoolsInTheAddressEntries) {
  StartLoopback();
  // The type is changed only after the port is open and running, so the start-up ran with the
  // card's own type and only the calls below take the first generation's paths.
  handle_->HwxMacType = HWX_MAC_TYPE_MERX_T311;
  UINT32 pools = 0;
  UINT32 queues = 0;
  // Starts as the opposite of the expected answer, so the call must really write it.
  BOOLEAN contiguous = TRUE;
  EXPECT_EQ(_HwxMerxGetNoOfQpartPoolsSupported(handle_, &pools, &queues, &contiguous),
            HWX_STATUS_SUCCESS);
  // 16 pools of 8 queues make 128 queues, as do the 64 pools of 2 in the next test.
  EXPECT_EQ(pools, 16u);
  EXPECT_EQ(queues, 8u);
  EXPECT_EQ(contiguous, FALSE);

  SetRegister(handle_, MERX_VMD_CTL, 0x2);
  // Bit 31 marks the entry valid and must survive. With 16 pools, address 17 wraps round to pool
  // 1, whose number goes in at bit 18, so the entry becomes 0x80041234.
  SetRegister(handle_, MERX_RAH(17), 0x80001234);
  EXPECT_EQ(_HwxMerxSetHwMacAddressPacketClassification(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, MERX_VMD_CTL), 0x1u);
  EXPECT_NE(Register(handle_, MERX_RXDMACTL) & 0x20, 0u);
  EXPECT_EQ(Register(handle_, MERX_RAH(17)), 0x80001234u | 1u << 18) << "address 17 in pool 1";
  UINT8 address[6] = {};
  UINT64 pool = 0;
  BOOLEAN valid = FALSE;
  EXPECT_EQ(_HwxMerxGetRarEntry(handle_, 17, address, &pool, &valid), HWX_STATUS_SUCCESS);
  // Here the output is the pool's number. The pool bit mask used by the later generation would
  // give 2 for pool 1.
  EXPECT_EQ(pool, 1u);
  EXPECT_EQ(valid, TRUE);
  EXPECT_EQ(_HwxMerxSetHwMacAddressPacketClassification(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, MERX_VMD_CTL), 0u);
  EXPECT_EQ(Register(handle_, MERX_RXDMACTL) & 0x20, 0u);

  const UINT32 strip = Register(handle_, MERX_RXDCTL(0)) & 0x40000000;
  SetRegister(handle_, kVlanControl, 0x20000000);
  EXPECT_EQ(_HwxMerxSetupVlanFiltering(handle_, TRUE), HWX_STATUS_SUCCESS);
  // Both bits 31 and 30 are set here, while the later generation sets only bit 30. Bit 29 is
  // cleared in both.
  EXPECT_EQ(Register(handle_, kVlanControl), 0xC0008100u);
  EXPECT_EQ(Register(handle_, MERX_RXDCTL(0)) & 0x40000000, strip) << "queues untouched";
  EXPECT_EQ(_HwxMerxSetupVlanFiltering(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, kVlanControl), 0x00008100u);

  SetRegister(handle_, 0x7F40, 0x3);
  SetRegister(handle_, 0x4900, 0x1);
  EXPECT_EQ(_HwxMerxT311EnableRoundRobinTxQueue(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, 0x7F40), 0x2u);
  // This generation's call clears bit 0 of 0x7F40 and leaves 0x4900 alone, which is the register
  // the T312 call works on.
  EXPECT_EQ(Register(handle_, 0x4900), 0x1u);
}

TEST_F(RxFilterTest, PoolsOfTheGenerationWithAnyOutputLeftOut) {
  StartLoopback();
  UINT32 pools = 0;
  UINT32 queues = 0;
  BOOLEAN contiguous = FALSE;
  EXPECT_EQ(_HwxMerxGetNoOfQpartPoolsSupported(handle_, &pools, &queues, &contiguous),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(pools, 64u);
  EXPECT_EQ(queues, 2u);
  EXPECT_EQ(contiguous, TRUE);
  // A caller may pass null for the outputs it does not want.
  EXPECT_EQ(_HwxMerxGetNoOfQpartPoolsSupported(handle_, nullptr, &queues, nullptr),
            HWX_STATUS_SUCCESS);
}

TEST_F(RxFilterTest, RoundRobinClearsTheArbiterAndInEightFifosTheBufferControl) {
  StartLoopback();
  // The second value is what 0xCD00 holds afterwards: cleared with eight FIFOs, still the 0x21
  // written below with a single one.
  const std::pair<MERX_TX_FIFO_CONFIG, UINT32> cases[] = {{MERX_TX_8_FIFO, 0},
                                                          {MERX_TX_SINGLE_FIFO, 0x21}};
  for (const auto& [fifos, left] : cases) {
    SCOPED_TRACE(testing::Message() << "FIFO configuration " << fifos);
    merx(handle_).TxFifoCfg = fifos;
    SetRegister(handle_, 0x4900, 0x41);
    SetRegister(handle_, 0xCD00, 0x21);
    EXPECT_EQ(_HwxMerxT312EnableRoundRobinTxQueue(handle_), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(handle_, 0x4900), 0x40u);
    EXPECT_EQ(Register(handle_, 0xCD00), left);
  }
}

TEST_F(RxFilterTest, CountersAddWhatCameSinceTheLastRead) {
  StartLoopback();
  // These two reads take in whatever was counted while the port started, so the baselines below
  // cover only earlier traffic.
  _HwxMerxGetHwStatFailures(handle_);
  _HwxMerxUpdateTxRxStatistics(handle_, TRUE, TRUE);
  // A reference to the driver's running totals, so the later checks see each update without
  // fetching it again.
  merx_hw_stats& stats = merx(handle_).HwStats;
  const UINT64 crc = stats.crcerrs;
  const UINT64 tpt = stats.tpt;
  const UINT64 tpr = stats.tpr;
  model().SpoilFcs(0, 2);
  Delivered({MakeFrame(100, 1), MakeFrame(100, 2), MakeFrame(100, 3)});
  // One of the three frames has a spoiled checksum. It raises the failure total by 1 and still
  // counts among the 3 received packets below.
  EXPECT_EQ(_HwxMerxGetHwStatFailures(handle_), crc + 1);
  EXPECT_EQ(_HwxMerxGetHwStatFailures(handle_), crc + 1) << "a second read adds nothing";
  // Only the transmit side is asked for, so tpr must keep its old value until the next call,
  // although the frames have already arrived.
  EXPECT_EQ(_HwxMerxUpdateTxRxStatistics(handle_, TRUE, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stats.tpt, tpt + 3);
  EXPECT_EQ(stats.tpr, tpr);
  EXPECT_EQ(_HwxMerxUpdateTxRxStatistics(handle_, FALSE, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stats.tpr, tpr + 3);
}

}  // namespace
}  // namespace datapathtest
