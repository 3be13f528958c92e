// The pass-through wrappers and the paged PHY access: their answers for an
// invalid handle and an empty slot, and the arguments the family receives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cardtest.h"
#include "device_i.h"
#include "devicegen_i.h"

namespace cardtest {
namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// What the family functions below received, as "name:arg,arg".
std::vector<std::string> received;

// The family functions below report here, and a test compares the list with the exact calls it
// expects. An empty list proves that a wrapper answered by itself; a list of one proves that it
// called the family once, with the arguments spelled out in the text.
void Receive(const std::string& call) { received.push_back(call); }

// These objects serve as pointer arguments. The family functions compare the addresses they
// receive with them, so a wrapper that passed a local copy instead would show as "?" in the
// record.
UINT8 firmware[4];
UINT32 queues = 0;
UINT32 entries = 0;
UINT16 page = 0;

// Each function with a numeric answer returns a code of its own, 0x11 here. A wrapper that called
// a neighbouring slot or replaced the family's answer would therefore not match its row in kCases.
HWX_STATUS ConfigureEcc(HWX_ADAPTER_HANDLE, BOOLEAN enable) {
  Receive("ecc:" + std::to_string(enable));
  return 0x11;
}
HWX_STATUS ConfigureRss(HWX_ADAPTER_HANDLE, BOOLEAN enable) {
  Receive("rss:" + std::to_string(enable));
  return 0x12;
}
HWX_STATUS GetRssHwSpecs(HWX_ADAPTER_HANDLE, UINT32* queueCount, UINT32* tableEntries) {
  Receive(std::string("specs:") + (queueCount == &queues ? "q" : "?") +
          (tableEntries == &entries ? "e" : "?"));
  return 0x13;
}
HWX_STATUS StartThrottleTimer(HWX_ADAPTER_HANDLE, UINT32 vector, UINT32 timer) {
  Receive("throttle:" + std::to_string(vector) + "," + std::to_string(timer));
  return 0x14;
}
UINT32 QueueFromTable(HWX_ADAPTER_HANDLE, UINT32 index) {
  Receive("queue:" + std::to_string(index));
  return 0x15;
}
// Answers FALSE because the wrapper gives 1 for an invalid handle and 3 for an empty slot; 0 is
// thus told apart from both.
BOOLEAN ExtractPhyPage(HWX_ADAPTER_HANDLE, UINT32 reg, UINT16* out) {
  Receive(std::string("page:") + std::to_string(reg) + (out == &page ? ",p" : ",?"));
  return FALSE;
}
HWX_STATUS LoadFirmware(HWX_ADAPTER_HANDLE, UINT8* buffer, UINT32 size) {
  Receive(std::string("firmware:") + (buffer == firmware ? "b," : "?,") + std::to_string(size));
  return 0x17;
}
UINT32 UsedSaCount(HWX_ADAPTER_HANDLE) {
  Receive("used:");
  return 0x18;
}
HWX_STATUS ReadPhy(HWX_ADAPTER_HANDLE, HWX_REGISTER reg, UINT16* value) {
  Receive("phyread:" + std::to_string(reg));
  *value = 0xBEEF;
  return HWX_STATUS_SUCCESS;
}
// Records the single register number that the paged wrapper computed, since this slot has no page
// argument.
HWX_STATUS WritePhy(HWX_ADAPTER_HANDLE, HWX_REGISTER reg, UINT16 value) {
  Receive("phywrite:" + std::to_string(reg) + "," + std::to_string(value));
  return 0x19;
}

// One wrapper and its three expected answers. They are UINT64 so that statuses, counts and BOOLEAN
// results fit the same comparison.
struct Case {
  const char* name;
  std::function<UINT64(HWX_ADAPTER_HANDLE)> call;
  std::function<void(Table&)> fill;
  UINT64 invalidHandle;
  UINT64 emptySlot;
  UINT64 filled;
  std::string received;
};

// Each row fills a different slot, which matters because the test runs them all on one adapter and
// does not empty a slot again. Two rows answer 0 both for an invalid handle and for an empty slot,
// as their result is a number and not a status. Recorded numbers are decimal: 0x1234 appears as
// 4660.
const Case kCases[] = {
    {"_HwxConfigureEcc", [](auto h) { return _HwxConfigureEcc(h, TRUE); },
     [](Table& t) { t._HwxFuncConfigureEcc = ConfigureEcc; }, HWX_STATUS_INVALID_ADAPTER_HANDLE,
     HWX_STATUS_NOT_IMPLEMENTED, 0x11, "ecc:1"},
    {"_HwxConfigureRssForTest", [](auto h) { return _HwxConfigureRssForTest(h, FALSE); },
     [](Table& t) { t.HwxFuncConfigureRssForTest = ConfigureRss; },
     HWX_STATUS_INVALID_ADAPTER_HANDLE, HWX_STATUS_NOT_IMPLEMENTED, 0x12, "rss:0"},
    {"_HwxGetRssHwSpecs", [](auto h) { return _HwxGetRssHwSpecs(h, &queues, &entries); },
     [](Table& t) { t.HwxFuncGetRssHwSpecs = GetRssHwSpecs; }, HWX_STATUS_INVALID_ADAPTER_HANDLE,
     HWX_STATUS_NOT_IMPLEMENTED, 0x13, "specs:qe"},
    {"HwxStartInterruptThrottleTimer",
     [](auto h) { return HwxStartInterruptThrottleTimer(h, 7, 300); },
     [](Table& t) { t.HwxFuncStartInterruptThrottleTimer = StartThrottleTimer; },
     HWX_STATUS_INVALID_ADAPTER_HANDLE, HWX_STATUS_NOT_IMPLEMENTED, 0x14, "throttle:7,300"},
    {"_HwxGetQueueFromRDTable", [](auto h) { return _HwxGetQueueFromRDTable(h, 9); },
     [](Table& t) { t.HwxFuncGetQueueFromRDTable = QueueFromTable; }, 0, 0, 0x15, "queue:9"},
    {"_HwxExtractPhyPage", [](auto h) { return _HwxExtractPhyPage(h, 0x1234, &page); },
     [](Table& t) { t.HwxFuncExtractPhyPage = ExtractPhyPage; }, 1, 3, 0, "page:4660,p"},
    {"_HwxLoadFirmware", [](auto h) { return _HwxLoadFirmware(h, firmware, sizeof firmware); },
     [](Table& t) { t.HwxFuncLoadFirmware = LoadFirmware; }, HWX_STATUS_INVALID_ADAPTER_HANDLE,
     HWX_STATUS_NOT_IMPLEMENTED, 0x17, "firmware:b,4"},
    {"_HwxGetUsedIpSecSaCount", [](auto h) { return _HwxGetUsedIpSecSaCount(h); },
     [](Table& t) { t.HwxFuncGetUsedSaCount = UsedSaCount; }, 0, 0, 0x18, "used:"},
    {"_HwxGenericWritePhyRegister16Ex",
     [](auto h) { return _HwxGenericWritePhyRegister16Ex(h, 2, 0x35, 0x1234); },
     [](Table& t) { t.HwxFuncWritePhyRegister16 = WritePhy; }, HWX_STATUS_INVALID_ADAPTER_HANDLE,
     HWX_STATUS_NOT_IMPLEMENTED, 0x19, "phywrite:85,4660"},
};

class PassThroughTest : public CardTest {
 protected:
  void SetUp() override {
    Build();
    handle_ = Open(0);
    ASSERT_NE(handle_, nullptr);
    // The list is global and outlives a test, so each test starts by emptying it.
    received.clear();
  }
  // Returns a reference into the open adapter's own table, so an assignment through it takes
  // effect for the next wrapper call.
  Table& slots() { return _HwxHandleToStructurePtr(handle_)->NdiFunctions; }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(PassThroughTest, EachWrapperAnswersForItsSlot) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    received.clear();
    EXPECT_EQ(c.call(nullptr), c.invalidHandle);
    // Has to come before the fill: it relies on the test family leaving this slot empty.
    EXPECT_EQ(c.call(handle_), c.emptySlot);
    EXPECT_TRUE(received.empty());
    c.fill(slots());
    EXPECT_EQ(c.call(handle_), c.filled);
    // A vector of one element, so a second call to the family would fail the test as much as a
    // wrong argument.
    EXPECT_EQ(received, std::vector<std::string>{c.received});
  }
}

TEST_F(PassThroughTest, LoadFirmwareRefusesAMissingBuffer) {
  // The slot is filled so that the refusal can only come from the missing buffer, not from an
  // empty slot.
  slots().HwxFuncLoadFirmware = LoadFirmware;
  EXPECT_EQ(_HwxLoadFirmware(handle_, nullptr, 4), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(received.empty());
}

TEST_F(PassThroughTest, PagedPhyReadsGoThroughThePlainRegister) {
  slots().HwxFuncReadPhyRegister16 = ReadPhy;
  UINT16 value = 0;
  // Page 2 and register 0x35 reach the plain read as register 85, which is 2 * 32 + 21, where 21
  // is the low five bits of 0x35.
  EXPECT_EQ(_HwxGenericReadPhyRegister16Ex(handle_, 2, 0x35, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xBEEF);
  EXPECT_EQ(received, std::vector<std::string>{"phyread:85"});
}

}  // namespace
}  // namespace cardtest
