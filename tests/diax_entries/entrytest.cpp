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

UINT32 StopFlagNow() { return recorder.stopFlag != nullptr ? *recorder.stopFlag : 0xFFFFFFFF; }

EntryTest::EntryTest() {
  card_ = &hwxsim::AddT312Card(machine_, "nic0", {0, 3, 0, 0}, hwxsim::T312Config{});
  EXPECT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
  node_ = DiaxGetNthAdapter(list_, 0);
  EXPECT_NE(node_, nullptr);
  if (node_ == nullptr) return;
  EXPECT_EQ(DiaxInitializeAdapter(platformtest::kToolFlags, node_), HWX_STATUS_SUCCESS);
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

EntryTest::~EntryTest() {
  recorder = Recorder{};
  DiaxFreeAdapterList(&list_);
}

std::vector<DIAX_TXRX_PARAMETERS> EntryTest::BlocksOf(UINT32 slot) const {
  std::vector<DIAX_TXRX_PARAMETERS> blocks;
  for (const Call& call : recorder.Of(slot)) blocks.push_back(call.Block);
  return blocks;
}

}  // namespace entrytest
