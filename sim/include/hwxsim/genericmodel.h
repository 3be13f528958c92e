// A device model made of nothing but register files: one per function and
// memory BAR. Machine files use it for other vendors' devices; tests use it
// wherever a device only needs registers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "hwxsim/devicemodel.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

struct CardDescription;

class GenericModel : public DeviceModel {
 public:
  // The registers of one function's BAR (made empty on first use).
  RegisterFile& registers(uint8_t function, int bar) { return files_[{function, bar}]; }

  uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) override;
  void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                 uint32_t value) override;

 private:
  std::map<std::pair<uint8_t, int>, RegisterFile> files_;
};

// The "generic" row of the machine files' model table: defines the
// registers the file lists for each function.
std::unique_ptr<DeviceModel> CreateGenericModel(const CardDescription& card);

}  // namespace hwxsim
