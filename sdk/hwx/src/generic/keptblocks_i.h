// The keep-configuration merge the families share: the protected blocks of a
// new image and of the device (from the device's current words, or the
// caller's own list), checked block by block for equal sizes, then the
// device's block contents read into buffers of their own and written into
// the image under each block's mask.
//
// A family's shared code describes its blocks (word address, size, mask,
// buffer) in a record of its own type; `Shared` answers the three walks over
// that type:
//   bool List(Block* blocks, UINT16* count, UINT32 mask, UINT16* words, UINT32 size)
//     (a null list only counts),
//   bool Read(Block* blocks, UINT16 count, UINT16* words, UINT32 size),
//   bool Write(Block* blocks, UINT16 count, UINT16* words, UINT32 size).
#pragma once

#include <algorithm>

#include "allocation_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"

namespace hwxkept {

template <typename Block>
Block* AllocateBlocks(UINT16 count) {
  // A list is allocated even for no blocks, so that a null means no memory.
  const UINT32 bytes = std::max<UINT32>(count, 1) * sizeof(Block);
  auto* blocks = static_cast<Block*>(_HwxAllocateMemory(bytes, __FILE__, __LINE__));
  if (blocks != nullptr) std::fill_n(blocks, count, Block{});
  return blocks;
}

// What the merge works on and owns.
template <typename Block>
struct KeptBlocks {
  Block* fresh = nullptr;  // the new image's blocks, allocated here
  UINT16 freshCount = 0;
  Block* current = nullptr;  // the device's blocks, or the caller's
  UINT16 currentCount = 0;
  bool currentOwned = false;  // the current list and its buffers were allocated here

  KeptBlocks() = default;
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;
  ~KeptBlocks() {
    _HwxFreeMemory(fresh, __FILE__, __LINE__);
    if (!currentOwned || current == nullptr) return;
    for (UINT16 i = 0; i < currentCount; ++i) _HwxFreeMemory(current[i].buffer, __FILE__, __LINE__);
    _HwxFreeMemory(current, __FILE__, __LINE__);
  }
};

// What differs between the families: the debug mask of the merge's
// messages, and whether a device (or current image) without any block of the
// mask has nothing to keep (as 0xC86A0003) rather than an empty list.
struct MergeRules {
  UINT32 traceMask;
  bool deviceWithoutBlocksUnsupported = false;
};

class Merge {
 public:
  explicit Merge(const MergeRules& rules) : rules_(rules) {}

  HWX_STATUS Fail(const CHAR* message, HWX_STATUS status) const {
    HwxMaskedDebugPrint(rules_.traceMask, message);
    return status;
  }

  // The new image's blocks and the current contents' (or the caller's list).
  template <typename Block, typename Shared>
  HWX_STATUS List(const Shared& shared, KeptBlocks<Block>& kept, UINT16* image, UINT32 size,
                  UINT16* current, UINT32 mask, Block* callerBlocks, UINT16 callerCount) const {
    if (callerBlocks != nullptr)
      kept.freshCount = callerCount;
    else if (!shared.List(nullptr, &kept.freshCount, mask, image, size))
      return HWX_STATUS_NOT_IMPLEMENTED;
    kept.fresh = AllocateBlocks<Block>(kept.freshCount);
    if (kept.fresh == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
    if (callerBlocks != nullptr) {
      std::copy_n(callerBlocks, callerCount, kept.fresh);
      kept.current = callerBlocks;
      kept.currentCount = callerCount;
      return HWX_STATUS_SUCCESS;
    }
    if (!shared.List(kept.fresh, &kept.freshCount, mask, image, size))
      return Fail("Error: Cannot read new EEPROM blocks!\n", HWX_STATUS_EEPROM_READ_FAILED);
    if (!shared.List(nullptr, &kept.currentCount, mask, current, size) ||
        (kept.currentCount == 0 && rules_.deviceWithoutBlocksUnsupported))
      return HWX_STATUS_NOT_IMPLEMENTED;
    kept.current = AllocateBlocks<Block>(kept.currentCount);
    if (kept.current == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
    kept.currentOwned = true;
    if (!shared.List(kept.current, &kept.currentCount, mask, current, size))
      return Fail("Error: Cannot read current EEPROM blocks!\n", HWX_STATUS_EEPROM_READ_FAILED);
    return HWX_STATUS_SUCCESS;
  }

  template <typename Block>
  HWX_STATUS CheckSizes(const KeptBlocks<Block>& kept) const {
    if (kept.freshCount != kept.currentCount)
      return Fail("Cannot merge config data with new EEPROM image!\n",
                  HWX_STATUS_EEPROM_MERGE_FAILED);
    for (UINT16 i = 0; i < kept.currentCount; ++i)
      if (kept.current[i].block_size != kept.fresh[i].block_size) {
        HwxMaskedDebugPrint(rules_.traceMask, "Block size mismatch at block %d!\n", i);
        return HWX_STATUS_EEPROM_MERGE_FAILED;
      }
    return HWX_STATUS_SUCCESS;
  }

  // The current blocks read into buffers of their own and merged into the
  // image under each block's mask.
  template <typename Block, typename Shared>
  HWX_STATUS Blocks(const Shared& shared, KeptBlocks<Block>& kept, UINT16* image, UINT32 size,
                    UINT16* current) const {
    for (UINT16 i = 0; i < kept.currentCount; ++i) {
      Block& block = kept.current[i];
      block.buffer = static_cast<UINT16*>(_HwxAllocateMemory(
          std::max<UINT32>(block.block_size, 1) * sizeof(UINT16), __FILE__, __LINE__));
      if (block.buffer == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
    }
    if (!shared.Read(kept.current, kept.currentCount, current, size))
      return Fail("Error: Cannot read current EEPROM blocks content!\n",
                  HWX_STATUS_EEPROM_READ_FAILED);
    for (UINT16 i = 0; i < kept.freshCount; ++i) kept.fresh[i].buffer = kept.current[i].buffer;
    if (!shared.Write(kept.fresh, kept.freshCount, image, size))
      return Fail("Error: Cannot write current EEPROM blocks content!\n",
                  HWX_STATUS_EEPROM_READ_FAILED);
    return HWX_STATUS_SUCCESS;
  }

 private:
  MergeRules rules_;
};

// Merges the device's protected blocks (or the caller's list of them) into
// the image; the image is the family's to write afterwards.
template <typename Block, typename Shared>
HWX_STATUS MergeProtectedBlocks(const Shared& shared, const MergeRules& rules, UINT16* image,
                                UINT32 size, UINT16* current, UINT32 mask, Block* callerBlocks,
                                UINT16 callerCount) {
  const Merge merge(rules);
  KeptBlocks<Block> kept;
  HWX_STATUS status =
      merge.List(shared, kept, image, size, current, mask, callerBlocks, callerCount);
  if (status == HWX_STATUS_SUCCESS) status = merge.CheckSizes(kept);
  if (status == HWX_STATUS_SUCCESS) status = merge.Blocks(shared, kept, image, size, current);
  return status;
}

}  // namespace hwxkept
