// The T312's I2C control register and the modules in its cages, driven line
// by line as the family's I2C code drives them, and the SDP pins of the
// cages.
#include <gtest/gtest.h>

#include <optional>

#include "casenames.h"
#include "hwxsim/sfpmodule.h"
#include "t312test.h"

namespace {

using namespace hwxsim::t312;
using hwxsim::T312Role;
using t312test::T312Driver;
using t312test::T312Test;

// Each poll waits 1 us, so the clock gets roughly 500 us to come up, well beyond the longest
// stretch tested below, 200000 ns or 200 us.
constexpr int kClockPolls = 500;
constexpr int kAckPolls = 10;

// The family's line steps on a working copy of the control register: every
// write is flushed, then a wait of 1 to 5 us.
class I2cMaster {
 public:
  // Only the address is kept, so the driver has to outlive the master.
  explicit I2cMaster(const T312Driver& driver) : driver_(&driver) {}

  // Polls needed for the clock to read high (0: it never did).
  int RaiseClock() {
    // The count of the successful poll is returned, not just success: 1 means the clock was high
    // at the first look, more means that something held it low.
    for (int poll = 1; poll <= kClockPolls; ++poll) {
      Set(kI2cClockOut, true);
      driver_->Wait(1);
      // The read replaces the working copy, so the next pass sets the clock bit again on fresh
      // contents.
      control_ = driver_->Read(kI2cControl);
      if ((control_ & kI2cClockIn) != 0) return poll;
    }
    return 0;
  }
  void LowerClock() {
    Set(kI2cClockOut, false);
    driver_->Wait(1);
  }
  // False when the line does not follow a 1.
  bool SetData(bool bit) {
    Set(kI2cDataOut, bit);
    driver_->Wait(3);
    // A 0 is not read back. Only a 1 can fail, when something else holds the line low.
    if (!bit) return true;
    control_ = driver_->Read(kI2cControl);
    return (control_ & kI2cDataIn) != 0;
  }
  // This looks at the last copy read, not at the register, so callers read the register first.
  bool Data() const { return (control_ & kI2cDataIn) != 0; }

  // Data falls while the clock is high, which is the I2C start condition. Raising data before the
  // clock lets the same steps serve as a repeated start inside ReadByte. The clock is left low,
  // ready for the first bit.
  void Start() {
    control_ = driver_->Read(kI2cControl);
    SetData(true);
    RaiseClock();
    driver_->Wait(5);
    SetData(false);
    driver_->Wait(4);
    LowerClock();
    driver_->Wait(5);
  }
  // Data has to be low before the clock rises, so that its rise under a high clock forms the stop
  // condition.
  void Stop() {
    control_ = driver_->Read(kI2cControl);
    SetData(false);
    RaiseClock();
    driver_->Wait(4);
    SetData(true);
    driver_->Wait(5);
  }
  bool ClockOutBit(bool bit) {
    control_ = driver_->Read(kI2cControl);
    // Data changes while the clock is still low. If a 1 does not show on the line, the bit is
    // given up without a clock pulse.
    if (!SetData(bit)) return false;
    RaiseClock();
    driver_->Wait(4);
    LowerClock();
    driver_->Wait(5);
    return true;
  }
  // Data is not released here: it must already be high, as OutByteAck leaves it, or the device
  // could not drive its bits.
  bool ClockInBit() {
    control_ = driver_->Read(kI2cControl);
    RaiseClock();
    driver_->Wait(4);
    control_ = driver_->Read(kI2cControl);
    const bool bit = Data();
    LowerClock();
    driver_->Wait(5);
    return bit;
  }
  // The byte, then the receiver's acknowledge.
  bool OutByteAck(uint8_t byte) {
    // The highest bit goes first: 0xA0 leaves as 1, 0, 1, 0, 0, 0, 0, 0.
    for (int bit = 7; bit >= 0; --bit)
      if (!ClockOutBit((byte >> bit & 1) != 0)) return false;
    control_ = driver_->Read(kI2cControl);
    // Releasing data for the ninth clock lets the receiver pull it low. A line that stays high
    // through all ten polls counts as no acknowledge.
    Set(kI2cDataOut, true);
    RaiseClock();
    driver_->Wait(4);
    bool acknowledged = false;
    for (int poll = 0; poll < kAckPolls && !acknowledged; ++poll) {
      control_ = driver_->Read(kI2cControl);
      acknowledged = !Data();
      driver_->Wait(1);
    }
    LowerClock();
    driver_->Wait(5);
    return acknowledged;
  }
  uint8_t InByte() {
    uint8_t byte = 0;
    // The first bit read ends up as bit 7, so 0, 0, 0, 1, 0, 0, 0, 0 gives 0x10.
    for (int bit = 0; bit < 8; ++bit) byte = static_cast<uint8_t>(byte << 1 | ClockInBit());
    return byte;
  }

