// A "tavi" card built from a machine file with its settings and faults, and
// its ports' registers as the family's code reaches them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/tavi.h"

namespace tavi_file_card {

inline std::string MachineText(const std::string& settings, const std::string& faults) {
  return R"({"cards": [{"name": "lan", "model": "tavi", "location": "0000:05:00",
    "settings": )" +
         settings + R"(, "faults": [)" + faults + "]}]}";
}

struct TaviFileCard {
  explicit TaviFileCard(const std::string& settings, const std::string& faults = "")
      : machine(hwxsim::LoadMachine(MachineText(settings, faults), "gigabit.json")),
        card(*machine->FindCard("lan")),
        model(card.model<hwxsim::TaviModel>()) {}

  uint32_t Read(uint64_t offset, uint8_t port = 0) {
    return model.HandleRead(*card.function(port), 0, offset, 4);
  }
  void Write(uint64_t offset, uint32_t value, uint8_t port = 0) {
    model.HandleWrite(*card.function(port), 0, offset, 4, value);
  }
  void Advance(uint64_t nanoseconds) { machine->clock().Advance(nanoseconds); }

  std::unique_ptr<hwxsim::Machine> machine;
  hwxsim::Card& card;
  hwxsim::TaviModel& model;
};

// What loading the card says ("accepted" when it loads).
inline std::string Refusal(const std::string& settings, const std::string& faults = "") {
  try {
    TaviFileCard tavi(settings, faults);
  } catch (const hwxsim::MachineFileError& error) {
    return error.what();
  }
  return "accepted";
}

}  // namespace tavi_file_card
