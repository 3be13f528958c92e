// The single-port family (t126, t127): the family's set-up, which installs
// its parameter operations in the record's tables; whether a part has flash
// and its OTP version.
#pragma once

#include "module0/gorv_type.h"

void gorv_init_function_pointers_t126(gorv_hw* hw);

// EECD bit 19: the part has a flash behind its shadow RAM.
bool gorv_get_flash_presence_t126(gorv_hw* hw);

// The OTP's version and image type, found from the OTP's end;
// GORV_ERR_OTP_WORD_MISSING when neither is found.
GORV_STATUS gorv_read_invm_version(gorv_hw* hw, gorv_fw_version* ver);
