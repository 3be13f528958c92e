// The 40G admin-queue transport: the register sets, ring and buffer
// allocation, bring-up, resume and shutdown, the send engine, reclaiming of
// completed send descriptors and the receive path.
#pragma once

#include "module5/dalv_type.h"

// The admin queue's command time-outs, in milliseconds.
constexpr UINT32 DALV_ASQ_CMD_TIMEOUT = 250;
constexpr UINT32 DALV_ASQ_CMD_TIMEOUT_LONG = 40000;

dalv_status_code dalv_init_adminq(dalv_hw* hw);
dalv_status_code dalv_shutdown_adminq(dalv_hw* hw);
dalv_status_code dalv_resume_aq(dalv_hw* hw);
void dalv_idle_aq(dalv_hw* hw);

dalv_status_code dalv_asq_send_command_sc(dalv_hw* hw, dalv_aq_desc* desc, void* buff,
                                          UINT16 buff_size, dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_clean_arq_element(dalv_hw* hw, dalv_arq_event_info* e, UINT16* pending);
void dalv_fill_default_direct_cmd_desc(dalv_aq_desc* desc, UINT16 opcode);
BOOLEAN dalv_asq_done(dalv_hw* hw);
UINT16 dalv_clean_asq(dalv_hw* hw);

void dalv_adminq_init_regs(dalv_hw* hw);
dalv_status_code dalv_config_asq_regs(dalv_hw* hw);
dalv_status_code dalv_config_arq_regs(dalv_hw* hw);
dalv_status_code dalv_init_asq(dalv_hw* hw);
dalv_status_code dalv_init_arq(dalv_hw* hw);
dalv_status_code dalv_shutdown_asq(dalv_hw* hw);
dalv_status_code dalv_shutdown_arq(dalv_hw* hw);
dalv_status_code dalv_alloc_adminq_asq_ring(dalv_hw* hw);
dalv_status_code dalv_alloc_adminq_arq_ring(dalv_hw* hw);
dalv_status_code dalv_alloc_asq_bufs(dalv_hw* hw);
dalv_status_code dalv_alloc_arq_bufs(dalv_hw* hw);
void dalv_free_adminq_asq(dalv_hw* hw);
void dalv_free_adminq_arq(dalv_hw* hw);
void dalv_free_asq_bufs(dalv_hw* hw);
void dalv_free_arq_bufs(dalv_hw* hw);

// TRUE when the send queue's length register has its enable bit (FALSE
// when no register set is chosen).
BOOLEAN dalv_check_asq_alive(dalv_hw* hw);
