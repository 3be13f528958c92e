// A machine with one simulated T312 card ("nic0" at 0000:03:00), installed
// as the host and register route, with both ports' registers mapped and a
// driver for each; the flash window is mapped on request.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/t312.h"
#include "t312driver.h"

namespace t312test {

constexpr uint64_t kMillisecond = 1000000;  // virtual nanoseconds

// Words that differ from their neighbours and from their address.
std::vector<uint16_t> Pattern(size_t words, uint16_t seed);
// An NVM whose port 0 LAN core module at word 0x40 holds 02:1f:3a:00:00:10.
std::vector<uint16_t> NvmWithModule();

class T312Test : public ::testing::Test {
 protected:
  ~T312Test() override;

  void Build(const hwxsim::T312Config& config = {});
  T312Driver& port(uint8_t number) { return drivers_.at(number); }
  hwxsim::PciFunction& function(uint8_t number) { return *card_->function(number); }
  // The port's flash window, mapped through /dev/mem.
  uint8_t* MapFlashWindow(uint8_t port);
  std::vector<hwxsim::Operation> EepromWrites() {
    return machine_.log().Select("eeprom-write", "nic0");
  }

  hwxsim::Machine machine_;
  hwxsim::ScopedMachine installed_{machine_};
  hwxsim::Card* card_ = nullptr;
  hwxsim::T312Model* model_ = nullptr;

 private:
  hwxsim::T312Config config_;
  int memFd_ = -1;
  struct Mapping {
    uint8_t* address;
    size_t length;
  };
  std::vector<Mapping> mapped_;
  std::vector<T312Driver> drivers_;
};

}  // namespace t312test
