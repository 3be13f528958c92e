// The firmware's tunnel and RSS commands: UDP tunnel ports, the RSS key and
// lookup table.
#pragma once

#include "module5/dalv_adminq_cmd.h"
#include "module5/dalv_type.h"

dalv_status_code dalv_aq_add_udp_tunnel(dalv_hw* hw, UINT16 udp_port, UINT8 protocol_index,
                                        UINT8* filter_index, dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_del_udp_tunnel(dalv_hw* hw, UINT8 index,
                                        dalv_asq_cmd_details* cmd_details);

// A VSI's RSS key (vsi_id: 10 bits).
dalv_status_code dalv_aq_get_set_rss_key(dalv_hw* hw, UINT16 vsi_id,
                                         dalv_aqc_get_set_rss_key_data* key, BOOLEAN set);
dalv_status_code dalv_aq_get_rss_key(dalv_hw* hw, UINT16 vsi_id,
                                     dalv_aqc_get_set_rss_key_data* key);
dalv_status_code dalv_aq_set_rss_key(dalv_hw* hw, UINT16 vsi_id,
                                     dalv_aqc_get_set_rss_key_data* key);
// A VSI's or (pf_lut) the PF's RSS lookup table of lut_size bytes.
dalv_status_code dalv_aq_get_set_rss_lut(dalv_hw* hw, UINT16 vsi_id, BOOLEAN pf_lut, UINT8* lut,
                                         UINT16 lut_size, BOOLEAN set);
dalv_status_code dalv_aq_get_rss_lut(dalv_hw* hw, UINT16 vsi_id, BOOLEAN pf_lut, UINT8* lut,
                                     UINT16 lut_size);
dalv_status_code dalv_aq_set_rss_lut(dalv_hw* hw, UINT16 vsi_id, BOOLEAN pf_lut, UINT8* lut,
                                     UINT16 lut_size);
