// The parallel flash tests' machine: beside the adapter tests' cards, a
// device of the maker at 0000:06:00.0 whose BAR 2 is the memory window of a
// parallel flash part and whose register 0x10 of BAR 0 drives the part's
// write-enable input (bit 0). The adapter tests' family claims it; the
// fixture maps both BARs and fills the adapter's flash slots as a family of
// parallel parts would: the window's size, the window accessors for the
// bytes, register 0x10 for write enable and disable, the generic erase,
// image writes and verify.
#pragma once

#include <cstdint>
#include <vector>

#include "adaptertest.h"
#include "hwx/hwx.h"
#include "hwxflash.h"
#include "hwxsim/oplog.h"
#include "hwxsim/parallelflash.h"

namespace paralleltest {

class ParallelTest : public adaptertest::AdapterTest {
 protected:
  ~ParallelTest() override;

  // Adds the device with the part and its contents from byte 0, opens an
  // adapter for it and identifies the part as a family would
  // (FlashInfo's identifier and both sizes from the identification).
  void Build(const hwxsim::ParallelFlashConfig& config, const std::vector<uint8_t>& contents = {});
  hwxsim::ParallelFlash& part() { return *part_; }
  std::vector<hwxsim::Operation> Log(hwxsim::OperationKind kind) {
    return machine_.log().Select(kind, "parallel");
  }
  std::vector<uint8_t> Stored(uint32_t first, uint32_t count) const;

  HWX_ADAPTER_HANDLE handle_ = nullptr;

 private:
  hwxsim::ParallelFlash* part_ = nullptr;
  void* registers_ = nullptr;
};

// Contents that differ from erased flash almost everywhere, and an image.
std::vector<uint8_t> Junk(uint32_t count);
std::vector<uint8_t> Image(uint32_t count);

}  // namespace paralleltest
