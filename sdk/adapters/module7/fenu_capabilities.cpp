// The 100G family's capabilities: the firmware's capability lists, asked
// for and parsed into the device's and the function's records.
#include <algorithm>
#include <iterator>
#include <optional>

#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"
#include "module7/fenu_controlq.h"
#include "module7/fenu_le_fields.h"

using fenu_le_fields::LoadLittleEndian;
using fenu_le_fields::Param;

namespace {

// One element of a capability list.
constexpr UINT32 kCapabilityElementBytes = 32;

// Counts every request fenu_get_capabilities makes, the first one included, so a firmware that
// keeps refusing cannot hold the caller in the loop.
constexpr UINT32 kCapabilityTries = 20;
// Room for 1280 / 32 = 40 elements on the first try; a refusal for lack of room gives the size for
// the next.
constexpr UINT16 kFirstCapabilityBuffer = 1280;

}  // namespace

// Sends one list command and, when it succeeds, parses the reply into hw before returning, so the
// caller need not read buff. data_size may be null; otherwise it receives the descriptor's length
// on success and on a firmware refusal, and is left alone on other failures.
fenu_status_code fenu_aq_discover_capabilities(fenu_hw* hw, void* buff, UINT16 buff_size,
                                               UINT16* data_size, UINT16 opc,
                                               fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // Checked before anything is sent. The parser chooses the destination record by the same two
  // opcodes, so a new list opcode has to be added in both places.
  if (opc != fenu_aqc_opc_list_func_capabilities && opc != fenu_aqc_opc_list_dev_capabilities)
    return FENU_ERR_PARAM;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, opc);
  const fenu_status_code status = fenu_aq_send_command(hw, &desc, buff, buff_size, cmd_details);
  // A refusal also tells the length the list needs.
  if ((status == FENU_SUCCESS || status == FENU_ERR_AQ_ERROR) && data_size != nullptr)
    *data_size = desc.datalen;
  // After a refusal the buffer is not parsed, so the capability records keep their earlier values.
  if (status != FENU_SUCCESS) return status;
  // Never more elements than the buffer holds, whatever the firmware says.
  const UINT32 count =
      std::min(static_cast<UINT32>(Param(desc, 4, 4)), UINT32{buff_size} / kCapabilityElementBytes);
  // With a 1,280-byte buffer at most 40 elements are parsed, even if the reply counts 60.
  fenu_parse_discover_capabilities(hw, buff, count, opc);
  return FENU_SUCCESS;
}

