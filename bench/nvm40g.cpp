// The NVM writes of a 40G card through its firmware, as the update tool
// makes them on a structured NVM of the first chip: the whole shadow-RAM
// image, a small module (the PCIe analog settings, 8 KB) and a large one
// (the option ROM, 1,160 KB), each on a fresh card.
//
// Host CPU time is Google Benchmark's. virtual_ms is the machine's virtual
// time for the write, from the call to its return; it does not depend on the
// host, so two builds of the library compare by it alone.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "hwx/hwx.h"
#include "hwxsim/machine.h"
#include "hwxsim/t401.h"
#include "linux/library/linuxlibraryos_i.h"

namespace {

constexpr double kNanosecondsPerMillisecond = 1e6;
constexpr UINT32 kToolInitFlags = HWX_INIT_FLAG_EEPROM | HWX_INIT_FLAG_FLASH;
constexpr UINT32 kShadowWords = 0x8000;
constexpr uint16_t kChecksumWord = 0x3F;
constexpr uint16_t kChecksumBase = 0xBABA;
constexpr uint32_t kSector = 0x1000;
constexpr uint16_t kIn4K = 0x8000;

// A pointer word and where it places its module or free area; a free area
// also has its size word (the next one) in 4 KB units.
struct Placed {
  uint16_t word;
  uint32_t offset;
  uint16_t units;  // 0: a module
};
constexpr Placed kLayout[] = {
    {0x03, 0x20000, 0},      // PCIe analog settings
    {0x05, 0x30000, 0},      // option ROM
    {0x40, 0x290000, 0x130}, // the free area of the large modules
    {0x46, 0x3C0000, 2},     // the free area of the small ones
};

// The card's default shadow RAM with the layout above and its checksum.
std::vector<uint16_t> LaidOutNvm() {
  std::vector<uint16_t> words = hwxsim::T401DefaultNvm();
  for (const Placed& placed : kLayout) {
    words[placed.word] = static_cast<uint16_t>(kIn4K | placed.offset / kSector);
    if (placed.units != 0) words[placed.word + 1u] = placed.units;
  }
  uint16_t sum = 0;
  for (uint32_t word = 0; word < words.size(); ++word)
    if (word != kChecksumWord) sum = static_cast<uint16_t>(sum + words[word]);
  words[kChecksumWord] = static_cast<uint16_t>(kChecksumBase - sum);
  return words;
}

// One card on a machine of its own, installed with the library started
// (kernel support driver) and the card's PF 0 opened with the tool's flags
// for the object's lifetime.
class FortyGigMachine {
 public:
  FortyGigMachine() {
    machine_.log().Mute("mmio-read");
    machine_.log().Mute("mmio-write");
    hwxsim::T401Config config;
    config.nvm = LaidOutNvm();
    hwxsim::AddT401Card(machine_, "nic", {.bus = 3}, config);
    machine_.kernelDriver().Install();
    machine_.kernelDriver().Load();
    machine_.kernelDriver().MakeNode();
    HWX_STATUS status = HwxInitializeOsEx({0, 0, 0});
    if (status != HWX_STATUS_SUCCESS)
      throw std::runtime_error("the library does not start: " + std::to_string(status));
    HWX_DEVICE_LOCATION location{};
    location.Pci.Bus = 3;
    status = HwxInitializeAdapter(location, nullptr, &handle_, kToolInitFlags);
    if (status != HWX_STATUS_SUCCESS)
      throw std::runtime_error("the card does not open: " + std::to_string(status));
  }
  ~FortyGigMachine() {
    HwxReleaseAdapter(handle_);
    HwxExitOs();
    _HwxOsSpecInitializeGlobalPointers();
  }
  FortyGigMachine(const FortyGigMachine&) = delete;
  FortyGigMachine& operator=(const FortyGigMachine&) = delete;

  HWX_ADAPTER_HANDLE handle() const { return handle_; }
  uint64_t now() { return machine_.clock().Now(); }

 private:
  hwxsim::Machine machine_;
  hwxsim::ScopedMachine installed_{machine_};
  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

// The write on a fresh card per iteration; virtual_ms its average virtual
// time.
template <typename Write>
void Measure(benchmark::State& state, Write write) {
  double nanoseconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto machine = std::make_unique<FortyGigMachine>();
    const uint64_t before = machine->now();
    state.ResumeTiming();
    const HWX_STATUS status = write(machine->handle());
    state.PauseTiming();
    nanoseconds += static_cast<double>(machine->now() - before);
    machine.reset();
    state.ResumeTiming();
    if (status != HWX_STATUS_SUCCESS)
      return state.SkipWithError(("the write failed: " + std::to_string(status)).c_str());
  }
  state.counters["virtual_ms"] = benchmark::Counter(nanoseconds / kNanosecondsPerMillisecond,
                                                    benchmark::Counter::kAvgIterations);
}

// The device's image with every word from 0x800 on changed, written with
// its own addresses (the card's default NVM has no address sections to
// keep).
void BM_ShadowRamImage(benchmark::State& state) {
  Measure(state, [](HWX_ADAPTER_HANDLE handle) {
    std::vector<UINT16> image(kShadowWords);
    HWX_STATUS status = HwxReadEepromBuffer16(handle, 0, kShadowWords, image.data());
    for (UINT32 word = 0x800; word < kShadowWords; ++word) image[word] ^= 0x5A5A;
    if (status == HWX_STATUS_SUCCESS)
      status = HwxWriteEepromImage(handle, image.data(), kShadowWords, TRUE, nullptr);
    return status;
  });
}

void UpdateModule(benchmark::State& state, HWX_FLASH_MODULES module, UINT32 bytes) {
  Measure(state, [&](HWX_ADAPTER_HANDLE handle) {
    std::vector<UINT8> data(bytes);
    for (UINT32 at = 0; at < bytes; ++at) data[at] = static_cast<UINT8>(at * 7 + at / 251);
    return HwxUpdateFlashModule(handle, module, data.data(), bytes);
  });
}
void BM_SmallModule(benchmark::State& state) {
  UpdateModule(state, HWX_FLASH_MODULE_PCIE_ANALOG, 0x2000);
}
void BM_LargeModule(benchmark::State& state) {
  UpdateModule(state, HWX_FLASH_MODULE_OPTION_ROM, 0x122000);
}

BENCHMARK(BM_ShadowRamImage)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SmallModule)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargeModule)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
