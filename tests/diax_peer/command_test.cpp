// Command frames as the library writes them.
#include <string>
#include <vector>

#include "diaxhlpr.h"
#include "peertest.h"

namespace {

using namespace peertest;

// Each test starts with port 0 of card 0 opened, started and linked to a station, so a frame that
// fails to arrive is down to the send call and not to a missing link.
class CommandPacketTest : public PeerTest {
 protected:
  void SetUp() override {
    Build();
    station_ = &Station(0, 0);
    node_ = Open(0, 0);
    ASSERT_NE(node_, nullptr);
    // The start comes before the poll, which must see the link up before a test body runs; a
    // failed assertion here skips the body.
    _DiaxStartAdapterForTest(node_, nullptr, nullptr, TRUE);
    ASSERT_TRUE(DiaxPollForValidLinkState(node_, nullptr, 0));
  }
  hwxsim::Station* station_ = nullptr;
  DIAX_ADAPTER_NODE* node_ = nullptr;
};

// The tag, the code and the data from byte 30; no data, none copied; more
// than 70 bytes refused with nothing sent.
TEST_F(CommandPacketTest, TheFrameCarriesTagCodeAndData) {
  HwxEnableDebugPrint(0x20);
  // The bytes are the number 1000 (0x3E8), low byte first, in eight bytes.
  const std::vector<UINT8> count = {0xE8, 0x03, 0, 0, 0, 0, 0, 0};
  const std::vector<UINT8> full(70, 0xA5);
  const std::vector<UINT8> tooMuch(71, 0xA5);
  const struct {
    UINT32 code;
    const std::vector<UINT8>* data;
    HWX_STATUS status;
    bool sent;
  } cases[] = {
      {DIAX_COMMAND_PACKETS_TO_SEND, &count, HWX_STATUS_SUCCESS, true},
      {DIAX_COMMAND_STOP, nullptr, HWX_STATUS_SUCCESS, true},
      {DIAX_COMMAND_GET_IEEE_STATS, &full, HWX_STATUS_SUCCESS, true},
      {DIAX_COMMAND_STOP, &tooMuch, HWX_STATUS_INVALID_PARAMETER, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.code);
    // Each row counts from zero, so the single frame expected below can't be one left from the row
    // before.
    station_->ClearRecords();
    const std::vector<UINT8> none;
    // Both choices are lvalues, so the reference copies nothing; the empty vector lives as long as
    // the row, and the expected frame then keeps zeros from byte 30.
    const std::vector<UINT8>& data = row.data != nullptr ? *row.data : none;
    EXPECT_EQ(_DiaxSendCommandPacket(node_, kBroadcast.data(), row.code,
                                     row.data != nullptr ? data.data() : nullptr,
                                     static_cast<UINT32>(data.size())),
              row.status);
    // The station gets frames only as virtual time passes; without this step the refused row's
    // empty record would prove nothing.
    machine_.clock().Advance(kMillisecond);
    if (!row.sent) {
      EXPECT_TRUE(station_->received().empty());
      continue;
    }
    ASSERT_EQ(station_->received().size(), 1u);
    EXPECT_EQ(station_->received()[0].bytes,
              CommandFrame(kBroadcast, PortMac(0, 0), row.code, data));
  }
  // Four rows give two lines: neither the row without data nor the refused one may log a copy.
  EXPECT_EQ(Lines(0x20, "Data not null"),
            (std::vector<std::string>{"Data not null. Copying 8 bytes",
                                      "Data not null. Copying 70 bytes"}));
  EXPECT_EQ(DiaxSendCommandPacket(node_, nullptr, DIAX_COMMAND_STOP, nullptr, 0),
            HWX_STATUS_INVALID_PARAMETER);
}

// The peer protocol's status values carry their messages once answered.
TEST(PeerCodesTest, EachCodeHasItsMessage) {
  const struct {
    HWX_STATUS status;
    const char* text;
  } cases[] = {
      {0xC86B7004, "Transmit failure"},
      {0x486B7001, "Responder was not found"},
      {0x486B7018, "Responder was found"},
      {0x886B700B, "Too many missing packets"},
      {0xC86B7024, "Hw configuration failure"},
      {0xC86B701F, "No compatible link partner or link speed was found."},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(_DiaxMakeCode(row.status), row.status);
    EXPECT_STREQ(_DiaxDescriptionOf(row.status), row.text);
  }
}

}  // namespace
