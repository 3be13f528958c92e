// The 40G shared code's common services.
#include "module5/dalv_common.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "hwx/hwxids.h"
#include "module5/dalv_aq_command.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_devices.h"
#include "module5/dalv_nvm.h"
#include "module5/dalv_txrx.h"

namespace {

// ---------------------------------------------------------------------------
// Resets.

constexpr UINT32 kGlobalResetPollsPerDelayUnit = 20;
// With 20 polls for one unit of the delay field and 100 ms between polls, a unit stands for two
// seconds of waiting: a field of 3 gives 60 polls, about 6 s.
constexpr UINT32 kGlobalResetPollMs = 100;
constexpr UINT32 kFirmwarePolls = 200;
// 200 polls 10 ms apart give firmware about 2 s to report its modules.
constexpr UINT32 kFirmwarePollMs = 10;
constexpr UINT32 kPfResetPolls = 200;
constexpr UINT32 kPfResetPollMs = 1;
// The poll count stays at 200 on an FPGA, so this longer step stretches the PF reset wait from
// about 200 ms to about 100 s.
constexpr UINT32 kFpgaPfResetPollMs = 501;
constexpr UINT32 kFpgaSettleMs = 2000;
// Both bits together end the wait early. Either one alone is accepted after the last poll.
constexpr UINT32 kModulesReady = DALV_GLNVM_ULD_CORER_DONE | DALV_GLNVM_ULD_GLOBR_DONE;

// Waits while a global reset runs: its delay field x 20 polls, 100 ms
// apart. *seen tells whether any poll showed one.
bool GlobalResetDone(dalv_hw* hw, bool* seen) {
  // The delay field is read once, before polling, so whatever sets it must run first;
  // dalv_pf_reset writes it ahead of this call on an FPGA.
  const UINT32 polls =
      (dalv_rd32(hw, DALV_GLGEN_RSTCTL) & DALV_GLGEN_RSTCTL_GRSTDEL_MASK) *
      kGlobalResetPollsPerDelayUnit;
  UINT32 reads = 0;
  const bool idle = dalv_poll_until(
      hw, {polls, _HwxMilliseconds(kGlobalResetPollMs), HwxPollOrder::kReadThenWait},
      [&] {
        // Counting the reads is what later tells a reset that was under way from a device already
        // idle: idle on read 1 means none was seen, idle on read 2 or later means one was.
        ++reads;
        return dalv_rd32(hw, DALV_GLGEN_RSTAT);
      },
      [](UINT32 state) { return (state & DALV_GLGEN_RSTAT_DEVSTATE_MASK) == 0; });
  // A reset was seen unless the first read already found none.
  *seen = polls != 0 && (!idle || reads > 1);
  // A delay field of 0 allows no polls. That counts as done, with *seen false, so dalv_pf_reset
  // goes on to reset the PF itself.
  return idle || polls == 0;
}

// Waits for firmware's core and global modules; one of them is enough to go
// on once the polls are over.
bool FirmwareReady(dalv_hw* hw) {
  // Counts reads for the debug line, which prints one less: the number of polls that found a
  // module still missing, 0 when both were up at once.
  UINT32 reads = 0;
  UINT32 ready = 0;
  const bool both = dalv_poll_until(
      hw, {kFirmwarePolls, _HwxMilliseconds(kFirmwarePollMs), HwxPollOrder::kReadThenWait},
      [&] {
        ++reads;
        // Masking to the two module bits lets the test compare for equality and leaves ready
        // non-zero exactly when at least one module has reported.
        return dalv_rd32(hw, DALV_GLNVM_ULD) & kModulesReady;
      },
      [](UINT32 modules) { return modules == kModulesReady; }, &ready);
  if (both) {
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: Core and Global modules ready %d\n", __func__, reads - 1);
    return true;
  }
  if (ready != 0) return true;
  dalv_debug(hw, DALV_DEBUG_INIT, "%s: wait for FW Reset complete timedout\n", __func__);
  dalv_debug(hw, DALV_DEBUG_INIT, "%s: DALV_GLNVM_ULD = 0x%x\n", __func__, ready);
  return false;
}

// ---------------------------------------------------------------------------
// Capabilities.

using dalv_caps_record = dalv_aqc_list_capabilities_element_resp;
// The stride of the records in firmware's reply. It bounds the record count in
// dalv_aq_discover_capabilities and locates each record in the parser.
constexpr UINT32 kCapabilityBytes = sizeof(dalv_caps_record);
constexpr UINT8 kRxBufChainLen = 5;

// One capability id: what it sets in the record (and, for a few, in hw).
struct CapabilityRow {
  UINT16 id;
  // Rows are captureless lambdas, which convert to plain function pointers, so the table can be
  // constexpr. All a row needs must come in through these three arguments.
  void (*apply)(dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap);
};

// The macro takes hw from the lambda it is used in, and text must be a string literal because it
// is joined to the prefix. It is undefined again after the table.
#define DALV_CAP_PRINT(text, value) \
  dalv_debug(hw, DALV_DEBUG_INIT, "HW Capability: " text, static_cast<int>(value))

// The size must equal the number of rows. A larger size would add rows with id 0 and a null apply,
// and a record with id 0 would then call through that null pointer.
constexpr std::array<CapabilityRow, 30> kCapabilityRows = {{
    {1,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       p.switch_mode = cap.number;
       DALV_CAP_PRINT("Switch mode = %d\n", p.switch_mode);
     }},
    {2,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       p.management_mode = cap.number;
       // The logical id is taken as the protocol field from major revision 2 on; for older records
       // the field is set to 0 instead of keeping whatever the id held.
       p.mng_protocols_over_mctp = cap.major_rev >= 2 ? cap.logical_id : 0;
       DALV_CAP_PRINT("Protocols over MCTP = %d\n", p.mng_protocols_over_mctp);
       DALV_CAP_PRINT("Management Mode = %d\n", p.management_mode);
     }},
    {3,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       p.npar_enable = cap.number;
       DALV_CAP_PRINT("NPAR enable = %d\n", p.npar_enable);
     }},
    {4,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       p.h2mlink = cap.number;
       DALV_CAP_PRINT("H2MLINK = %d\n", p.h2mlink);
     }},
    {5,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       p.valid_functions = cap.number;
       DALV_CAP_PRINT("Valid Functions = %d\n", p.valid_functions);
     }},
    {8,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       // These two counts go into hw itself, not into p, so parsing the device list and the
       // function list writes the same fields and the later parse wins.
       hw->num_wol_proxy_filters = static_cast<UINT16>(cap.number);
       hw->wol_proxy_vsi_seid = static_cast<UINT16>(cap.logical_id);
       // The physical id is a set of independent bits. For example 5 (binary 101) turns on APM
       // wake and proxy support and selects the HW_HQX method, since bit 1 is clear.
       p.apm_wol_support = (cap.phys_id & 0x1) != 0;
       p.acpi_prog_method = (cap.phys_id & 0x2) != 0 ? DALV_ACPI_PROGRAMMING_METHOD_AQC_GRZ
                                                     : DALV_ACPI_PROGRAMMING_METHOD_HW_HQX;
       p.proxy_support = (cap.phys_id & 0x4) != 0;
       DALV_CAP_PRINT("WOL proxy filters = %d\n", hw->num_wol_proxy_filters);
     }},
    {18,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       // The flag is set on 1 and otherwise left alone, so a value from an earlier parse survives.
       // The other rows that test for 1 work the same way.
       if (cap.number == 1) p.sr_iov_1_1 = TRUE;
       DALV_CAP_PRINT("SR-IOV = %d\n", p.sr_iov_1_1);
     }},
    {19,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       p.num_vfs = cap.number;
       p.vf_base_id = cap.logical_id;
       DALV_CAP_PRINT("VF count = %d\n", p.num_vfs);
       DALV_CAP_PRINT("VF base_id = %d\n", p.vf_base_id);
     }},
    {20,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       if (cap.number == 1) p.qpart = TRUE;
       DALV_CAP_PRINT("QPART = %d\n", p.qpart);
     }},
    {21,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       if (cap.number == 1) p.evb_802_1_qbg = TRUE;
       DALV_CAP_PRINT("802.1Qbg = %d\n", p.evb_802_1_qbg);
     }},
    {22,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       if (cap.number == 1) p.evb_802_1_qbh = TRUE;
       DALV_CAP_PRINT("802.1Qbh = %d\n", p.evb_802_1_qbh);
     }},
    {23,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       p.num_vsis = cap.number;
       DALV_CAP_PRINT("VSI count = %d\n", p.num_vsis);
     }},
    {24,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       if (cap.number == 1) {
         // The traffic class map and maximum are taken together with the flag; a record whose
         // number is not 1 changes none of the three.
         p.dcb = TRUE;
         p.enabled_tcmap = cap.logical_id;
         p.maxtc = cap.phys_id;
       }
       DALV_CAP_PRINT("DCB = %d\n", p.dcb);
       DALV_CAP_PRINT("TC Mapping = %d\n", p.enabled_tcmap);
       DALV_CAP_PRINT("TC Max = %d\n", p.maxtc);
     }},
    {33,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       if (cap.number == 1) p.fcoe = TRUE;
       DALV_CAP_PRINT("FCOE = %d\n", p.fcoe);
     }},
    {34,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       if (cap.number == 1) p.iscsi = TRUE;
       DALV_CAP_PRINT("iSCSI = %d\n", p.iscsi);
     }},
    {64,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       // The record's presence is what turns RSS on; its number is the table size, not a yes or
       // no.
       p.rss = TRUE;
       p.rss_table_size = cap.number;
       p.rss_table_entry_width = cap.logical_id;
       DALV_CAP_PRINT("RSS = %d\n", p.rss);
       DALV_CAP_PRINT("RSS table size = %d\n", p.rss_table_size);
       DALV_CAP_PRINT("RSS table width = %d\n", p.rss_table_entry_width);
     }},
    {65,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       p.num_rx_qp = cap.number;
       // The transmit queue row writes base_queue too, so when both records are present the later
       // one in the reply decides it.
       p.base_queue = cap.phys_id;
       DALV_CAP_PRINT("Rx QP = %d\n", p.num_rx_qp);
       DALV_CAP_PRINT("base_queue = %d\n", p.base_queue);
     }},
    {66,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       p.num_tx_qp = cap.number;
       p.base_queue = cap.phys_id;
       DALV_CAP_PRINT("Tx QP = %d\n", p.num_tx_qp);
       DALV_CAP_PRINT("base_queue = %d\n", p.base_queue);
     }},
    {67,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       p.num_msix_vectors = cap.number;
       DALV_CAP_PRINT("MSIX vector count = %d\n", p.num_msix_vectors);
     }},
    {68,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       p.num_msix_vectors_vf = cap.number;
       DALV_CAP_PRINT("MSIX VF vector count = %d\n", p.num_msix_vectors_vf);
     }},
    {69,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       // As with RSS, presence alone sets the flag, and number and logical id carry the two filter
       // counts.
       p.pm = TRUE;
       p.pm_filters_guaranteed = cap.number;
       p.pm_filters_best_effort = cap.logical_id;
       dalv_debug(hw, DALV_DEBUG_INIT, "HW Capability: Pathmark = 1\n");
       DALV_CAP_PRINT("Guaranteed PM filters = %d\n", p.pm_filters_guaranteed);
     }},
    {70,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       if (cap.number == 1) p.ieee_1588 = TRUE;
       DALV_CAP_PRINT("IEEE 1588 = %d\n", p.ieee_1588);
     }},
    {81,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       if (cap.number == 1) p.iwarp = TRUE;
       DALV_CAP_PRINT("iWARP = %d\n", p.iwarp);
     }},
    {97,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       // The pin number comes from firmware and indexes a fixed array, so a pin at or above
       // DALV_HW_CAP_MAX_GPIO is printed but not stored. The SDP row keeps the same bound.
       if (cap.phys_id < DALV_HW_CAP_MAX_GPIO) p.led[cap.phys_id] = TRUE;
       DALV_CAP_PRINT("LED - PIN %d\n", cap.phys_id);
     }},
    {98,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       if (cap.phys_id < DALV_HW_CAP_MAX_GPIO) p.sdp[cap.phys_id] = TRUE;
       DALV_CAP_PRINT("SDP - PIN %d\n", cap.phys_id);
     }},
    {99,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       // Port number and mode are stored only for an enabled port. The lines printed below show
       // what p holds, which may be from an earlier parse.
       if (cap.number == 1) {
         p.mdio_port_num = cap.phys_id;
         p.mdio_port_mode = cap.logical_id;
       }
       DALV_CAP_PRINT("MDIO port number = %d\n", p.mdio_port_num);
       DALV_CAP_PRINT("MDIO port mode = %d\n", p.mdio_port_mode);
     }},
    {100,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       // Joins two 32-bit halves, logical id on top. Widening before the shift matters, as
       // shifting a 32-bit value by 32 is undefined. Logical id 1 with number 2 gives 0x100000002.
       p.wr_csr_prot = UINT64{cap.logical_id} << 32 | cap.number;
       dalv_debug(hw, DALV_DEBUG_INIT, "HW Capability: wr_csr_prot = 0x%llX\n\n",
                  static_cast<unsigned long long>(p.wr_csr_prot));
     }},
    {128,
     [](dalv_hw*, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       // Two separate bits: a number of 3 sets both flags, 2 sets update_disabled alone.
       if ((cap.number & 0x1) != 0) p.sec_rev_disabled = TRUE;
       if ((cap.number & 0x2) != 0) p.update_disabled = TRUE;
     }},
    {241,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       // Revision 1 has one value meaning enabled and capable at once; other revisions use bit 0
       // for enabled and bit 1 for capable. Revision 1 with number 1 sets both flags, revision 2
       // with number 1 sets skelv_enable alone.
       const bool both = cap.major_rev == 1 && cap.number == 1;
       if (both || (cap.major_rev != 1 && (cap.number & 0x1) != 0)) p.skelv_enable = TRUE;
       if (both || (cap.major_rev != 1 && (cap.number & 0x2) != 0)) p.skelv_capable = TRUE;
       p.skelv_status = cap.phys_id;
       p.skelv_mode = cap.logical_id;
       DALV_CAP_PRINT("Skelv mode = %d\n", p.skelv_mode);
       DALV_CAP_PRINT("Skelv status = %d\n", p.skelv_status);
     }},
    {242,
     [](dalv_hw* hw, dalv_hw_capabilities& p, const dalv_caps_record& cap) {
       if (cap.number == 1) p.mgmt_cem = TRUE;
       DALV_CAP_PRINT("CEM = %d\n", p.mgmt_cem);
     }},
}};

