/*
 * Rebuilds the adapter list from a machine file's text and opens its first node; the earlier list
 * is freed before the load, so one test can open several machines in turn.
 */
#include "knobstest.h"

namespace knobstest {

DIAX_ADAPTER_NODE* KnobFileTest::OpenNode(const std::string& text, const std::string& fileName) {
  DiaxFreeAdapterList(&list_);
  Load(text, fileName, {0, 0, 0});
  EXPECT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
  DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, 0);
  if (node == nullptr) return nullptr;
  const HWX_STATUS status = Reopen(node);
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  return status == HWX_STATUS_SUCCESS ? node : nullptr;
}

HWX_STATUS KnobFileTest::Reopen(DIAX_ADAPTER_NODE* node) {
  return DiaxInitializeAdapter(platformtest::kToolFlags | HWX_INIT_FLAG_TXRX, node);
}

}  // namespace knobstest
