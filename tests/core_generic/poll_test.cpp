// The poll helper on a simulated card: a poll of a card that has left the
// bus ends at its first all-ones read, while a healthy card that reads all
// ones, and polls of flags, go on for every read they are given.
#include <gtest/gtest.h>

#include <vector>

#include "cardtest.h"
#include "devicegen_i.h"
#include "hwxpoll_i.h"

namespace cardtest {
namespace {

constexpr UINT32 kPolledRegister = 0x5B00;  // plain storage in the register file
constexpr UINT32 kPollReads = 1000;
constexpr HwxPollTiming kPollTiming{kPollReads, _HwxMilliseconds(1), HwxPollOrder::kReadThenWait};

class PollTest : public CardTest {
 protected:
  void SetUp() override {
    Build();
    handle_ = Open(0);
    ASSERT_NE(handle_, nullptr);
  }

  // Polls the scratch register for a value it never shows, counting the
  // reads; answers the poll's result.
  bool PollScratchForZero(UINT32* reads, UINT32* last) {
    return _HwxPollAdapter(
        handle_, kPollTiming,
        [&] {
          ++*reads;
          return _HwxReadMacReg(handle_, kPolledRegister);
        },
        [](UINT32 value) { return value == 0; }, last);
  }

  uint64_t Now() { return machine_.clock().Now(); }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(PollTest, AGoneCardIsOneWhoseVendorIdReadsAllOnes) {
  EXPECT_FALSE(_HwxIsAdapterGone(handle_));
  model().SetVanished(0, true);
  EXPECT_TRUE(_HwxIsAdapterGone(handle_));
  EXPECT_FALSE(_HwxIsAdapterGone(Open(1)));  // the other function still answers
  model().SetVanished(0, false);
  card_->SetPowered(false);
  EXPECT_TRUE(_HwxIsAdapterGone(handle_));
}

TEST_F(PollTest, AVanishedCardEndsThePollAtItsFirstRead) {
  Poke(kPolledRegister, 0x12345678);
  model().SetVanished(0, true);
  const uint64_t start = Now();
  UINT32 reads = 0;
  UINT32 last = 0;
  EXPECT_FALSE(PollScratchForZero(&reads, &last));
  EXPECT_EQ(reads, 1u);
  EXPECT_EQ(last, 0xFFFFFFFFu);
  EXPECT_LT(Now() - start, kMillisecond);  // not one wait

  // The MAC register poll built on it does the same.
  const uint64_t again = Now();
  EXPECT_FALSE(_HwxPollMacRegister(handle_, kPolledRegister, 1, 0, kPollTiming, &last));
  EXPECT_EQ(last, 0xFFFFFFFFu);
  EXPECT_LT(Now() - again, kMillisecond);
}

TEST_F(PollTest, AHealthyCardReadingAllOnesIsPolledToTheEnd) {
  Poke(kPolledRegister, 0xFFFFFFFF);
  const uint64_t start = Now();
  UINT32 reads = 0;
  UINT32 last = 0;
  EXPECT_FALSE(PollScratchForZero(&reads, &last));
  EXPECT_EQ(reads, kPollReads);
  EXPECT_EQ(last, 0xFFFFFFFFu);
  EXPECT_GE(Now() - start, kPollReads * kMillisecond);

  // A value that shows after many all-ones reads is found.
  reads = 0;
  EXPECT_TRUE(_HwxPollAdapter(
      handle_, kPollTiming,
      [&] {
        if (++reads == 500) Poke(kPolledRegister, 0);
        return _HwxReadMacReg(handle_, kPolledRegister);
      },
      [](UINT32 value) { return value == 0; }));
  EXPECT_EQ(reads, 500u);
}

TEST_F(PollTest, FlagPollsOfAVanishedCardAreNotCutShort) {
  model().SetVanished(0, true);
  // A poll whose read answers a flag: no flag reads as all ones.
  UINT32 reads = 0;
  EXPECT_FALSE(_HwxPollAdapter(
      handle_, kPollTiming,
      [&] {
        ++reads;
        return _HwxReadMacReg(handle_, kPolledRegister) == 0;
      },
      [](bool done) { return done; }));
  EXPECT_EQ(reads, kPollReads);

  // The predicate form asks until its count is spent.
  reads = 0;
  EXPECT_FALSE(_HwxPollFor(kPollTiming, [&] {
    ++reads;
    return _HwxReadMacReg(handle_, kPolledRegister) == 0;
  }));
  EXPECT_EQ(reads, kPollReads);
}

// Growing waits: the n-th wait of a poll, wherever the order puts it, in a
// table of growths, and the gaps between the reads on the virtual clock.
TEST_F(PollTest, GrowingWaitsComeInTheirOrder) {
  struct Case {
    HwxWait Wait;
    HwxPollOrder Order;
    std::vector<uint64_t> Gaps;  // between one read's start and the next, in ms
  };
  const Case cases[] = {
      {_HwxMillisecondsTimesSquare(10), HwxPollOrder::kWaitThenRead, {10, 40, 90}},
      {_HwxMillisecondsDoubling(100), HwxPollOrder::kWaitBetween, {100, 200, 400}},
      {_HwxMillisecondsDoubling(100), HwxPollOrder::kReadThenWait, {100, 200, 400}},
      {_HwxMilliseconds(7), HwxPollOrder::kWaitBetween, {7, 7, 7}},
  };
  // Doubling past 32 bits stays at the longest wait.
  EXPECT_EQ(_HwxWaitAmount(_HwxMillisecondsDoubling(1), 31), 0x80000000u);
  EXPECT_EQ(_HwxWaitAmount(_HwxMillisecondsDoubling(1), 32), 0xFFFFFFFFu);
  EXPECT_EQ(_HwxWaitAmount(_HwxMillisecondsDoubling(3), 40), 0xFFFFFFFFu);
  for (const Case& c : cases) {
    std::vector<uint64_t> starts;
    const uint64_t begin = Now();
    EXPECT_FALSE(_HwxPollFor({4, c.Wait, c.Order}, [&] {
      starts.push_back(Now());
      return false;
    }));
    ASSERT_EQ(starts.size(), 4u);
    // A wait before the first read is the 0th: 0 ms for the squared growth.
    EXPECT_LT(starts[0] - begin, kMillisecond);
    for (size_t i = 1; i < starts.size(); ++i)
      EXPECT_EQ((starts[i] - starts[i - 1]) / kMillisecond, c.Gaps[i - 1])
          << "read " << i << " of order " << static_cast<int>(c.Order);
  }
}

}  // namespace
}  // namespace cardtest
