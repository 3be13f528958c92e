// The 40G family's bit-banged I2C master and checksummed combined access on
// management port 0's simulated bus: the bytes on the wire, the three
// attempts with bus clears, the device's bad-request and bad-status answers,
// PHY flash ownership around the locked forms, and the I2C PHY EEPROM
// board's PHY reached through it by the generic PHY EEPROM engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "dalvphytest.h"
#include "hwx/hwx.h"
#include "hwxsim/eepromphy.h"
#include "hwxsim/i2cbus.h"
#include "module5/dalv_phy_i.h"

namespace {

using dalvphytest::kPhyMessages;
using hwxsim::EepromPhy;
using hwxsim::T401PhyDebugRequest;
using testing::HasSubstr;

constexpr UINT16 kEepromPhyBoard = 0x7445;
constexpr UINT8 kEepromPhyAddress = 0xBE;
constexpr UINT8 kSpyAddress = 0x50;

// A device on the bus that keeps what it hears: every address byte after a
// start (its own or not, as long as no device before it took the transfer),
// and the bytes written to it; it answers reads from a queue (then 0xFF).
class Spy : public hwxsim::I2cDevice {
 public:
  bool Address(uint8_t address) override {
    addresses.push_back(address);
    if ((address & 0xFE) != kSpyAddress) return false;
    if ((address & 1) == 0) received.emplace_back();
    return true;
  }
  bool Receive(uint8_t byte) override {
    received.back().push_back(byte);
    return true;
  }
  uint8_t Transmit() override {
    if (answers.empty()) return 0xFF;
    const uint8_t byte = answers.front();
    answers.pop_front();
    return byte;
  }

  std::vector<uint8_t> addresses;
  std::vector<std::vector<uint8_t>> received;  // per write phase
  std::deque<uint8_t> answers;
};

class DalvI2cTest : public dalvphytest::DalvPhyTest {
 protected:
  // The spy hangs on the bus itself, so that it hears addresses muted on
  // the port too.
  HWX_ADAPTER_HANDLE StartWithSpy() {
    HWX_ADAPTER_HANDLE handle = Start(kEepromPhyBoard);
    model().i2cBus(0).Attach(spy_);
    return handle;
  }
  EepromPhy& Phy() { return *model().phys().eepromPhy(); }
  size_t Count(const std::string& messages, const std::string& line) {
    size_t count = 0;
    for (size_t at = messages.find(line); at != std::string::npos;
         at = messages.find(line, at + 1))
      ++count;
    return count;
  }