#undef DALV_CAP_PRINT

// Ports whose configuration register, read through firmware, does not say
// they are disabled (a failed read counts as enabled).
UINT16 EnabledPorts(dalv_hw* hw) {
  UINT16 ports = 0;
  for (UINT32 port = 0; port < DALV_MAX_PORTS; ++port) {
    // Cleared on each pass, so one port's value cannot carry over to the next.
    UINT64 value = 0;
    // The read goes through the admin queue, so the queue must be working by the time capabilities
    // are parsed. The ports' registers lie 4 bytes apart.
    if (dalv_aq_debug_read_register(hw, DALV_PRTGEN_CNF + 4 * port, &value, nullptr) !=
        DALV_SUCCESS)
      value = 0;
    if ((value & DALV_PRTGEN_CNF_PORT_DIS) == 0) ++ports;
  }
  return ports;
}

// ---------------------------------------------------------------------------
// Alternate RAM.

constexpr UINT32 kAltRamPfBlockDwords = 64;
// Offsets within one PF's block of 64 dwords. PF 2's block starts at dword 128, which puts its
// priority at 141 and its tag at 140.
constexpr UINT32 kOuterVlanPriorityDword = 13;
constexpr UINT32 kOuterVlanTagDword = 12;
// The top bit marks an entry as filled in. It is combined with the value, so PF 0's priority entry
// is written as 0x80000001.
constexpr UINT32 kAltRamValid = 0x80000000;
constexpr UINT32 kMfpAltRamMode = 1;
constexpr UINT32 kCoreResetSettleMs = 1000;
// 102 polls 50 ms apart are about 5.1 s, on top of the one second of settling before the first
// poll.
constexpr UINT32 kCoreResetPolls = 102;
constexpr UINT32 kCoreResetPollMs = 50;
constexpr UINT32 kQueueResumeMs = 100;

