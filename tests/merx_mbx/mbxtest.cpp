/*
 * Opens port 0 through the library and hangs virtual-function records on it, so Build has to
 * succeed before Vf is called: every record's PhysHandle is the port_ that Build leaves.
 */
#include "mbxtest.h"

#include <gtest/gtest.h>

#include "device_i.h"
#include "hwx/hwxids.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_i.h"
#include "module3/merx_virt.h"

namespace mbxtest {

void MbxTest::Build(const hwxsim::T312Config& config) {
  ModuleCardTest::Build(config);
  port_ = Open(0);
  // A failed open returns here with pf_ still null.
  ASSERT_NE(port_, nullptr);
  pf_ = _HwxMerxHw(port_);
}

VirtualFunction& MbxTest::Vf(INT32 index, UINT16 device) {
  auto vf = std::make_unique<VirtualFunction>();
  vf->adapter = std::make_unique<HWX_ADAPTER_STRUCTURE>();
  HWX_ADAPTER_STRUCTURE& adapter = *vf->adapter;
  adapter.NdiFunctions.HwxFuncReadMacRegister32 = _HwxMerxVirtReadMacRegister32;
  adapter.NdiFunctions.HwxFuncWriteMacRegister32 = _HwxMerxVirtWriteMacRegister32;
  adapter.VirtualAdapter.IsVirtualDevice = TRUE;
  adapter.VirtualAdapter.DeviceNumber = static_cast<UINT32>(16 + index);
  adapter.VirtualAdapter.PhysHandle = port_;
  merx_hw& hw = vf->hw;
  // The register access gets from the shared-code record to its adapter through this pointer, so
  // it must be set before merx_init_shared_code.
  hw.back = &adapter;
  hw.vendor_id = HWX_MAKER_VENDOR_ID;
  hw.device_id = device;
  hw.adapter_stopped = true;
  EXPECT_EQ(merx_init_shared_code(&hw), MERX_SUCCESS);
  EXPECT_NE(hw.mbx.ops.init_params, nullptr);
  if (hw.mbx.ops.init_params != nullptr) hw.mbx.ops.init_params(&hw);
  // The vector holds pointers, so references returned earlier survive its growth.
  vfs_.push_back(std::move(vf));
  return *vfs_.back();
}

std::vector<uint64_t> MbxTest::WrittenOffsets() {
  std::vector<uint64_t> offsets;
  for (const hwxsim::Operation& op : machine_.log().Select("mmio-write", "nic0"))
    if (op.function == 0) offsets.push_back(op.address);
  return offsets;
}

}  // namespace mbxtest