  // One byte from a device: nothing when something is not acknowledged.
  std::optional<uint8_t> ReadByte(uint8_t device, uint8_t offset) {
    Start();
    if (!OutByteAck(device) || !OutByteAck(offset)) return Fail();
    // A second start without a stop keeps the offset just sent. The device address then goes out
    // with its read bit, 0xA0 becoming 0xA1.
    Start();
    if (!OutByteAck(device | 1)) return Fail();
    const uint8_t byte = InByte();
    // A 1 in the ninth bit withholds the acknowledge, telling the device that no further byte is
    // wanted.
    ClockOutBit(true);
    Stop();
    return byte;
  }
  bool WriteByte(uint8_t device, uint8_t offset, uint8_t byte) {
    Start();
    // The first byte refused skips the rest, but the stop below is sent either way.
    const bool done = OutByteAck(device) && OutByteAck(offset) && OutByteAck(byte);
    Stop();
    return done;
  }

 private:
  void Set(uint32_t bit, bool on) {
    control_ = on ? control_ | bit : control_ & ~bit;
    driver_->Write(kI2cControl, control_);
    // The flush gets the write to the card before the caller's wait begins; otherwise the line
    // timing would not hold.
    driver_->Flush();
  }
  // Each failed read goes through here, so the bus is released with a stop before the next
  // transfer.
  std::nullopt_t Fail() {
    Stop();
    return std::nullopt;
  }

