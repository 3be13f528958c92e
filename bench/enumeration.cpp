// Enumeration as the update tool makes it: the list of supported devices and
// the classification of each (initialise, identity, EEPROM size, the words
// that decide the update, release), on machines of 1, 32 and 128 supported
// devices (T312 ports). Host time per iteration and per device; how the
// latter grows with the machine shows work that does not scale.
//
// And one pass of the library's bus scan in kernel-driver mode (a
// configuration read of every segment, bus and device: about two million
// absent functions), which every adapter list in that mode makes twice: the
// simulator's cost per probe.
#include <benchmark/benchmark.h>

#include "benchmachine.h"
#include "linux/library/linuxdevice_i.h"

namespace {

void BM_Enumeration(benchmark::State& state) {
  const auto devices = static_cast<unsigned>(state.range(0));
  bench::CardMachine machine(devices);
  for (auto _ : state) {
    DIAX_ADAPTER_LIST list = bench::GenerateList();
    if (list == nullptr) return state.SkipWithError("no adapter list");
    const UINT32 listed = DiaxGetNumberOfAdaptersInList(list);
    bool classified = listed == devices;
    for (UINT32 index = 0; classified && index < listed; ++index)
      classified = bench::Classify(DiaxGetNthAdapter(list, index));
    DiaxFreeAdapterList(&list);
    if (!classified) return state.SkipWithError("a device was not listed or classified");
  }
  state.counters["per_device"] = benchmark::Counter(
      devices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Enumeration)->Arg(1)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_BusScan(benchmark::State& state) {
  bench::CardMachine machine(2, bench::CardMachine::Mode::KernelDriver);
  for (auto _ : state)
    if (_HwxReadPciDeviceCount() != 2) return state.SkipWithError("the scan missed a function");
}
BENCHMARK(BM_BusScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
