// A "t401" card on a machine of its own, reached through its admin-queue
// sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adminrings.h"
#include "hwxsim/adminqueue.h"
#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"

namespace t401test {

using hwxsim::AdminDescriptor;

using adminrings::Command;
using adminrings::kDefaultFlags;
using adminrings::kMicrosecond;
using adminrings::kMillisecond;
using adminrings::kReadsBuffer;
using adminrings::kWritesBuffer;
using adminrings::Param;
using adminrings::Rings;

// RAM for the rings of each PF and of the tools set.
constexpr uint64_t kRingRam = 0x20000000;
constexpr uint64_t kRingRamStride = 0x100000;

// A card's PFs as the tests reach them: registers, the clock and the rings
// of each queue set.
class Access {
 public:
  Access(hwxsim::Machine& machine, hwxsim::Card& card)
      : card(card), model(card.model<hwxsim::T401Model>()), machine_(machine) {}

  uint32_t Read(uint64_t offset, uint8_t pf = 0) {
    return model.HandleRead(*card.function(pf), 0, offset, 4);
  }
  void Write(uint64_t offset, uint32_t value, uint8_t pf = 0) {
    model.HandleWrite(*card.function(pf), 0, offset, 4, value);
  }
  void Advance(uint64_t nanoseconds) { machine_.clock().Advance(nanoseconds); }
  // A PF's own rings, started.
  Rings& Pf(uint8_t pf) { return Start(pf, hwxsim::t401::kPfAdminQueue, pf); }
  // The tools rings, through a PF's window.
  Rings& Tools(uint8_t through = 0) { return Start(through, hwxsim::t401::kToolsAdminQueue, 4); }

  hwxsim::Card& card;
  hwxsim::T401Model& model;

 private:
  Rings& Start(uint8_t pf, const hwxsim::AdminQueueRegisters& set, unsigned slot) {
    if (!rings_[slot])
      rings_[slot] =
          std::make_unique<Rings>(machine_, model, pf, set, kRingRam + slot * kRingRamStride);
    rings_[slot]->Start();
    return *rings_[slot];
  }
  hwxsim::Machine& machine_;
  std::unique_ptr<Rings> rings_[5];
};

// A shadow-RAM image: a valid control word and the words given; the rest
// erased.
inline std::vector<uint16_t> Image(const std::map<uint16_t, uint16_t>& words) {
  std::vector<uint16_t> image(hwxsim::t401::kShadowWords, 0xFFFF);
  image[0] = 0x0040;
  for (const auto& [word, value] : words) image[word] = value;
  return image;
}

// A card on a machine of its own (made first).
struct T401Machine {
  hwxsim::Machine machine;
};
struct T401Card : T401Machine, Access {
  explicit T401Card(const hwxsim::T401Config& config = {})
      : Access(machine, hwxsim::AddT401Card(machine, "nic", {.bus = 4}, config)) {}
};

// The card of a machine-file text's "settings" and "faults".
inline std::string MachineText(const std::string& settings, const std::string& faults = "") {
  return R"({"cards": [{"name": "nic", "model": "t401", "location": "0000:04:00", "settings": )" +
         settings + R"(, "faults": [)" + faults + "]}]}";
}

struct LoadedMachine {
  std::unique_ptr<hwxsim::Machine> machine;
};
struct T401FileCard : LoadedMachine, Access {
  explicit T401FileCard(const std::string& settings, const std::string& faults = "")
      : LoadedMachine{hwxsim::LoadMachine(MachineText(settings, faults), "t401.json")},
        Access(*machine, *machine->FindCard("nic")) {}
};

// What loading the card says ("accepted" when it loads).
inline std::string Refusal(const std::string& settings, const std::string& faults = "") {
  try {
    T401FileCard nic(settings, faults);
  } catch (const hwxsim::MachineFileError& error) {
    return error.what();
  }
  return "accepted";
}

}  // namespace t401test
