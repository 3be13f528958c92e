/*
 * Serves the adapter's EEPROM slots from the global part, so that code under test reads and writes
 * its cells. The constructor resets the part before installing the slots. A test must call Load
 * before accessing words, because cell indexes are taken modulo the cell count.
 */
#include "eepromtest.h"

namespace eepromtest {

Part part;

namespace {

HWX_STATUS GetSize(HWX_ADAPTER_HANDLE handle, UINT32* size) {
  *size = handle->EepromInfo.SizeInWords;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS ReadWord(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT16* value) {
  if (index >= handle->EepromInfo.SizeInWords) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  // The counter moves first, so failRead 1 hits the first in-range read; refused indexes are not
  // counted.
  if (++part.reads == part.failRead || part.failingWord == index) return kFault;
  *value = part.cells[index % part.cells.size()];
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS WriteWord(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT16 data) {
  if (index >= handle->EepromInfo.SizeInWords) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  const bool fails = ++part.writeCount == part.failWrite || part.failingWord == index;
  if (part.writable && (!fails || part.faultedWriteLands)) {
    part.cells[index % part.cells.size()] = data;
    part.writes.emplace_back(index, data);
  }
  return fails ? kFault : HWX_STATUS_SUCCESS;
}

}  // namespace

EepromTest::EepromTest() : handle_(Initialize(adaptertest::Free())) {
  part = Part();
  slots().HwxFuncGetEepromSize = GetSize;
  slots().HwxFuncReadEeprom16 = ReadWord;
  slots().HwxFuncWriteEeprom16 = WriteWord;
}

void EepromTest::Load(UINT32 size) {
  part.cells.resize(size);
  // The odd multiplier keeps the 16-bit values distinct for up to 65,536 words.
  for (UINT32 i = 0; i < size; ++i) part.cells[i] = static_cast<UINT16>(i * 0x9E37 + 0x1234);
  adapter().EepromInfo.SizeInWords = size;
}

}  // namespace eepromtest