// Prints how an alternate-RAM command ended.
void PrintAltRamFailure(dalv_hw* hw, const char* what, UINT16 opcode, dalv_status_code status) {
  // An admin queue error means firmware answered with a code of its own, so that code is printed;
  // for other failures the driver's status is what there is to show.
  if (status == DALV_ERR_ADMIN_QUEUE_ERROR)
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: AQ command %s failed Opcode %x AQ Error: %d\n", __func__,
               what, opcode, hw->aq.asq_last_status);
  else
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: AQ command %s failed Opcode %x Status: %d\n", __func__,
               what, opcode, status);
}

// Waits for the core reset's configuration: -37 when it never came.
dalv_status_code CoreResetDone(dalv_hw* hw) {
  UINT32 reads = 0;
  // Only the core bit is awaited, since the caller triggered a core reset. FirmwareReady is the
  // wait that looks at the global module too.
  if (dalv_poll_until(
          hw, {kCoreResetPolls, _HwxMilliseconds(kCoreResetPollMs), HwxPollOrder::kReadThenWait},
          [&] {
            ++reads;
            return dalv_rd32(hw, DALV_GLNVM_ULD);
          },
          [](UINT32 modules) { return (modules & DALV_GLNVM_ULD_CORER_DONE) != 0; })) {
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: wait for CoreR done #%d\n", __func__, reads);
    return DALV_SUCCESS;
  }
  dalv_debug(hw, DALV_DEBUG_INIT, "%s: wait for Reset done timeout\n", __func__);
  return DALV_ERR_TIMEOUT;
}

// ---------------------------------------------------------------------------
// Board number.

constexpr UINT16 kPbaFlagsValid = 0xFAFA;

// ---------------------------------------------------------------------------
// PCI link and media.

constexpr UINT16 kLinkWidthShift = 4;
// In the PCI Express link status word the speed code fills bits 0 to 3 and the lane count bits 4
// to 9, hence a shift of 4 and a six-bit mask.
constexpr UINT16 kLinkWidthMask = 0x3F;
constexpr UINT16 kLinkSpeedMask = 0xF;

