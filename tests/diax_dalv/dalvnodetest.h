// Simulated 40G cards served by the real module 5, their PFs as diagnostics
// nodes: card n's PF f is the node at bus 3 + n, function f.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dalvadaptertest.h"
#include "diax/diax.h"
#include "hwxsim/machine.h"

namespace dalvtest {

// A table row that is only a card (BuildBoards).
struct NodeCard {
  hwxsim::T401Config config;
};

class DalvNodeTest : public DalvAdapterTest {
 protected:
  ~DalvNodeTest() override {
    DiaxFreeAdapterList(&list_);
    DiaxSetIntrusiveTestsAllowed(FALSE);
  }

  // Card `card`'s PF `pf` initialised as a node with the flags; null (and
  // the test failed) when it cannot be.
  DIAX_ADAPTER_NODE* Node(size_t card = 0, UINT32 flags = kToolFlags, UINT32 pf = 0) {
    if (list_ == nullptr) {
      EXPECT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_),
                HWX_STATUS_SUCCESS);
    }
    const UINT32 bus = kFirstBus + static_cast<UINT32>(card);
    for (UINT32 index = 0; DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, index); ++index) {
      const HWX_DEVICE_LOCATION& at = node->DeviceLocation;
      if (at.Pci.Bus != bus || at.Pci.Function != pf) continue;
      EXPECT_EQ(DiaxInitializeAdapter(flags, node), HWX_STATUS_SUCCESS);
      return node;
    }
    ADD_FAILURE() << "no node at bus " << bus << " function " << pf;
    return nullptr;
  }

  // The operations of a kind the card `card` logged since the mark.
  size_t Mark() { return machine_.log().entries().size(); }
  std::vector<hwxsim::Operation> Since(size_t mark, hwxsim::OperationKind kind, size_t card = 0) {
    std::vector<hwxsim::Operation> found;
    const std::string name = "nic" + std::to_string(kFirstBus + card);
    const auto& entries = machine_.log().entries();
    for (size_t at = mark; at < entries.size(); ++at)
      if (entries[at].kind == kind && entries[at].device == name) found.push_back(entries[at]);
    return found;
  }

  DIAX_ADAPTER_LIST list_ = nullptr;
};

}  // namespace dalvtest