  Spy spy_;
};

TEST_F(DalvI2cTest, TheChecksumIsTheComplementOfTheOnesComplementSum) {
  struct Case {
    UINT8 first;
    UINT8 second;
    UINT8 sum;
  };
  const Case cases[] = {{0x24, 0x34, 0x58}, {0xFF, 0x01, 0x01}, {0x80, 0x80, 0x01},
                        {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}};
  for (const Case& c : cases)
    EXPECT_EQ(_HwxDalvI2cCsumAdd(c.first, c.second), c.sum) << int{c.first} << "+" << int{c.second};

  // On the wire: writing 0xABCD at 0x1234, then reading it.
  HWX_ADAPTER_HANDLE handle = StartWithSpy();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(_HwxDalvWriteI2CCombinedUnlocked(handle, 0x1234, 0xABCD, kSpyAddress),
            HWX_STATUS_SUCCESS);
  spy_.answers = {0xAB, 0xCD, 0x00};
  UINT16 value = 0;
  EXPECT_EQ(_HwxDalvReadI2CCombinedUnlocked(handle, 0x1234, &value, kSpyAddress),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xABCD);
  EXPECT_EQ(spy_.received, (std::vector<std::vector<uint8_t>>{{0x24, 0x34, 0xAB, 0xCD, 0x2E},
                                                              {0x25, 0x34, 0xA6}}));
  EXPECT_EQ(spy_.addresses, (std::vector<uint8_t>{0x50, 0x51, 0x50, 0x51}));
  // STOP leaves the lines released and the port out of bit-banged mode.
  const UINT32 parameters = Peek(0x881AC);
  EXPECT_EQ(parameters & 0x100, 0u);
  EXPECT_EQ(parameters & 0x2800, 0x2800u);
}

TEST_F(DalvI2cTest, TheEepromPhysRegistersMakeARoundTripUnderOwnership) {
  HWX_ADAPTER_HANDLE handle = Start(kEepromPhyBoard);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxWriteI2CCombined(handle, EepromPhy::kImageWritten, 0xD232, kEepromPhyAddress),
            HWX_STATUS_SUCCESS);
  UINT16 value = 0;
  EXPECT_EQ(HwxReadI2CCombined(handle, EepromPhy::kImageWritten, &value, kEepromPhyAddress),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xD232);
  EXPECT_EQ(HwxReadI2CCombined(handle, 0, &value, kEepromPhyAddress), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, EepromPhy::kIdentifier);
  EXPECT_EQ(Requests().size(), 6u) << "ownership taken and given back around each transfer";
  EXPECT_FALSE(handle->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_FALSE(firmware().resourceHolder());
}

TEST_F(DalvI2cTest, OwnershipHeldBeforehandIsNeitherTakenNorReleased) {
  HWX_ADAPTER_HANDLE handle = Start(kEepromPhyBoard);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxAcquirePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
  UINT16 value = 0;
  EXPECT_EQ(HwxReadI2CCombined(handle, 0, &value, kEepromPhyAddress), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxWriteI2CCombined(handle, EepromPhy::kImageWritten, 1, kEepromPhyAddress),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Requests(), (std::vector<T401PhyDebugRequest>{{0, 0x30}}));
  EXPECT_TRUE(handle->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_EQ(firmware().resourceHolder(), 0);

  // Ownership that cannot be taken: no transfer.
  ASSERT_EQ(HwxReleasePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
  RefusePhyDebug(1);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY_READ);
  MarkMessages();
  EXPECT_EQ(HwxReadI2CCombined(handle, 0, &value, kEepromPhyAddress),
            HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_PHY_READ),
              HasSubstr("ERROR: Failed to acquire PHY NVM ownership\n"));
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_PHY_READ).find("I2C read: device"), std::string::npos);
}

TEST_F(DalvI2cTest, ASilentDeviceGetsThreeAttemptsWithBusClearsBetween) {
  struct Case {
    const char* name;
    bool read;
    const char* failure;
  };
  const Case cases[] = {
      {"read", true, "ERROR I2C read: clock out device address failed\n"},
      {"write", false, "ERROR I2C write: clock out device address failed\n"},
  };
  HWX_ADAPTER_HANDLE handle = StartWithSpy();
  ASSERT_NE(handle, nullptr);
  model().i2c().MuteDevice(0, kEepromPhyAddress, true);
  HwxEnableDebugPrint(kPhyMessages);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spy_.addresses.clear();
    MarkMessages();
    UINT16 value = 0;
    const HWX_STATUS status =
        c.read ? _HwxDalvReadI2CCombinedUnlocked(handle, 0, &value, kEepromPhyAddress)
               : _HwxDalvWriteI2CCombinedUnlocked(handle, 0, 1, kEepromPhyAddress);
    EXPECT_EQ(status, HWX_STATUS_IO_FAILURE);
    // A bus clear's nine pulses with data high read as an address byte 0xFF.
    EXPECT_EQ(spy_.addresses, (std::vector<uint8_t>{0xBE, 0xFF, 0xBE, 0xFF, 0xBE}));
    const std::string steps = Messages(c.read ? HWX_DEBUG_MASK_PHY_READ : HWX_DEBUG_MASK_PHY_WRITE);
    EXPECT_EQ(Count(steps, c.failure), 3u) << steps;
    EXPECT_EQ(Count(steps, "success"), 0u);
    EXPECT_EQ(Count(Messages(kPhyMessages), "ERROR: I2C ACK was not received.\n"), 3u);
  }
}

