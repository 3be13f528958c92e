// The OS driver's status byte, the wait for its readiness, the busy rule,
// the transaction's stop request and the admin-queue commands sent through
// the driver.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "drivertest.h"
#include "hwx/hwxcodes.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_flash_driver_i.h"

namespace dalv_driver_status {

using namespace dalvdrivertest;
using hwxsim::T401DriverNvm;

// Scripts the simulated driver's answers (status bytes, errors, busy periods) and checks the
// returned status, the requests logged and the time passed on the simulated clock. The first tests
// call the status, readiness and transaction functions on an opened adapter; the later ones send
// admin-queue commands through a fixture that opens it for them. Scripted answers and the log
// outlast a single call, so looped cases reset them each time round. Status polls and admin-queue
// commands share the kCommand flags, and only the field number tells them apart.
size_t Count(const std::vector<Request>& requests, bool write, uint32_t flags) {
  size_t count = 0;
  for (const Request& each : requests) count += each.write == write && each.flags == flags;
  return count;
}

TEST_F(DalvDriverTest, EachStatusByteOfTheDriverHasItsStatus) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  // Busy has two bytes, 3 and 4. Values above 5 have no status of their own and give
  // HWX_STATUS_IOCTL_FAILED, tried here at 6 and 0xFF.
  const struct {
    uint8_t byte;
    HWX_STATUS status;
  } cases[] = {
      {0, HWX_STATUS_SUCCESS},
      {1, HWX_STATUS_FLASH_READ_ACTIVE},
      {2, HWX_STATUS_FLASH_WRITE_ACTIVE},
      {3, HWX_STATUS_FLASH_BUSY},
      {4, HWX_STATUS_FLASH_BUSY},
      {5, HWX_STATUS_FLASH_IMAGE_AUTHENTICATION_FAILED},
      {6, HWX_STATUS_IOCTL_FAILED},
      {0xFF, HWX_STATUS_IOCTL_FAILED},
  };
  for (const auto& c : cases) {
    // As a uint8_t the value would be printed as a character.
    SCOPED_TRACE(int{c.byte});
    driver().AnswerStatuses({c.byte});
    EXPECT_EQ(_HwxDalvBaseDriverGetDriverStatus(handle), c.status);
  }
  Clear();
  // Here the request itself fails, which gives a different status from any byte the driver could
  // answer.
  driver().FailRequests(T401DriverNvm::Kind::kStatus, EIO, 1);
  EXPECT_EQ(_HwxDalvBaseDriverGetDriverStatus(handle), HWX_STATUS_IO_FAILURE);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].field, 15);
  EXPECT_EQ(Requests()[0].flags, kCommand);
  EXPECT_EQ(Requests()[0].length, 1u);
}

TEST_F(DalvDriverTest, TheReadinessWaitPollsWhileTheDriverIsBusy) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  // The number of polls is the wait divided by the grid: 100 ms / 20,000 us = 5, with 20 ms after
  // each busy answer. When that gives zero, or the grid is 0, the function returns success without
  // asking, so success alone does not prove the driver idle.
  const struct {
    const char* name;
    std::vector<uint8_t> statuses;
    UINT32 waitMs;
    UINT32 gridUs;
    HWX_STATUS status;
    size_t polls;
    uint64_t elapsedMs;
  } cases[] = {
      {"writing counts as ready", {2}, 4000, 20000, HWX_STATUS_SUCCESS, 1, 0},
      {"reading counts as ready", {1}, 4000, 20000, HWX_STATUS_SUCCESS, 1, 0},
      {"busy twice, then idle", {3, 4, 0}, 4000, 20000, HWX_STATUS_SUCCESS, 3, 40},
      {"busy beyond the time", std::vector<uint8_t>(10, 3), 100, 20000, HWX_STATUS_TIMEOUT, 5,
       100},
      {"a refused module", {5}, 4000, 20000, HWX_STATUS_FLASH_IMAGE_AUTHENTICATION_FAILED, 1, 0},
      {"no grid", {3}, 4000, 0, HWX_STATUS_SUCCESS, 0, 0},
      {"no time", {3}, 0, 20000, HWX_STATUS_SUCCESS, 0, 0},
      {"a time below the grid", {3}, 10, 20000, HWX_STATUS_SUCCESS, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The timeout case gets ten busy answers for its five polls, so the time limit ends the wait
    // and not a lack of answers.
    driver().AnswerStatuses(c.statuses);
    Clear();
    const uint64_t start = Now();
    EXPECT_EQ(_HwxDalvBaseDriverWaitForDriverReadiness(handle, c.waitMs, c.gridUs), c.status);
    EXPECT_EQ(Requests().size(), c.polls);
    EXPECT_EQ((Now() - start) / kMillisecond, c.elapsedMs);
    // Drops the answers a case left unread, such as those of the cases that never poll.
    driver().AnswerStatuses({});
  }
}

