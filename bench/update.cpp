// A full update of one card on the simulated machine, as the update tool
// makes it: the list of supported devices, the classification of both
// ports, then at port 0 the kept ranges, sixteen 1,024-word buffer writes of
// the tool's image, the checksum update and the release.
//
// Host CPU time is Google Benchmark's. The other figures are the machine's
// and do not depend on the host: the update's virtual time and its split
// (waiting for the EEPROM's write cycles, clocking bits into and out of it,
// and the rest: semaphores, register-path reads, releases, adapter set-up),
// the register reads and writes per EEPROM word of the image, and the
// EEPROM's own floor for the same traffic: the pages it programmed times its
// write-cycle time plus the bits it took at the fastest clock the bit-banged
// path could use. virtual_s / floor_s is how far the update is from the part.
#include <memory>

#include <benchmark/benchmark.h>

#include "benchmachine.h"

namespace {

constexpr double kNanosecondsPerSecond = 1e9;
// One clock period on the bit-banged path: two line changes, each followed
// by the 1 us that the path lets every line settle.
constexpr double kFastestBitNanoseconds = 2000;

// What the machine has counted so far.
struct Sample {
  uint64_t now = 0;
  hwxsim::SpiTraffic traffic;
  uint64_t pages = 0;
  uint64_t reads = 0;
  uint64_t writes = 0;
};

Sample Take(bench::CardMachine& machine) {
  hwxsim::T312Model& model = machine.model(0);
  Sample sample{machine.machine().clock().Now(), model.eeprom().traffic(),
                model.eeprom().pagesWritten()};
  for (uint8_t port = 0; port < hwxsim::t312::kPorts; ++port) {
    sample.reads += model.registers(port).accesses().reads;
    sample.writes += model.registers(port).accesses().writes;
  }
  return sample;
}

// The update's part of the figures, summed over the iterations.
struct Totals {
  double virtualNanoseconds = 0;
  double waitNanoseconds = 0;
  double clockingNanoseconds = 0;
  double pages = 0;
  double bits = 0;
  double reads = 0;
  double writes = 0;
  double floorNanoseconds = 0;

  void Add(const Sample& before, const Sample& after, uint64_t writeCycleNanoseconds) {
    virtualNanoseconds += static_cast<double>(after.now - before.now);
    waitNanoseconds +=
        static_cast<double>(after.traffic.waitNanoseconds - before.traffic.waitNanoseconds);
    clockingNanoseconds +=
        static_cast<double>(after.traffic.clockingNanoseconds - before.traffic.clockingNanoseconds);
    const auto newPages = static_cast<double>(after.pages - before.pages);
    const auto newBits = static_cast<double>(after.traffic.bits - before.traffic.bits);
    pages += newPages;
    bits += newBits;
    reads += static_cast<double>(after.reads - before.reads);
    writes += static_cast<double>(after.writes - before.writes);
    floorNanoseconds +=
        newPages * static_cast<double>(writeCycleNanoseconds) + newBits * kFastestBitNanoseconds;
  }
};

// Enumeration and classification of every device, then the update of the
// first; false at the first failure.
bool UpdateOneCard() {
  DIAX_ADAPTER_LIST list = bench::GenerateList();
  if (list == nullptr) return false;
  bool done = DiaxGetNumberOfAdaptersInList(list) != 0;
  for (UINT32 index = 0; done && index < DiaxGetNumberOfAdaptersInList(list); ++index)
    done = bench::Classify(DiaxGetNthAdapter(list, index));
  done = done && bench::Update(DiaxGetNthAdapter(list, 0));
  DiaxFreeAdapterList(&list);
  return done;
}

void BM_FullUpdate(benchmark::State& state) {
  Totals totals;
  for (auto _ : state) {
    state.PauseTiming();
    auto machine = std::make_unique<bench::CardMachine>(2);
    const Sample before = Take(*machine);
    state.ResumeTiming();
    const bool done = UpdateOneCard();
    state.PauseTiming();
    totals.Add(before, Take(*machine), machine->model(0).eeprom().config().writeCycleNanoseconds);
    machine.reset();
    state.ResumeTiming();
    if (!done) return state.SkipWithError("the update failed");
  }
  const auto average = [](double total) {
    return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
  };
  const auto seconds = [&](double nanoseconds) {
    return average(nanoseconds / kNanosecondsPerSecond);
  };
  const double words = static_cast<double>(bench::kImageWords * state.iterations());
  state.counters["virtual_s"] = seconds(totals.virtualNanoseconds);
  state.counters["cycle_wait_s"] = seconds(totals.waitNanoseconds);
  state.counters["clocking_s"] = seconds(totals.clockingNanoseconds);
  state.counters["other_s"] =
      seconds(totals.virtualNanoseconds - totals.waitNanoseconds - totals.clockingNanoseconds);
  state.counters["pages"] = average(totals.pages);
  state.counters["bits"] = average(totals.bits);
  state.counters["reads/word"] = benchmark::Counter(totals.reads / words);
  state.counters["writes/word"] = benchmark::Counter(totals.writes / words);
  state.counters["floor_s"] = seconds(totals.floorNanoseconds);
  state.counters["virtual/floor"] =
      benchmark::Counter(totals.virtualNanoseconds / totals.floorNanoseconds);
}
BENCHMARK(BM_FullUpdate)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
