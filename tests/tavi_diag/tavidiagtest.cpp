/*
 * Builds simulated card configurations and opens the first port of one as an initialised
 * diagnostics node. OpenNode adds the card, starts the simulation, generates the adapter list and
 * initialises its first node, in that order, since each step works on the result of the one
 * before. The fixture keeps the list until its destructor frees it, so node_ and its function
 * table are for use within the test.
 */
#include "tavidiagtest.h"

namespace tavidiag {

hwxsim::TaviConfig Card(UINT16 device) {
  constexpr UINT16 kChipsetIds = 0x1C00;  // the chipset parts' IDs: 0x1C00-0x1CFF
  // The low byte is masked off, so 0x1C3A becomes 0x1C00 and takes the chipset path, while 0x1B20
  // becomes 0x1B00 and gets a plain configuration.
  if ((device & 0xFF00) == kChipsetIds) return gorvchipset::Card(device);
  hwxsim::TaviConfig config;
  config.device = device;
  return config;
}

hwxsim::TaviConfig WithPhy(UINT16 device, uint32_t identifier) {
  hwxsim::TaviConfig config = Card(device);
  config.phy = {{.identifier = identifier}};
  return config;
}

hwxsim::TaviConfig WithMedia(UINT16 device, hwxsim::TaviMedia media) {
  hwxsim::TaviConfig config = Card(device);
  config.media = {media};
  return config;
}

size_t FilledSlots(const DIAX_FUNCTION_TABLE& table) {
  size_t filled = 0;
  // Stepping by the size of a pointer counts slots only as long as the table consists of nothing
  // but pointer-sized entries.
  for (size_t offset = 0; offset < sizeof table; offset += sizeof(void*))
    if (cardtest::SlotAt(&table, offset) != 0) ++filled;
  return filled;
}

TaviDiagTest::~TaviDiagTest() { DiaxFreeAdapterList(&list_); }

DIAX_ADAPTER_NODE* TaviDiagTest::OpenNode(const hwxsim::TaviConfig& config, UINT32 flags) {
  AddCard(config.device, 3, config);
  Start();
  EXPECT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
  node_ = DiaxGetNthAdapter(list_, 0);
  // The expectation above does not stop the function, so an empty list is caught here before the
  // node is initialised.
  if (node_ == nullptr) {
    ADD_FAILURE() << "no node";
    return nullptr;
  }
  const HWX_STATUS status = DiaxInitializeAdapter(flags, node_);
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  // On failure node_ stays set although null is returned, so callers must check the return value.
  return status == HWX_STATUS_SUCCESS ? node_ : nullptr;
}

}  // namespace tavidiag