struct WidthRow {
  UINT16 lanes;
  dalv_bus_width width;
};
// A lane count not listed here, such as 16, is reported as unknown width.
constexpr std::array<WidthRow, 4> kWidths = {{{1, dalv_bus_width_pcie_x1},
                                              {2, dalv_bus_width_pcie_x2},
                                              {4, dalv_bus_width_pcie_x4},
                                              {8, dalv_bus_width_pcie_x8}}};
struct SpeedRow {
  UINT16 code;
  dalv_bus_speed speed;
};
// The codes are those of the PCI Express link status; the values name the rate in megatransfers
// per second for one lane.
constexpr std::array<SpeedRow, 3> kSpeeds = {
    {{1, dalv_bus_speed_2500}, {2, dalv_bus_speed_5000}, {3, dalv_bus_speed_8000}}};

struct MediaRow {
  dalv_aq_phy_type phy_type;
  dalv_media_type media;
};
// PHY types are sorted by kind of medium, not speed. A new type must be added here, and the size
// raised, or dalv_get_media_type reports it as unknown.
constexpr std::array<MediaRow, 25> kMedia = {{
    {DALV_PHY_TYPE_1000BASE_KX, DALV_MEDIA_TYPE_BACKPLANE},
    {DALV_PHY_TYPE_10GBASE_KX4, DALV_MEDIA_TYPE_BACKPLANE},
    {DALV_PHY_TYPE_10GBASE_KR, DALV_MEDIA_TYPE_BACKPLANE},
    {DALV_PHY_TYPE_40GBASE_KR4, DALV_MEDIA_TYPE_BACKPLANE},
    {DALV_PHY_TYPE_20GBASE_KR2, DALV_MEDIA_TYPE_BACKPLANE},
    {DALV_PHY_TYPE_25GBASE_KR, DALV_MEDIA_TYPE_BACKPLANE},
    {DALV_PHY_TYPE_40GBASE_CR4_CU, DALV_MEDIA_TYPE_DA},
    {DALV_PHY_TYPE_10GBASE_CR1_CU, DALV_MEDIA_TYPE_DA},
    {DALV_PHY_TYPE_10GBASE_AOC, DALV_MEDIA_TYPE_DA},
    {DALV_PHY_TYPE_40GBASE_AOC, DALV_MEDIA_TYPE_DA},
    {DALV_PHY_TYPE_10GBASE_SFPP_CU, DALV_MEDIA_TYPE_DA},
    {DALV_PHY_TYPE_10GBASE_CR1, DALV_MEDIA_TYPE_DA},
    {DALV_PHY_TYPE_40GBASE_CR4, DALV_MEDIA_TYPE_DA},
    {DALV_PHY_TYPE_25GBASE_CR, DALV_MEDIA_TYPE_DA},
    {DALV_PHY_TYPE_100BASE_TX, DALV_MEDIA_TYPE_BASET},
    {DALV_PHY_TYPE_1000BASE_T, DALV_MEDIA_TYPE_BASET},
    {DALV_PHY_TYPE_10GBASE_T, DALV_MEDIA_TYPE_BASET},
    {DALV_PHY_TYPE_10GBASE_SR, DALV_MEDIA_TYPE_FIBER},
    {DALV_PHY_TYPE_10GBASE_LR, DALV_MEDIA_TYPE_FIBER},
    {DALV_PHY_TYPE_40GBASE_SR4, DALV_MEDIA_TYPE_FIBER},
    {DALV_PHY_TYPE_40GBASE_LR4, DALV_MEDIA_TYPE_FIBER},
    {DALV_PHY_TYPE_1000BASE_SX, DALV_MEDIA_TYPE_FIBER},
    {DALV_PHY_TYPE_1000BASE_LX, DALV_MEDIA_TYPE_FIBER},
    {DALV_PHY_TYPE_25GBASE_SR, DALV_MEDIA_TYPE_FIBER},
    {DALV_PHY_TYPE_25GBASE_LR, DALV_MEDIA_TYPE_FIBER},
}};

// Linear search of a table by one chosen field. The first match wins, and no match gives
// rows.end(), which callers must test before use. Key is deduced from both the field and the
// argument, so the two types must agree exactly; that is why callers cast to UINT16.
template <typename Rows, typename Key>
auto FindRow(const Rows& rows, Key Rows::value_type::*field, Key key) {
  return std::find_if(rows.begin(), rows.end(),
                      [&](const typename Rows::value_type& row) { return row.*field == key; });
}

constexpr UINT32 kMacBytes = 6;

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

dalv_status_code dalv_set_mac_type(dalv_hw* hw) {
  dalv_debug(hw, DALV_DEBUG_INIT, "Entering %s\n", __func__);
  dalv_status_code status = DALV_SUCCESS;
  // For another vendor's device mac.type is left as it was. An unknown device id from the right
  // vendor is still a success, with the type set to DALV_MAC_GENERIC.
  if (hw->vendor_id != HWX_MAKER_VENDOR_ID) {
    status = DALV_ERR_DEVICE_NOT_SUPPORTED;
  } else {
    const dalv_device* device = dalv_find_device(hw->device_id);
    hw->mac.type = device != nullptr ? device->chip : DALV_MAC_GENERIC;
  }
  dalv_debug(hw, DALV_DEBUG_INIT, "%s: dalv_set_mac_type found mac: %d, returns: %d\n", __func__,
             hw->mac.type, status);
  return status;
}

// Identifies the device and fills in the facts later calls depend on: port, PF number, FPGA flag
// and admin queue flag. It must come before dalv_pf_reset and dalv_configure_hw, which read
// mac.is_fpga and pf_id. The result is that of the NVM set-up at its end.
dalv_status_code dalv_init_shared_code(dalv_hw* hw) {
  dalv_debug(hw, DALV_DEBUG_INIT, "Entering %s\n", __func__);
  dalv_set_mac_type(hw);
  // An unknown device id, typed as generic, stops here before any register is touched.
  if (hw->mac.type != DALV_MAC_T401 && hw->mac.type != DALV_MAC_T404)
    return DALV_ERR_DEVICE_NOT_SUPPORTED;
  hw->phy.get_link_info = TRUE;
  hw->port = static_cast<UINT8>(dalv_rd32(hw, DALV_PFGEN_PORTNUM) & DALV_PFGEN_PORTNUM_MASK);
  // With ARI on, a PCI function number takes eight bits instead of three, so the mask has to
  // follow the setting. A wrong pf_id would make dalv_configure_hw write another function's
  // registers.
  const bool ari = (dalv_rd32(hw, DALV_GLPCI_CAPSUP) & DALV_GLPCI_CAPSUP_ARI_EN) != 0;
  hw->pf_id = static_cast<UINT8>(dalv_rd32(hw, DALV_PF_FUNC_RID) &
                                 (ari ? DALV_PF_FUNC_RID_ARI_MASK : DALV_PF_FUNC_RID_MASK));
  const dalv_device* device = dalv_find_device(hw->device_id);
  // A device that is not in the table counts as real silicon, which gives it the short reset
  // waits.
  hw->mac.is_fpga = device != nullptr && device->fpga;
  if (hw->mac.type == DALV_MAC_T404) hw->flags |= DALV_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE;
  return dalv_init_nvm(hw);
}

