/*
 * Backs the adapter tests: it puts simulated cards into the machine, starts the library over them
 * and reads back what reached their registers. AddCard has to come first, since it sets card_ and
 * model_, which the register accessors dereference; Start then brings the library up and Open
 * takes an adapter of the card at bus 3. WritesTo filters the machine's log, and PhyWrites decodes
 * the MDIC commands it finds there.
 */
#include "taviadaptertest.h"

#include <gtest/gtest.h>

#include "adapters_i.h"

namespace taviadaptertest {

namespace {

constexpr uint64_t kMdic = 0x20;
constexpr uint32_t kMdicWrite = 1u << 26;
constexpr uint32_t kMdicRegShift = 16;

}  // namespace

hwxsim::Card& TaviAdapterTest::AddCard(UINT16 device, UINT32 bus, hwxsim::TaviConfig config) {
  config.device = device;
  hwxsim::Card& card = hwxsim::AddTaviCard(machine_, "lan" + std::to_string(bus),
                                           {0, static_cast<uint8_t>(bus), 0, 0}, config);
  // With several cards the newest wins: CardRead and CardWrite reach the card added last.
  card_ = &card;
  model_ = &card.model<hwxsim::TaviModel>();
  return card;
}

void TaviAdapterTest::Start(bool withDriver) {
  if (withDriver) {
    machine_.kernelDriver().Install();
    machine_.kernelDriver().Load();
    machine_.kernelDriver().MakeNode();
  }
  const HWX_OS_INIT_OPTIONS options = {static_cast<UINT8>(withDriver ? 0 : 1), 0, 0};
  ASSERT_EQ(HwxInitializeOsEx(options), HWX_STATUS_SUCCESS);
}

hwxsim::TaviModel& TaviAdapterTest::Build(UINT16 device, bool withDriver,
                                          hwxsim::TaviConfig config) {
  AddCard(device, 3, std::move(config));
  Start(withDriver);
  return *model_;
}

HWX_ADAPTER_HANDLE TaviAdapterTest::Open(UINT32 flags, UINT32 port) {
  HWX_ADAPTER_HANDLE handle = nullptr;
  const HWX_STATUS status = Initialize(3, flags, &handle, port);
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  // A failure is recorded but does not stop the test, so callers must check for null.
  return status == HWX_STATUS_SUCCESS ? handle : nullptr;
}

uint32_t TaviAdapterTest::CardRead(uint64_t offset, uint8_t port) {
  return model_->HandleRead(*card_->function(port), 0, offset, 4);
}

void TaviAdapterTest::CardWrite(uint64_t offset, uint32_t value, uint8_t port) {
  model_->HandleWrite(*card_->function(port), 0, offset, 4, value);
}

std::vector<uint32_t> TaviAdapterTest::WritesTo(uint64_t offset, uint8_t port) {
  std::vector<uint32_t> values;
  for (const hwxsim::Operation& op : machine_.log().Select("mmio-write"))
    if (op.function == port && op.bar == 0 && op.address == offset)
      values.push_back(static_cast<uint32_t>(op.value));
  return values;
}

std::vector<PhyWrite> TaviAdapterTest::PhyWrites() {
  std::vector<PhyWrite> writes;
  // Commands without bit 26 are skipped. 0x04191234 has it and gives register 0x19 with data
  // 0x1234.
  for (const uint32_t command : WritesTo(kMdic))
    if (command & kMdicWrite)
      writes.push_back({(command >> kMdicRegShift) & 0x1F, static_cast<uint16_t>(command)});
  return writes;
}

}  // namespace taviadaptertest