  const T312Driver* driver_;
  uint32_t control_ = 0;
};

hwxsim::SfpModuleConfig Module(uint8_t identifier, uint8_t compliance) {
  hwxsim::SfpModuleConfig module;
  module.identification[0] = identifier;
  module.identification[3] = compliance;
  module.identification[37] = 0x02;
  module.identification[38] = 0x1F;
  module.identification[39] = 0x3A;
  module.identification[255] = 0x5A;
  module.diagnostics[110] = 0x08;
  return module;
}

TEST_F(T312Test, EachPortReadsTheModuleInItsOwnCage) {
  hwxsim::T312Config config;
  config.modules[0] = Module(0x03, 0x10);
  config.modules[1] = Module(0x03, 0x20);
  Build(config);
  const struct {
    uint8_t port;
    uint8_t device;
    uint8_t offset;
    uint8_t value;
  } reads[] = {
      {0, 0xA0, 0, 0x03},  {0, 0xA0, 3, 0x10},   {1, 0xA0, 3, 0x20},
      {1, 0xA0, 38, 0x1F}, {0, 0xA0, 255, 0x5A}, {0, 0xA2, 110, 0x08},
  };
  // Offset 3 differs between the two modules, so swapped cages would show up, and device 0xA2 must
  // reach the diagnostics bytes instead of the identification.
  for (const auto& read : reads) {
    SCOPED_TRACE(int{read.offset});
    I2cMaster master(port(read.port));
    EXPECT_EQ(master.ReadByte(read.device, read.offset), read.value);
  }
}

TEST_F(T312Test, AnEmptyCageNeverAcknowledges) {
  hwxsim::T312Config config;
  config.modules[1] = Module(0x03, 0x10);
  Build(config);
  I2cMaster master(port(0));
  EXPECT_EQ(master.ReadByte(0xA0, 0), std::nullopt);
  EXPECT_NE(port(0).Read(kI2cControl) & kI2cDataIn, 0u) << "the line is left high";
  I2cMaster other(port(1));
  EXPECT_EQ(other.ReadByte(0xA4, 0), std::nullopt) << "no device at 0xA4";
}

TEST_F(T312Test, WrittenBytesReadBack) {
  hwxsim::T312Config config;
  config.modules[0] = Module(0x03, 0x10);
  Build(config);
  I2cMaster master(port(0));
  // The byte starts as 0x08, so reading 0x00 proves the write took effect; the model's own copy is
  // checked as well as the bus.
  ASSERT_TRUE(master.WriteByte(0xA2, 110, 0x00));
  EXPECT_EQ(master.ReadByte(0xA2, 110), 0x00);
  EXPECT_EQ(model_->module(0)->diagnostics()[110], 0x00);
  EXPECT_EQ(master.ReadByte(0xA0, 0), 0x03) << "the other page is untouched";
}

class T312StretchTest : public T312Test, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(T312StretchTest, AStretchingModuleHoldsTheClockAfterEachByte) {
  const uint64_t stretch = GetParam();
  hwxsim::T312Config config;
  config.modules[0] = Module(0x03, 0x10);
  config.modules[0]->stretchNanoseconds = stretch;
  Build(config);
  I2cMaster master(port(0));
  master.Start();
  ASSERT_TRUE(master.OutByteAck(0xA0));
  // OutByteAck waits only 5 us after lowering the clock, so a 30 us stretch is still running here
  // and takes more than one poll.
  const int polls = master.RaiseClock();  // the first bit of the offset
  EXPECT_EQ(polls > 1, stretch > 0) << polls;
  EXPECT_GT(polls, 0) << "the clock comes up within the family's polls";
  master.LowerClock();
  master.Stop();
  EXPECT_EQ(master.ReadByte(0xA0, 3), 0x10) << "reads work across the stretches";
}

INSTANTIATE_TEST_SUITE_P(Stretches, T312StretchTest, ::testing::Values(0, 30000, 200000),
                         [](const auto& info) {
                           return "Stretch" + std::to_string(info.param) + "ns";
                         });

TEST_F(T312Test, AModuleThatStopsAcknowledgingFailsTheReadInTheMiddle) {
  hwxsim::T312Config config;
  config.modules[0] = Module(0x03, 0x10);
  Build(config);
  I2cMaster master(port(0));
  // The first read uses three acknowledges, for 0xA0, the offset and 0xA1. The second gets its
  // fourth for 0xA0 and then fails on the offset, before the repeated start.
  model_->module(0)->StopAcknowledgingAfter(4);
  EXPECT_EQ(master.ReadByte(0xA0, 3), 0x10) << "three acknowledges";
  EXPECT_EQ(master.ReadByte(0xA0, 0), std::nullopt) << "the fifth is missing";
  model_->module(0)->StopAcknowledgingAfter(std::nullopt);
  EXPECT_EQ(master.ReadByte(0xA0, 0), 0x03);
}

// The QSFP role: both ports reach one module, asking for the bus with SDP
// pin 0 and getting it on pin 1, one port at a time.
TEST_F(T312Test, TheQsfpCageIsSharedAndGrantedToOnePortAtATime) {
  hwxsim::T312Config config;
  config.role = T312Role::kQsfp;
  config.modules[0] = Module(0x0D, 0x10);
  Build(config);
  EXPECT_EQ(port(0).Read(kSdp) & kSdpI2cGrant, 0u) << "no grant without a request";
  port(0).Write(kSdp, port(0).Read(kSdp) | kSdpI2cRequest);
  // Port 1 asks while port 0 holds the bus, so its request is already waiting and needs no new
  // write when port 0 lets go.
  port(1).Write(kSdp, port(1).Read(kSdp) | kSdpI2cRequest);
  EXPECT_NE(port(0).Read(kSdp) & kSdpI2cGrant, 0u);
  EXPECT_EQ(port(1).Read(kSdp) & kSdpI2cGrant, 0u);
  I2cMaster first(port(0));
  EXPECT_EQ(first.ReadByte(0xA0, 0), 0x0D);
  port(0).Write(kSdp, port(0).Read(kSdp) & ~kSdpI2cRequest);
  EXPECT_NE(port(1).Read(kSdp) & kSdpI2cGrant, 0u) << "the waiting port gets the bus";
  I2cMaster second(port(1));
  EXPECT_EQ(second.ReadByte(0xA0, 3), 0x10);
}

TEST_F(T312Test, TheModulePresentPinFollowsTheCage) {
  hwxsim::T312Config config;
  config.modules[1] = Module(0x03, 0x10);
  Build(config);
  port(0).Write(kSdp, 0xFF);
  // 0xFB is the written 0xFF with bit 2 clear: that pin reports the cage whatever is written to
  // it.
  EXPECT_EQ(port(0).Read(kSdp), 0xFBu) << "pin 2 reads the empty cage";
  EXPECT_EQ(port(1).Read(kSdp), kSdpModulePresent);
}

}  // namespace