TEST_F(DalvDriverTest, ABusyDriverIsAskedAgainEvery100MsFor180Seconds) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  // At most 1,800 tries per request. With 1,799 busy answers the last try reads the control word
  // and one more request reads the word itself, 1,801 in all. With 1,800 the first request uses up
  // its tries and the word is never asked for.
  const struct {
    uint64_t busy;
    HWX_STATUS status;
    size_t requests;
  } cases[] = {
      // The valid bank's control word after 1,799 busy answers, then the word.
      {1799, HWX_STATUS_SUCCESS, 1801},
      {1800, HWX_STATUS_FLASH_BUSY, 1800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.busy);
    driver().AnswerBusy(c.busy);
    Clear();
    const uint64_t start = Now();
    UINT16 word = 0;
    EXPECT_EQ(HwxReadEeprom16(handle, 0x18, &word), c.status);
    EXPECT_EQ(Requests().size(), c.requests);
    // 1,799 waits of 100 ms, and the requests' own time.
    EXPECT_GE((Now() - start) / kMillisecond, 179900u);
    // No wait follows the last try: an 1,800th would bring the time to 180,000 ms and break this
    // bound.
    EXPECT_LT((Now() - start) / kMillisecond, 180000u);
    driver().AnswerBusy(0);
  }
}

TEST_F(DalvDriverTest, TheStopRequestEndsAnOpenTransactionOnly) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  EXPECT_EQ(_HwxDalvBaseDriverStopTransaction(handle, HWX_FLASH_MODULE_SHADOW_RAM),
            HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Requests().empty()) << "it would be a single write of a zero byte";
  const UINT8 byte = 0x40;
  // Only an open transaction gives the stop call something to end. The start request is then
  // cleared from the log, leaving the stop alone to be counted.
  ASSERT_EQ(_HwxBaseDriverWriteFlash(handle, HWX_IOCTL_START_TRANSACTION, 0, 0, &byte, 1),
            HWX_STATUS_SUCCESS);
  Clear();
  EXPECT_EQ(_HwxDalvBaseDriverStopTransaction(handle, HWX_FLASH_MODULE_SHADOW_RAM),
            HWX_STATUS_SUCCESS);
  ASSERT_EQ(Requests().size(), 1u);
  const Request stop = Requests()[0];
  EXPECT_TRUE(stop.write);
  // kLast without kFirst: both bits together make kSingle (0x300), a complete write of its own.
  EXPECT_EQ(stop.flags, kLast);
  EXPECT_EQ(stop.field, 0);
  EXPECT_EQ(stop.offset, 0u);
  EXPECT_EQ(stop.length, 1u);
  EXPECT_EQ(Global_BaseDriverWriteStarted, FALSE);
  EXPECT_EQ(model().shadowRam()[0], 0x0040) << "the transaction was dropped";
}

