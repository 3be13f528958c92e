// Statistics, identification data and LEDs of port 0 of the simulated card:
// counters after a known exchange in MAC loopback, the first generation's
// arithmetic, the T314's PHY counters, traceability records, the part
// number in both forms, the T314's firmware version, and the LED blink as
// the LED control register sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "module3/merx_regs.h"
#include "module3/merx_rxfilter.h"
#include "module3/merx_stats.h"
#include "module3/module3.h"

namespace datapathtest {
namespace {

class StatsTest : public DataPathTest {
 protected:
  // Loopback is set before traffic starts, so sent frames come back to the same port. Promiscuous
  // mode makes reception independent of the frames' destination addresses; without it the received
  // counts would depend on the address filters.
  void StartLoopback(const hwxsim::T312Config& config = CardConfig()) {
    Build(config);
    handle_ = Open(0);
    ASSERT_NE(handle_, nullptr);
    SetMacLoopback(handle_);
    StartTraffic(handle_);
    Wait(20);
    ASSERT_EQ(_HwxMerxSetPromiscuousMode(handle_, static_cast<HWX_PROMISCUOUS_MODE>(7)),
              HWX_STATUS_SUCCESS);
  }
  void Send(std::vector<UINT8> frame) {
    ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(
                  handle_, 0, frame.data(), static_cast<UINT32>(frame.size()), kTimeout, nullptr),
              HWX_STATUS_SUCCESS);
  }
  void Drain() {
    Wait(1);
    std::vector<UINT8> buffer(16384);
    for (;;) {
      // length is both the room offered and the length received, so it is reset for each frame;
      // otherwise a short frame would leave too little room for the next. The loop ends at the
      // first failed receive, which stands for an empty queue.
      UINT32 length = static_cast<UINT32>(buffer.size());
      if (HwxReceiveDataOnQueue(handle_, 0, buffer.data(), &length, nullptr) != HWX_STATUS_SUCCESS)
        return;
    }
  }
  // Reading has an effect: each call adds what the counters show to the totals kept for the
  // adapter, so a test must call it just as often as its arithmetic expects.
  merx_hw_stats Stats() {
    merx_hw_stats stats{};
    EXPECT_EQ(HwxGetAdapterStatistics(handle_, &stats, sizeof stats), HWX_STATUS_SUCCESS);
    return stats;
  }
  // The writes to the LED control register, in order.
  std::vector<UINT32> LedWrites() {
    std::vector<UINT32> values;
    for (const hwxsim::Operation& op : machine_.log().Filter([](const hwxsim::Operation& op) {
           return op.kind == hwxsim::OperationKind("mmio-write") && op.address == MERX_LEDCTL &&
                  op.function == 0;
         }))
      values.push_back(static_cast<UINT32>(op.value));
    return values;
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

std::vector<UINT8> Multicast(size_t bytes) {
  std::vector<UINT8> frame = MakeFrame(bytes, 21);
  // Bit 0 of the first address byte marks a group address, so 0x01 is enough to make the frame a
  // multicast.
  frame[0] = 0x01;
  return frame;
}
std::vector<UINT8> Broadcast(size_t bytes) {
  std::vector<UINT8> frame = MakeFrame(bytes, 22);
  std::fill(frame.begin(), frame.begin() + 6, 0xFF);
  return frame;
}

TEST_F(StatsTest, CountersAfterAKnownExchangeAndOnlyWhatCameSince) {
  StartLoopback();
  HwxClearAdapterStatistics(handle_);
  // Frames of 64, 65, 127, 128, 1,518 and 9,000 bytes on the wire (the FCS
  // counted): unicast, then one multicast and one broadcast.
  const size_t sizes[] = {60, 61, 123, 124, 1514, 8996};
  UINT64 octets = 0;
  for (size_t size : sizes) {
    Send(MakeFrame(size, static_cast<UINT32>(size)));
    // The octet counters include the four FCS bytes. The six unicast frames make 10,902 octets,
    // and the multicast and broadcast frames add 104 and 204, 11,210 in all.
    octets += size + 4;
  }
  Send(Multicast(100));
  Send(Broadcast(200));
  octets += 104 + 204;
  Drain();
  const merx_hw_stats first = Stats();
  EXPECT_EQ(first.gptc, 8u);
  EXPECT_EQ(first.gprc, 8u);
  EXPECT_EQ(first.tpt, 8u);
  EXPECT_EQ(first.tpr, 8u);
  EXPECT_EQ(first.gotc, octets);
  EXPECT_EQ(first.gorc, octets);
  EXPECT_EQ(first.mprc, 1u);
  EXPECT_EQ(first.bprc, 1u);
  EXPECT_EQ(first.mptc, 1u);
  EXPECT_EQ(first.bptc, 1u);
  EXPECT_EQ(first.prc64, 1u);
  EXPECT_EQ(first.prc127, 3u) << "65, 104 and 127 bytes";
  EXPECT_EQ(first.prc255, 2u) << "128 and 204 bytes";
  EXPECT_EQ(first.prc1522, 1u);
  EXPECT_EQ(first.ptc64, 1u);
  EXPECT_EQ(first.qprc[0], 8u);
  EXPECT_EQ(first.qptc[0], 8u);
  EXPECT_EQ(first.crcerrs, 0u);

  // The second read adds only what came since: one frame with a bad FCS.
  model().SpoilFcs(0, 1);
  Send(MakeFrame(60, 1));
  Send(MakeFrame(60, 2));
  Drain();
  const merx_hw_stats second = Stats();
  EXPECT_EQ(second.gptc, first.gptc + 2);
  EXPECT_EQ(second.gprc, first.gprc + 1);
  EXPECT_EQ(second.crcerrs, 1u);
  EXPECT_EQ(second.prc1522, first.prc1522);

  EXPECT_EQ(HwxClearAdapterStatistics(handle_), HWX_STATUS_SUCCESS);
  const merx_hw_stats cleared = Stats();
  const merx_hw_stats zero{};
  // memcmp covers the whole structure, so a total that the clear forgets shows even if no check
  // names it. No traffic may come between the clear and the read.
  EXPECT_EQ(std::memcmp(&cleared, &zero, sizeof zero), 0);
}

TEST_F(StatsTest, ABufferTooSmallComesBeforeTheHandle) {
  StartLoopback();
  std::vector<UINT8> buffer(1599);
  // The size is checked before the handle: with a null handle, 1599 bytes report the missing space
  // and 1600 bytes report the handle.
  EXPECT_EQ(_HwxMerxGetAdapterStatistics(nullptr, buffer.data(), 1599),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(_HwxMerxGetAdapterStatistics(handle_, buffer.data(), 1599),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  buffer.resize(1600);
  EXPECT_EQ(_HwxMerxGetAdapterStatistics(nullptr, buffer.data(), 1600),
            HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_HwxMerxClearAdapterStatistics(nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

TEST_F(StatsTest, TheFirstGenerationCountsGoodPacketsItsOwnWay) {
  StartLoopback();
  HwxClearAdapterStatistics(handle_);
  // The set-up runs as a T312 and only the driver's record changes to T311. The multicast and the
  // broadcast count one each, and 1 - 1 leaves mprc at 0. The three frames make 312 octets, which
  // fit in the low registers, so the high ones alone give 0.
  handle_->HwxMacType = HWX_MAC_TYPE_MERX_T311;
  Send(Multicast(100));
  Send(Broadcast(100));
  Send(MakeFrame(100, 3));
  Drain();
  merx_hw_stats stats{};
  EXPECT_EQ(_HwxMerxT311GetAdapterStatistics(handle_, &stats, sizeof stats), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stats.gprc, 3u);
  EXPECT_EQ(stats.bprc, 1u);
  EXPECT_EQ(stats.mprc, 0u) << "the multicast counter less this call's broadcasts";
  EXPECT_EQ(stats.gorc, 0u) << "only the octets' high registers";
  EXPECT_EQ(stats.gotc, 0u);
}

// A copper T314 card with the given NVM (section pointers absent) and
// flash contents.
hwxsim::T312Config T314Card(UINT16 device, std::vector<uint16_t> nvm = {},
                            std::vector<uint8_t> flash = {}) {
  hwxsim::T312Config config = CardConfig();
  config.device = device;
  config.role = hwxsim::T312Role::kCopper;
  config.modules = {};
  if (nvm.empty()) nvm.assign(0x40, 0xFFFF);
  config.nvm = std::move(nvm);
  config.flashImage = std::move(flash);
  return config;
}

struct PhyCounterCase {
  std::string name;
  UINT16 device;
  UINT64 pcrc8ec;
  UINT64 ldpcec;
};

class PhyCounterTest : public StatsTest, public testing::WithParamInterface<PhyCounterCase> {};

TEST_P(PhyCounterTest, TheT314AddsItsPhyCountersUnlessItIsAnFpga) {
  const PhyCounterCase& c = GetParam();
  Build(T314Card(c.device));
  handle_ = Open(0);
  ASSERT_NE(handle_, nullptr);
  hwxsim::MdioPhy& phy = *model().phy(0);
  // Device 3 is the PHY's PCS. The low five bits of 0xFFE1 are 1, so the first counter is (1 <<
  // 16) + 2 = 0x10002; the second is (3 << 16) + 4 = 0x30004.
  phy.Set(3, 0xE811, 0xFFE1);  // five bits of the high half count
  phy.Set(3, 0xE810, 0x0002);
  phy.Set(3, 0xE821, 0x0003);
  phy.Set(3, 0xE820, 0x0004);
  HwxClearAdapterStatistics(handle_);
  merx_hw_stats stats = Stats();
  EXPECT_EQ(stats.pcrc8ec, c.pcrc8ec);
  EXPECT_EQ(stats.ldpcec, c.ldpcec);
  // The simulated PHY registers keep their values when read, so the second read adds them again:
  // 0x10002 becomes 0x20004.
  stats = Stats();
  EXPECT_EQ(stats.pcrc8ec, 2 * c.pcrc8ec) << "each read adds what the PHY shows";
  EXPECT_EQ(stats.ldpcec, 2 * c.ldpcec);
}

INSTANTIATE_TEST_SUITE_P(Boards, PhyCounterTest,
                         testing::Values(PhyCounterCase{"T314", 0x7340, 0x10002, 0x30004},
                                         PhyCounterCase{"T314Fpga", 0x7344, 0, 0}),
                         [](const testing::TestParamInfo<PhyCounterCase>& info) {
                           return info.param.name;
                         });

constexpr UINT32 kNvmInit = kFullInit | HWX_INIT_FLAG_FLASH | HWX_INIT_FLAG_EEPROM;

// The version block of the firmware module that NVM word 0x0F names (in
// 4 KB units): its word 8 gives the block's offset in words.
std::vector<uint8_t> FirmwareFlash(UINT32 module) {
  std::vector<uint8_t> flash(module + 0x100, 0xFF);
  // put() takes byte offsets from the module's start and stores the low byte first. The block
  // begins at 0x10 words, which is byte 0x20, and the three version words are its words 5 to 7, at
  // bytes 0x2A, 0x2C and 0x2E.
  const auto put = [&](UINT32 offset, UINT16 word) {
    flash[module + offset] = static_cast<uint8_t>(word);
    flash[module + offset + 1] = static_cast<uint8_t>(word >> 8);
  };
  put(8, 0x10);       // the block at byte 0x20
  put(0x2A, 0x1503);  // 21, 3
  put(0x2C, 0x7711);  // 17 (the low byte)
  put(0x2E, 0x0204);  // 2.4
  return flash;
}

TEST_F(StatsTest, TheT314FirmwareVersionComesFromTheModulesVersionBlock) {
  std::vector<uint16_t> nvm(0x40, 0xFFFF);
  // Without bit 15 the word is 2, and 2 * 4 KB is the 0x2000 where FirmwareFlash() puts the
  // module.
  nvm[0x0F] = 0x8002;  // bit 15 is not part of the module's place
  Build(T314Card(0x7340, nvm, FirmwareFlash(0x2000)));
  handle_ = Open(0, 0, kNvmInit);
  ASSERT_NE(handle_, nullptr);
  std::vector<CHAR> version(64, 'x');
  ASSERT_EQ(HwxGetFirmwareVersion(handle_, version.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::string(version.data()), "DATE:21-3-17 REV:2.4");
}

TEST_F(StatsTest, AFirmwareModuleOutsideTheFlashFailsTheVersion) {
  std::vector<uint16_t> nvm(0x40, 0xFFFF);
  // 0x7FFF units of 4 KB point almost 128 MB into the flash, past its end.
  nvm[0x0F] = 0x7FFF;
  Build(T314Card(0x7340, nvm));
  handle_ = Open(0, 0, kNvmInit);
  ASSERT_NE(handle_, nullptr);
  std::vector<CHAR> version(64, 'x');
  EXPECT_NE(_HwxMerxGetFirmwareVersion(handle_, version.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(version[0], 'x') << "nothing written";
}

struct UltCase {
  std::string name;
  UINT64 raw;
  HWX_STATUS status;
  UINT8 year;
};

// The year has four bits: 5 is 0101, stored as 1010 or 0xA; 6 is 0110 and reads the same both
// ways; 12 is 1100, stored as 0x3; 13 is 1101, stored as 0xB. The pairs 5 and 6, and 12 and 13,
// lie on either side of the valid range's two ends.
TEST_F(StatsTest, TraceabilityRecordsAreValidOnlyForYearsSixToTwelve) {
  // The year field (bits 5..2) is stored bit reversed.
  const UltCase cases[] = {
      {"year 5", 0xAull << 2, HWX_STATUS_NOT_IMPLEMENTED, 5},
      {"year 6", 0x6ull << 2, HWX_STATUS_SUCCESS, 6},
      {"year 12", 0x3ull << 2, HWX_STATUS_SUCCESS, 12},
      {"year 13", 0xBull << 2, HWX_STATUS_NOT_IMPLEMENTED, 13},
  };
  StartLoopback();
  for (const UltCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fab 1 (reversed 10), X 1 negative, Y 32, parity.
    const UINT64 raw = c.raw | 0x2 | 1ull << 18 | 1ull << 12 | 1ull << 20 | 1ull << 63;
    // The added fields are the same in all cases and must be decoded even when the year is
    // refused. The 64-bit record is split over two registers, low half first, so bit 63 ends up as
    // bit 31 of the second.
    SetRegister(handle_, 0x1603C, static_cast<UINT32>(raw));
    SetRegister(handle_, 0x16040, static_cast<UINT32>(raw >> 32));
    HWX_ULT_DATA ult{};
    EXPECT_EQ(_HwxMerxT312GetUltData(handle_, &ult), c.status);
    EXPECT_EQ(ult.Raw, raw);
    EXPECT_EQ(ult.Ult.Year, c.year);
    EXPECT_EQ(ult.Valid, c.status == HWX_STATUS_SUCCESS ? TRUE : FALSE);
    EXPECT_EQ(ult.Ult.Fab, 1u);
    EXPECT_EQ(ult.Ult.XLocation, 1u);
    EXPECT_EQ(ult.Ult.XLocationNegative, TRUE);
    EXPECT_EQ(ult.Ult.YLocation, 32u);
    EXPECT_EQ(ult.Ult.YLocationNegative, FALSE);
    EXPECT_EQ(ult.Ult.Parity, 1u);
  }
  SetRegister(handle_, 0x1603C, 0);
  SetRegister(handle_, 0x16040, 0);
  HWX_ULT_DATA ult{};
  EXPECT_EQ(_HwxMerxT312GetUltData(handle_, &ult), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(ult.Valid, FALSE);
}

struct PartNumberCase {
  std::string name;
  std::vector<std::pair<UINT32, UINT16>> words;  // NVM word, value
  std::string text;
  UINT32 needed;
};

class PartNumberTest : public StatsTest, public testing::WithParamInterface<PartNumberCase> {};

TEST_P(PartNumberTest, ThePartNumberStringAndTheSizeItNeeds) {
  const PartNumberCase& c = GetParam();
  hwxsim::T312Config config = CardConfig();
  // The card gets a complete default image in which only the part number's words are replaced, and
  // that has to happen before it is built. at() throws for a word outside the image.
  config.nvm = hwxsim::T312InitialNvm(config);
  for (const auto& [word, value] : c.words) config.nvm.at(word) = value;
  StartLoopback(config);
  std::vector<CHAR> text(32, 'x');
  UINT32 size = static_cast<UINT32>(text.size());
  EXPECT_EQ(_HwxMerxReadPartNumberString(handle_, text.data(), &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::string(text.data()), c.text);
  // One byte too few is refused, and size is replaced by what is needed, terminator included:
  // "123456-078" has 10 characters and needs 11.
  size = c.needed - 1;
  EXPECT_EQ(_HwxMerxReadPartNumberString(handle_, text.data(), &size), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, c.needed);
  EXPECT_EQ(_HwxMerxReadPartNumberString(handle_, text.data(), &size), HWX_STATUS_SUCCESS)
      << "the size reported is enough";
  size = 0x7FFFFFFF;
  EXPECT_EQ(_HwxMerxReadPartNumberString(handle_, text.data(), &size), HWX_STATUS_NOT_IMPLEMENTED);
}

// The numeric form prints 0x1234 and 0x5678 as hex digits with "-0" before the last two. In the
// section form 0xFAFA says that the next word, 0x200, is a pointer. The 7 found there counts the
// words including itself, so six words of text follow, high byte first: 0x4142 is "AB".
INSTANTIATE_TEST_SUITE_P(
    Forms, PartNumberTest,
    testing::Values(PartNumberCase{"numeric", {{0x15, 0x1234}, {0x16, 0x5678}}, "123456-078", 11},
                    PartNumberCase{"section",
                                   {{0x15, 0xFAFA},
                                    {0x16, 0x200},
                                    {0x200, 7},
                                    {0x201, 0x4142},
                                    {0x202, 0x4344},
                                    {0x203, 0x3132},
                                    {0x204, 0x3334},
                                    {0x205, 0x2D30},
                                    {0x206, 0x3031}},
                                   "ABCD1234-001",
                                   13}),
    [](const testing::TestParamInfo<PartNumberCase>& info) { return info.param.name; });

TEST_F(StatsTest, TheNumericPartNumber) {
  hwxsim::T312Config config = CardConfig();
  config.nvm = hwxsim::T312InitialNvm(config);
  config.nvm.at(0x15) = 0x1234;
  config.nvm.at(0x16) = 0x5678;
  StartLoopback(config);
  UINT32 number = 0;
  EXPECT_EQ(_HwxMerxReadPartNumber(handle_, &number), HWX_STATUS_SUCCESS);
  EXPECT_EQ(number, 0x12345678u);
  EXPECT_EQ(_HwxMerxReadPartNumber(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxReadPartNumber(nullptr, &number), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

UINT32 LedField(UINT32 value) { return value >> 16 & MERX_LED_MODE_MASK; }

TEST_F(StatsTest, BlinkingTogglesThenSwitchesOffAndRestores) {
  hwxsim::T312Config config = CardConfig();
  config.device = 0x7320;  // the quad-port board
  StartLoopback(config);
  SetRegister(handle_, MERX_LEDCTL, 0x00001234);
  const UINT64 start = Now();
  machine_.log().Clear();
  // At 500 ms a blink of 2 s has four toggles, on and off twice, then a last off. With the mode
  // write before and the restore after, that makes seven writes.
  EXPECT_EQ(_HwxMerxBlinkAdapterLed(handle_, 2, 500), HWX_STATUS_SUCCESS);
  EXPECT_GE(Now() - start, 2000 * UINT64{1000000});
  const std::vector<UINT32> writes = LedWrites();
  ASSERT_EQ(writes.size(), 7u) << "the blink mode, five toggles, the restore";
  // Only bits 15..8 change, from 0x12 to 0x4E; the low byte 0x34 is kept. The toggles then work on
  // the field from bit 16 up.
  EXPECT_EQ(writes[0], 0x00004E34u) << "bits 15..8 of the quad-port board";
  std::vector<UINT32> fields;
  for (size_t i = 1; i + 1 < writes.size(); ++i) {
    fields.push_back(LedField(writes[i]));
    EXPECT_EQ(writes[i] & 0xFF00, 0x4E00u);
  }
  EXPECT_EQ(fields, (std::vector<UINT32>{MERX_LED_ON, MERX_LED_OFF, MERX_LED_ON, MERX_LED_OFF,
                                         MERX_LED_OFF}));
  EXPECT_EQ(writes.back(), 0x00001234u);

  // A blink interval of 0: off and restored at once.
  machine_.log().Clear();
  const UINT64 now = Now();
  EXPECT_EQ(_HwxMerxBlinkAdapterLed(handle_, 2, 0), HWX_STATUS_SUCCESS);
  EXPECT_LT(Now() - now, 100 * UINT64{1000000});
  const std::vector<UINT32> quick = LedWrites();
  ASSERT_EQ(quick.size(), 3u);
  EXPECT_EQ(LedField(quick[1]), MERX_LED_OFF);
  EXPECT_EQ(quick.back(), 0x00001234u);
}

}  // namespace
}  // namespace datapathtest
