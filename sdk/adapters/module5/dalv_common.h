// The 40G shared code's common services: the hardware record's set-up from
// the device ID and the firmware's capabilities, the PF reset and the
// quiescing before it, the hardware defaults, the alternate-RAM structure of
// multi-function partitioning, the addresses, the board number, the PCI
// link, the media type and two validators. Including it gives every firmware
// command's wrapper as well.
#pragma once

#include "module5/dalv_adminq_cmd.h"
#include "module5/dalv_aq_altram.h"
#include "module5/dalv_aq_debug.h"
#include "module5/dalv_aq_general.h"
#include "module5/dalv_aq_lldp.h"
#include "module5/dalv_aq_nvm.h"
#include "module5/dalv_aq_offload.h"
#include "module5/dalv_aq_phy.h"
#include "module5/dalv_aq_sched.h"
#include "module5/dalv_aq_switch.h"
#include "module5/dalv_type.h"

// The MAC type, the port, the PF number and the NVM; -11 for a device the
// shared code does not drive.
dalv_status_code dalv_init_shared_code(dalv_hw* hw);
// The MAC type from the device ID; -11 (the type untouched) for another
// maker's device.
dalv_status_code dalv_set_mac_type(dalv_hw* hw);
// Waits out a global reset and firmware's start, then resets the PF unless
// the global reset did.
dalv_status_code dalv_pf_reset(dalv_hw* hw);
// Stops the PF's interrupts and queues before a reset.
void dalv_clear_hw(dalv_hw* hw);

// Asks for the function's (0x000A) or the device's (0x000B) capabilities
// into buff; *data_size takes the size firmware answered, whatever the
// status (a caller whose buffer was short asks again with that size).
dalv_status_code dalv_aq_discover_capabilities(dalv_hw* hw, void* buff, UINT16 buff_size,
                                               UINT16* data_size,
                                               dalv_admin_queue_opc list_type_opc,
                                               dalv_asq_cmd_details* cmd_details);
void dalv_parse_discover_capabilities(dalv_hw* hw, void* buff, UINT32 cap_count,
                                      dalv_admin_queue_opc list_type_opc);

dalv_status_code dalv_configure_hw(dalv_hw* hw);
// Multi-function partitioning: each PF's block of the alternate RAM.
dalv_status_code dalv_configure_alternate_structure(dalv_hw* hw, UINT8 pf_count);
dalv_status_code dalv_init_mfp_altram(dalv_hw* hw, UINT32 mode);

dalv_status_code dalv_get_mac_addr(dalv_hw* hw, UINT8* mac_addr);
dalv_status_code dalv_get_port_mac_addr(dalv_hw* hw, UINT8* mac_addr);
// The board's assembly number as a string of pba_num_size bytes at most.
dalv_status_code dalv_read_pba_string(dalv_hw* hw, UINT8* pba_num, UINT32 pba_num_size);
// The bus type, width and speed from the PCI Express link status word.
void dalv_set_pci_config_data(dalv_hw* hw, UINT16 link_status);
dalv_status_code dalv_validate_mac_addr(const UINT8* mac_addr);
// Prints every row of the packet-type table that is not in its place.
void dalv_internally_validate_ptype_table();
dalv_media_type dalv_get_media_type(dalv_hw* hw);
