/*
 * Sets up and tears down the simulated card for the tests and supplies their EEPROM contents.
 * Build has to run before the port, function and flash helpers, which rely on the card, the open
 * memory file and the drivers it creates.
 */
#include "t312test.h"

#include <fcntl.h>
#include <sys/mman.h>

namespace t312test {

std::vector<uint16_t> Pattern(size_t words, uint16_t seed) {
  std::vector<uint16_t> pattern(words);
  // The second term keeps blocks of 256 apart: with seed 0, word 256 is 0x3411 rather than 0x0100.
  for (size_t index = 0; index < words; ++index)
    pattern[index] = static_cast<uint16_t>(seed + index * 0x0101 + (index >> 8) * 0x3311);
  return pattern;
}

std::vector<uint16_t> NvmWithModule() {
  std::vector<uint16_t> nvm(0x48, 0);
  // The pointer leads to a length word, 3, and then the address, low byte first: 0x1F02 holds 02
  // and 1f.
  nvm[hwxsim::t312::kLanCoreModulePointer] = 0x40;
  nvm[0x40] = 3;
  nvm[0x41] = 0x1F02;
  nvm[0x42] = 0x003A;
  nvm[0x43] = 0x1000;
  return nvm;
}

// The mappings go while the machine is still installed, since members are destroyed after this
// body.
T312Test::~T312Test() {
  hwx::HwxHost& host = hwx::HwxGetHost();
  for (const Mapping& mapping : mapped_) host.Munmap(mapping.address, mapping.length);
  if (memFd_ >= 0) host.Close(memFd_);
}

void T312Test::Build(const hwxsim::T312Config& config) {
  config_ = config;
  card_ = &hwxsim::AddT312Card(machine_, "nic0", {0, 3, 0, 0}, config);
  model_ = &card_->model<hwxsim::T312Model>();
  hwx::HwxHost& host = hwx::HwxGetHost();
  memFd_ = host.Open("/dev/mem", O_RDWR | O_SYNC);
  for (uint8_t number = 0; number < hwxsim::t312::kPorts; ++number) {
    void* registers =
        host.Mmap(nullptr, hwxsim::t312::kRegisterWindow, PROT_READ | PROT_WRITE, MAP_SHARED,
                  memFd_, static_cast<off_t>(function(number).BarAddress(0)));
    ASSERT_NE(registers, MAP_FAILED);
    mapped_.push_back({static_cast<uint8_t*>(registers), hwxsim::t312::kRegisterWindow});
    drivers_.emplace_back(machine_, mapped_.back().address, config.eeprom.addressBits);
  }
}

uint8_t* T312Test::MapFlashWindow(uint8_t port) {
  const size_t length = hwxsim::T312FlashWindow(config_);
  void* window = hwx::HwxGetHost().Mmap(
      nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, memFd_,
      static_cast<off_t>(function(port).BarAddress(0) + hwxsim::T312RegisterWindow(config_)));
  // Only a successful mapping is recorded, so the destructor unmaps nothing else.
  if (window == MAP_FAILED) return nullptr;
  mapped_.push_back({static_cast<uint8_t*>(window), length});
  return mapped_.back().address;
}

}  // namespace t312test
