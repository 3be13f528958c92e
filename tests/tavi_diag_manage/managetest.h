// Simulated 1G ports opened as diagnostics nodes through the real module 0,
// for the manageability and Tripgate tests.
#pragma once

#include <gtest/gtest.h>

#include "diax/diax.h"
#include "hwxsim/oplog.h"
#include "tavicardtest.h"

namespace managetest {

class NodeTest : public tavicardtest::TaviCardTest {
 protected:
  ~NodeTest() override { DiaxFreeAdapterList(&list_); }

  // The card's first port as a node initialised with the flags; the test
  // fails when that fails.
  void OpenNode(const hwxsim::TaviConfig& config, UINT32 flags) {
    AddCard(config.device, 3, config);
    Start();
    ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
    node_ = DiaxGetNthAdapter(list_, 0);
    ASSERT_NE(node_, nullptr);
    ASSERT_EQ(DiaxInitializeAdapter(flags, node_), HWX_STATUS_SUCCESS);
  }
  HWX_ADAPTER_HANDLE handle() const { return node_->AdapterHandle; }

  // The host-interface commands the firmware saw, by code.
  size_t Commands(uint8_t code) {
    return machine_.log()
        .Filter([code](const hwxsim::Operation& op) {
          return op.kind == hwxsim::OperationKind("host-command") && op.address == code;
        })
        .size();
  }
  size_t Writes(uint64_t offset) {
    return machine_.log()
        .Filter([offset](const hwxsim::Operation& op) {
          return op.kind == hwxsim::OperationKind("mmio-write") && op.address == offset;
        })
        .size();
  }

  DIAX_ADAPTER_LIST list_ = nullptr;
  DIAX_ADAPTER_NODE* node_ = nullptr;
};

}  // namespace managetest