// Brings the PF to a known state: wait out a global reset, wait for firmware, then reset the PF
// unless the global reset already did. The order matters, since the PF reset is requested only
// once the device is idle and firmware is up. Any step that times out returns
// DALV_ERR_RESET_FAILED.
dalv_status_code dalv_pf_reset(dalv_hw* hw) {
  if (hw->mac.is_fpga) {
    // On an FPGA the reset control and its delay field are written first, because GlobalResetDone
    // derives its number of polls from that field.
    dalv_set_bits(hw, DALV_GLGEN_FPGA_CTL, DALV_GLGEN_FPGA_CTL_PRESET);
    dalv_wr32(hw, DALV_GLGEN_RSTCTL,
              (dalv_rd32(hw, DALV_GLGEN_RSTCTL) & ~DALV_GLGEN_RSTCTL_GRSTDEL_MASK) |
                  DALV_GLGEN_RSTCTL_DEFAULT);
  }
  bool global_reset_seen = false;
  if (!GlobalResetDone(hw, &global_reset_seen)) {
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: Global reset polling failed to complete.\n", __func__);
    return DALV_ERR_RESET_FAILED;
  }
  if (!FirmwareReady(hw)) return DALV_ERR_RESET_FAILED;
  // A global reset resets the PF as well.
  if (!global_reset_seen) {
    dalv_set_bits(hw, DALV_PFGEN_CTRL, DALV_PFGEN_CTRL_PFSWR);
    const UINT32 poll_ms = hw->mac.is_fpga ? kFpgaPfResetPollMs : kPfResetPollMs;
    // The same bit that requested the reset is polled until it reads 0, which is how the hardware
    // shows that the reset is over.
    if (!dalv_poll_reg(hw, {DALV_PFGEN_CTRL, DALV_PFGEN_CTRL_PFSWR, 0, kPfResetPolls,
                            _HwxMilliseconds(poll_ms), HwxPollOrder::kReadThenWait})) {
      dalv_debug(hw, DALV_DEBUG_INIT, "%s: PF reset polling failed to complete.\n", __func__);
      return DALV_ERR_RESET_FAILED;
    }
  }
  // Applies after either path, whether the PF was reset here or by the global reset.
  if (hw->mac.is_fpga) dalv_msec_delay(kFpgaSettleMs);
  return DALV_SUCCESS;
}

// Quiets what an earlier user of the function may have left running. It first reads how many
// vectors, queues and VFs the function owns, then silences interrupts, announces the queue
// shutdown, waits and clears the queues. Ranges that are not marked valid count as empty, so their
// loops do nothing.
void dalv_clear_hw(dalv_hw* hw) {
  const UINT32 interrupts = dalv_rd32(hw, DALV_GLPCI_CNF2);
  const UINT32 pf_vectors =
      (interrupts >> DALV_GLPCI_CNF2_MSI_X_PF_N_SHIFT) & DALV_GLPCI_CNF2_MSI_X_N_MASK;
  const UINT32 vf_vectors =
      (interrupts >> DALV_GLPCI_CNF2_MSI_X_VF_N_SHIFT) & DALV_GLPCI_CNF2_MSI_X_N_MASK;
  const UINT32 queues_reg = dalv_rd32(hw, DALV_PFLAN_QALLOC);
  const UINT32 base_queue = queues_reg & DALV_PFLAN_QALLOC_FIRSTQ_MASK;
  const UINT32 last_queue =
      (queues_reg >> DALV_PFLAN_QALLOC_LASTQ_SHIFT) & DALV_PFLAN_QALLOC_LASTQ_MASK;
  // First and last are both included, so queues 16 to 31 make 16. Testing last against first keeps
  // the unsigned subtraction from wrapping to a huge loop count; the VF count below does the same.
  const UINT32 queues = (queues_reg & DALV_PFLAN_QALLOC_VALID) != 0 && last_queue >= base_queue
                            ? last_queue - base_queue + 1
                            : 0;
  const UINT32 vfs_reg = dalv_rd32(hw, DALV_PF_VT_PFALLOC);
  const UINT32 first_vf = vfs_reg & DALV_PF_VT_PFALLOC_FIRSTVF_MASK;
  const UINT32 last_vf =
      (vfs_reg >> DALV_PF_VT_PFALLOC_LASTVF_SHIFT) & DALV_PF_VT_PFALLOC_LASTVF_MASK;
  const UINT32 vfs =
      (vfs_reg & DALV_PF_VT_PFALLOC_VALID) != 0 && last_vf >= first_vf ? last_vf - first_vf + 1 : 0;

  // The PF's own interrupt causes go off before the vectors and their lists are rewritten.
  dalv_wr32(hw, DALV_PFINT_ICR0_ENA, 0);
  // The first two vectors are the PF's own; the rest serve its queues.
  const UINT32 pf_queue_vectors = pf_vectors > 2 ? pf_vectors - 2 : 0;
  for (UINT32 i = 0; i < pf_queue_vectors; ++i)
    dalv_wr32(hw, DALV_PFINT_DYN_CTLN + 4 * i, DALV_PFINT_DYN_CTLN_CLEARPBA_SWINT);
  dalv_wr32(hw, DALV_PFINT_LNKLST0, DALV_LNKLST_EOL);
  for (UINT32 i = 0; i < pf_queue_vectors; ++i)
    dalv_wr32(hw, DALV_PFINT_LNKLSTN + 4 * i, DALV_LNKLST_EOL);
  for (UINT32 i = 0; i < vfs; ++i) dalv_wr32(hw, DALV_VPINT_LNKLST0 + 4 * i, DALV_LNKLST_EOL);
  const UINT32 vf_queue_vectors = vf_vectors > 2 ? vf_vectors - 2 : 0;
  for (UINT32 i = 0; i < vf_queue_vectors; ++i)
    dalv_wr32(hw, DALV_VPINT_LNKLSTN + 4 * i, DALV_LNKLST_EOL);

  // Tell the transmit side the queues are going before stopping them.
  for (UINT32 queue = base_queue; queue < base_queue + queues; ++queue) {
    // One register covers a group of queues: the quotient picks the register, the remainder the
    // queue within it. The queue number here is absolute, starting at base_queue.
    const UINT32 reg = DALV_GLLAN_TXPRE_QDIS + 4 * (queue / DALV_GLLAN_TXPRE_QDIS_QUEUES);
    // The index field is cleared before the new one goes in, since leftover bits would otherwise
    // mix with it and name a different queue.
    dalv_wr32(hw, reg,
              (dalv_rd32(hw, reg) & ~DALV_GLLAN_TXPRE_QDIS_QINDX_MASK) |
                  DALV_GLLAN_TXPRE_QDIS_SET_QDIS | (queue % DALV_GLLAN_TXPRE_QDIS_QUEUES));
  }
  // Gives the transmit side time to act on the notices before the queues are switched off.
  dalv_usec_delay(400);
  // These registers are numbered from the function's own first queue, so i starts at 0 and not at
  // base_queue as in the loop above. For each queue the interrupt cause is cleared before its
  // enable, transmit before receive.
  for (UINT32 i = 0; i < queues; ++i)
    for (UINT32 reg : {DALV_QINT_TQCTL, DALV_QTX_ENA, DALV_QINT_RQCTL, DALV_QRX_ENA})
      dalv_wr32(hw, reg + 4 * i, 0);
  dalv_usec_delay(50);
}

