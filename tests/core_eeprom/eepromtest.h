// The EEPROM tests' family: an adapter of the test family whose EEPROM slots
// serve an in-memory part. Like a real part whose upper address lines are not
// wired, it answers word i from cell i modulo its size; like a family, it
// refuses word indexes at or above the adapter's EepromInfo.SizeInWords and
// answers that as its size. Fault knobs make one read or write fail.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "adaptertest.h"
#include "hwx/hwx.h"

namespace eepromtest {

// What a faulted access answers.
constexpr HWX_STATUS kFault = HWX_STATUS_HARDWARE_FAILURE;

struct Part {
  std::vector<UINT16> cells;
  bool writable = true;
  // The n-th read or write (counted from 1) fails; 0: none.
  UINT32 failRead = 0;
  UINT32 failWrite = 0;
  // A failing write still changes the cell.
  bool faultedWriteLands = false;
  // Every read or write of this word index fails.
  std::optional<UINT32> failingWord;
  UINT32 reads = 0;
  UINT32 writeCount = 0;
  std::vector<std::pair<UINT32, UINT16>> writes;  // the writes that changed a cell
};
extern Part part;

class EepromTest : public adaptertest::AdapterTest {
 protected:
  EepromTest();

  // A part of size words, each holding a value of its own; the adapter
  // records that size.
  void Load(UINT32 size);

  HWX_ADAPTER_STRUCTURE& adapter() { return *handle_; }
  HWX_NDI_FUNCTION_TABLE& slots() { return handle_->NdiFunctions; }

  HWX_ADAPTER_HANDLE handle_;
};

}  // namespace eepromtest
