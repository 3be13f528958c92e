// The server controllers' overheating response under the hardware
// semaphore, their firmware version from the NVM, the single-port
// firmware status and version and the host-interface checksum.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxsim/machine.h"
#include "hwxsim/tavipower.h"
#include "../../sim/devices/tavifirmware.h"
#include "hwxsim/taviserdes.h"
#include "module0/tavi_power.h"
#include "taviservicestest.h"

namespace taviservicestest {
namespace {

using FirmwareTest = TaviServicesTest;

constexpr UINT16 kT124Device = 0x1B30;  // type 65

TEST_F(FirmwareTest, OverheatingMitigationReadsTheThermalStatus) {
  struct Case {
    UINT32 status;
    UINT32 threshold0810C;
    HWX_OVH_MITIGATION_TYPES want;
  };
  // Bits 0 and 1 together give a power-down, so bit 0 takes precedence over the throttling that
  // bit 1 gives alone. Bit 13 leads to a host interrupt if bit 24 of register 0x810C is set as
  // well.
  const Case cases[] = {
      {0x3, 0, HWX_OVH_ADAPTER_POWER_DOWN},
      {0x2, 0, HWX_OVH_LINK_THROTTLING},
      {1u << 13, 1u << 24, HWX_OVH_HOST_INTERRUPT},
      {1u << 13, 0, HWX_OVH_NO_ACTION},  // the caution without its threshold armed
      {0, 1u << 24, HWX_OVH_NO_ACTION},
  };
  HWX_ADAPTER_HANDLE handle = Build(kT124Device);
  hwxsim::TaviPower& power = model().power();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.status);
    // Clears every status bit first, because the forced bits would otherwise carry over from the
    // case before.
    power.ForceThermalStatus(0xFFFFFFFF, false);
    power.ForceThermalStatus(c.status, true);
    SetRegister(handle, 0x810C, c.threshold0810C | 120);
    HWX_OVH_MITIGATION_TYPES mitigation = HWX_OVH_NOT_SUPPORTED;
    EXPECT_EQ(HwxGetOverheatingMitigation(handle, &mitigation), HWX_STATUS_SUCCESS);
    EXPECT_EQ(mitigation, c.want);
    BOOLEAN overheated = FALSE;
    EXPECT_EQ(HwxCheckOverheating(handle, &overheated), HWX_STATUS_SUCCESS);
    // The overheating check looks at the status bits alone, without the threshold: in the fourth
    // case bit 13 reports overheating although the mitigation is no action.
    EXPECT_EQ(overheated == TRUE, (c.status & 0x20202000) != 0);
  }
  // A semaphore never granted.
  model().HoldSwsm(0x3, true);
  // With the semaphore held from outside, both calls must give up with an error instead of reading
  // the sensor unprotected or waiting forever.
  HWX_OVH_MITIGATION_TYPES mitigation = HWX_OVH_NO_ACTION;
  EXPECT_EQ(HwxGetOverheatingMitigation(handle, &mitigation), HWX_STATUS_RESOURCE_UNAVAILABLE);
  BOOLEAN overheated = FALSE;
  EXPECT_EQ(HwxCheckOverheating(handle, &overheated), HWX_STATUS_RESOURCE_UNAVAILABLE);
}

// The semaphore is held as in the test above, yet the call succeeds. On a serdes port the answer
// is "not supported", and it must be given before any attempt to take the semaphore.
TEST_F(FirmwareTest, MitigationOnAFibrePortNeedsNoSemaphore) {
  hwxsim::TaviConfig config;
  config.media = {hwxsim::TaviMedia::kSerdes, hwxsim::TaviMedia::kSerdes};
  HWX_ADAPTER_HANDLE handle = Build(kT124Device, kToolFlags, config);
  model().HoldSwsm(0x3, true);
  HWX_OVH_MITIGATION_TYPES mitigation = HWX_OVH_NO_ACTION;
  EXPECT_EQ(HwxGetOverheatingMitigation(handle, &mitigation), HWX_STATUS_SUCCESS);
  EXPECT_EQ(mitigation, HWX_OVH_NOT_SUPPORTED);
}

