// An "fpga-100g" card on a machine of its own, built in code or from a
// machine file's settings and faults, with its PF's admin-queue rings.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "adminrings.h"
#include "hwxsim/fpga100g.h"
#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"

namespace fpga100gtest {

constexpr uint64_t kRingRam = 0x20000000;
constexpr uint64_t kRingRamStride = 0x100000;

// A card's functions as the tests reach them: registers, the clock and each
// function's admin rings.
class Access {
 public:
  Access(hwxsim::Machine& machine, hwxsim::Card& card)
      : card(card), model(card.model<hwxsim::Fpga100gModel>()), machine_(machine) {}

  uint32_t Read(uint64_t offset, uint8_t function = 0) {
    return model.HandleRead(*card.function(function), 0, offset, 4);
  }
  void Write(uint64_t offset, uint32_t value, uint8_t function = 0) {
    model.HandleWrite(*card.function(function), 0, offset, 4, value);
  }
  void Advance(uint64_t nanoseconds) { machine_.clock().Advance(nanoseconds); }
  // A function's rings, started.
  adminrings::Rings& Rings(uint8_t function = 0) {
    auto& rings = rings_[function];
    if (!rings)
      rings = std::make_unique<adminrings::Rings>(machine_, model, function,
                                                  hwxsim::fpga100g::kAdminQueue,
                                                  kRingRam + function * kRingRamStride);
    rings->Start();
    return *rings;
  }

  hwxsim::Card& card;
  hwxsim::Fpga100gModel& model;

 private:
  hwxsim::Machine& machine_;
  std::unique_ptr<adminrings::Rings> rings_[8];
};

struct OwnMachine {
  hwxsim::Machine machine;
};
struct Fpga100gCard : OwnMachine, Access {
  explicit Fpga100gCard(const hwxsim::Fpga100gConfig& config = {})
      : Access(machine, hwxsim::AddFpga100gCard(machine, "nic", {.bus = 5}, config)) {}
};

// Bytes laid straight into a card's flash, as a fixture sets it up.
inline void PatchFlash(hwxsim::SpiFlash& flash, uint32_t at, std::span<const uint8_t> bytes) {
  std::vector<uint8_t> image(flash.bytes().begin(), flash.bytes().end());
  std::copy(bytes.begin(), bytes.end(), image.begin() + at);
  flash.Load(image);
}

inline std::string MachineText(const std::string& settings, const std::string& faults) {
  return R"({"cards": [{"name": "nic", "model": "fpga-100g", "location": "0000:05:00", "settings": )" +
         settings + R"(, "faults": [)" + faults + "]}]}";
}

struct LoadedMachine {
  std::unique_ptr<hwxsim::Machine> machine;
};
struct Fpga100gFileCard : LoadedMachine, Access {
  explicit Fpga100gFileCard(const std::string& settings, const std::string& faults = "")
      : LoadedMachine{hwxsim::LoadMachine(MachineText(settings, faults), "fpga100g.json")},
        Access(*machine, *machine->FindCard("nic")) {}
};

// What loading the card says ("accepted" when it loads).
inline std::string Refusal(const std::string& settings, const std::string& faults = "") {
  try {
    Fpga100gFileCard nic(settings, faults);
  } catch (const hwxsim::MachineFileError& error) {
    return error.what();
  }
  return "accepted";
}

}  // namespace fpga100gtest
