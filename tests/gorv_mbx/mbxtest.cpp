/*
 * Builds the PF and VF records that the mailbox tests drive and counts the register accesses made
 * through them. Start sets up port 0's record; Vf adds a virtual function whose adapter slots find
 * its register space in a static map. The adapter must therefore be in that map before its set-up
 * runs, and must leave it before it is freed.
 */
#include "mbxtest.h"

#include <map>

#include "hwxsim/oplog.h"
#include "hwxsim/tavi.h"
#include "module0/gorv_shared_dispatch.h"

namespace gorvmbxtest {
namespace {

// Each VF adapter's own register space; the register slots look it up by
// the adapter.
std::map<HWX_ADAPTER_HANDLE, hwxsim::RegisterFile*>& VfSpaces() {
  static std::map<HWX_ADAPTER_HANDLE, hwxsim::RegisterFile*> spaces;
  return spaces;
}

HWX_STATUS ReadVfRegister(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT32* value) {
  *value = VfSpaces().at(handle)->Read(offset, 4);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS WriteVfRegister(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT32 value) {
  VfSpaces().at(handle)->Write(offset, 4, value);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// The map outlives the fixture, so the entries are erased while vfs_ still owns the adapters and
// no key is left pointing at a freed one.
GorvMbxTest::~GorvMbxTest() {
  for (const auto& vf : vfs_) VfSpaces().erase(&vf->adapter);
}

void GorvMbxTest::Start(UINT16 device) {
  Build({.device = device});
  pf_ = Record(0);
  ASSERT_NE(pf_.back, nullptr);
  ASSERT_EQ(gorv_setup_init_funcs(&pf_, true), GORV_OK);
}

gorv_hw& GorvMbxTest::Vf(unsigned index) {
  auto vf = std::make_unique<VirtualFunction>();
  vf->adapter.NdiFunctions.HwxFuncReadMacRegister32 = ReadVfRegister;
  vf->adapter.NdiFunctions.HwxFuncWriteMacRegister32 = WriteVfRegister;
  vf->adapter.VirtualAdapter.IsVirtualDevice = TRUE;
  vf->adapter.VirtualAdapter.DeviceNumber = 16 + index;
  VfSpaces()[&vf->adapter] = &VfRegisters(index);
  gorv_hw& hw = vf->hw;
  hw.back = &vf->adapter;
  // Never dereferenced: the VF's registers go through the slots.
  hw.hw_addr = reinterpret_cast<UINT8*>(&vf->adapter);
  hw.vendor_id = HWX_MAKER_VENDOR_ID;
  hw.device_id = kVfDevice;
  hw.dev_spec.vf.vf_number = index;
  EXPECT_EQ(gorv_setup_init_funcs(&hw, true), GORV_OK);
  // The vector holds pointers, so the returned reference stays valid when later calls make it
  // grow.
  vfs_.push_back(std::move(vf));
  return hw;
}

void GorvMbxTest::SetVfStatus(unsigned index, UINT32 value) {
  hwxsim::RegisterFile& registers = VfRegisters(index);
  registers.OnRead(kVfStatus, [&registers, value](uint64_t offset) { registers.Poke(offset, value); });
}

uint64_t GorvMbxTest::Total() {
  uint64_t total = 0;
  for (const auto kind : {hwxsim::OperationKind("mmio-read"), hwxsim::OperationKind("mmio-write")})
    total += machine_.log().Select(kind).size();
  for (unsigned vf = 0; vf < 16; ++vf) {
    const auto& accesses = VfRegisters(vf).accesses();
    total += accesses.reads + accesses.writes;
  }
  return total;
}

// The difference is unsigned: clearing the operation log after a mark can take the total below it
// and wrap the result.
uint64_t GorvMbxTest::Accesses() { return Total() - mark_; }

}  // namespace gorvmbxtest
