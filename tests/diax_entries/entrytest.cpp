/*
 * Holds the one recorder that the fakes write to and the tests read, and sets it up around each
 * test. The fixture's constructor opens the node, clears the recorder, points it at the node and
 * the stop flag, and then installs the adapter fakes. The destructor clears it again, so neither
 * pointer outlives the fixture.
 */
#include "entrytest.h"

namespace entrytest {

Recorder recorder;

std::vector<Call> Recorder::Of(UINT32 slot) const {
  std::vector<Call> found;
  for (const Call& call : calls)
    if (call.Slot == slot) found.push_back(call);
  return found;
}

std::vector<UINT32> Recorder::Slots() const {
  std::vector<UINT32> slots;
  for (const Call& call : calls) slots.push_back(call.Slot);
  return slots;
}

// Byte distance divided by pointer size: with 8-byte pointers, a slot 24 bytes into the table has
// index 3.
UINT32 SlotIndex(const void* table, const void* slot) {
  return static_cast<UINT32>((static_cast<const char*>(slot) - static_cast<const char*>(table)) /
                             sizeof(void*));
}

HWX_STATUS NextAnswer() {
  if (recorder.answers.empty()) return recorder.answer;
  const HWX_STATUS answer = recorder.answers.front();
  recorder.answers.pop_front();
  return answer;
}

// All ones means that no flag is known, which keeps it apart from a cleared flag's 0.
UINT32 StopFlagNow() { return recorder.stopFlag != nullptr ? *recorder.stopFlag : 0xFFFFFFFF; }

EntryTest::EntryTest() {
  if (OpenNode() == nullptr) return;
  recorder = Recorder{};
  recorder.node = node_;
  recorder.stopFlag = &stop_;
  // The adapter's resets, starts, stops and offload changes are recorded and
  // succeed.
  InstallHw<&HwTable::HwxFuncResetAdapter>();
  InstallHw<&HwTable::HwxFuncStartAdapter>();
  InstallHw<&HwTable::HwxFuncStopAdapter>();
  InstallHw<&HwTable::HwxFuncSetOffloadMode>();
}

EntryTest::~EntryTest() { recorder = Recorder{}; }

std::vector<DIAX_TXRX_PARAMETERS> EntryTest::BlocksOf(UINT32 slot) const {
  std::vector<DIAX_TXRX_PARAMETERS> blocks;
  for (const Call& call : recorder.Of(slot)) blocks.push_back(call.Block);
  return blocks;
}

}  // namespace entrytest
