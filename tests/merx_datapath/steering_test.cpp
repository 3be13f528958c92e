// Receive steering on port 0 of the simulated card: the RSS hardware
// description, redirection table, key and switch; the five-tuple filters and their
// defaults; the EtherType and FCoE filters; filter counts; receive-address
// writes and the address check for a queue. Checked in the card's registers.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "device_i.h"
#include "devicegen_i.h"
#include "hwx/hwxdebug.h"
#include "hwxsim/t312traffic.h"
#include "module3/merx_filters.h"
#include "module3/merx_i.h"
#include "module3/module3.h"
#include "rsskey_i.h"

namespace datapathtest {
namespace steering {
namespace {

// Redirection registers 0 to 31 sit here, four one-byte entries each, which makes entries 0 to
// 127.
constexpr UINT32 kRedirection = 0x5C00;
// This base is indexed by the absolute register number, not from zero: register 32 is at 0xEE00 +
// 4 * 32 = 0xEE80. The base address itself is not a redirection register; the FCoE table test
// below uses 0xEE00 as the Pathmark control register.
constexpr UINT32 kExtendedRedirection = 0xEE00;
constexpr UINT32 kRssKeyRegister = 0x5C80;
constexpr UINT32 kPoolControl = 0x5818;
constexpr UINT32 kRxChecksum = 0x5000;
constexpr UINT32 kRssInDescriptors = 0x2000;
// The five tuple banks each take one 32-bit register per filter, so 128 filters fill 0x200 bytes
// and the banks follow one another without a gap.
constexpr UINT32 kSourceAddress = 0xE000;
constexpr UINT32 kDestinationAddress = 0xE200;
constexpr UINT32 kPorts = 0xE400;
constexpr UINT32 kTupleControl = 0xE600;
constexpr UINT32 kTupleQueue = 0xE800;
constexpr UINT32 kEtherTypeFilter = 0x5128;
constexpr UINT32 kEtherTypeQueue = 0xEC00;
constexpr UINT32 kBcnControl = 0x8B00;
constexpr UINT32 kBcnRxControl = 0x4A90;
constexpr UINT32 kFcoeTable = 0xED10;
constexpr UINT32 kFcoeControl = 0xED00;
// This is the EtherType filter register of filter 2 (0x5128 + 4 * 2), and the queue register below
// is that filter's select (0xEC00 + 4 * 2). FCoE and an EtherType filter numbered 2 therefore
// share the same registers.
constexpr UINT32 kFcoeFilter = 0x5130;
constexpr UINT32 kFcoeQueue = 0xEC08;
constexpr UINT32 kTupleFilters = 128;

class SteeringTest : public PortTest {
 protected:
  void SetUp() override { Open0(); }
  // Changes the type in the adapter's record alone, without opening the port again, so a test can
  // choose which generation's path the driver code takes. Later calls in the same test keep the
  // new type.
  void SetMacType(HWX_MAC_TYPE type) { adapter().HwxMacType = type; }
  UINT32 Reg(UINT32 offset) { return Register(handle_, offset); }
  void Set(UINT32 offset, UINT32 value) { SetRegister(handle_, offset, value); }
  // Counts the writes held in the machine's log. Tests that need the writes of one call clear the
  // log just before it.
  size_t WriteCount(UINT32 offset) { return Writes(offset).size(); }
};

// The four entries of redirection register i for a queue count.
UINT32 ExpectedRedirection(UINT32 i, UINT32 queues) {
  UINT32 value = 0;
  // Entry 4 * i + k goes to byte k, lowest entry in the lowest byte. For i = 5 and 16 queues,
  // entries 20 to 23 give queues 4, 5, 6 and 7, so the register is 0x07060504. A queue count of 0
  // is tested first because the modulo would divide by zero.
  for (UINT32 k = 0; k < 4; ++k) value |= (queues == 0 ? 0 : (4 * i + k) % queues) << (8 * k);
  return value;
}

// ---------------------------------------------------------------------------
// RSS.

TEST(RssKey, TheLibraryKeyGivesThePublishedHashesOfTheVerificationRows) {
  const std::span<const uint8_t> key(HwxRssRandomKey, HWX_RSS_KEY_SIZE);
  // Row 0: 66.9.149.187:2749 to 161.142.100.80:1766, with the ports.
  const std::vector<uint8_t> row0 = {66, 9, 149, 187, 161, 142, 100, 80, 0x0A, 0xBD, 0x06, 0xE6};
  // The input is source address, destination address, source port and destination port, each in
  // network byte order: 2749 is 0x0ABD and 1766 is 0x06E6. The frame tests expect the same hash in
  // the receive descriptor of Row0().
  EXPECT_EQ(hwxsim::ToeplitzHash(key, row0), 0x19D908AFu);
  // Row 23: 0.0.0.10 to 0.0.0.20, addresses only.
  const std::vector<uint8_t> row23 = {0, 0, 0, 10, 0, 0, 0, 20};
  EXPECT_EQ(hwxsim::ToeplitzHash(key, row23), 0x7124AED2u);
}

struct SpecCase {
  std::string name;
  HWX_MAC_TYPE type;
  BOOLEAN qpart;
  UINT32 perPool;
  HWX_STATUS status;
  // Also checked when the call fails: 8 queues per pool is refused, yet the queue count is written
  // as 0 and the entry count as 128.
  UINT32 queues;
  UINT32 entries;  // 0xDEAD: left as it was
};

TEST_F(SteeringTest, TheRssHardwareDescriptionFollowsGenerationAndPools) {
  const SpecCase cases[] = {
      {"T311", HWX_MAC_TYPE_MERX_T311, FALSE, 0, HWX_STATUS_SUCCESS, 0, 0xDEAD},
      {"T312 without pools", HWX_MAC_TYPE_MERX_T312, FALSE, 8, HWX_STATUS_SUCCESS, 16, 128},
      {"pools, 0 per pool", HWX_MAC_TYPE_MERX_T312, TRUE, 0, HWX_STATUS_SUCCESS, 16, 128},
      {"pools, 2 per pool", HWX_MAC_TYPE_MERX_T312, TRUE, 2, HWX_STATUS_SUCCESS, 2, 128},
      {"pools, 4 per pool", HWX_MAC_TYPE_MERX_T314, TRUE, 4, HWX_STATUS_SUCCESS, 4, 128},
      {"pools, 8 per pool", HWX_MAC_TYPE_MERX_T312, TRUE, 8, HWX_STATUS_INVALID_PARAMETER, 0, 128},
      {"T315 without pools", HWX_MAC_TYPE_MERX_T315, FALSE, 0, HWX_STATUS_SUCCESS, 16, 128},
  };
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetMacType(c.type);
    adapter().RssInfo = {c.qpart, c.perPool, 0};
    // Both outputs start at a value no case produces as a result, which tells an output written as
    // 0 from one not written. On the T311 the queue count becomes 0 while the entry count keeps
    // 0xDEAD.
    UINT32 queues = 0xDEAD;
    UINT32 entries = 0xDEAD;
    EXPECT_EQ(_HwxGetRssHwSpecs(handle_, &queues, &entries), c.status);
    EXPECT_EQ(queues, c.queues);
    EXPECT_EQ(entries, c.entries);
  }
}

struct RedirectionCase {
  std::string name;
  HWX_MAC_TYPE type;
  BOOLEAN qpart;
  UINT32 perPool;
  // How many registers the set-up writes: 32 on the T312, 128 on the T315. Those above must keep
  // the fill value.
  UINT32 registers;
  UINT32 queues;  // what the entries count modulo (0: all on queue 0)
};

TEST_F(SteeringTest, TheRedirectionTableSpreadsTheEntriesOverTheRssQueues) {
  const RedirectionCase cases[] = {
      {"T312", HWX_MAC_TYPE_MERX_T312, FALSE, 0, 32, 16},
      {"T312, 4 per pool", HWX_MAC_TYPE_MERX_T312, TRUE, 4, 32, 4},
      {"0x30004", HWX_MAC_TYPE_MERX_T315, FALSE, 0, 128, 16},
      {"0x30004, 2 per pool", HWX_MAC_TYPE_MERX_T315, TRUE, 2, 128, 2},
      // No queue count: every entry on queue 0, and the set-up goes on.
      {"T312, 8 per pool", HWX_MAC_TYPE_MERX_T312, TRUE, 8, 32, 0},
  };
  for (const RedirectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All 128 registers are filled before each case, since the table of the previous case would
    // otherwise pass for a fresh one, and a write beyond the case's register count would go
    // unseen.
    for (UINT32 i = 0; i < 128; ++i)
      Set(i < 32 ? kRedirection + 4 * i : kExtendedRedirection + 4 * i, 0xEEEEEEEE);
    SetMacType(c.type);
    adapter().RssInfo = {c.qpart, c.perPool, 0};
    EXPECT_EQ(_HwxMerxSetupRssRedirectionTable(handle_), HWX_STATUS_SUCCESS);
    for (UINT32 i = 0; i < 128; ++i) {
      const UINT32 offset = i < 32 ? kRedirection + 4 * i : kExtendedRedirection + 4 * i;
      // Register 32 of the larger table holds entries 128 to 131, which for 16 queues start again
      // at queues 0 to 3.
      EXPECT_EQ(Reg(offset), i < c.registers ? ExpectedRedirection(i, c.queues) : 0xEEEEEEEE)
          << "register " << i;
    }
    // The lookup covers 128 entries on both generations. Index 37 is byte 1 of register 9 and
    // gives 37 % 16 = 5 with 16 queues; index 127 is the last byte of register 31 and gives 15.
    for (UINT32 index : {0u, 5u, 37u, 127u})
      EXPECT_EQ(_HwxGetQueueFromRDTable(handle_, index), c.queues == 0 ? 0 : index % c.queues);
  }
}

TEST_F(SteeringTest, TheQueueOfAnEntryIsItsByteOfTheFirst32Registers) {
  // Register 9 holds entries 36 to 39, lowest byte first, so entry 36 reads 0x09 and entry 39
  // reads 0x0C from the top byte.
  Set(kRedirection + 4 * 9, 0x0C0B0A09);
  EXPECT_EQ(_HwxGetQueueFromRDTable(handle_, 36), 9u);
  EXPECT_EQ(_HwxGetQueueFromRDTable(handle_, 39), 0xCu);
  // The index wraps at 128.
  EXPECT_EQ(_HwxGetQueueFromRDTable(handle_, 128 + 38), 0xBu);
  // The low four bits are 0 and the next four are not, so the lookup must drop bits 7..4 to answer
  // queue 0.
  Set(kRedirection, 0xF0);
  EXPECT_EQ(_HwxGetQueueFromRDTable(handle_, 0), 0u) << "four bits per entry";
}

struct RssSwitchCase {
  std::string name;
  // The register's content before RSS is switched on. The two pool modes that already include RSS
  // keep their low bits (0xA, 0xB), whereas 0 becomes 1 and 0x8 becomes 0x9, each with bit 0
  // added. The bits 0x338000 are added in all four cases.
  UINT32 poolControl;
  UINT32 expected;
};

TEST_F(SteeringTest, RssOnWritesKeyFieldsAndDescriptorHashOffClearsThem) {
  const RssSwitchCase cases[] = {
      {"no pools", 0, 0x338001},
      {"pools with 4 RSS queues", 0xA, 0x33800A},
      {"pools with 2 RSS queues", 0xB, 0x33800B},
      {"pools alone", 0x8, 0x338009},
  };
  for (const RssSwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set(kPoolControl, c.poolControl);
    // Bit 12 is set beforehand to show that switching RSS on and off changes the descriptor hash
    // bit and keeps the rest of this register.
    Set(kRxChecksum, 0x1000);
    const UINT64 before = Now();
    EXPECT_EQ(_HwxConfigureRssForTest(handle_, TRUE), HWX_STATUS_SUCCESS);
    // Now() counts in nanoseconds, so the difference of 100000000 is the 100 ms.
    EXPECT_GE(Now() - before, 100000000u) << "100 ms for the table";
    EXPECT_EQ(Reg(kPoolControl), c.expected);
    EXPECT_EQ(Reg(kRxChecksum), 0x1000u | kRssInDescriptors);
    for (UINT32 i = 0; i < 10; ++i) {
      // Four key bytes form one register, lowest byte first: 6D 5A 56 DA becomes 0xDA565A6D. The
      // last byte is cast before the shift because a uint8_t promotes to int, where a byte of 0x80
      // or more shifted by 24 would reach the sign bit.
      const UINT32 word = HwxRssRandomKey[4 * i] | HwxRssRandomKey[4 * i + 1] << 8 |
                          HwxRssRandomKey[4 * i + 2] << 16 |
                          static_cast<UINT32>(HwxRssRandomKey[4 * i + 3]) << 24;
      EXPECT_EQ(Reg(kRssKeyRegister + 4 * i), word);
    }
    EXPECT_EQ(Reg(kRssKeyRegister), 0xDA565A6Du) << "first byte in bits 7..0";

    EXPECT_EQ(_HwxConfigureRssForTest(handle_, FALSE), HWX_STATUS_SUCCESS);
    // Off writes the whole register to 0, pool bits included, rather than restoring the value from
    // before. This is why each case sets the pool control again at its start.
    EXPECT_EQ(Reg(kPoolControl), 0u);
    EXPECT_EQ(Reg(kRxChecksum), 0x1000u);
  }
}

// ---------------------------------------------------------------------------
// Filter counts.

TEST_F(SteeringTest, FilterCountsByKindAndGeneration) {
  struct Case {
    HWX_MAC_TYPE type;
    // Held as a plain number and cast at the call, which lets the table include kind 3, for which
    // the count is 0.
    UINT32 kind;
    UINT32 count;
  };
  const Case cases[] = {
      {HWX_MAC_TYPE_MERX_T311, HWX_HW_FILTER_TYPE_ETHER, 0},
      {HWX_MAC_TYPE_MERX_T311, HWX_HW_FILTER_TYPE_TUPLE, 0},
      {HWX_MAC_TYPE_MERX_T311, HWX_HW_FILTER_TYPE_FLOW_DIRECTION, 0},
      {HWX_MAC_TYPE_MERX_T312, HWX_HW_FILTER_TYPE_ETHER, 8},
      {HWX_MAC_TYPE_MERX_T312, HWX_HW_FILTER_TYPE_TUPLE, 128},
      {HWX_MAC_TYPE_MERX_T312, HWX_HW_FILTER_TYPE_FLOW_DIRECTION, 8191},
      {HWX_MAC_TYPE_MERX_T315, HWX_HW_FILTER_TYPE_FLOW_DIRECTION, 8191},
      {HWX_MAC_TYPE_MERX_T312, 3, 0},
  };
  for (const Case& c : cases) {
    SetMacType(c.type);
    EXPECT_EQ(HwxGetFilterCount(handle_, static_cast<HWX_HW_FILTER_TYPE>(c.kind)), c.count)
        << std::hex << c.type << " kind " << c.kind;
  }
}

// ---------------------------------------------------------------------------
// Five-tuple filters.

class TupleTest : public SteeringTest {
 protected:
  // Filter n's five registers, in the order source, destination, ports,
  // control, queue.
  std::array<UINT32, 5> Filter(UINT32 n) {
    return {Reg(kSourceAddress + 4 * n), Reg(kDestinationAddress + 4 * n), Reg(kPorts + 4 * n),
            Reg(kTupleControl + 4 * n), Reg(kTupleQueue + 4 * n)};
  }
  // Gives filter n's five registers a recognisable value, so that a test can tell cleared, merged
  // and untouched registers apart.
  void Fill(UINT32 n, UINT32 value) {
    for (UINT32 base : {kSourceAddress, kDestinationAddress, kPorts, kTupleControl, kTupleQueue})
      Set(base + 4 * n, value);
  }
  // The adapter's record holds the filters (copied in by the device API).
  void Configure(const std::vector<HWX_5TUPLE_FILTER_INFO>& filters, BOOLEAN deleteAll = FALSE) {
    // The list is padded to 128 zero records because the structure passes a bare pointer with no
    // count set here. The list given must not be longer than that. The array may go out of scope
    // on return, as the adapter keeps its own copy.
    std::vector<HWX_5TUPLE_FILTER_INFO> all(kTupleFilters);
    std::copy(filters.begin(), filters.end(), all.begin());
    HWX_5TUPLE_INFO info{};
    info.FilterInfo = all.data();
    info.DeleteAll = deleteAll;
    // A failed assertion returns from this helper alone; the calling test goes on.
    ASSERT_EQ(HwxSetTupleParams(handle_, &info, TRUE), HWX_STATUS_SUCCESS);
  }
};

// A record whose protocol, queue, mask and priority have more bits set than their register fields
// hold. The fields end up as protocol 1, queue 5, mask 0x1F and priority 3, so a missing mask in
// the set-up would spill into neighbouring bits and show.
HWX_5TUPLE_FILTER_INFO Programmed() {
  HWX_5TUPLE_FILTER_INFO f{};
  f.SourceIpaddress = 0xC0A80001;  // 192.168.0.1
  f.DestIpaddress = 0xC0A80002;
  f.SourcePort = 0x1234;
  f.DestPort = 0x5678;
  f.ProtocolType = 0x5;  // bits 0-1 kept
  f.RxQueue = 0x85;      // bits 0-6 kept
  f.Mask = 0x3F;         // bits 0-4 kept
  f.Priority = 0xB;      // bits 0-2 kept
  f.QueueEnable = TRUE;
  return f;
}

TEST_F(TupleTest, FiltersAreProgrammedDisabledOrLeftAsTheirRecordsSay) {
  HWX_5TUPLE_FILTER_INFO noQueue = Programmed();
  noQueue.QueueEnable = FALSE;
  HWX_5TUPLE_FILTER_INFO disabled{};
  disabled.Disable = TRUE;
  HWX_5TUPLE_FILTER_INFO noSource = Programmed();
  noSource.SourceIpaddress = 0;
  HWX_5TUPLE_FILTER_INFO otherDisable = Programmed();
  // Disable is compared with particular values, not just tested for non-zero: 0 programs the
  // filter, 1 clears it, and 2 leaves its registers as they are.
  otherDisable.Disable = 2;
  // Each filter starts with its own number in the low bits, and with bit 28 set, which lies just
  // above the queue field. The expected queue registers below keep both.
  for (UINT32 n = 0; n < 6; ++n) Fill(n, 0x10000000 | n);
  Configure({Programmed(), noQueue, disabled, noSource, otherDisable});

  EXPECT_EQ(_HwxMerxSetupTupleFilters(handle_, TRUE), HWX_STATUS_SUCCESS);
  // Addresses and ports go in byte-swapped: 0xC0A80001 becomes 0x0100A8C0, and the port word has
  // 0x5678 swapped in its upper half over 0x1234 swapped in its lower. In the control word,
  // 0x7E000000 is the mask 0x1F shifted to bit 25 plus bit 30; then come protocol 1, priority 3
  // from bit 2, and the queue enable in bit 31.
  const std::array<UINT32, 5> programmed = {0x0100A8C0, 0x0200A8C0, 0x78563412,
                                            0x7E000000 | 0x1 | 0x3 << 2 | 0x80000000,
                                            0x10000000 | 0x05 << 21};
  EXPECT_EQ(Filter(0), programmed);
  std::array<UINT32, 5> withoutQueue = programmed;
  // Without QueueEnable the filter loses bit 31 of its control word but is otherwise programmed in
  // full, and its queue number is still written.
  withoutQueue[3] &= ~0x80000000u;
  withoutQueue[4] = 0x10000001 | 0x05 << 21;
  EXPECT_EQ(Filter(1), withoutQueue);
  EXPECT_EQ(Filter(2), (std::array<UINT32, 5>{0, 0, 0, 0, 0x10000002}))
      << "queue bits 27..21 cleared";
  EXPECT_EQ(Filter(3),
            (std::array<UINT32, 5>{0x10000003, 0x10000003, 0x10000003, 0x10000003, 0x10000003}))
      << "no source address: left";
  EXPECT_EQ(Filter(4).front(), 0x10000004u) << "Disable 2: left";
  EXPECT_EQ(Filter(5).front(), 0x10000005u) << "a zero record: left";
}

TEST_F(TupleTest, DeleteAllAndEnableZeroTurnEveryFilterOff) {
  // Bits 27..21 are all set here, so clearing the queue field is visible: 0x0FFFFFFF without
  // 0x0FE00000 leaves 0x001FFFFF.
  Fill(0, 0x0FFFFFFF);
  Fill(127, 0x0FFFFFFF);
  Configure({Programmed()}, TRUE);
  EXPECT_EQ(_HwxMerxSetupTupleFilters(handle_, TRUE), HWX_STATUS_SUCCESS);
  // Filter 127 has a zero record, which on its own leaves registers alone, so this clearing comes
  // from DeleteAll.
  EXPECT_EQ(Filter(127), (std::array<UINT32, 5>{0, 0, 0, 0, 0x001FFFFF}));
  // Filter 0 holds its new address, which shows the order: all filters are cleared first and the
  // records programmed afterwards. The other way round, this register would be 0.
  EXPECT_EQ(Filter(0)[0], 0x0100A8C0u);

  EXPECT_EQ(_HwxMerxSetupTupleFilters(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Filter(0), (std::array<UINT32, 5>{0, 0, 0, 0, 0x001FFFFF & 0x0FFFFFFF}));
}

TEST_F(TupleTest, AnotherEnableOrNoFilterArrayFailsInitialisation) {
  // The tuple defaults come with transmit and receive resources: a port
  // opened without them has no filters yet.
  const HWX_ADAPTER_HANDLE bare = Open(1, 0, 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(_HwxMerxSetupTupleFilters(bare, TRUE), HWX_STATUS_INITIALIZATION_FAILED);
  Configure({Programmed()});
  // The log is cleared after Configure so that the count below covers just the refused call. An
  // enable that is neither 0 nor 1 must fail before the first source address is written.
  machine_.log().Clear();
  EXPECT_EQ(_HwxMerxSetupTupleFilters(handle_, 2), HWX_STATUS_INITIALIZATION_FAILED);
  EXPECT_EQ(WriteCount(kSourceAddress), 0u);
}

TEST_F(TupleTest, DefaultsGiveTheAdapterADisabledExampleFilter) {
  EXPECT_EQ(_HwxMerxSetupTupleDefaults(handle_), HWX_STATUS_SUCCESS);
  const HWX_5TUPLE_INFO& info = adapter().FiveTupleInfo;
  ASSERT_NE(info.FilterInfo, nullptr);
  // DeleteAll together with a disabled first record means that running the set-up on these
  // defaults leaves no filter active, although the example record has its queue enabled.
  EXPECT_EQ(info.DeleteAll, TRUE);
  const HWX_5TUPLE_FILTER_INFO& first = info.FilterInfo[0];
  EXPECT_EQ(first.Disable, TRUE);
  EXPECT_EQ(first.SourceIpaddress, 20u);
  EXPECT_EQ(first.DestIpaddress, 21u);
  EXPECT_EQ(first.SourcePort, 20);
  EXPECT_EQ(first.DestPort, 21);
  EXPECT_EQ(first.ProtocolType, 0);
  EXPECT_EQ(first.RxQueue, 1);
  EXPECT_EQ(first.Mask, 0);
  EXPECT_EQ(first.Priority, 1);
  EXPECT_EQ(first.QueueEnable, TRUE);
  // The array reaches the full 128 records, and the last one is zero.
  EXPECT_EQ(info.FilterInfo[127].SourceIpaddress, 0u);
}

// ---------------------------------------------------------------------------
// EtherType and FCoE filters.

struct EtherTypeCase {
  std::string name;
  UINT8 queue;
  UINT8 number;
  UINT16 type;
  UINT32 filter;  // the filter written
  UINT32 expectedFilter;
  UINT32 expectedSelect;
};

TEST_F(SteeringTest, EtherTypeFiltersTakeTheirNumberAndQueueModuloTheCounts) {
  const UINT32 queues = HwxGetRxQueueCount(handle_);
  // Queue 3 of the first case must lie below the count to come through the modulo unchanged. In
  // the second case, the count plus 2 wraps to queue 2 and must also fit the UINT8 parameter.
  ASSERT_GT(queues, 3u);
  const EtherTypeCase cases[] = {
      {"filter 9 is filter 1", 3, 9, 0x88B5, 1, 0x800088B5, 0x80000000 | 3 << 16},
      {"queue modulo the count", static_cast<UINT8>(queues + 2), 4, 0x0800, 4, 0x80000800,
       0x80000000 | 2 << 16},
  };
  for (const EtherTypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Bits 22..16 are all set beforehand, so the new queue must replace the old one rather than be
    // merged into it. For queue 3 the register goes from 0x7F7F1234 to 0xFF031234, with the
    // remaining bits kept.
    Set(kEtherTypeQueue + 4 * c.filter, 0x7F7F1234);
    EXPECT_EQ(HwxEnableEth2FilterRx(handle_, c.queue, c.number, c.type, TRUE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Reg(kEtherTypeFilter + 4 * c.filter), c.expectedFilter);
    EXPECT_EQ(Reg(kEtherTypeQueue + 4 * c.filter), 0x7F001234 | c.expectedSelect);
  }
  Set(kBcnControl, 0x1);
  Set(kBcnRxControl, 0xFFFFFFFF);
  // Number 9 again means filter 1, so the filter registers checked are those at offset 4.
  // Switching a filter off also clears both congestion registers, even though the type given here
  // is not the congestion type 0x8886.
  EXPECT_EQ(HwxEnableEth2FilterRx(handle_, 1, 9, 0x1234, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Reg(kEtherTypeFilter + 4), 0u);
  EXPECT_EQ(Reg(kEtherTypeQueue + 4), 0u) << "the queue select goes with the filter";
  EXPECT_EQ(Reg(kBcnControl), 0u);
  EXPECT_EQ(Reg(kBcnRxControl), 0u);
}

TEST_F(SteeringTest, CongestionNotificationFramesProgramTheirOwnRegisters) {
  Set(kBcnControl, 0x1);
  Set(kBcnRxControl, 0xFFFF1234);
  // Enabled before the call, because the message is looked up under this same debug mask.
  HwxEnableDebugPrint(HWX_DEBUG_MASK_TIMESYNC);
  EXPECT_EQ(HwxEnableEth2FilterRx(handle_, 5, 2, 0x8886, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_TIMESYNC), "Queue 5 and filter 2 for BCN\n");
  // The EtherType goes into the upper half and the low bit set beforehand stays.
  EXPECT_EQ(Reg(kBcnControl), 0x88860001u);
  // From 0xFFFF1234, bit 31 is cleared and the low byte becomes 0xFF; the bits between keep their
  // value.
  EXPECT_EQ(Reg(kBcnRxControl), 0x7FFF12FFu);
  // Compared with an ordinary filter, which has bit 31 and the type, this one also has bit 28 set.
  EXPECT_EQ(Reg(kEtherTypeFilter + 8), 0x90008886u);
  EXPECT_EQ(Reg(kEtherTypeQueue + 8), 0x80050000u);
}

TEST_F(SteeringTest, TheFirstGenerationHasNoEtherTypeFilters) {
  SetMacType(HWX_MAC_TYPE_MERX_T311);
  machine_.log().Clear();
  EXPECT_EQ(_HwxMerxEnableEth2FilterRx(handle_, 1, 1, 0x0800, TRUE), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(WriteCount(kEtherTypeFilter + 4), 0u);
}

TEST_F(SteeringTest, FcoeFilteringOfAnInvalidHandleAnswersOne) {
  // A zeroed structure that was not obtained by opening a port, used as the handle.
  HWX_ADAPTER_STRUCTURE stranger{};
  EXPECT_EQ(_HwxMerxEnableRxFcoeFiltering(&stranger, TRUE), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(SteeringTest, FcoeFillsItsTableWithQueuesZeroToSevenAndLegacyModeWritesThree) {
  SetMacType(HWX_MAC_TYPE_MERX_T312);
  Set(kFcoeQueue, 0xFFFFFFFF);
  machine_.log().Clear();
  EXPECT_EQ(HwxEnableRxFcoeFiltering(handle_, TRUE), HWX_STATUS_SUCCESS);
  for (UINT32 i = 0; i < 64; ++i) {
    // The log is examined rather than the registers, since entry 0 receives the value 0 and
    // reading it back could not show that it was written. It also proves that entries 8 to 63 are
    // not written.
    const std::vector<hwxsim::Operation> writes = Writes(kFcoeTable + 4 * i);
    ASSERT_EQ(writes.size(), i < 8 ? 1u : 0u) << "entry " << i;
    if (i < 8) {
      EXPECT_EQ(writes[0].value, i) << "entry " << i;
    }
  }
  EXPECT_EQ(Reg(kFcoeFilter), 0x88008906u);
  // Starting from all ones, enabling clears bits 31 and 26 of the queue register and keeps the
  // others.
  EXPECT_EQ(Reg(kFcoeQueue), 0x7BFFFFFFu);
  EXPECT_EQ(Reg(kFcoeControl), 1u);
  EXPECT_EQ(_HwxSetLegacyRxFcoeFiltering(handle_, TRUE), HWX_STATUS_SUCCESS);
  // Legacy mode adds bit 1 to the enable in bit 0, and switching it off removes just that bit, so
  // FCoE itself stays on.
  EXPECT_EQ(Reg(kFcoeControl), 3u);
  EXPECT_EQ(_HwxSetLegacyRxFcoeFiltering(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Reg(kFcoeControl), 1u);

  EXPECT_EQ(HwxEnableRxFcoeFiltering(handle_, FALSE), HWX_STATUS_SUCCESS);
  for (UINT32 i = 0; i < 8; ++i) EXPECT_EQ(Reg(kFcoeTable + 4 * i), 0u);
  // The mask is the complement of 0x88008906, so the register is expected to be 0.
  EXPECT_EQ(Reg(kFcoeFilter), 0x88008906u & 0x77FF76F9u);
  EXPECT_EQ(Reg(kFcoeControl), 0u);
}

// The 64-entry table of 0x30004 would end on the Pathmark unit's first four
// registers (0xEE00-0xEE0C): both directions write the 60 entries below
// them and leave those registers alone.
TEST_F(SteeringTest, AnFcoeTableStopsWhereThePathmarkRegistersBegin) {
  SetMacType(HWX_MAC_TYPE_MERX_T315);
  constexpr UINT32 kPathmarkControl = 0xEE00;
  // (0xEE00 - 0xED10) / 4 = 60, so entries 60 to 63 would fall on 0xEE00 to 0xEE0C.
  constexpr UINT32 kOwnEntries = (kPathmarkControl - kFcoeTable) / 4;
  for (const BOOLEAN enable : {TRUE, FALSE}) {
    SCOPED_TRACE(static_cast<int>(enable));
    // Cleared on each pass, so the single write expected per entry belongs to one direction only.
    machine_.log().Clear();
    EXPECT_EQ(HwxEnableRxFcoeFiltering(handle_, enable), HWX_STATUS_SUCCESS);
    for (UINT32 i = 0; i < 64; ++i) {
      const std::vector<hwxsim::Operation> writes = Writes(kFcoeTable + 4 * i);
      ASSERT_EQ(writes.size(), i < kOwnEntries ? 1u : 0u) << "entry " << i;
      if (i < kOwnEntries) {
        EXPECT_EQ(writes[0].value, enable ? i & 7 : 0u) << "entry " << i;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Receive addresses.

constexpr UINT32 RarLow(UINT32 entry) {
  // The first 16 entries have their own block; from entry 16 on, the index still counts from 0, so
  // entry 16 is at 0xA280 and entry 127 at 0xA5F8, just below the pool registers. The high half of
  // an entry follows 4 bytes after the low one.
  return entry < 16 ? 0x5400 + 8 * entry : 0xA200 + 8 * entry;
}
// Two registers per entry form a 64-bit pool mask, pools 0 to 31 in the first and 32 to 63 in the
// second.
constexpr UINT32 RarPools(UINT32 entry) { return 0xA600 + 8 * entry; }

TEST_F(SteeringTest, AReceiveAddressIndexPastTheTableAnswersOneAndWritesNothing) {
  const UINT32 count = HwxGetNumberOfRarEntries(handle_);
  ASSERT_EQ(count, 128u);
  UINT8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  machine_.log().Clear();
  EXPECT_EQ(HwxSetMacAddress(handle_, count, address), HWX_STATUS_INVALID_PARAMETER);
  // The last entry is watched because index 128 is the first one refused; a write forced back into
  // the table would most plausibly show there.
  EXPECT_EQ(WriteCount(RarLow(count - 1)), 0u);
  EXPECT_EQ(WriteCount(RarLow(count - 1) + 4), 0u);

  EXPECT_EQ(HwxSetMacAddress(handle_, count - 1, address), HWX_STATUS_SUCCESS);
  // Address bytes are stored lowest first: 02 11 22 33 gives 0x33221102, and 44 55 gives 0x5544
  // beneath the valid bit 31.
  EXPECT_EQ(Reg(RarLow(count - 1)), 0x33221102u);
  EXPECT_EQ(Reg(RarLow(count - 1) + 4), 0x80005544u) << "valid";
  UINT8 read[6] = {};
  EXPECT_EQ(HwxReadAdapterMacAddress(handle_, read), HWX_STATUS_SUCCESS);
}

class AddressForQueueTest : public SteeringTest {
 protected:
  // Entry holding address with the pool bits (or, on T311, pool number).
  void Place(UINT32 entry, const std::array<UINT8, 6>& address, UINT64 pools, bool valid = true) {
    Set(RarLow(entry),
        address[0] | address[1] << 8 | address[2] << 16 | static_cast<UINT32>(address[3]) << 24);
    UINT32 high = address[4] | address[5] << 8 | (valid ? 0x80000000 : 0);
    // On the T311 the pool is a number placed from bit 18 of the high register, while elsewhere
    // pools is a bit mask for the two pool registers. The MAC type must therefore be set before
    // any entry is placed.
    if (adapter().HwxMacType == HWX_MAC_TYPE_MERX_T311) high |= static_cast<UINT32>(pools) << 18;
    Set(RarLow(entry) + 4, high);
    Set(RarPools(entry), static_cast<UINT32>(pools));
    Set(RarPools(entry) + 4, static_cast<UINT32>(pools >> 32));
  }
  void ClearTable() {
    // Makes all 128 entries invalid, so a check can only succeed through entries the test places
    // afterwards.
    for (UINT32 entry = 0; entry < 128; ++entry) Place(entry, {}, 0, false);
  }
  BOOLEAN Check(const std::array<UINT8, 6>& address, UINT32 queue) {
    // The address is copied because the call takes a pointer to non-const bytes.
    std::array<UINT8, 6> copy = address;
    return HwxCheckMacAdrForQueue(handle_, copy.data(), queue);
  }
};

constexpr std::array<UINT8, 6> kAddressA = {0x02, 0, 0, 0, 0, 0xA};
constexpr std::array<UINT8, 6> kAddressB = {0x02, 0, 0, 0, 0, 0xB};

TEST_F(AddressForQueueTest, ContiguousPoolsTakeTheQueueDividedByTheQueuesPerPool) {
  ClearTable();
  // T312: 64 pools of 2 contiguous queues; queue 7 is in pool 3.
  Place(4, kAddressA, 1u << 3);
  // Entry 5 belongs to pool 1, yet the check of this address for queue 7, which is pool 3, is
  // expected to succeed: entry 4 before it is in pool 3. The order of the two entries matters.
  Place(5, kAddressB, 1u << 1);
  Place(9, kAddressB, uint64_t{1} << 40, false);
  EXPECT_TRUE(Check(kAddressA, 7));
  EXPECT_TRUE(Check(kAddressA, 6));
  EXPECT_FALSE(Check(kAddressA, 8)) << "pool 4 holds no entry";
  // Entries after the first match are examined whatever their pools.
  EXPECT_TRUE(Check(kAddressB, 7));
  EXPECT_FALSE(Check(kAddressB, 80)) << "an invalid entry does not count";
  // The same entry is now valid. Queue 80 is pool 80 / 2 = 40, which is bit 8 of the second pool
  // register.
  Place(9, kAddressB, uint64_t{1} << 40);
  EXPECT_TRUE(Check(kAddressB, 80)) << "pool 40, in the high word";
}

TEST_F(AddressForQueueTest, OnTheFirstGenerationThePoolNumberIsCompared) {
  // Set before the table is cleared and filled, because Place() and the address check both depend
  // on the type.
  SetMacType(HWX_MAC_TYPE_MERX_T311);
  ClearTable();
  // T311: 16 pools of 8 queues, spread: queue 11 matches pool 11 or 3.
  Place(2, kAddressA, 3);
  Place(3, kAddressB, 11);
  EXPECT_TRUE(Check(kAddressA, 11));
  EXPECT_TRUE(Check(kAddressB, 11));
  EXPECT_FALSE(Check(kAddressA, 12));
  EXPECT_TRUE(Check(kAddressB, 12 - 1));
  EXPECT_FALSE(Check(kAddressA, 5)) << "no entry in pool 5";
}

// ---------------------------------------------------------------------------
// Frames steered on the card: port 0 in MAC loopback with advanced
// descriptors and receive queues 0-15 running.

constexpr UINT32 kSteeredQueues = 16;

// An IPv4 frame to the port: protocol with the ports (TCP and UDP headers
// alike for what steering reads), padded to 100 bytes.
std::vector<UINT8> Ipv4Frame(std::array<UINT8, 4> source, std::array<UINT8, 4> destination,
                             UINT16 sourcePort, UINT16 destinationPort, UINT8 protocol = 6) {
  std::vector<UINT8> frame = MakeFrame(100, 3);
  frame[12] = 0x08;
  frame[13] = 0x00;
  // Everything after the 14-byte Ethernet header is cleared, so header fields not set below, such
  // as the total length and checksums, are 0.
  std::fill(frame.begin() + 14, frame.end(), 0);
  // IP version 4 with a header of five 32-bit words, 20 bytes. That puts the ports at 14 + 20 =
  // 34.
  frame[14] = 0x45;
  frame[14 + 9] = protocol;
  std::copy(source.begin(), source.end(), frame.begin() + 14 + 12);
  std::copy(destination.begin(), destination.end(), frame.begin() + 14 + 16);
  const UINT8 ports[4] = {static_cast<UINT8>(sourcePort >> 8), static_cast<UINT8>(sourcePort),
                          static_cast<UINT8>(destinationPort >> 8),
                          static_cast<UINT8>(destinationPort)};
  std::copy(ports, ports + 4, frame.begin() + 34);
  return frame;
}

// The RSS verification rows 0 and 23.
std::vector<UINT8> Row0() { return Ipv4Frame({66, 9, 149, 187}, {161, 142, 100, 80}, 2749, 1766); }
// Protocol 17 makes this a UDP frame, for which the hash is expected over the addresses alone. The
// ports 10 and 32 do not enter into it, and the hash equals that of the eight-byte row 23.
std::vector<UINT8> Row23() { return Ipv4Frame({0, 0, 0, 10}, {0, 0, 0, 20}, 10, 32, 17); }

class SteeredTest : public SteeringTest {
 protected:
  void SetUp() override {
    SteeringTest::SetUp();
    SetMacLoopback(handle_);
    // Both descriptor types are chosen before traffic starts; the frame tests read the RSS hash
    // and type from the advanced receive descriptor.
    ASSERT_EQ(HwxSetTxDescriptorType(handle_, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetRxDescriptorType(handle_, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
    StartTraffic(handle_);
    for (UINT32 queue = 1; queue < kSteeredQueues; ++queue)
      ASSERT_EQ(HwxSetCurrentRxQueue(handle_, queue), HWX_STATUS_SUCCESS);
    Wait(20);
  }
  // Sends the frame and answers the queue it arrived on (kSteeredQueues
  // when none), with its written-back descriptor.
  UINT32 Send(std::vector<UINT8> frame, HWX_GENERIC_DESCRIPTOR* seen = nullptr) {
    EXPECT_EQ(HwxTransmitDataOnQueueAndConfirm(
                  handle_, 0, frame.data(), static_cast<UINT32>(frame.size()), kTimeout, nullptr),
              HWX_STATUS_SUCCESS);
    Wait(1);
    UINT32 found = kSteeredQueues;
    // The search goes on after a hit, so a frame delivered to two queues is reported. It also
    // takes the frame out of its queue, which keeps the next Send() from finding an old one.
    for (UINT32 queue = 0; queue < kSteeredQueues; ++queue) {
      std::vector<UINT8> received(256);
      UINT32 length = static_cast<UINT32>(received.size());
      UINT32 flags = 0;
      HWX_GENERIC_DESCRIPTOR d{};
      if (HwxReceiveDataAndDescriptorOnQueue(handle_, queue, received.data(), &length, &flags,
                                             &d) != HWX_STATUS_SUCCESS)
        continue;
      EXPECT_EQ(found, kSteeredQueues) << "one queue only";
      // The received length equals the length sent, so no frame check sequence is counted.
      EXPECT_EQ(length, frame.size());
      found = queue;
      if (seen != nullptr) *seen = d;
    }
    // With no arrival this is 16, which is no valid queue, so a lost frame fails any comparison
    // with an expected queue.
    return found;
  }
};

struct RssFrameCase {
  std::string name;
  std::vector<UINT8> frame;
  UINT32 hash;
  UINT32 type;
};

TEST_F(SteeredTest, RssSendsTheVerificationRowsToTheTablesQueuesWithHashAndType) {
  ASSERT_EQ(_HwxConfigureRssForTest(handle_, TRUE), HWX_STATUS_SUCCESS);
  const RssFrameCase cases[] = {
      {"row 0, IPv4 with TCP", Row0(), 0x19D908AF, 1},
      {"row 23, IPv4 addresses", Row23(), 0x7124AED2, 2},
  };
  for (const RssFrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_GENERIC_DESCRIPTOR d{};
    // The low seven bits of the hash choose the table entry: row 0 gives 0xAF & 0x7F = 0x2F, entry
    // 47 and queue 47 % 16 = 15; row 23 gives 0x52, entry 82 and queue 2.
    EXPECT_EQ(Send(c.frame, &d), _HwxGetQueueFromRDTable(handle_, c.hash & 0x7F));
    EXPECT_EQ(d.LowPart.LowDword & 0xF, c.type);
    EXPECT_EQ(d.LowPart.HighDword, c.hash);
  }
  EXPECT_EQ(Send(Row0()), 15u) << "entry 0x2F of 16 queues";
  ASSERT_EQ(_HwxConfigureRssForTest(handle_, FALSE), HWX_STATUS_SUCCESS);
  HWX_GENERIC_DESCRIPTOR d{};
  // With RSS off the same frame falls back to queue 0.
  EXPECT_EQ(Send(Row0(), &d), 0u);
  EXPECT_EQ(d.LowPart.HighDword, 0u) << "no hash";
}

TEST_F(SteeredTest, AFrameMatchingAFiveTupleFilterReachesItsQueueBeforeRss) {
  HWX_5TUPLE_FILTER_INFO filter{};
  filter.SourceIpaddress = 0x420995BB;  // 66.9.149.187
  filter.DestIpaddress = 0xA18E6450;    // 161.142.100.80
  filter.SourcePort = 2749;
  filter.DestPort = 1766;
  filter.RxQueue = 9;
  filter.Priority = 1;
  filter.QueueEnable = TRUE;
  std::vector<HWX_5TUPLE_FILTER_INFO> filters(kTupleFilters);
  // Slot 5 is used and the other records stay zero, which the set-up skips.
  filters[5] = filter;
  HWX_5TUPLE_INFO info{};
  info.FilterInfo = filters.data();
  ASSERT_EQ(_HwxConfigureRssForTest(handle_, TRUE), HWX_STATUS_SUCCESS);
  // This frame differs from Row0() in the destination port alone, 1767 for 1766, so later it shows
  // whether the filter compares that port. Its RSS queue is measured before the filter exists.
  const UINT32 rssQueue = Send(Ipv4Frame({66, 9, 149, 187}, {161, 142, 100, 80}, 2749, 1767));
  // If RSS itself chose queue 9, the checks below could not tell the filter's effect from that of
  // RSS.
  ASSERT_NE(rssQueue, 9u);
  ASSERT_EQ(HwxSetTupleParams(handle_, &info, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxMerxSetupTupleFilters(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Send(Row0()), 9u);
  EXPECT_EQ(Send(Ipv4Frame({66, 9, 149, 187}, {161, 142, 100, 80}, 2749, 1767)), rssQueue)
      << "another port: RSS";
  // A masked destination port matches any.
  filters[5].Mask = 0x8;
  // The changed record has to be handed over again, because the set-up programs the adapter's copy
  // and not this vector.
  ASSERT_EQ(HwxSetTupleParams(handle_, &info, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxMerxSetupTupleFilters(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Send(Ipv4Frame({66, 9, 149, 187}, {161, 142, 100, 80}, 2749, 1767)), 9u);
  ASSERT_EQ(_HwxMerxSetupTupleFilters(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Send(Row0()), 15u) << "the filter is off: RSS";
}

TEST_F(SteeredTest, EtherTypeAndFcoeFramesReachTheirQueues) {
  // Number 9 selects filter 1, which keeps clear of filter 2, the one FCoE uses further down.
  ASSERT_EQ(HwxEnableEth2FilterRx(handle_, 4, 9, 0x88B5, TRUE), HWX_STATUS_SUCCESS);
  std::vector<UINT8> typed = MakeFrame(80, 4);
  typed[12] = 0x88;
  typed[13] = 0xB5;
  EXPECT_EQ(Send(typed), 4u);
  ASSERT_EQ(HwxEnableEth2FilterRx(handle_, 4, 9, 0x88B5, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Send(typed), 0u);

  // FCoE: OX_ID 0x1235 (entry 5), RX_ID 0x0003 (entry 3 in legacy mode).
  std::vector<UINT8> fcoe = MakeFrame(80, 5);
  fcoe[12] = 0x89;
  fcoe[13] = 0x06;
  std::fill(fcoe.begin() + 14, fcoe.end(), 0);
  // The Fibre Channel header starts at 14 + 14 = 28, after the Ethernet and FCoE headers, so OX_ID
  // is at 44 and RX_ID at 46. The table holds queue i in entry i, and the low three bits select
  // the entry: 0x1235 gives 5, 0x0003 gives 3.
  fcoe[44] = 0x12;
  fcoe[45] = 0x35;
  fcoe[47] = 0x03;
  EXPECT_EQ(Send(fcoe), 0u) << "FCoE redirection off";
  ASSERT_EQ(HwxEnableRxFcoeFiltering(handle_, TRUE), HWX_STATUS_SUCCESS);
  // The T312 redirects only the legacy way: the exchange originator's frames
  // by RX_ID, the responder's (F_CTL bit 23) by OX_ID.
  EXPECT_EQ(Send(fcoe), 3u);
  std::vector<UINT8> responder = fcoe;
  // F_CTL starts at byte 9 of the Fibre Channel header, frame offset 37, and its bit 23 is the top
  // bit of that first byte.
  responder[37] = 0x80;
  EXPECT_EQ(Send(responder), 5u);
  ASSERT_EQ(_HwxSetLegacyRxFcoeFiltering(handle_, TRUE), HWX_STATUS_SUCCESS);
  // Legacy mode makes no difference to the queue here: RX_ID 3 still selects it.
  EXPECT_EQ(Send(fcoe), 3u);
  ASSERT_EQ(HwxEnableRxFcoeFiltering(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Send(fcoe), 0u);
}

// ---------------------------------------------------------------------------
// Pathmark filters: the adapter's record holds 8191 filters, those the test
// does not name with Disable 2 (left alone).

constexpr UINT32 kPathmarkFilters = 8191;

HWX_PATHMARK_FILTER_INFO Flow(UINT32 source, UINT32 destination, UINT16 sourcePort,
                              UINT16 destinationPort, UINT8 queue, UINT8 flowType = 0) {
  HWX_PATHMARK_FILTER_INFO filter{};
  // An IPv4 address goes in the last of the address words, in host order; the others stay 0.
  filter.FlowId.SourceIp[3] = source;
  filter.FlowId.DestIp[3] = destination;
  filter.FlowId.SourcePort = sourcePort;
  filter.FlowId.DestPort = destinationPort;
  filter.FlowId.FlowType = flowType;
  filter.FlowId.FlexBytes = 0x0800;  // the flex bytes of an IPv4 frame: its EtherType
  filter.RxQueue = queue;
  filter.QueueEnable = TRUE;
  return filter;
}

class PathmarkTest : public SteeredTest {
 protected:
  // The set-up over these filters (the rest left alone) in the mode given.
  HWX_STATUS SetUpFilters(const std::vector<HWX_PATHMARK_FILTER_INFO>& named, BOOLEAN perfect,
                          BOOLEAN disable = FALSE, BOOLEAN deleteAll = TRUE) {
    std::vector<HWX_PATHMARK_FILTER_INFO> all(kPathmarkFilters);
    // Done before the named filters are copied in, so that the rest of the 8191 records are
    // neither added nor removed. Zero records would each be added as a filter.
    for (HWX_PATHMARK_FILTER_INFO& filter : all) filter.Disable = 2;
    std::copy(named.begin(), named.end(), all.begin());
    // Overwrites whatever Disable the caller's records had: FALSE adds all the named filters, TRUE
    // removes them.
    for (size_t n = 0; n < named.size(); ++n) all[n].Disable = disable;
    HWX_PATHMARK_INFO info{};
    info.FilterInfo = all.data();
    info.PerfectMatch = perfect;
    // With the default TRUE each set-up starts from an empty table. A test of removal passes
    // FALSE, so that an empty table can be credited to the records themselves.
    info.DeleteAll = deleteAll;
    EXPECT_EQ(HwxSetPMParams(handle_, &info, TRUE), HWX_STATUS_SUCCESS);
    return _HwxMerxSetupPMFilters(handle_, TRUE);
  }
  const std::map<uint32_t, hwxsim::PathmarkFilter>& Filters() {
    return model().pathmark(0).filters();
  }
};

constexpr UINT32 kRow0Source = 0x420995BB;
constexpr UINT32 kRow0Destination = 0xA18E6450;

struct PathmarkModeCase {
  std::string name;
  BOOLEAN perfect;
};

TEST_F(PathmarkTest, AddedFiltersSteerAndRemovedOnesLeaveNothingBehind) {
  const PathmarkModeCase cases[] = {{"perfect", TRUE}, {"signature", FALSE}};
  for (const PathmarkModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<HWX_PATHMARK_FILTER_INFO> filters = {
        Flow(kRow0Source, kRow0Destination, 2749, 1766, 6),
        Flow(0x0A000001, 0x0A000002, 1000, 2000, 7),
    };
    ASSERT_EQ(SetUpFilters(filters, c.perfect), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Filters().size(), 2u);
    EXPECT_EQ(Send(Row0()), 6u);
    EXPECT_EQ(Send(Ipv4Frame({10, 0, 0, 1}, {10, 0, 0, 2}, 1000, 2000)), 7u);
    // Destination port 2001 misses the filter for 2000 by one, and with RSS off an unmatched frame
    // goes to queue 0.
    EXPECT_EQ(Send(Ipv4Frame({10, 0, 0, 1}, {10, 0, 0, 2}, 1000, 2001)), 0u) << "no filter";

    ASSERT_EQ(SetUpFilters(filters, c.perfect, TRUE, FALSE), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(Filters().empty());
    EXPECT_EQ(Send(Row0()), 0u) << "removed";
  }
}

TEST_F(PathmarkTest, RemovingEveryFilterOfTheRecordEmptiesTheTable) {
  std::vector<HWX_PATHMARK_FILTER_INFO> all(kPathmarkFilters);
  all[3] = Flow(kRow0Source, kRow0Destination, 2749, 1766, 6);
  HWX_PATHMARK_INFO info{};
  info.FilterInfo = all.data();
  info.PerfectMatch = TRUE;
  info.DeleteAll = TRUE;
  ASSERT_EQ(HwxSetPMParams(handle_, &info, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxMerxSetupPMFilters(handle_, TRUE), HWX_STATUS_SUCCESS);
  // Unlike a zero five-tuple record, which is skipped, a zero record here has Disable 0 and is
  // programmed, so the table holds all 8191.
  EXPECT_EQ(Filters().size(), kPathmarkFilters) << "every zero filter is added too";
  for (HWX_PATHMARK_FILTER_INFO& filter : all) filter.Disable = TRUE;
  // DeleteAll is switched off so that the table can become empty only by each record removing its
  // own filter.
  info.DeleteAll = FALSE;
  ASSERT_EQ(HwxSetPMParams(handle_, &info, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxMerxSetupPMFilters(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Filters().empty());
}

TEST_F(PathmarkTest, FlowType13IgnoresThePortsFromThatFilterOn) {
  const std::vector<HWX_PATHMARK_FILTER_INFO> filters = {
      Flow(0x0A000001, 0x0A000002, 1000, 2000, 7),
      Flow(0x0A000003, 0x0A000004, 0, 0, 8, 13),
      Flow(kRow0Source, kRow0Destination, 2749, 1766, 6),
  };
  ASSERT_EQ(SetUpFilters(filters, TRUE), HWX_STATUS_SUCCESS);
  // A set bit in this register means the port bit is not compared, so all ones exclude both ports.
  EXPECT_EQ(Reg(0xEE44), 0xFFFFFFFFu) << "no port bit matched";
  EXPECT_EQ(Send(Ipv4Frame({66, 9, 149, 187}, {161, 142, 100, 80}, 1, 2)), 6u)
      << "the last filter's ports are not compared";
  EXPECT_EQ(Send(Ipv4Frame({10, 0, 0, 1}, {10, 0, 0, 2}, 5, 6)), 7u)
      << "nor the first's: one mask serves the table";
}

TEST_F(PathmarkTest, CloudModeCarriesInnerMacTunnelTypeAndTni) {
  HWX_PATHMARK_FILTER_INFO cloud = Flow(0x0A000001, 0x0A000002, 0, 0, 5, 10);
  cloud.FilterMode = 0x400000;
  cloud.FlowId.InnerMac[0] = 0xAB;
  cloud.FlowId.InnerMac[1] = 0xCD;  // only the first byte is taken
  cloud.FlowId.TunnelType = 0x1234;
  cloud.FlowId.TniVni = 0x00ABCDEF;
  ASSERT_EQ(SetUpFilters({cloud}, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(Filters().size(), 1u);
  const hwxsim::PathmarkFilter& kept = Filters().begin()->second;
  EXPECT_EQ(kept.innerMacLow, 0xABu);
  EXPECT_EQ(kept.innerMacHigh, 0x80000000u) << "tunnel type present";
  // The four bytes of 0x00ABCDEF are reversed, which moves the zero top byte to the bottom.
  EXPECT_EQ(kept.tniVni, 0xEFCDAB00u) << "network order";
  EXPECT_EQ(kept.queue, 5);
  EXPECT_NE(Reg(0xEE70) & 0x40, 0u) << "cloud mode";
  EXPECT_EQ(Reg(0xEE74), 0xFFFF040Fu) << "inner MAC, tunnel type and all of the TNI matched";
  EXPECT_EQ(Reg(0xEE00) & 0x400000, 0x400000u);

  // Without a tunnel type or TNI their masks clear.
  cloud.FlowId.TunnelType = 0;
  cloud.FlowId.TniVni = 0;
  ASSERT_EQ(SetUpFilters({cloud}, TRUE), HWX_STATUS_SUCCESS);
  // Set bits mean not compared: without a tunnel type 0x800 is added and without a TNI 0xF000,
  // giving 0xFFFFFC0F in place of 0xFFFF040F.
  EXPECT_EQ(Reg(0xEE74), 0xFFFF040Fu | 0x800 | 0xF000);
}

struct TunnelledCase {
  std::string name;
  UINT8 flowType;  // of the filter record
  UINT32 filterMode;
  UINT8 programmed;  // the flow type the unit holds
};

TEST_F(PathmarkTest, TunnelledPerfectFiltersCarryTheTunnelFlag) {
  const TunnelledCase cases[] = {
      {"cloud mode, TCP", 10, 0x400000, 0x12},
      {"port-matched UDP", 11, 0, 0x11},
      {"untunnelled TCP", 1, 0, 0x01},
  };
  for (const TunnelledCase& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_PATHMARK_FILTER_INFO filter = Flow(0x0A000001, 0x0A000002, 1000, 2000, 5, c.flowType);
    filter.FilterMode = c.filterMode;
    ASSERT_EQ(SetUpFilters({filter}, TRUE), HWX_STATUS_SUCCESS);
    ASSERT_EQ(Filters().size(), 1u);
    const hwxsim::PathmarkFilter& kept = Filters().begin()->second;
    EXPECT_EQ(kept.flowType, c.programmed);
    // Bit 4 of the programmed flow type is the tunnel flag: 0x12 and 0x11 have it, 0x01 does not.
    EXPECT_EQ(kept.tunnel, (c.programmed & 0x10) != 0);
  }
}

TEST_F(PathmarkTest, BadEnableOrNoFiltersFailAndEnableZeroEmptiesTheTable) {
  // No filters have been handed to the adapter yet, so even a valid enable fails. This check must
  // come before SetUpFilters().
  EXPECT_EQ(_HwxMerxSetupPMFilters(handle_, TRUE), HWX_STATUS_INITIALIZATION_FAILED);
  ASSERT_EQ(SetUpFilters({Flow(kRow0Source, kRow0Destination, 2749, 1766, 6)}, TRUE),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxMerxSetupPMFilters(handle_, 2), HWX_STATUS_INITIALIZATION_FAILED);
  // The refused enable value leaves the filter added above in place.
  EXPECT_EQ(Filters().size(), 1u);
  EXPECT_EQ(_HwxMerxSetupPMFilters(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Filters().empty());
}
}  // namespace
}  // namespace steering
}  // namespace datapathtest
