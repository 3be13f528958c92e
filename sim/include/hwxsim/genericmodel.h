// A device model made of nothing but register files: one per function and
// memory BAR. Machine files use it for other vendors' devices; tests use it
// wherever a device only needs registers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "hwxsim/devicemodel.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

struct CardDescription;

// What a window of a generic device's BAR reaches instead of registers (a
// flash part's array): accesses at offsets from the window's start.
class MemoryWindow {
 public:
  virtual ~MemoryWindow() = default;
  virtual uint32_t WindowRead(uint64_t offset, unsigned width) = 0;
  virtual void WindowWrite(uint64_t offset, unsigned width, uint32_t value) = 0;
};

class GenericModel : public DeviceModel {
 public:
  // The registers of one function's BAR (made empty on first use).
  RegisterFile& registers(uint8_t function, int bar) { return files_[{function, bar}]; }
  // Accesses of [offset, offset + bytes) of a function's BAR reach the
  // window from now on; the model keeps it. Throws std::invalid_argument
  // when the range overlaps a window of that BAR.
  template <typename Window>
  Window& MapWindow(uint8_t function, int bar, uint64_t offset, uint64_t bytes,
                    std::unique_ptr<Window> window) {
    Window& mapped = *window;
    AddWindow(function, bar, offset, bytes, std::move(window));
    return mapped;
  }
  // Keeps a part that the model's registers reach (a flash part and the
  // sequencer in front of it) for as long as the model lives.
  template <typename Part>
  Part& Keep(std::unique_ptr<Part> part) {
    Part& kept = *part;
    parts_.push_back(std::shared_ptr<void>(std::move(part)));
    return kept;
  }

  uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) override;
  void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                 uint32_t value) override;

 private:
  struct Window {
    uint8_t function;
    int bar;
    uint64_t offset;
    uint64_t bytes;
    std::unique_ptr<MemoryWindow> target;
  };
  void AddWindow(uint8_t function, int bar, uint64_t offset, uint64_t bytes,
                 std::unique_ptr<MemoryWindow> window);
  Window* WindowAt(uint8_t function, int bar, uint64_t offset);

  std::map<std::pair<uint8_t, int>, RegisterFile> files_;
  std::vector<Window> windows_;
  std::vector<std::shared_ptr<void>> parts_;
};

// The "generic" row of the machine files' model table: defines the
// registers the file lists for each function.
std::unique_ptr<DeviceModel> CreateGenericModel(const CardDescription& card);

}  // namespace hwxsim
