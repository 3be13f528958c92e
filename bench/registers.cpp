// Register access, host time per access:
// - HwxReadRegister32/HwxWriteRegister32 on a plain mapped page standing in
//   for a BAR (the product's path: one test of the register route, then a
//   volatile access) against a raw volatile access to the same page;
// - HwxReadMacRegister32/HwxWriteMacRegister32 through the device API with a
//   valid handle of a simulated T312 port, against HwxReadRegister32/
//   HwxWriteRegister32 at the same register of the port's mapped BAR: both
//   reach the device model, so the ratio is the device API's own cost (handle
//   check, dispatch, trace test) on top of the model's.
#include <sys/mman.h>

#include <memory>

#include "benchmachine.h"
#include "ratioreporter.h"

namespace {

// The device status register: read by every flush, no side effects.
constexpr HWX_REGISTER kStatusRegister = 0x8;
// A register that the T312 keeps as plain storage.
constexpr HWX_REGISTER kScratchRegister = 0x5100;

// An anonymous page standing in for a BAR.
class MappedPage {
 public:
  MappedPage()
      : address_(mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                      0)) {}
  ~MappedPage() {
    if (address_ != MAP_FAILED) munmap(address_, kPageBytes);
  }
  MappedPage(const MappedPage&) = delete;
  MappedPage& operator=(const MappedPage&) = delete;

  bool mapped() const { return address_ != MAP_FAILED; }
  volatile UINT32* registers() const { return static_cast<volatile UINT32*>(address_); }

 private:
  static constexpr size_t kPageBytes = 4096;
  void* address_;
};

void BM_RawVolatileRead(benchmark::State& state) {
  MappedPage page;
  if (!page.mapped()) return state.SkipWithError("mmap failed");
  for (auto _ : state) benchmark::DoNotOptimize(page.registers()[2]);
}
BENCHMARK(BM_RawVolatileRead);

void BM_HwxReadRegister32(benchmark::State& state) {
  MappedPage page;
  if (!page.mapped()) return state.SkipWithError("mmap failed");
  for (auto _ : state) benchmark::DoNotOptimize(HwxReadRegister32(page.registers() + 2));
}
BENCHMARK(BM_HwxReadRegister32);

void BM_RawVolatileWrite(benchmark::State& state) {
  MappedPage page;
  if (!page.mapped()) return state.SkipWithError("mmap failed");
  UINT32 value = 0;
  for (auto _ : state) page.registers()[2] = ++value;
}
BENCHMARK(BM_RawVolatileWrite);

void BM_HwxWriteRegister32(benchmark::State& state) {
  MappedPage page;
  if (!page.mapped()) return state.SkipWithError("mmap failed");
  UINT32 value = 0;
  for (auto _ : state) HwxWriteRegister32(page.registers() + 2, ++value);
}
BENCHMARK(BM_HwxWriteRegister32);

// One port of a simulated card, initialised as the tool does it, for the
// length of one benchmark.
class OpenPort {
 public:
  OpenPort() : machine_(1), list_(bench::GenerateList()) {
    node_ = list_ != nullptr ? DiaxGetNthAdapter(list_, 0) : nullptr;
    if (node_ != nullptr && DiaxInitializeAdapter(bench::kToolInitFlags, node_) == 0)
      handle_ = DiaxGetAdapterHandle(node_);
  }
  ~OpenPort() {
    if (node_ != nullptr) DiaxReleaseAdapter(node_);
    if (list_ != nullptr) DiaxFreeAdapterList(&list_);
  }
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;

  HWX_ADAPTER_HANDLE handle() const { return handle_; }
  // The register's address in the port's mapped BAR 0.
  volatile UINT32* Register(HWX_REGISTER offset) const {
    HWX_PHYSICAL_ADDRESS physical = 0;
    auto* base = static_cast<volatile UINT8*>(HwxGetRegisterSetAddress(handle_, &physical));
    return reinterpret_cast<volatile UINT32*>(base + offset);
  }

 private:
  bench::CardMachine machine_;
  DIAX_ADAPTER_LIST list_;
  DIAX_ADAPTER_NODE* node_ = nullptr;
  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

void BM_HwxReadMacRegister32(benchmark::State& state) {
  OpenPort port;
  if (port.handle() == nullptr) return state.SkipWithError("the port does not open");
  UINT32 value = 0;
  for (auto _ : state) {
    HwxReadMacRegister32(port.handle(), kStatusRegister, &value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_HwxReadMacRegister32);

void BM_HwxReadRegister32OnTheCard(benchmark::State& state) {
  OpenPort port;
  if (port.handle() == nullptr) return state.SkipWithError("the port does not open");
  volatile UINT32* status = port.Register(kStatusRegister);
  for (auto _ : state) benchmark::DoNotOptimize(HwxReadRegister32(status));
}
BENCHMARK(BM_HwxReadRegister32OnTheCard);

void BM_HwxWriteMacRegister32(benchmark::State& state) {
  OpenPort port;
  if (port.handle() == nullptr) return state.SkipWithError("the port does not open");
  UINT32 value = 0;
  for (auto _ : state) HwxWriteMacRegister32(port.handle(), kScratchRegister, ++value);
}
BENCHMARK(BM_HwxWriteMacRegister32);

void BM_HwxWriteRegister32OnTheCard(benchmark::State& state) {
  OpenPort port;
  if (port.handle() == nullptr) return state.SkipWithError("the port does not open");
  volatile UINT32* scratch = port.Register(kScratchRegister);
  UINT32 value = 0;
  for (auto _ : state) HwxWriteRegister32(scratch, ++value);
}
BENCHMARK(BM_HwxWriteRegister32OnTheCard);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_HwxReadRegister32", "BM_RawVolatileRead"},
                               {"BM_HwxWriteRegister32", "BM_RawVolatileWrite"},
                               {"BM_HwxReadMacRegister32", "BM_HwxReadRegister32OnTheCard"},
                               {"BM_HwxWriteMacRegister32", "BM_HwxWriteRegister32OnTheCard"}});
}