// ---------------------------------------------------------------------------
// Capabilities.

dalv_status_code dalv_aq_discover_capabilities(dalv_hw* hw, void* buff, UINT16 buff_size,
                                               UINT16* data_size,
                                               dalv_admin_queue_opc list_type_opc,
                                               dalv_asq_cmd_details* cmd_details) {
  if (list_type_opc != dalv_aqc_opc_list_func_capabilities &&
      list_type_opc != dalv_aqc_opc_list_dev_capabilities)
    return DALV_ERR_PARAM;
  dalv_aq_command cmd(list_type_opc);
  const dalv_status_code status =
      cmd.send(hw, buff, buff_size, dalv_buf_use::written, cmd_details);
  // Passed out before the status is checked, so the caller gets the reply's length on failure too,
  // for instance to retry with a larger buffer.
  dalv_hand_out(data_size, cmd.desc().datalen);
  if (status != DALV_SUCCESS) return status;
  // Never more records than the buffer holds, whatever the count says.
  const UINT32 count = std::min<UINT32>(cmd.get<UINT32>(4), buff_size / kCapabilityBytes);
  dalv_parse_discover_capabilities(hw, buff, count, list_type_opc);
  return status;
}

// Sorts raw records into dev_caps or func_caps through kCapabilityRows, then works out ports and
// partitions. The caller must make sure buff holds cap_count whole records, as nothing here checks
// it. Fields whose record is absent keep their old values.
void dalv_parse_discover_capabilities(dalv_hw* hw, void* buff, UINT32 cap_count,
                                      dalv_admin_queue_opc list_type_opc) {
  dalv_hw_capabilities& p =
      list_type_opc == dalv_aqc_opc_list_dev_capabilities ? hw->dev_caps : hw->func_caps;
  const auto* bytes = static_cast<const UINT8*>(buff);
  for (UINT32 i = 0; i < cap_count; ++i) {
    dalv_caps_record cap;
    // Copying the record out means the byte buffer needs no particular alignment.
    std::memcpy(&cap, bytes + i * kCapabilityBytes, sizeof cap);
    const auto* row = FindRow(kCapabilityRows, &CapabilityRow::id, cap.id);
    // An id without a row is skipped, so newer firmware may report capabilities this table does
    // not know.
    if (row != kCapabilityRows.end()) row->apply(hw, p, cap);
  }
  // The system offers no FCoE, whatever the device can do.
  if (p.fcoe) dalv_debug(hw, DALV_DEBUG_INIT, "device is FCoE capable\n");
  // This has to follow the loop, because row 33 may just have set the flag.
  p.fcoe = FALSE;
  hw->num_ports = EnabledPorts(hw);
  // Without an enabled port both divisions would be by zero; the partition fields then keep their
  // earlier values.
  if (hw->num_ports != 0) {
    // Partitions are numbered from 1. With 4 ports, PF 1 is in partition 1 and PF 5 in partition 5
    // / 4 + 1 = 2.
    hw->partition_id = static_cast<UINT16>(hw->pf_id / hw->num_ports + 1);
    // valid_functions has one bit for each function, so 0xFF on 4 ports gives 8 / 4 = 2
    // partitions. It comes from the records above, hence this place after the loop.
    hw->num_partitions = static_cast<UINT16>(std::popcount(p.valid_functions) / hw->num_ports);
  }
  p.rx_buf_chain_len = kRxBufChainLen;
}

// ---------------------------------------------------------------------------
// Hardware defaults and the alternate RAM.