namespace {

// The parser drops elements above this number before it looks at the tables, so a row with a
// higher capability takes effect only once this is raised.
constexpr UINT16 kLastCapability = 242;

struct capability_element {
  UINT16 capability;
  UINT32 number;
  UINT32 logical_id;
  UINT32 physical_id;
  // "a": the capability is there when its number is 1.
  BOOLEAN one() const { return number == 1; }
};

// The capability is at offset 0 and the three values are at 4, 8 and 12; bytes 2 to 3 and 16 to 31
// of the element are not read. Bytes 41 00 at the start give capability 65, and 80 01 00 00 at
// offset 4 give a number of 384.
capability_element ReadElement(const UINT8* bytes) {
  return {static_cast<UINT16>(LoadLittleEndian(bytes, 2)),
          static_cast<UINT32>(LoadLittleEndian(bytes + 4, 4)),
          static_cast<UINT32>(LoadLittleEndian(bytes + 8, 4)),
          static_cast<UINT32>(LoadLittleEndian(bytes + 12, 4))};
}

// Where a list's values land: the common part and, for the device or the
// function list, its own part (the other is null).
struct capability_records {
  fenu_hw* hw;
  // Refers to the common_cap inside whichever of dev and func is set, so the table rows shared by
  // both lists need not know which one is being parsed.
  fenu_hw_common_capabilities& common;
  fenu_hw_dev_capabilities* dev;
  fenu_hw_func_capabilities* func;
};

// The value is always passed as an unsigned long long, so each format in the tables must hold
// exactly one 64-bit conversion, such as %llu.
void Trace(const capability_records& to, const CHAR* format, unsigned long long value) {
  fenu_debug(to.hw, FENU_DBG_CAPS, format, value);
}

using common_caps = fenu_hw_common_capabilities;

// Elements that set one field of the common part from one of their values.
enum class capability_value : UINT8 { number, logical_id, physical_id };
// The field is a pointer to member, so one row serves both the device's and the function's common
// part. A capability that fills several fields has one row for each.
struct value_row {
  UINT16 capability;
  UINT32 common_caps::*field;
  capability_value from;
  const CHAR* trace;
};
// An element 65 with number 384 and physical_id 0, for example, matches two rows and sets num_rx_q
// to 384 and rx_q_first_id to 0.
constexpr value_row kValueRows[] = {
    {1, &common_caps::switching_mode, capability_value::number,
     "HW Capability: Switch mode = %llu\n"},
    {2, &common_caps::mgmt_mode, capability_value::number,
     "HW Capability: Manageability Mode = %llu\n"},
    {2, &common_caps::mgmt_protocols_mctp, capability_value::logical_id,
     "HW Capability: Mgmt supported proto = %llu\n"},
    {4, &common_caps::h2mlink, capability_value::number, "HW Capability: H2MLINK = %llu\n"},
    {5, &common_caps::valid_functions, capability_value::number,
     "HW Capability: Valid Functions = %llu\n"},
    {24, &common_caps::active_tc_bitmap, capability_value::logical_id,
     "HW Capability: Active TC bitmap = %llu\n"},
    {24, &common_caps::maxtc, capability_value::physical_id, "HW Capability: TC Max = %llu\n"},
    {64, &common_caps::rss_table_size, capability_value::number,
     "HW Capability: RSS table size = %llu\n"},
    {64, &common_caps::rss_table_entry_width, capability_value::logical_id,
     "HW Capability: RSS table width = %llu\n"},
    {65, &common_caps::num_rx_q, capability_value::number, "HW Capability: Num Rx Qs = %llu\n"},
    {65, &common_caps::rx_q_first_id, capability_value::physical_id,
     "HW Capability: Rx first queue ID = %llu\n"},
    {66, &common_caps::num_tx_q, capability_value::number, "HW Capability: Num Tx Qs = %llu\n"},
    {66, &common_caps::tx_q_first_id, capability_value::physical_id,
     "HW Capability: Tx first queue ID = %llu\n"},
    {67, &common_caps::num_msix_vectors, capability_value::number,
     "HW Capability: MSIX vector count = %llu\n"},
    {68, &common_caps::num_msix_vectors_vf, capability_value::number,
     "HW Capability: MSIX VF vector count = %llu\n"},
};

// Elements that say a feature is there by a number of 1; two of them trace
// the number itself.
struct flag_row {
  UINT16 capability;
  BOOLEAN common_caps::*field;
  // When true, the trace shows the raw number and not the flag: a number of 2 prints as 2 although
  // the field is set to FALSE.
  bool trace_number;
  const CHAR* trace;
};
constexpr flag_row kFlagRows[] = {
    {18, &common_caps::sr_iov_1_1, false, "HW Capability: SR-IOV = %llu\n"},
    {20, &common_caps::qpart, false, "HW Capability: QPART = %llu\n"},
    {21, &common_caps::evb_802_1_qbg, true, "HW Capability: 802.1Qbg = %llu\n"},
    {22, &common_caps::evb_802_1_qbh, true, "HW Capability: 802.1Qbh = %llu\n"},
    {24, &common_caps::dcb, false, "HW Capability: DCB = %llu\n"},
    {34, &common_caps::iscsi, false, "HW Capability: iSCSI = %llu\n"},
    {70, &common_caps::ieee_1588, false, "HW Capability: IEEE 1588 = %llu\n"},
    {81, &common_caps::iwarp, false, "HW Capability: iWARP = %llu\n"},
    {112, &common_caps::inline_ipsec, false, "HW Capability: inline_ipsec= %llu\n"},
    {kLastCapability, &common_caps::mgmt_cem, false, "HW Capability: CEM = %llu\n"},
};

// The default case serves physical_id and gives every path a return value.
UINT32 ValueOf(const capability_element& e, capability_value from) {
  switch (from) {
    case capability_value::number:
      return e.number;
    case capability_value::logical_id:
      return e.logical_id;
    default:
      return e.physical_id;
  }
}

// The elements whose values go to more than one place or to a record of
// their own.
using capability_parser = void (*)(capability_records&, const capability_element&);
// A plain function pointer is enough because the lambdas below capture nothing, which also lets
// their table be constexpr.
struct special_row {
  UINT16 capability;
  capability_parser parse;
};
constexpr special_row kSpecialRows[] = {
    {8,
     [](capability_records& to, const capability_element& e) {
       to.common.num_wol_proxy_filters = e.number;
       to.common.wol_proxy_vsi_seid = e.logical_id;
       // The physical ID is a set of bits here: a value of 5 sets apm_wol_support and
       // proxy_support and clears acpi_prog_method.
       to.common.apm_wol_support = (e.physical_id & 0x1) != 0;
       to.common.acpi_prog_method = (e.physical_id & 0x2) != 0;
       to.common.proxy_support = (e.physical_id & 0x4) != 0;
       Trace(to, "HW Capability: WOL proxy filters = %llu\n", e.number);
       Trace(to, "HW Capability: WOL proxy VSI seid = %llu\n", e.logical_id);
     }},
    {19,
     [](capability_records& to, const capability_element& e) {
       // The same element means a different thing in each list. The return matters as well, since
       // func is null while the device list is parsed and the lines below write through it.
       if (to.dev != nullptr) {
         to.dev->num_vfs_exposed = e.number;
         Trace(to, "HW Capability: VFs exposed = %llu\n", e.number);
         return;
       }
       to.func->num_allocated_vfs = e.number;
       to.func->vf_base_id = e.logical_id;
       Trace(to, "HW Capability: VFs allocated = %llu\n", e.number);
       Trace(to, "HW Capability: VF base_id = %llu\n", e.logical_id);
     }},
    {23,
     [](capability_records& to, const capability_element& e) {
       // The device list gives the count allocated to the host, the function list this function's
       // guaranteed count; as above, the return keeps the null func from being used.
       if (to.dev != nullptr) {
         to.dev->num_vsi_allocated_to_host = e.number;
         Trace(to, "HW Capability: Dev.VSI cnt = %llu\n", e.number);
         return;
       }
       to.func->guaranteed_num_vsi = e.number;
       Trace(to, "HW Capability: Func.VSI cnt = %llu\n", e.number);
     }},
    {69,
     [](capability_records& to, const capability_element& e) {
       // The device list carries one total, while the function list splits its filters into a
       // guaranteed number and a best-effort number taken from the logical ID.
       if (to.dev != nullptr) {
         to.dev->num_flow_director_filters = e.number;
         Trace(to, "HW Capability: Dev.pm_filters =%llu\n", e.number);
         return;
       }
       to.func->pm_filters_guaranteed = e.number;
       to.func->pm_filters_best_effort = e.logical_id;
       Trace(to, "HW:func.pm_filters guaranteed= %llu\n", e.number);
       Trace(to, "HW:func.pm_filters best effort=%llu\n", e.logical_id);
     }},
    {71,
     [](capability_records& to, const capability_element& e) {
       // Both lists write the same common field, each in its own record; only the trace text
       // differs.
       to.common.max_mtu = e.number;
       Trace(to,
             to.dev != nullptr ? "HW Capability: Dev.MaxMTU = %llu\n"
                               : "HW Capability: func.MaxMTU = %llu\n",
             e.number);
     }},
    {97,
     [](capability_records& to, const capability_element& e) {
       // The pin number comes from the firmware and indexes an array, so one beyond its end is
       // traced but not stored. Each element marks one pin, and pins that are not listed keep
       // their earlier value.
       if (e.physical_id < std::size(to.common.led)) to.common.led[e.physical_id] = TRUE;
       Trace(to, "HW Capability: LED - PIN %llu\n", e.physical_id);
     }},
    {98,
     [](capability_records& to, const capability_element& e) {
       // Bounded by the size of sdp in the same way as the LED pins.
       if (e.physical_id < std::size(to.common.sdp)) to.common.sdp[e.physical_id] = TRUE;
       Trace(to, "HW Capability: SDP - PIN %llu\n", e.physical_id);
     }},
    {99,
     [](capability_records& to, const capability_element& e) {
       // Unless the number is 1, the mode and port keep their earlier values and nothing is
       // traced.
       if (!e.one()) return;
       to.common.mdio_mode = e.logical_id;
       to.common.mdio_port = e.physical_id;
       Trace(to, "HW Capability: MDIO port mode = %llu\n", e.logical_id);
       Trace(to, "HW Capability: MDIO port number = %llu\n", e.physical_id);
     }},
    {100,
     [](capability_records& to, const capability_element& e) {
       // The logical ID is the upper half and the number the lower: 1 and 2 give 0x100000002.
       // Widening comes before the shift, because shifting a 32-bit value by 32 is undefined.
       to.common.wr_csr_prot = UINT64{e.logical_id} << 32 | e.number;
       Trace(to, "HW Capability: wr_csr_prot = 0x%llX\n", to.common.wr_csr_prot);
     }},
    {114,
     [](capability_records& to, const capability_element& e) {
       // Stored in the hardware record itself, so either list replaces the count that fenu_init_hw
       // set to 1. The field keeps the low 8 bits, while the trace shows the whole number.
       to.hw->num_logical_ports = static_cast<UINT8>(e.number);
       Trace(to, "HW Capability: Number of ports = %llu\n", e.number);
     }},
};

// Every row of the element's capability, flags first (the DCB element traces
// its flag before its values).
void ParseElement(capability_records& to, const capability_element& e) {
  // No loop here stops at its first match, because one capability may have rows in several tables.
  // Element 24 with number 1, logical_id 15 and physical_id 8 sets dcb to TRUE here, then
  // active_tc_bitmap to 15 and maxtc to 8 below.
  for (const flag_row& row : kFlagRows) {
    if (row.capability != e.capability) continue;
    to.common.*row.field = e.one();
    Trace(to, row.trace, row.trace_number ? e.number : to.common.*row.field);
  }
  for (const value_row& row : kValueRows) {
    if (row.capability != e.capability) continue;
    to.common.*row.field = ValueOf(e, row.from);
    Trace(to, row.trace, to.common.*row.field);
  }
  // A capability with no row in any of the three tables passes through without a change or a
  // trace.
  for (const special_row& row : kSpecialRows)
    if (row.capability == e.capability) row.parse(to, e);
}

}  // namespace

