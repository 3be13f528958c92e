// The simulated machines of the benchmarks: T312 cards whose EEPROM holds the
// update tool's built-in image, with the library started in driverless mode,
// and the steps of the tool's road through the library's public API.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "diax/diax.h"
#include "hwx/hwx.h"
#include "hwxsim/machine.h"
#include "hwxsim/t312.h"

namespace bench {

// The update tool's image: 16,384 words, linked in from the tool's build.
constexpr UINT32 kImageWords = 16384;
std::span<const UINT16> BuiltInImage();

// What the tool opens a device with: EEPROM access and flash mapping.
constexpr UINT32 kToolInitFlags = HWX_INIT_FLAG_EEPROM | HWX_INIT_FLAG_FLASH;

// A machine with the given number of supported devices (PCI functions): two-port
// T312 cards on buses 1, 2, ..., with an SFP+ module in each cage, the last
// card with port 1 removed when the number is odd. The machine is installed and the library started
// for the object's lifetime (in driverless mode, or in kernel-driver mode with the machine's driver
// installed); register accesses are not logged (an update makes millions).
class CardMachine {
 public:
  enum class Mode { Driverless, KernelDriver };
  explicit CardMachine(unsigned devices, Mode mode = Mode::Driverless);
  ~CardMachine();
  CardMachine(const CardMachine&) = delete;
  CardMachine& operator=(const CardMachine&) = delete;

  hwxsim::Machine& machine() { return machine_; }
  hwxsim::T312Model& model(unsigned card) { return *models_.at(card); }

 private:
  hwxsim::Machine machine_;
  hwxsim::ScopedMachine installed_{machine_};
  std::vector<hwxsim::T312Model*> models_;
};

// The tool's enumeration: the list of supported devices, not initialised.
// Nothing on failure.
DIAX_ADAPTER_LIST GenerateList();

// The tool's classification of one node: initialise it, read what the device
// table and the log show (branding, location, MAC address, vendor
// information, EEPROM size), the two words that say whether the NVM needs the
// update and the two version words of the report, release it. False when the
// node cannot be initialised.
bool Classify(DIAX_ADAPTER_NODE* node);

// The tool's update of one node: initialise it, copy the device's own ranges
// from its EEPROM into a copy of the image, write the image in 1,024-word
// buffers, update the checksum, release. False at the first failure.
bool Update(DIAX_ADAPTER_NODE* node);

}  // namespace bench
