// The generic layer's default rows.
#include "slotdefaults_i.h"

#include "devicegen_i.h"
#include "hwx/hwxflash.h"
#include "hwxflash.h"
#include "txpool_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

constexpr HwxFillRow kDefaultRows[] = {
    // The MSI-X table through the mapped MSI-X window.
    {HwxFill<&Table::HwxFuncReadMsixMemory32, _HwxGenericReadMsixMemory32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteMsixMemory32, _HwxGenericWriteMsixMemory32>, kHwxEveryAdapter},
    // The transmit resources a queue has left, from the transmit-buffer pool.
    {HwxFill<&Table::HwxFuncGetTransmitResourceCountOnQueue, _HwxGetTransmitResourceCountOnQueue>,
     kHwxEveryAdapter},
    // The flash words through the mapped flash window.
    {HwxFill<&Table::HwxFuncReadFlash32, HwxMemReadFlash32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadFlash16, HwxMemReadFlash16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadFlash8, HwxMemReadFlash8>, kHwxEveryAdapter},
    // The serial flash part's status register, and the byte-by-byte
    // comparison of flash with an image.
    {HwxFill<&Table::HwxFuncWriteFlashStatusRegister, _HwxSerialFlashWriteStatusRegister>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncVerifyFlash, _HwxVerifyFlash>, kHwxEveryAdapter},
};

}  // namespace

std::span<const HwxFillRow> _HwxDefaultFillRows() { return kDefaultRows; }

void _HwxApplyFillRowsOverDefaults(HWX_NDI_FUNCTION_TABLE& table, std::span<const HwxFillRow> rows,
                                   HWX_MAC_TYPE type, UINT32 facts) {
  _HwxApplyFillRows(table, kDefaultRows, type, facts);
  _HwxApplyFillRows(table, rows, type, facts);
}
