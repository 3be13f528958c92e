// The registers the diagnostics' register test writes, and the stuck-bit
// knobs of the models and the copper PHY.
#include <gtest/gtest.h>

#include "hwxsim/mdiophy.h"
#include "t312test.h"

namespace {

using namespace hwxsim::t312;
using t312test::T312Test;

constexpr uint32_t kOnes = 0xFFFFFFFF;

class TestedRegistersTest : public T312Test {
 protected:
  // Writes all ones to each offset and answers what each reads back.
  std::vector<uint32_t> Ones(const std::vector<uint64_t>& offsets) {
    std::vector<uint32_t> read;
    for (const uint64_t offset : offsets) {
      port(0).Write(offset, kOnes);
      read.push_back(port(0).Read(offset));
    }
    return read;
  }
  void DeviceReset() {
    port(0).Write(kDeviceControl, kDeviceControlReset);
    port(0).Wait(100000);
  }
};

TEST_F(TestedRegistersTest, TheyKeepTheirBitsAndADeviceResetClearsThem) {
  Build();
  const std::vector<uint64_t> offsets{0x810,  0x3200, 0x320C, 0x4298, 0x11010,
                                      0x6040, 0x6044, 0x67C0, 0x1FC0, 0x1FC4};
  EXPECT_EQ(Ones(offsets), (std::vector<uint32_t>{kOnes, kOnes, kOnes, kOnes, 0xF80000FF,
                                                  0xFFFFFF80, kOnes, 0xFFFFFF80, kOnes, kOnes}));
  // A transmit queue the card's test does not cover stays storage.
  EXPECT_EQ(Ones({0x7F40}), std::vector<uint32_t>{kOnes});
  DeviceReset();
  for (const uint64_t offset : offsets) EXPECT_EQ(port(0).Read(offset), 0u) << offset;
}

TEST_F(TestedRegistersTest, TheLaterGenerationAddsItsOwnAndAllQueues) {
  hwxsim::T312Config config;
  config.device = 0x7340;
  Build(config);
  const std::vector<uint64_t> offsets{0x4330, 0xF630, 0x7FC0, 0xD000, 0xDFC4};
  EXPECT_EQ(Ones(offsets), (std::vector<uint32_t>{kOnes, kOnes, 0xFFFFFF80, kOnes, kOnes}));
  DeviceReset();
  for (const uint64_t offset : offsets) EXPECT_EQ(port(0).Read(offset), 0u) << offset;
}

TEST_F(TestedRegistersTest, StuckBitsReadTheirValueWhateverIsWritten) {
  Build();
  model_->SetStuckBits({.offset = 0x4298, .mask = 0x0000FF00, .value = 0x00001200, .function = 0});
  EXPECT_EQ(Ones({0x4298}), std::vector<uint32_t>{0xFFFF12FF});
  EXPECT_EQ(model_->registers(0).Peek(0x4298), kOnes);
  // A narrow read sees the bytes it covers.
  EXPECT_EQ(model_->HandleRead(function(0), 0, 0x4299, 1), 0x12u);
  // The other port and other registers are untouched.
  port(1).Write(0x4298, kOnes);
  EXPECT_EQ(port(1).Read(0x4298), kOnes);
  EXPECT_EQ(Ones({0x3200}), std::vector<uint32_t>{kOnes});
  model_->ClearStuckBits();
  EXPECT_EQ(port(0).Read(0x4298), kOnes);
}

TEST_F(TestedRegistersTest, APhyRegisterCanHaveStuckBits) {
  hwxsim::T312Config config;
  config.role = hwxsim::T312Role::kCopper;
  Build(config);
  hwxsim::MdioPhy& phy = *model_->phy(0);
  phy.Write(30, 0x10, 0xFFFF, machine_.clock());
  phy.StickBits(30, 0x10, 0x0101, 0x0100);
  EXPECT_EQ(phy.Read(30, 0x10, machine_.clock()), 0xFFFE);
  EXPECT_EQ(phy.Read(30, 0x11, machine_.clock()), 0u);
  EXPECT_EQ(phy.Get(30, 0x10), 0xFFFF);
  phy.StickBits(30, 0x10, 0, 0);
  EXPECT_EQ(phy.Read(30, 0x10, machine_.clock()), 0xFFFF);
}

}  // namespace
