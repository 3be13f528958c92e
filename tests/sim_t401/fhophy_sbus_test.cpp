// The simulated 25G PHY's SBus at its MDIO registers, from a machine file:
// operations and their busy bits, instruction memories filled by bursts
// while open, interrupts and their answers, the firmware setting, the
// faults, and what a power-up clears.
#include <gtest/gtest.h>

#include <vector>

#include "hwxsim/fhophy.h"
#include "hwxsim/fhophysbus.h"
#include "t401rings.h"

namespace t401_fhophy_sbus {

using hwxsim::FhoProcessor;
using t401test::T401FileCard;

constexpr unsigned kDevice = 31;

// One PHY's SBus driven at its registers.
class Sbus {
 public:
  Sbus(T401FileCard& nic, uint8_t port, uint8_t device)
      : phy_(*nic.model.phys().fhoPhy(port, device)), clock_(nic.machine->clock()) {}

  // Runs an operation: the execute register's reads until it is done.
  std::vector<uint16_t> Execute(uint16_t command, uint8_t receiver, uint8_t reg) {
    Write(0xF441, command);
    Write(0xF442, static_cast<uint16_t>(receiver << 8 | reg));
    Write(0xF443, 1);
    std::vector<uint16_t> reads;
    for (int poll = 0; poll < 4 && (reads.empty() || reads.back() != 0); ++poll)
      reads.push_back(Read(0xF443));
    return reads;
  }
  std::vector<uint16_t> Put(uint8_t receiver, uint8_t reg, uint32_t value) {
    Write(0xF445, static_cast<uint16_t>(value >> 16));
    Write(0xF444, static_cast<uint16_t>(value));
    return Execute(0x21, receiver, reg);
  }
  uint32_t Get(uint8_t receiver, uint8_t reg) {
    Execute(0x22, receiver, reg);
    return uint32_t{Read(0xF449)} << 16 | Read(0xF448);
  }
  hwxsim::FhoPhySbus& part() { return phy_.sbus(); }
  hwxsim::FhoPhy& phy() { return phy_; }

 private:
  uint16_t Read(uint16_t reg) { return phy_.Read(kDevice, reg, clock_); }
  void Write(uint16_t reg, uint16_t value) { phy_.Write(kDevice, reg, value, clock_); }

