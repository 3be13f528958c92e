// The sequencer tests' machine: beside the adapter tests' cards, a device of
// the maker at 0000:07:00.0 whose BAR 0 holds a hardware flash sequencer in
// front of a 64 KB serial flash part. The adapter tests' family claims it;
// the fixture maps BAR 0 and fills the adapter's slots as a family whose
// flash sits behind a sequencer would: plain register access, the flash
// size, write ownership through the sequencer's semaphore register, and the
// sequencer's operations in the flash slots.
#pragma once

#include <cstdint>
#include <vector>

#include "adaptertest.h"
#include "hwx/hwx.h"
#include "hwxsim/flashsequencer.h"
#include "hwxsim/spiflash.h"

namespace sequencertest {

constexpr uint32_t kFlashBytes = 0x10000;
// What the family's ownership slot answers when the semaphore is not granted.
constexpr HWX_STATUS kSemaphoreRefused = HWX_STATUS_FLASH_BUSY;

class SequencerTest : public adaptertest::AdapterTest {
 protected:
  SequencerTest();
  ~SequencerTest() override;

  hwxsim::FlashSequencer& sequencer() { return *sequencer_; }
  hwxsim::SpiFlash& flash() { return sequencer_->flash(); }
  // The sequencer's events of one kind; commands of one opcode.
  std::vector<hwxsim::FlashSequencerEvent> Events(hwxsim::FlashSequencerEvent::Kind kind) const;
  std::vector<hwxsim::FlashSequencerEvent> Commands(uint32_t opcode) const;
  // Fills the part with a pattern that is not erased anywhere.
  void FillFlash();
  std::vector<uint8_t> Stored(uint32_t first, uint32_t count) const;

  HWX_ADAPTER_HANDLE handle_ = nullptr;

 private:
  hwxsim::FlashSequencer* sequencer_ = nullptr;
  void* registers_ = nullptr;
};

// Bytes that differ from erased flash and from each other's neighbours.
std::vector<uint8_t> Pattern(uint32_t count, uint8_t seed = 0);

}  // namespace sequencertest