// The driverless admin-queue route.
class DalvDriverAqTest : public DalvDriverTest {
 protected:
  // On entry the length holds the size of the data buffer, on return the length of the answer. A
  // command without data passes null for both.
  HWX_STATUS Execute(dalv_aq_desc* desc, void* data, UINT16* length) {
    return _HwxDalvBaseDriverExecuteAqCommand(handle_, desc, data, length, TRUE);
  }
  void SetUp() override {
    Build();
    handle_ = Open();
  }
  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(DalvDriverAqTest, ACommandWithoutDataSends32BytesAndReads32Twice) {
  dalv_aq_desc desc{};
  desc.opcode = 0x0001;
  EXPECT_EQ(Execute(&desc, nullptr, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(desc.params.internal.param2 & 0xFFFF, 4u) << "the firmware's version came back";
  std::vector<Request> commands;
  // Field 0 keeps the command's own requests and leaves out the status polls, which use field 15.
  for (const Request& each : Requests())
    if (each.flags == kCommand && each.field == 0) commands.push_back(each);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_TRUE(commands[0].write);
  EXPECT_EQ(commands[0].length, 32u);
  for (size_t index : {1, 2}) {
    EXPECT_FALSE(commands[index].write);
    EXPECT_EQ(commands[index].length, 32u);
  }
}

TEST_F(DalvDriverAqTest, AFirmwareErrorComesBackWithDescriptorLengthAndData) {
  model().firmware().Script(0x0999, {.retval = 5, .buffer = {1, 2, 3, 4}, .count = 1,
                                     .datalen = 4});
  dalv_aq_desc desc{};
  desc.opcode = 0x0999;
  // The buffer is larger than the answer and filled with 0xEE, so a write past the four returned
  // bytes would show.
  std::vector<UINT8> data(8, 0xEE);
  UINT16 length = static_cast<UINT16>(data.size());
  // The returned status says only that the command failed; the firmware's own code is in the
  // descriptor's retval.
  EXPECT_EQ(Execute(&desc, data.data(), &length), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_EQ(desc.retval, 5);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(data, (std::vector<UINT8>{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}));
  // 32 + 4 bytes: the last read is sized by the answer's length, not by the caller's buffer of 8.
  EXPECT_EQ(Requests().back().length, 36u) << "descriptor and the data the answer holds";
}

// On the OS driver's route the library's own tools queue is never brought
// up: a raw send on it goes nowhere and says so.
TEST_F(DalvDriverAqTest, ARawSendOnAToolsQueueThatIsNotUpIsRefused) {
  std::vector<UINT8> descriptor(32, 0);
  descriptor[2] = 0x01;  // the version command
  Clear();
  EXPECT_EQ(_HwxDalvSendAdminQCmd(handle_, descriptor.data(), 32, nullptr, 0, FALSE),
            HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(Count(Requests(), true, kCommand), 0u) << "nothing sent";
}

TEST_F(DalvDriverAqTest, ABusyDriverIsAskedAgainEvery5Ms) {
  // Sending and reading the answer back are retried separately. Three refused sends and the
  // accepted one make four writes, and the 3 + 2 busy answers cost 5 ms each.
  driver().FailRequests(T401DriverNvm::Kind::kCommand, EBUSY, 3);
  driver().FailRequests(T401DriverNvm::Kind::kWriteback, EBUSY, 2);
  dalv_aq_desc desc{};
  desc.opcode = 0x0001;
  const uint64_t start = Now();
  EXPECT_EQ(Execute(&desc, nullptr, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Count(Requests(), true, kCommand), 4u);
  EXPECT_EQ((Now() - start) / kMillisecond, 25u) << "five busy answers";

  // Busy without end now: the command gives up while still sending, after 4,000 tries.
  driver().FailRequests(T401DriverNvm::Kind::kCommand, EBUSY);
  Clear();
  EXPECT_EQ(Execute(&desc, nullptr, nullptr), HWX_STATUS_FLASH_BUSY);
  EXPECT_EQ(Count(Requests(), true, kCommand), 4000u) << "4,000 tries";
}

TEST_F(DalvDriverAqTest, ADriverThatDoesNotBecomeReadyFailsTheCommandUnsent) {
  // The readiness wait comes before the send, and 300 busy answers are enough to outlast it. Its
  // timeout is passed on as the command's status.
  driver().AnswerStatuses(std::vector<uint8_t>(300, 3));
  dalv_aq_desc desc{};
  desc.opcode = 0x0001;
  EXPECT_EQ(Execute(&desc, nullptr, nullptr), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(Count(Requests(), true, kCommand), 0u);
}

}  // namespace dalv_driver_status
