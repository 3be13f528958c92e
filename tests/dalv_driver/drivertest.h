// A machine with one simulated 40G card ("nic3" at 0000:03:00) whose PF 0
// the OS network driver "dalv" owns as eth0, and the library started in
// driverless mode: an adapter opened there reaches the NVM through the
// driver's channel.
#pragma once

#include <linux/ethtool.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwx.h"
#include "hwxsim/osnetwork.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"
#include "linux/library/linuxbasedriver_i.h"
#include "platformtest.h"

namespace dalvdrivertest {

using dalvtest::kMillisecond;
using dalvtest::kToolFlags;

// The transaction flags of the channel's magic word.
constexpr uint32_t kFirst = 0x100;
constexpr uint32_t kContinue = 0x000;
constexpr uint32_t kLast = 0x200;
constexpr uint32_t kSingle = 0x300;
constexpr uint32_t kErase = 0x400;
constexpr uint32_t kChecksum = 0xA00;
constexpr uint32_t kCommand = 0xF00;

// One request of the driver's log, decoded.
struct Request {
  bool write;
  uint32_t flags;
  uint8_t field;
  uint32_t offset;
  uint32_t length;
  int error;
};

class DalvDriverTest : public platformtest::PlatformTest {
 protected:
  DalvDriverTest() {
    // The channel's transaction state lives as long as the program.
    Global_BaseDriverReadStarted = FALSE;
    Global_BaseDriverWriteStarted = FALSE;
  }
  ~DalvDriverTest() override { platformtest::ReleaseAdapters(); }

  void Build(const hwxsim::T401Config& config = {}) {
    model_ = &hwxsim::AddT401Card(machine_, "nic3", {0, 3, 0, 0}, config)
                  .model<hwxsim::T401Model>();
    drivers().Load("dalv", "1.0");
    drivers().Bind({0, 3, 0, 0}, "dalv", "eth0");
    ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  }
  // The adapter opened as the update tool opens it; the log starts empty.
  HWX_ADAPTER_HANDLE Open(UINT32 flags = kToolFlags) {
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(HwxInitializeAdapter(dalvtest::Location(), nullptr, &handle, flags),
              HWX_STATUS_SUCCESS);
    drivers().ClearEepromRequests();
    return handle;
  }

  hwxsim::OsNetworkDrivers& drivers() { return machine_.networkDrivers(); }
  hwxsim::T401Model& model() { return *model_; }
  hwxsim::T401DriverNvm& driver() { return model_->driverNvm(); }
  void Advance(uint64_t nanoseconds) { machine_.clock().Advance(nanoseconds); }
  uint64_t Now() { return machine_.clock().Now(); }

  // The requests the driver got since the opening or the last Clear.
  std::vector<Request> Requests() {
    std::vector<Request> requests;
    for (const hwxsim::EepromRequest& each : drivers().eepromRequests())
      requests.push_back({each.command == ETHTOOL_SEEPROM, each.magic & 0xFF00,
                          static_cast<uint8_t>(each.magic & 0xFF), each.offset, each.length,
                          each.error});
    return requests;
  }
  // The writes among them (requests that change the NVM): transaction
  // writes, erases and checksum requests.
  std::vector<Request> NvmWrites() {
    std::vector<Request> writes;
    for (const Request& each : Requests())
      if (each.write && each.flags != kCommand) writes.push_back(each);
    return writes;
  }
  void Clear() { drivers().ClearEepromRequests(); }

 private:
  hwxsim::T401Model* model_ = nullptr;
};

}  // namespace dalvdrivertest