// The caller must make sure that buff holds cap_count elements of 32 bytes, since no buffer length
// is passed here; fenu_aq_discover_capabilities limits the count for this.
void fenu_parse_discover_capabilities(fenu_hw* hw, const void* buff, UINT32 cap_count, UINT16 opc) {
  fenu_debug(hw, FENU_DBG_CAPS, "%s\n", __func__);
  // The record has a reference member, so it cannot be made empty and filled in later; the
  // optional delays building it until the opcode has chosen the destination.
  std::optional<capability_records> to;
  if (opc == fenu_aqc_opc_list_dev_capabilities)
    to.emplace(capability_records{hw, hw->dev_caps.common_cap, &hw->dev_caps, nullptr});
  else if (opc == fenu_aqc_opc_list_func_capabilities)
    to.emplace(capability_records{hw, hw->func_caps.common_cap, nullptr, &hw->func_caps});
  // Any other opcode, or a null buffer, leaves all the records unchanged.
  if (!to || buff == nullptr) return;
  const auto* bytes = static_cast<const UINT8*>(buff);
  for (UINT32 index = 0; index < cap_count; ++index) {
    const capability_element element = ReadElement(bytes + index * kCapabilityElementBytes);
    if (element.capability <= kLastCapability) ParseElement(*to, element);
  }
}

