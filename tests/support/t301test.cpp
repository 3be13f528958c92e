/*
 * Builds a machine with T301 cards, starts the library on it and opens adapters by bus number.
 * Build is the short way for a single card on bus 8; a test with several calls Add for each and
 * then Start.
 */
#include "t301test.h"

#include <gtest/gtest.h>

#include <string>

#include "hwxsim/oplog.h"

namespace t301test {

HWX_DEVICE_LOCATION Location(UINT8 bus) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = bus;
  return location;
}

T301Test::~T301Test() { platformtest::ReleaseAdapters(); }

void T301Test::Build(const hwxsim::T301Config& config) {
  Add(config, 8);
  Start();
}

hwxsim::T301Model& T301Test::Add(const hwxsim::T301Config& config, UINT8 bus) {
  hwxsim::Card& card =
      hwxsim::AddT301Card(machine_, "opt" + std::to_string(bus - 8), {0, bus, 0, 0}, config);
  // The first card added stays the fixture's default; later ones are reached through the returned
  // model.
  if (card_ == nullptr) {
    card_ = &card;
    model_ = &card.model<hwxsim::T301Model>();
  }
  return card.model<hwxsim::T301Model>();
}

void T301Test::Start(HWX_OS_INIT_OPTIONS options) {
  ASSERT_EQ(HwxInitializeOsEx(options), HWX_STATUS_SUCCESS);
}

HWX_ADAPTER_HANDLE T301Test::Open(UINT32 flags, UINT8 bus) {
  HWX_ADAPTER_HANDLE handle = nullptr;
  const HWX_STATUS status = HwxInitializeAdapter(Location(bus), nullptr, &handle, flags);
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  if (status == HWX_STATUS_SUCCESS) return handle;
  // A failed initialisation may still have set the handle, which is released here so that the
  // caller gets null and owns nothing.
  if (handle != nullptr) HwxReleaseAdapter(handle);
  return nullptr;
}

sedn_hw* T301Test::Hw(HWX_ADAPTER_HANDLE handle) {
  return static_cast<sedn_hw*>(HwxGetAdapterInterface(handle));
}

void T301Test::MuteRegisterAccesses() {
  machine_.log().Mute("mmio-read");
  machine_.log().Mute("mmio-write");
}

std::vector<uint64_t> T301Test::ProgrammedWords() {
  // Looks at "opt0" alone, so writes to further cards are not included.
  std::vector<uint64_t> words;
  for (const hwxsim::Operation& op :
       machine_.log().Select(hwxsim::OperationKind("eeprom-write"), "opt0"))
    words.push_back(op.address);
  return words;
}

}  // namespace t301test