dalv_status_code dalv_configure_hw(dalv_hw* hw) {
  dalv_wr32(hw, DALV_GLGEN_RSTCTL, DALV_GLGEN_RSTCTL_DEFAULT);
  // The three writes that follow go to this PF's own entry in tables with 4 bytes per PF, so pf_id
  // must already be set.
  const UINT32 pf = hw->pf_id;
  dalv_wr32(hw, DALV_GLHMC_PFASSIGN + 4 * pf, pf | DALV_GLHMC_PFASSIGN_VALID);
  dalv_wr32(hw, DALV_GLHMC_FCOEFMAX + 4 * pf, pf);
  dalv_wr32(hw, DALV_GLHMC_FWPDINV + 4 * pf, DALV_GLHMC_FWPDINV_PMSDL);
  // Replaces the low nibble with 1 and keeps the register's other bits.
  for (UINT32 reg : {DALV_GLPES_VFIWARP_CTL, DALV_GLPCI_LBARCTRL_ANY})
    dalv_wr32(hw, reg, (dalv_rd32(hw, reg) & ~DALV_LOW_NIBBLE) | 1);
  // Relies on the order of the enumeration: types up to DALV_MAC_VF get the autoload check and the
  // filter default. Mind this when adding a type.
  if (hw->mac.type <= DALV_MAC_VF) {
    const UINT32 autoload = DALV_GLNVM_GENS_NVM_PRES | DALV_GLNVM_GENS_FL_AUTO_RD;
    // Both bits are required: NVM present and its automatic read done. With either missing the
    // function stops, leaving the writes above in place.
    if ((dalv_rd32(hw, DALV_GLNVM_GENS) & autoload) != autoload) {
      dalv_debug(hw, DALV_DEBUG_INIT, "%s: NVM Autoload failed : Error Configuring HW\n",
                 __func__);
      return DALV_ERR_NVM;
    }
    dalv_write_rx_ctl(hw, DALV_PRTQF_CTL_0, DALV_PRTQF_CTL_0_DEFAULT);
  }
  return DALV_SUCCESS;
}

// Writes an outer VLAN priority and tag entry for every PF, then tells firmware that the writing
// is done. A failed write for one PF is logged and the loop goes on; the status returned is that
// of the closing command.
dalv_status_code dalv_configure_alternate_structure(dalv_hw* hw, UINT8 pf_count) {
  dalv_debug(hw, DALV_DEBUG_INIT, "%s: Start alt ram config for %d pfs\n", __func__, pf_count);
  for (UINT32 pf = 0; pf < pf_count; ++pf) {
    const UINT32 block = kAltRamPfBlockDwords * pf;
    // Each PF gets its number plus one as priority entry and an empty tag, both marked valid. PF 2
    // thus gets 0x80000003 at dword 141 and 0x80000000 at dword 140.
    const dalv_status_code status =
        dalv_aq_alternate_write(hw, block + kOuterVlanPriorityDword, kAltRamValid | (pf + 1),
                                block + kOuterVlanTagDword, kAltRamValid);
    if (status == DALV_SUCCESS) {
      dalv_debug(hw, DALV_DEBUG_INIT, "%s: AQ command sent Status : Success\n", __func__);
      dalv_debug(hw, DALV_DEBUG_INIT,
                 "%s: PF[%d], after alternate_set_outer _vlan_user_priority , status = 0x%x\n",
                 __func__, pf, status);
    } else {
      PrintAltRamFailure(hw, "set outer vlan tag priority", dalv_aqc_opc_alternate_write, status);
    }
  }
  BOOLEAN reset_needed = FALSE;
  const dalv_status_code status = dalv_aq_alternate_write_done(hw, 0, &reset_needed);
  if (status == DALV_SUCCESS)
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: AQ command sent Status : Success\n", __func__);
  else
    PrintAltRamFailure(hw, "alternate_write_done", dalv_aqc_opc_alternate_write_done, status);
  dalv_debug(hw, DALV_DEBUG_INIT, "%s: end psf ram config , status = 0x%x\n", __func__, status);
  return status;
}

// Sets up the alternate RAM once for the whole device, so PF 0 does it and the others return
// success at once, before the mode is even checked. With the feature off in hardware it also
// succeeds without writing anything. Otherwise it ends in a core reset, so no other admin queue
// work should be under way.
dalv_status_code dalv_init_mfp_altram(dalv_hw* hw, UINT32 mode) {
  if (hw->pf_id != 0) return DALV_SUCCESS;
  if (mode != kMfpAltRamMode) return DALV_ERR_CONFIG;
  const auto pf_count =
      static_cast<UINT8>(dalv_rd32(hw, DALV_PRTGEN_PFCNT) & DALV_PRTGEN_PFCNT_MASK);
  if ((dalv_rd32(hw, DALV_GLGEN_MFP_MODE) & DALV_GLGEN_MFP_MODE_ENABLED) == 0) {
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: MFP Skelv mode disabled\n", __func__);
    return DALV_SUCCESS;
  }
  dalv_debug(hw, DALV_DEBUG_INIT, "%s: MFP Skelv mode enabled\n", __func__);
  const dalv_status_code configured = dalv_configure_alternate_structure(hw, pf_count);
  // Leaving here comes before the queues are stopped, so there is nothing to resume.
  if (configured != DALV_SUCCESS) return configured;
  // A core reset makes firmware take the new structure; the queues stop
  // for it and start again after.
  dalv_idle_aq(hw);
  dalv_wr32(hw, DALV_GLGEN_RTRIG, DALV_GLGEN_RTRIG_CORER);
  // CoreResetDone reads before it waits, so without this pause its first read would come straight
  // after the trigger.
  dalv_msec_delay(kCoreResetSettleMs);
  const dalv_status_code status = CoreResetDone(hw);
  dalv_debug(hw, DALV_DEBUG_INIT, "%s: DALV_GLNVM_ULD = 0x%x\n", __func__,
             dalv_rd32(hw, DALV_GLNVM_ULD));
  dalv_msec_delay(kQueueResumeMs);
  // Runs even when the reset timed out, so the queues are not left stopped; the timeout is still
  // returned at the end.
  dalv_resume_aq(hw);
  dalv_msec_delay(kQueueResumeMs);
  return status;
}

// ---------------------------------------------------------------------------
// Addresses and the board number.

dalv_status_code dalv_get_mac_addr(dalv_hw* hw, UINT8* mac_addr) {
  UINT16 flags = 0;
  dalv_aqc_mac_address_read_data addrs{};
  const dalv_status_code status = dalv_aq_mac_address_read(hw, &flags, &addrs, nullptr);
  // Without a valid LAN address the call still succeeds and mac_addr is left untouched, so success
  // alone does not prove that an address was written.
  if (status == DALV_SUCCESS && (flags & DALV_AQC_LAN_ADDR_VALID) != 0)
    std::memcpy(mac_addr, addrs.pf_lan_mac, kMacBytes);
  return status;
}