// Asks for the function list only, so this call does not fill dev_caps. The results are left in
// hw->func_caps by the parser, and the buffer lives for a single try.
fenu_status_code fenu_get_capabilities(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  UINT16 size = kFirstCapabilityBuffer;
  fenu_status_code status = FENU_SUCCESS;
  for (UINT32 tries = 0; tries < kCapabilityTries; ++tries) {
    void* buffer = fenu_calloc(size);
    if (buffer == nullptr) return FENU_ERR_NO_MEMORY;
    UINT16 data_size = 0;
    status = fenu_aq_discover_capabilities(hw, buffer, size, &data_size,
                                           fenu_aqc_opc_list_func_capabilities, nullptr);
    // Freed before the status is looked at, so every way out of the loop releases it; on success
    // the parser has already copied the values out.
    fenu_free(buffer);
    if (status == FENU_SUCCESS) return FENU_SUCCESS;
    // Only a lack of room leads to a new size. Another firmware error ends the loop at once, while
    // a failure with no firmware error recorded is tried again with the same size.
    if (hw->adminq.sq_last_status != FENU_AQ_RC_ENOMEM) {
      if (hw->adminq.sq_last_status != FENU_AQ_RC_OK) return FENU_ERR_AQ_ERROR;
      continue;
    }
    // The firmware wrote back the length it needs; one no buffer can have
    // cannot be asked for.
    if (data_size == 0 || data_size > FENU_AQ_MAX_BUF) return FENU_ERR_AQ_ERROR;
    // If 1,280 bytes are refused and the firmware answers 2,048, the next try has room for 64
    // elements.
    size = data_size;
  }
  // Reached only when every try has failed, so this is the last try's error and never success.
  return status;
}