TEST_F(DalvI2cTest, TheBadRequestAnswerFailsAnAttemptOnlyWithItsChecksum) {
  struct Case {
    const char* name;
    // The bytes each attempt's read takes: value, checksum, and one more
    // that the bus fetches after the master's final 0 bit.
    std::deque<uint8_t> answers;
    HWX_STATUS status;
    UINT16 value;
    std::vector<uint8_t> addresses;
  };
  const std::vector<Case> cases = {
      {"0xBADA with 0xBD, then the value", {0xBA, 0xDA, 0xBD, 0xFF, 0x12, 0x34, 0x00, 0xFF},
       HWX_STATUS_SUCCESS, 0x1234, {0x50, 0x51, 0xFF, 0x50, 0x51}},
      {"0xBADA with another checksum", {0xBA, 0xDA, 0x00, 0xFF}, HWX_STATUS_SUCCESS, 0xBADA,
       {0x50, 0x51}},
      {"0xBADA with 0xBD three times",
       {0xBA, 0xDA, 0xBD, 0xFF, 0xBA, 0xDA, 0xBD, 0xFF, 0xBA, 0xDA, 0xBD, 0xFF},
       HWX_STATUS_IO_FAILURE, 0xBADA,
       {0x50, 0x51, 0xFF, 0x50, 0x51, 0xFF, 0x50, 0x51}},
  };
  HWX_ADAPTER_HANDLE handle = StartWithSpy();
  ASSERT_NE(handle, nullptr);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY_READ);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spy_.addresses.clear();
    spy_.answers = c.answers;
    MarkMessages();
    UINT16 value = 0;
    EXPECT_EQ(_HwxDalvReadI2CCombinedUnlocked(handle, 0x10, &value, kSpyAddress), c.status);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(spy_.addresses, c.addresses);
    if (c.status == HWX_STATUS_SUCCESS)
      EXPECT_THAT(Messages(HWX_DEBUG_MASK_PHY_READ), HasSubstr("I2C read: success - 0x"));
    else
      EXPECT_EQ(Count(Messages(HWX_DEBUG_MASK_PHY_READ), "ERROR I2C read: invalid XSUM\n"), 3u);
  }
}

TEST_F(DalvI2cTest, AWriteWhoseStatusIsNot0xFFFails) {
  HWX_ADAPTER_HANDLE handle = Start(kEepromPhyBoard);
  ASSERT_NE(handle, nullptr);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY_WRITE);
  Phy().AnswerBadStatus(true);
  EXPECT_EQ(HwxWriteI2CCombined(handle, EepromPhy::kImageWritten, 0x1111, kEepromPhyAddress),
            HWX_STATUS_IO_FAILURE);
  EXPECT_EQ(Count(Messages(HWX_DEBUG_MASK_PHY_WRITE), "ERROR I2C write: invalid XSUM\n"), 3u);
  Phy().AnswerBadStatus(false);
  MarkMessages();
  EXPECT_EQ(HwxWriteI2CCombined(handle, EepromPhy::kImageWritten, 0x2222, kEepromPhyAddress),
            HWX_STATUS_SUCCESS);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_PHY_WRITE), HasSubstr("I2C write: success (atempt 0)\n"));
}

// The generic I2C PHY EEPROM engine on the board that carries that PHY.
TEST_F(DalvI2cTest, TheI2cPhyEepromEngineRunsOnTheBoard) {
  HWX_ADAPTER_HANDLE handle = Start(kEepromPhyBoard);
  ASSERT_NE(handle, nullptr);
  UINT32 size = 0;
  EXPECT_EQ(HwxGetPhyEepromSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0xFFFFu);
  EXPECT_EQ(handle->PhyInfo.PhyAddress, kEepromPhyAddress);
  UINT16 version = 0;
  EXPECT_EQ(HwxGetPhyFirmwareVersion(handle, &version), HWX_STATUS_SUCCESS);
  EXPECT_EQ(version, 0x0410);
  EXPECT_EQ(HwxWritePhyEeprom8(handle, 0x321, 0xA5), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Phy().eeprom()[0x321], 0xA5);
  UINT8 byte = 0;
  Phy().eeprom()[0x40] = 0x3C;
  EXPECT_EQ(HwxReadPhyEeprom8(handle, 0x40, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x3C);
  EXPECT_FALSE(handle->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_FALSE(firmware().resourceHolder());
}

}  // namespace
