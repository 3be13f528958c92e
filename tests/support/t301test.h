// A machine with simulated T301 cards served by the real module 2, the
// library started driverless: "opt0" at 0000:08:00, and for tables of cases
// "opt<n>" at bus 8 + n. Tests of the first 10G family open a card with
// Open() and reach its shared code through Hw().
#pragma once

#include <cstdint>

#include "hwx/hwx.h"
#include "hwxsim/t301.h"
#include "module2/sedn_type.h"
#include "platformtest.h"

namespace t301test {

HWX_DEVICE_LOCATION Location(UINT8 bus = 8);

class T301Test : public platformtest::PlatformTest {
 protected:
  // Releases every adapter still open.
  ~T301Test() override;

  // Adds "opt0" to the machine and starts the library.
  void Build(const hwxsim::T301Config& config = {});
  // Adds a card at 0000:bus:00 (before Start); the first is model().
  hwxsim::T301Model& Add(const hwxsim::T301Config& config, UINT8 bus);
  // Starts the library (driverless unless the options say otherwise).
  void Start(HWX_OS_INIT_OPTIONS options = {1, 0, 0});
  // The adapter of the card on the bus; the test fails when initialisation
  // does, and the answer is then null.
  HWX_ADAPTER_HANDLE Open(UINT32 flags = platformtest::kToolFlags, UINT8 bus = 8);
  // The shared code's record of an open adapter.
  static sedn_hw* Hw(HWX_ADAPTER_HANDLE handle);
  // Leaves the card's register reads and writes out of the operation log.
  void MuteRegisterAccesses();
  // The EEPROM words the card's part has been asked to program since the
  // log was last cleared.
  std::vector<uint64_t> ProgrammedWords();

  hwxsim::T301Model& model() { return *model_; }
  uint32_t Peek(uint64_t offset) { return model_->registers().Peek(offset); }
  void Poke(uint64_t offset, uint32_t value) { model_->registers().Poke(offset, value); }

  hwxsim::Card* card_ = nullptr;
  hwxsim::T301Model* model_ = nullptr;
};

}  // namespace t301test
