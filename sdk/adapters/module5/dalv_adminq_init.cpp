// The 40G admin queue's bring-up (the rings, the firmware's and the NVM's
// versions, the API check) and its shutdown.
#include "module5/dalv_adminq.h"
#include "module5/dalv_aq_general.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_common.h"
#include "module5/dalv_devices.h"
#include "module5/dalv_nvm.h"

namespace {

// Bring-up asks for the firmware's version this often before it gives up
// on a firmware that does not answer, resuming the queues in between.
constexpr UINT32 kVersionTries = 10;
constexpr UINT32 kVersionRetryMs = 100;
// The firmware API major version this code speaks.
constexpr UINT16 kApiMajorVersion = 1;

void DestroyLocks(dalv_hw* hw) {
  dalv_destroy_spinlock_jx(&hw->aq.asq_spinlock);
  dalv_destroy_spinlock_jx(&hw->aq.arq_spinlock);
}

// Both queues down and the locks gone, after a failed bring-up.
void TearDown(dalv_hw* hw) {
  dalv_shutdown_arq(hw);
  dalv_shutdown_asq(hw);
  DestroyLocks(hw);
}

// Asks for the firmware's versions, resuming the queues after each time-out.
dalv_status_code ReadFirmwareVersion(dalv_hw* hw) {
  dalv_status_code status = DALV_ERR_ADMIN_QUEUE_TIMEOUT;
  UINT32 tries = 0;
  const bool answered = _HwxPollFor(
      {kVersionTries, _HwxMilliseconds(kVersionRetryMs), HwxPollOrder::kReadThenWait}, [&] {
        if (tries++ > 0) dalv_resume_aq(hw);
        status = dalv_aq_get_firmware_version(hw, &hw->aq.fw_maj_ver, &hw->aq.fw_min_ver,
                                              &hw->aq.fw_build, &hw->aq.api_maj_ver,
                                              &hw->aq.api_min_ver, nullptr);
        return status != DALV_ERR_ADMIN_QUEUE_TIMEOUT;
      });
  if (!answered) dalv_resume_aq(hw);
  return status;
}

// The NVM's version, release tag and OEM version; a word that cannot be
// read leaves 0 in its place.
void ReadNvmVersions(dalv_hw* hw) {
  auto word = [hw](UINT16 offset) {
    UINT16 value = 0;
    dalv_read_nvm_word(hw, offset, &value);
    return value;
  };
  hw->nvm.version = word(DALV_SR_NVM_VERSION);
  hw->nvm.eereltag = UINT32{word(DALV_SR_RELTAG_HIGH)} << 16 | word(DALV_SR_RELTAG_LOW);
  const UINT16 oem = word(DALV_SR_OEM_PTR);
  hw->nvm.oem_ver = UINT32{word(static_cast<UINT16>(oem + DALV_SR_OEM_VERSION_HIGH))} << 16 |
                    word(static_cast<UINT16>(oem + DALV_SR_OEM_VERSION_LOW));
}

}  // namespace

dalv_status_code dalv_init_adminq(dalv_hw* hw) {
  dalv_adminq_info& aq = hw->aq;
  if (aq.num_arq_entries == 0 || aq.num_asq_entries == 0 || aq.arq_buf_size == 0 ||
      aq.asq_buf_size == 0)
    return DALV_ERR_CONFIG;
  dalv_init_spinlock_jx(&aq.asq_spinlock);
  dalv_init_spinlock_jx(&aq.arq_spinlock);
  dalv_adminq_init_regs(hw);
  const dalv_device* device = dalv_find_device(hw->device_id);
  aq.asq_cmd_timeout = device != nullptr && device->long_timeout ? DALV_ASQ_CMD_TIMEOUT_LONG
                                                                  : DALV_ASQ_CMD_TIMEOUT;
  dalv_status_code status = dalv_init_asq(hw);
  if (status != DALV_SUCCESS) {
    DestroyLocks(hw);
    return status;
  }
  status = dalv_init_arq(hw);
  if (status != DALV_SUCCESS) {
    dalv_shutdown_asq(hw);
    DestroyLocks(hw);
    return status;
  }
  status = ReadFirmwareVersion(hw);
  if (status != DALV_SUCCESS) {
    TearDown(hw);
    return status;
  }
  ReadNvmVersions(hw);
  if (aq.api_maj_ver > kApiMajorVersion && !hw->jx_force_init) {
    TearDown(hw);
    return DALV_ERR_FIRMWARE_API_VERSION;
  }
  dalv_aq_release_resource(hw, DALV_NVM_RESOURCE_ID, 0, nullptr);
  hw->nvm_release_on_done = FALSE;
  hw->nvmupd_state = DALV_NVMUPD_STATE_INIT;
  return DALV_SUCCESS;
}

dalv_status_code dalv_shutdown_adminq(dalv_hw* hw) {
  if (!hw->aq_dbg_ena && dalv_check_asq_alive(hw)) dalv_aq_queue_shutdown(hw, TRUE);
  dalv_shutdown_asq(hw);
  dalv_shutdown_arq(hw);
  DestroyLocks(hw);
  if (hw->nvm_buff.va != nullptr) dalv_free_virt_mem(hw, &hw->nvm_buff);
  return DALV_SUCCESS;
}