TEST_F(FirmwareTest, ServerFirmwareVersionComesFromTheNvmBlock) {
  hwxsim::TaviConfig config;
  config.nvm.assign(0x200, 0);
  // A chain of pointers: word 0x51 gives 0x100, the word after that address gives the block at
  // 0x120, and the block's words 5 to 7 hold the version. 0x0B13 is month 11 and day 19, 0x0017 is
  // year 23 and 0x0102 is revision 1.2, each byte printed in decimal.
  config.nvm[0x51] = 0x100;
  config.nvm[0x101] = 0x120;
  config.nvm[0x125] = 0x0B13;
  config.nvm[0x126] = 0x0017;
  config.nvm[0x127] = 0x0102;
  HWX_ADAPTER_HANDLE handle = Build(kT124Device, kToolFlags, config);
  CHAR text[64] = {};
  EXPECT_EQ(HwxGetFirmwareVersion(handle, text), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(text, "DATE:11-19-23 REV:1.2");
  // The revision's word unreadable: the text is written with REV:0.0.
  model().FailReadsAt(0x127);
  std::memset(text, 0, sizeof text);
  // The caller gets an error and a text together: the date was read before the failing word and is
  // kept, so a filled buffer does not prove success.
  EXPECT_NE(HwxGetFirmwareVersion(handle, text), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(text, "DATE:11-19-23 REV:0.0");
}

TEST_F(FirmwareTest, SinglePortFirmwareStatusFollowsFwsm) {
  HWX_ADAPTER_HANDLE handle = Build(kT126);
  const bool valid = (Register(handle, 0x5B54) & 0x8000) != 0;
  // Starts from the opposite of the expected answer, so a call that succeeds without writing the
  // status fails the test. Bit 15 of register 0x5B54 decides which answer is expected.
  HWX_FIRMWARE_STATUS status = valid ? HWX_FIRMWARE_INVALID : HWX_FIRMWARE_VALID;
  EXPECT_EQ(_HwxT126GetFirmwareStatus(handle, &status), HWX_STATUS_SUCCESS);
  EXPECT_EQ(status, valid ? HWX_FIRMWARE_VALID : HWX_FIRMWARE_INVALID);
  EXPECT_EQ(_HwxT126GetFirmwareStatus(handle, nullptr), 1u);
}

// The version word lies 0x290 bytes into the firmware that NVM word 0x10
// points at; without a flash there is none.
TEST_F(FirmwareTest, SinglePortFirmwareVersionFromTheFlash) {
  std::vector<uint8_t> image(0x5000, 0xFF);
  // Stores a 16-bit word low byte first at twice its word number, since the image is addressed in
  // bytes and the NVM in words.
  const auto put = [&image](uint32_t word, uint16_t value) {
    image[2 * word] = static_cast<uint8_t>(value);
    image[2 * word + 1] = static_cast<uint8_t>(value >> 8);
  };
  put(0x10, 0x8004);  // the firmware at 16 KB
  put(0x12, 0x4000);  // bank 0 valid
  // The firmware starts at byte 0x4000, so its version word is at 0x4000 + 0x290. The high byte is
  // the major number: 7 and 3 print as REV:7.3.
  image[0x4290] = 3;
  image[0x4291] = 7;
  hwxsim::TaviConfig config{.device = kT126};
  config.flash = hwxsim::TaviFlashPart{.bytes = 0x200000, .jedec = {0x1F, 0x46, 0x01}, .image = image};
  AddCard(kT126, 3, config);
  AddCard(kT126, 4);
  Start();
  CHAR text[64] = {};
  ASSERT_EQ(HwxGetFirmwareVersion(Open(3), text), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(text, "REV:7.3");
  EXPECT_EQ(HwxGetFirmwareVersion(Open(4), text), HWX_STATUS_NO_FLASH);
}

TEST_F(FirmwareTest, ClockOffSendsItsTwoCommandsToTheFirmware) {
  hwxsim::TaviConfig config;
  config.firmware = {.present = true};
  HWX_ADAPTER_HANDLE handle = Build(kT123, kToolFlags, config);
  // Checked first because without valid firmware the commands are refused, as the next test shows,
  // and the list below would be empty for another reason.
  ASSERT_TRUE(_HwxTaviSharedCode(handle)->mac.arc_subsystem_valid);
  machine_.log().Clear();
  _HwxTaviHostInterfaceClockOff(&adapter(handle));
  // Collects the command codes, which the log keeps as addresses, in the order they were taken.
  // The order is part of the check: 0x00 has to come before 0x2F.
  std::vector<uint64_t> taken;
  for (const hwxsim::Operation& op : machine_.log().Select("host-command"))
    if (op.value == 1) taken.push_back(op.address);
  EXPECT_EQ(taken, (std::vector<uint64_t>{0x00, 0x2F}));
  // The firmware's clock has stopped.
  const UINT32 stopped = Register(handle, 0x8F14);
  // Moves virtual time on by 5 ms; a clock still running would change the register.
  machine_.clock().Advance(5000000);
  EXPECT_EQ(Register(handle, 0x8F14), stopped);
}

TEST_F(FirmwareTest, HostCommandsNeedTheFirmware) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  machine_.log().Clear();
  EXPECT_EQ(_HwxTaviHostInterfaceCommand(&adapter(handle), 0),
            HWX_STATUS_HOST_INTERFACE_COMMAND_FAILURE);
  // Returns no status, so the empty log is the evidence that nothing was sent to the absent
  // firmware.
  _HwxTaviHostInterfaceClockOff(&adapter(handle));
  EXPECT_TRUE(machine_.log().Select("host-command").empty());
}

TEST_F(FirmwareTest, FirmwareLoadAnswersByWhatTheSharedCodeSays) {
  using Failure = hwxsim::TaviFirmware::Failure;
  struct Case {
    const char* name;
    UINT32 bytes;
    Failure failure;
    HWX_STATUS status;
  };
  // 1028 bytes are 257 whole dwords, while 6 leaves a remainder of 2 and is turned down as a bad
  // parameter. The other two rows use a valid length, so their errors can come from the simulated
  // failure alone.
  const Case cases[] = {
      {"loaded", 1028, Failure::kNone, HWX_STATUS_SUCCESS},
      {"not whole dwords", 6, Failure::kNone, 1},
      {"interface disabled", 4, Failure::kDisabled, HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW},
      {"never started", 4, Failure::kNeverFinishes, HWX_STATUS_HOST_INTERFACE_COMMAND_FAILURE},
  };
  hwxsim::TaviConfig config;
  config.firmware = {.present = true};
  HWX_ADAPTER_HANDLE handle = Build(kT127, kToolFlags, config);
  std::vector<UINT8> image(1028, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().firmware().SetFailure(c.failure);
    machine_.log().Clear();
    EXPECT_EQ(_HwxLoadFirmware(handle, image.data(), c.bytes), c.status);
    // A load is logged just for the successful case; a refused or unfinished one must leave no
    // entry.
    EXPECT_EQ(machine_.log().Select("firmware-load").size(), c.status == 0 ? 1u : 0u);
  }
}

TEST(HostInterfaceChecksum, MakesTheHeaderSumToZero) {
  const UINT8 clockOff[] = {0x2F, 0, 0, 0};
  const UINT8 zero[] = {0, 0, 0, 0};
  // The checksum is the 8-bit complement of the sum: 0x2F + 0xD1 = 0x100, whose low byte is zero.
  // For a zero sum it wraps to 0 rather than 0x100.
  EXPECT_EQ(_HwxTaviUpdateHostInterfaceChecksum(clockOff, 4), 0xD1);
  EXPECT_EQ(_HwxTaviUpdateHostInterfaceChecksum(zero, 4), 0);
}

}  // namespace
}  // namespace taviservicestest