// Unlike dalv_get_mac_addr, this treats a missing address as an error, so on success mac_addr has
// been filled.
dalv_status_code dalv_get_port_mac_addr(dalv_hw* hw, UINT8* mac_addr) {
  UINT16 flags = 0;
  dalv_aqc_mac_address_read_data addrs{};
  const dalv_status_code status = dalv_aq_mac_address_read(hw, &flags, &addrs, nullptr);
  if (status != DALV_SUCCESS) return status;
  if ((flags & DALV_AQC_PORT_ADDR_VALID) == 0) return DALV_ERR_INVALID_MAC_ADDR;
  std::memcpy(mac_addr, addrs.port_mac, kMacBytes);
  return status;
}

// Follows the NVM layout step by step: a flag word, a pointer to the block, the block's length,
// then its words as two characters each. On success pba_num ends in a zero byte. Failing while
// reading the words leaves it partly filled and without that zero, so callers must not use it
// after an error.
dalv_status_code dalv_read_pba_string(dalv_hw* hw, UINT8* pba_num, UINT32 pba_num_size) {
  UINT16 flags = 0;
  dalv_status_code status = dalv_read_nvm_word(hw, DALV_SR_PBA_FLAGS, &flags);
  if (status != DALV_SUCCESS || flags != kPbaFlagsValid) {
    dalv_debug(hw, DALV_DEBUG_NVM, "%s: Failed to read PBA flags or flag is invalid.\n",
               __func__);
    // A read that failed keeps its own status; a word that was read but has the wrong value
    // becomes an NVM error.
    return status != DALV_SUCCESS ? status : DALV_ERR_NVM;
  }
  UINT16 pointer = 0;
  status = dalv_read_nvm_word(hw, DALV_SR_PBA_BLOCK_PTR, &pointer);
  if (status != DALV_SUCCESS) {
    dalv_debug(hw, DALV_DEBUG_NVM, "%s: Failed to read PBA Block pointer.\n", __func__);
    return status;
  }
  UINT16 block_words = 0;
  status = dalv_read_nvm_word(hw, pointer, &block_words);
  if (status != DALV_SUCCESS) {
    dalv_debug(hw, DALV_DEBUG_NVM, "%s: Failed to read PBA Block size.\n", __func__);
    return status;
  }
  // The length counts itself: a block of 0 words is no block at all.
  if (block_words == 0) {
    dalv_debug(hw, DALV_DEBUG_NVM, "%s: Failed to read PBA flags or flag is invalid.\n",
               __func__);
    return DALV_ERR_NVM;
  }
  // Leaves out the length word itself: a block of 6 words holds 5 of text, 10 characters, and
  // needs a buffer of 11 bytes with the closing zero.
  const UINT32 characters = 2 * (UINT32{block_words} - 1);
  // Checked before the first character is stored, so a buffer that is too small is left unchanged.
  if (pba_num_size < characters + 1) {
    dalv_debug(hw, DALV_DEBUG_NVM, "%s: Buffer to small for PBA data.\n", __func__);
    return DALV_ERR_PARAM;
  }
  for (UINT32 i = 1; i < block_words; ++i) {
    UINT16 word = 0;
    status = dalv_read_nvm_word(hw, static_cast<UINT16>(pointer + i), &word);
    if (status != DALV_SUCCESS) {
      dalv_debug(hw, DALV_DEBUG_NVM, "%s: Failed to read PBA Block word %d.\n", __func__, i);
      return status;
    }
    // The high byte comes first: the word 0x4731 becomes 'G' and then '1'. Word i lands at 2 * (i
    // - 1), as word 0 is the length.
    pba_num[2 * (i - 1)] = static_cast<UINT8>(word >> 8);
    pba_num[2 * (i - 1) + 1] = static_cast<UINT8>(word);
  }
  // A block of one word has no text, so this writes an empty string.
  pba_num[characters] = 0;
  return DALV_SUCCESS;
}

// Decodes the PCI Express link status word that the caller has read. 0x83 gives 8 lanes and speed
// code 3, so x8 at 8000; 0x103 gives 16 lanes, which is stored as unknown.
void dalv_set_pci_config_data(dalv_hw* hw, UINT16 link_status) {
  hw->bus.type = dalv_bus_type_pci_express;
  const auto width = FindRow(kWidths, &WidthRow::lanes,
                             static_cast<UINT16>((link_status >> kLinkWidthShift) & kLinkWidthMask));
  hw->bus.width = width != kWidths.end() ? width->width : dalv_bus_width_unknown;
  const auto speed =
      FindRow(kSpeeds, &SpeedRow::code, static_cast<UINT16>(link_status & kLinkSpeedMask));
  hw->bus.speed = speed != kSpeeds.end() ? speed->speed : dalv_bus_speed_unknown;
}

dalv_status_code dalv_validate_mac_addr(const UINT8* mac_addr) {
  dalv_debug(nullptr, DALV_DEBUG_INIT, "Entering %s\n", __func__);
  // The lowest bit of the first byte marks a group address in Ethernet. Broadcast, all ones, has
  // it set as well and is refused by the same test.
  const bool multicast = (mac_addr[0] & 0x1) != 0;
  const bool zero = std::all_of(mac_addr, mac_addr + kMacBytes, [](UINT8 b) { return b == 0; });
  return multicast || zero ? DALV_ERR_INVALID_MAC_ADDR : DALV_SUCCESS;
}

// Checks that row i of the lookup table describes ptype i, which indexing the table by ptype
// depends on. Mismatches are printed and nothing is returned or corrected.
void dalv_internally_validate_ptype_table() {
  dalv_debug(nullptr, DALV_DEBUG_INIT, "%s: internally_validate_ptype_table\n", __func__);
  dalv_debug(nullptr, DALV_DEBUG_INIT, "%s: Table size:  0x%x\n", __func__,
             static_cast<unsigned>(dalv_ptype_lookup.size()));
  for (UINT32 i = 0; i < dalv_ptype_lookup.size(); ++i)
    if (dalv_ptype_lookup[i].ptype != i)
      dalv_debug(nullptr, DALV_DEBUG_INIT, "%s: Row 0x%X contains ptype 0x%X\n", __func__, i,
                 dalv_ptype_lookup[i].ptype);
}

// Works from the PHY type stored in link_info and asks the device nothing, so the answer is as
// fresh as the last link update.
dalv_media_type dalv_get_media_type(dalv_hw* hw) {
  const auto row = FindRow(kMedia, &MediaRow::phy_type, hw->phy.link_info.phy_type);
  return row != kMedia.end() ? row->media : DALV_MEDIA_TYPE_UNKNOWN;
}
