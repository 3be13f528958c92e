// Machine files: a simulated machine described in JSON (format in
// sim/README.md). A file is checked whole and built into a fresh machine,
// which is handed over only when everything succeeded; any problem throws
// MachineFileError with a message that names the file and the entry, e.g.
// "demo.json: cards[1].functions[0].bars[0]: size 0x3000 is not a power of two".
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hwxsim/machine.h"

namespace hwxsim {

class MachineFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A card as the file describes it: what a model factory gets.
struct RegisterDescription {
  int bar = 0;
  uint64_t offset = 0;
  uint32_t value = 0;
  uint32_t writable = 0;
};

struct CapabilityDescription {
  uint8_t id = 0;
  std::vector<uint8_t> body;
  size_t offset = 0;  // a fixed place in configuration space; 0: the next free one
  // The body's bits the host may write, byte by byte from its start
  // (missing bytes: read-only).
  std::vector<uint8_t> writable;
};

struct ExtendedCapabilityDescription {
  uint16_t id = 0;
  uint8_t version = 0;
  std::vector<uint8_t> body;
  size_t offset = 0;  // a fixed place in configuration space; 0: the next free one
  // The body's bits the host may write, byte by byte from its start
  // (missing bytes: read-only).
  std::vector<uint8_t> writable;
};

// A field of configuration space outside the capabilities: its value after
// a reset and the bits the host may write.
struct ConfigFieldDescription {
  size_t offset = 0;
  unsigned width = 4;
  uint32_t value = 0;
  uint32_t writable = 0;
};

struct FunctionDescription {
  PciFunctionSpec spec;
  std::vector<CapabilityDescription> capabilities;
  std::vector<ExtendedCapabilityDescription> extendedCapabilities;
  std::vector<ConfigFieldDescription> configFields;
  std::vector<RegisterDescription> registers;
};

// What a fault of a machine file does to its card when its trigger falls
// due: at once, after the card's model has been asked for a number of
// register accesses, or at a virtual time (nanoseconds after the machine
// started).
using FaultAction = std::function<void(Card& card)>;

struct FaultDescription {
  enum class Trigger { kStart, kAccesses, kTime };
  Trigger trigger = Trigger::kStart;
  uint64_t at = 0;
  // kAccesses: the accesses are counted from the first register access to
  // this function (nothing: from the machine's start), or with
  // countedFromOpening from each opening of its registers afresh.
  std::optional<uint8_t> countedFrom;
  bool countedFromOpening = false;
  FaultAction action;
};

struct CardDescription {
  std::string name;
  std::string model;
  PciAddress location;
  std::vector<FunctionDescription> functions;
  // What a model's row read from the card's "settings", for its factory.
  std::any settings;
  std::vector<FaultDescription> faults;
};

// Adds the description's capabilities, extended capabilities and
// configuration fields to the function built from it.
void AddCapabilities(PciFunction& function, const FunctionDescription& description);
// Adds a card of the model whose functions are built from the descriptions,
// each with its capabilities.
Card& AddDescribedCard(Machine& machine, std::string name, PciAddress location,
                       std::unique_ptr<DeviceModel> model,
                       const std::vector<FunctionDescription>& functions);

// Builds the machine described by text; fileName is used in messages.
std::unique_ptr<Machine> LoadMachine(std::string_view text, const std::string& fileName);
// Reads and builds the machine file at path.
std::unique_ptr<Machine> LoadMachineFile(const std::string& path);

}  // namespace hwxsim