  hwxsim::FhoPhy& phy_;
  hwxsim::VirtualClock& clock_;
};

const std::vector<uint16_t> kBusyOnce = {3, 0};

TEST(FhoPhySbus, OperationsMemoriesAndInterrupts) {
  T401FileCard nic(R"({"device": "0x7409", "phy_firmware": {
      "sbus": {"version": "0x1234"},
      "serdes": {"build": 7, "image": [1, 2, 3, 4]}}})");
  Sbus sbus(nic, 1, 2);
  // Storage of any receiver, each operation busy for one read.
  EXPECT_EQ(sbus.Put(0x42, 0x99, 0xCAFEF00D), kBusyOnce);
  EXPECT_EQ(sbus.Get(0x42, 0x99), 0xCAFEF00Du);
  EXPECT_EQ(sbus.part().Register(0x42, 0x99), 0xCAFEF00Du);
  EXPECT_EQ(nic.model.phys().fhoPhy(1, 1)->sbus().Register(0x42, 0x99), 0u);

  // The SerDes memory takes writes only while open, emptied on opening.
  sbus.Put(0xFF, 0x0A, 0x00090008);
  EXPECT_TRUE(sbus.part().Memory(FhoProcessor::Serdes).empty());
  sbus.Put(0xFF, 7, 0x10);
  sbus.Put(0xFF, 0, 0x40000000);
  for (const uint32_t pair : {0x00020001u, 0x00040003u}) sbus.Put(0xFF, 0x0A, pair);
  EXPECT_EQ(sbus.part().Memory(FhoProcessor::Serdes), (std::vector<uint16_t>{1, 2, 3, 4}));
  EXPECT_FALSE(sbus.part().Running(FhoProcessor::Serdes));
  sbus.Put(0xFF, 0, 0);
  sbus.Put(0xFF, 7, 2);
  EXPECT_TRUE(sbus.part().Running(FhoProcessor::Serdes));
  // The SBus master's needs the burst bit as well.
  sbus.Put(0xFD, 1, 0x240);
  sbus.Put(0xFD, 0x14, 0x11112222);
  sbus.Put(0xFD, 3, 0x80000000);
  sbus.Put(0xFD, 0x14, 0x33334444);
  EXPECT_EQ(sbus.part().Memory(FhoProcessor::SbusMaster), (std::vector<uint16_t>{0x4444, 0x3333}));

  // Interrupts: the answer is busy on its first read.
  struct Case {
    const char* name;
    uint8_t receiver;
    uint8_t request;
    uint32_t value;
    uint8_t answer;
    uint32_t busy;
    uint32_t expected;
  };
  sbus.part().SetTrainingLog(3, 0xD105, 0xBEEF);
  const Case cases[] = {
      {"SBus master version", 0xFD, 2, 0, 8, 0x8000, 0x1234u << 16},
      {"SBus master build", 0xFD, 2, 0x00070001, 8, 0x8000, 0x0021u << 16},
      {"SBus master CRC, no image", 0xFD, 2, 2, 8, 0x8000, 1u << 16},
      {"SerDes version", 1, 3, 0, 4, 0x10000, 0x1061},
      {"SerDes build", 2, 3, 0x3F0000, 4, 0x10000, 7},
      {"SerDes CRC, matching", 1, 3, 0x3C0000, 4, 0x10000, 0},
      {"training log of lane 3", 4, 3, 0x3D0000 | 0xD105, 4, 0x10000, 0xBEEF},
      {"training log unset", 3, 3, 0x3D0000 | 0xD105, 4, 0x10000, 0},
      {"unknown code", 1, 3, 0x120000, 4, 0x10000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sbus.Put(c.receiver, c.request, c.value);
    if (c.receiver == 0xFD) sbus.Put(0xFD, 7, 1);
    EXPECT_EQ(sbus.Get(c.receiver, c.answer), c.expected | c.busy);
    EXPECT_EQ(sbus.Get(c.receiver, c.answer), c.expected);
  }
  // A SerDes memory not matching the image answers 1.
  sbus.Put(0xFF, 0, 0x40000000);
  sbus.Put(0xFF, 0x0A, 0x00020001);
  sbus.Put(1, 3, 0x3C0000);
  sbus.Get(1, 4);
  EXPECT_EQ(sbus.Get(1, 4), 1u);

  // A power-up forgets registers, memories and answers; the training logs
  // stay.
  sbus.phy().Reset();
  EXPECT_EQ(sbus.part().Register(0x42, 0x99), 0u);
  EXPECT_TRUE(sbus.part().Memory(FhoProcessor::Serdes).empty());
  EXPECT_EQ(sbus.Get(1, 4), 0u);
  sbus.Put(4, 3, 0x3D0000 | 0xD105);
  sbus.Get(4, 4);
  EXPECT_EQ(sbus.Get(4, 4), 0xBEEFu);
}

TEST(FhoPhySbus, FaultsAndTheirRefusals) {
  {
    T401FileCard nic(R"({"device": "0x7408"})",
                     R"({"fault": "sbus_busy", "after": 1, "count": 1},
                        {"fault": "phy_crc_mismatch", "module": "sbus"})");
    Sbus sbus(nic, 0, 3);
    EXPECT_EQ(sbus.Put(0xFD, 9, 1), kBusyOnce);
    EXPECT_EQ(sbus.Put(0xFD, 9, 2), (std::vector<uint16_t>(4, 3)));
    EXPECT_EQ(sbus.part().Register(0xFD, 9), 1u) << "the stuck write is dropped";
    EXPECT_EQ(sbus.Put(0xFD, 9, 3), kBusyOnce);
    // No image, yet the check fails.
    sbus.Put(0xFD, 2, 2);
    sbus.Put(0xFD, 7, 1);
    sbus.Get(0xFD, 8);
    EXPECT_EQ(sbus.Get(0xFD, 8), 0u);
  }
  {
    T401FileCard nic(R"({"device": "0x7408"})",
                     R"({"fault": "sbus_busy", "stage": "interrupt"},
                        {"fault": "phy_crc_mismatch", "module": "serdes"})");
    Sbus sbus(nic, 0, 0);
    sbus.Put(1, 3, 0x3C0000);
    for (int read = 0; read < 3; ++read) EXPECT_EQ(sbus.Get(1, 4), 0x10000u | 1);
  }
  const char* refused[][2] = {
      {R"({"device": "0x7408"})", R"({"fault": "sbus_busy", "stage": "data"})"},
      {R"({"device": "0x7408"})", R"({"fault": "phy_crc_mismatch", "module": "yorl"})"},
      {R"({"device": "0x7408"})", R"({"fault": "phy_crc_mismatch"})"},
      {R"({"device": "0x7408", "phy_firmware": {"yorl": {}}})", ""},
      {R"({"device": "0x7408", "phy_firmware": {"sbus": {"image": [65536]}}})", ""},
  };
  for (const auto& [settings, faults] : refused)
    EXPECT_NE(t401test::Refusal(settings, faults), "accepted") << settings << faults;
}

}  // namespace t401_fhophy_sbus
