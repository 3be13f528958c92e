// The 10G family's receive steering; see merx_filters.h.
#include "module3/merx_filters.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxos.h"
#include "hwx/hwxtxrx.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/module3.h"
#include "rsskey_i.h"

namespace {

// RSS.
constexpr UINT32 kRssQueuesWithoutPools = 16;
constexpr UINT32 kRedirectionEntries = 128;
constexpr UINT32 kEntriesPerRegister = 4;
constexpr UINT32 kRedirectionSettleMilliseconds = 100;

// Filter counts by kind, from T312 on.
constexpr UINT32 kEtherTypeFilters = MERX_ETQF_FILTERS;
constexpr UINT32 kTupleFilters = 128;
// Filter numbers run from 0 to 8190, so the cast to the 16-bit soft index in
// _HwxMerxSetupPMFilters loses nothing.
constexpr UINT32 kPathmarkFilters = 8191;

// Pathmark: the table's packet-buffer allocation code and the filter mode
// that makes a set-up cloud mode.
constexpr UINT32 kPathmarkAllocation = 3;
// Compared with the whole FilterMode value of the first filter, not tested as a bit: a mode with
// further bits set does not select cloud mode.
constexpr UINT32 kCloudFilterMode = 0x400000;
constexpr UINT32 kSignatureCommonFirst = 1;  // key words 1-13 form the common word
constexpr UINT32 kKeyWords = 14;
// The FCoE redirection entries with a register of their own: the table's
// registers end where the Pathmark unit's begin.
constexpr UINT32 kFcoeOwnEntries = (MERX_PMRKCTRL - MERX_FCRETA(0)) / 4;

// The caller's Pathmark flow types and the shared code's.
struct FlowTypeRow {
  UINT8 caller;
  UINT8 shared;
  bool ignoresPorts;  // the mask's ports cleared
};
// A caller type without a row here leaves the key's flow type as it was, so a new type needs a row
// before FillFlow can pass it on.
constexpr std::array<FlowTypeRow, 7> kFlowTypes = {{
    {0, 0x02, false},
    {1, 0x01, false},
    {2, 0x03, false},
    {10, 0x12, false},
    {11, 0x11, false},
    {12, 0x13, false},
    {13, 0x10, true},
}};

HWX_MAC_TYPE MacType(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle)->HwxMacType;
}
// The comparison relies on the order of the MAC type enumeration: a type that sorts below T311 is
// treated as T311 too.
bool IsT311(HWX_ADAPTER_HANDLE handle) { return MacType(handle) <= HWX_MAC_TYPE_MERX_T311; }
bool IsT315Group(HWX_ADAPTER_HANDLE handle) { return MerxIsT315Family(MacType(handle)); }

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 offset) { return _HwxReadMacReg(handle, offset); }
// The status matters to the FCoE enable path, which stops its table writes on a failure and
// returns it. The other set-ups here drop it.
HWX_STATUS Write(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  return hwxdev::HwxWriteMacRegister32(handle, offset, value);
}

// The swaps are unconditional and do not look at the host's byte order: 0x1234 becomes 0x3412.
UINT16 Swap16(UINT16 value) { return __builtin_bswap16(value); }
UINT32 Swap32(UINT32 value) { return __builtin_bswap32(value); }

// ---------------------------------------------------------------------------
// RSS.

// Register i of the redirection table: entry 4i + k in byte k.
UINT32 RedirectionRegister(UINT32 i, UINT32 queues) {
  UINT32 value = 0;
  for (UINT32 k = 0; k < kEntriesPerRegister; ++k) {
    const UINT32 entry = kEntriesPerRegister * i + k;
    // The test for 0 keeps the modulo from dividing by zero and sends the entry to queue 0. With
    // 16 queues, register 5 holds entries 20 to 23 and so queues 4, 5, 6 and 7; with 4 queues
    // every register holds 0, 1, 2, 3.
    const UINT32 queue = queues == 0 ? 0 : entry % queues;
    value |= (queue & MERX_RETA_ENTRY_MASK) << MERX_RETA_ENTRY_SHIFT(k);
  }
  return value;
}

void WriteRssKey(HWX_ADAPTER_HANDLE handle) {
  for (UINT32 i = 0; i < MERX_RSSRK_REGISTERS; ++i) {
    UINT32 word = 0;
    // The key's bytes go in lowest first, whatever the host's byte order: bytes 01 02 03 04 make
    // the word 0x04030201. The cast to UINT32 comes before the shift, so a high byte moved up by
    // 24 does not overflow a signed int.
    for (UINT32 j = 0; j < 4; ++j) word |= UINT32{HwxRssRandomKey[4 * i + j]} << (8 * j);
    Write(handle, MERX_RSSRK(i), word);
  }
}

// ---------------------------------------------------------------------------
// Five-tuple filters.

void ProgramTupleFilter(HWX_ADAPTER_HANDLE handle, UINT32 n, const HWX_5TUPLE_FILTER_INFO& f) {
  // Addresses and ports are byte-swapped on their way to the registers: 0x0A000001 is written as
  // 0x0100000A. The protocol, priority and mask below go in as they are.
  Write(handle, MERX_SAQF(n), Swap32(f.SourceIpaddress));
  Write(handle, MERX_DAQF(n), Swap32(f.DestIpaddress));
  Write(handle, MERX_SDPQF(n),
        merx_prep_field(Swap16(f.DestPort), MERX_SDPQF_DSTPORT) | Swap16(f.SourcePort));
  UINT32 control = (f.ProtocolType & MERX_FTQF_PROTOCOL_MASK) |
                   merx_prep_field(f.Priority, MERX_FTQF_PRIORITY) |
                   merx_prep_field(f.Mask, MERX_FTQF_5TUPLE_MASK) | MERX_FTQF_POOL_MASK_EN;
  // Without this flag the rest of the filter, its queue number included, is still programmed.
  if (f.QueueEnable == TRUE) control |= MERX_FTQF_QUEUE_ENABLE;
  Write(handle, MERX_FTQF(n), control);
  // Only the queue field is replaced; the register's other bits keep what they held.
  const UINT32 queue = Read(handle, MERX_L34T_IMIR(n)) & ~MERX_L34T_IMIR_QUEUE;
  Write(handle, MERX_L34T_IMIR(n), queue | merx_prep_field(f.RxQueue, MERX_L34T_IMIR_QUEUE));
}

void DisableTupleFilters(HWX_ADAPTER_HANDLE handle, UINT32 count) {
  // On T311 the filter count is 0, so the loop touches no register there.
  for (UINT32 n = 0; n < count; ++n) _HwxMerxDisable5TupleFilter(handle, n);
}

// ---------------------------------------------------------------------------
// Pathmark filters.

// The key and mask of a set-up: the key starts zero, the mask matches every
// field but the pool, the VLAN and the bucket hash.
struct PathmarkFlow {
  merx_psf_input key{};
  merx_psf_input mask{};
  PathmarkFlow() {
    // Starting from all ones means a field added to the input is matched unless it is cleared
    // below or by FillFlow.
    std::memset(&mask, 0xFF, sizeof(mask));
    mask.formatted.vm_pool = 0;
    mask.formatted.vlan_id = 0;
    mask.formatted.bkt_hash = 0;
  }
};

// A caller field into the key, byte-swapped, or, when it is 0, its mask
// cleared (the key keeps what it held).
template <typename Field>
void TakeField(Field value, Field swapped, Field& key, Field& mask) {
  if (value != 0)
    key = swapped;
  else
    mask = 0;
}

// The filter's fields into the key (and the mask), as the set-up carries
// both from filter to filter.
void FillFlow(PathmarkFlow& flow, const HWX_PSF_INPUT& id, bool cloud) {
  // Fields follow different rules here. Those passed through TakeField keep the key's earlier
  // value when the caller gives 0 and lose their mask; ports are overwritten even by 0; the flow
  // type changes only when its row is found. Nothing here sets a mask again, so one cleared for a
  // filter stays cleared for the later filters of the same set-up, and the order of the caller's
  // filters matters.
  auto& key = flow.key.formatted;
  auto& mask = flow.mask.formatted;
  // Of the caller's address arrays only element 3 is used, and it lands in element 0 of the key.
  TakeField(id.SourceIp[3], Swap32(id.SourceIp[3]), key.src_ip[0], mask.src_ip[0]);
  TakeField(id.DestIp[3], Swap32(id.DestIp[3]), key.dst_ip[0], mask.dst_ip[0]);
  key.src_port = Swap16(id.SourcePort);
  key.dst_port = Swap16(id.DestPort);
  const auto row = std::find_if(kFlowTypes.begin(), kFlowTypes.end(),
                                [&id](const FlowTypeRow& r) { return r.caller == id.FlowType; });
  if (row != kFlowTypes.end()) {
    key.flow_type = row->shared;
    // The ports are already in the key at this point; clearing their mask is what takes them out
    // of the match.
    if (row->ignoresPorts) {
      mask.src_port = 0;
      mask.dst_port = 0;
    }
  }
  key.vlan_id = 0;
  TakeField(id.FlexBytes, Swap16(id.FlexBytes), key.flex_bytes, mask.flex_bytes);
  // Outside cloud mode the tunnel fields keep their starting state, key zero and mask all ones,
  // because nothing else here writes them.
  if (!cloud) return;
  TakeField(id.InnerMac[0], id.InnerMac[0], key.inner_mac[0], mask.inner_mac[0]);
  TakeField(id.TunnelType, Swap16(id.TunnelType), key.tunnel_type, mask.tunnel_type);
  TakeField(id.TniVni, Swap32(id.TniVni), key.tni_vni, mask.tni_vni);
}

// The signature filter's common word: key words 1 to 13 XORed.
merx_psf_hash_dword CommonWord(const merx_psf_input& key) {
  merx_psf_hash_dword common{};
  // The XOR starts at word 1 because word 0 is handed over separately by FirstWord. Adding and
  // removing a signature filter must both use this pair, or the removal computes a different hash.
  for (UINT32 i = kSignatureCommonFirst; i < kKeyWords; ++i) common.dword ^= key.dword_stream[i];
  return common;
}

merx_psf_hash_dword FirstWord(const merx_psf_input& key) {
  merx_psf_hash_dword first{};
  first.dword = key.dword_stream[0];
  return first;
}

void AddPathmarkFilter(HWX_ADAPTER_HANDLE handle, PathmarkFlow& flow, UINT16 softId, UINT8 queue,
                       bool perfect, bool cloud) {
  // A signature filter is made from the two hash words and the queue alone: the mask, the soft
  // index and cloud mode have no effect on it.
  merx_hw* hw = _HwxMerxHw(handle);
  if (perfect)
    merx_pmrk_add_perfect_filter_T312(hw, &flow.key, &flow.mask, softId, queue, cloud);
  else
    merx_pmrk_add_signature_filter_T312(hw, FirstWord(flow.key), CommonWord(flow.key), queue);
}

void InitialisePathmark(HWX_ADAPTER_HANDLE handle, const HWX_PATHMARK_INFO& info, bool cloud) {
  merx_hw* hw = _HwxMerxHw(handle);
  // Old filters are dropped before the table is initialised in its new mode, and both happen
  // before the set-up adds its first filter.
  if (info.DeleteAll == TRUE) merx_reinit_pmrk_tables_T312(hw);
  if (info.PerfectMatch == TRUE)
    merx_init_pmrk_perfect_T312(hw, kPathmarkAllocation, cloud);
  else
    merx_init_pmrk_signature_T312(hw, kPathmarkAllocation);
}

// ---------------------------------------------------------------------------
// Receive addresses.

// Whether the entry's pools take the queue: above T311 the queue's pool bit
// (pools of contiguous queues, or queues spread over the pools); on T311
// the entry's pool number.
bool PoolTakesQueue(HWX_ADAPTER_HANDLE handle, UINT64 pools, UINT32 queue, UINT32 queuesPerPool,
                    BOOLEAN contiguous) {
  // queuesPerPool must not be 0; _HwxMerxCheckMacAdrForQueue checks that before its loop. For
  // queue 9 with 4 queues per pool, contiguous pools give pool 9 / 4 = 2 and spread queues give 9
  // % 4 = 1. On T311 the entry matches when its pools value is 9 or 1.
  const UINT32 spread = queue % queuesPerPool;
  if (IsT311(handle)) return pools == queue || pools == spread;
  const UINT32 pool = contiguous == TRUE ? queue / queuesPerPool : spread;
  // The bound comes first because shifting a 64-bit value by 64 or more is undefined.
  return pool < 64 && (pools >> pool & 1) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// RSS.

HWX_STATUS _HwxMerxGetRssHwSpecs(HWX_ADAPTER_HANDLE Handle, UINT32* QueueCount,
                                 UINT32* RdTableEntries) {
  *QueueCount = 0;
  // RdTableEntries is not written on this path, so a caller has to initialise its variable, as
  // _HwxMerxSetupRssRedirectionTable does.
  if (IsT311(Handle)) return HWX_STATUS_SUCCESS;
  *RdTableEntries = kRedirectionEntries;
  const HWX_RSS_INFO& rss = _HwxHandleToStructurePtr(Handle)->RssInfo;
  if (rss.QpartEnabled != TRUE) {
    *QueueCount = kRssQueuesWithoutPools;
    return HWX_STATUS_SUCCESS;
  }
  // The queue count is still 0 from the top of the function, and the entry count is already set,
  // when the default case returns its error.
  switch (rss.NoOfRssQueuesPerPool) {
    case 0:
      *QueueCount = kRssQueuesWithoutPools;
      return HWX_STATUS_SUCCESS;
    case 2:
    case 4:
      *QueueCount = rss.NoOfRssQueuesPerPool;
      return HWX_STATUS_SUCCESS;
    default:
      return HWX_STATUS_INVALID_PARAMETER;
  }
}

HWX_STATUS _HwxMerxSetupRssRedirectionTable(HWX_ADAPTER_HANDLE Handle) {
  UINT32 queues = 0;
  UINT32 entries = 0;
  // A queue count the hardware description cannot give stays 0: every entry
  // then points at queue 0.
  _HwxGetRssHwSpecs(Handle, &queues, &entries);
  // The loop is bounded by registers, not by the entry count just fetched: 128 registers of 4
  // entries make 512 entries from the T315 group on, while the description reports 128 for them as
  // well.
  const UINT32 registers = IsT315Group(Handle) ? MERX_ERETA_REGISTERS : MERX_RETA_REGISTERS;
  for (UINT32 i = 0; i < registers; ++i)
    Write(Handle, MERX_RETA(i), RedirectionRegister(i, queues));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetupRss(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (Enable != TRUE) {
    // This clears the whole register, the pool mode included. A later enable then finds neither
    // pool mode and sets plain RSS, unless the mode has been programmed again in between.
    Write(Handle, MERX_MRQC, 0);
    _HwxMerxClearRegBits(Handle, MERX_RXCSUM, MERX_RXCSUM_PCSD);
    return HWX_STATUS_SUCCESS;
  }
  _HwxMerxSetupRssRedirectionTable(Handle);
  HwxDelayMilliseconds(kRedirectionSettleMilliseconds);
  UINT32 mrqc = Read(Handle, MERX_MRQC);
  const UINT32 mode = mrqc & MERX_MRQC_MODE;
  // The two pool modes already contain RSS, so the mode field is left alone for them and only the
  // hash fields are added below.
  if (mode != MERX_MRQC_VMDQ_RSS_4Q && mode != MERX_MRQC_VMDQ_RSS_2Q) mrqc |= MERX_MRQC_RSSEN;
  Write(Handle, MERX_MRQC, mrqc | MERX_MRQC_RSS_FIELDS);
  WriteRssKey(Handle);
  _HwxMerxSetRegBits(Handle, MERX_RXCSUM, MERX_RXCSUM_PCSD);
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxMerxGetQueueFromRDTable(HWX_ADAPTER_HANDLE Handle, UINT32 Index) {
  // The mask wraps the index to the first 128 entries and drops its low two bits, which pick the
  // byte. Index 70 reads register 68 / 4 = 17, byte 2; index 130 reads register 0, byte 2, the
  // same as index 2.
  const UINT32 value = Read(Handle, MERX_RETA((Index & 0x7C) / kEntriesPerRegister));
  return value >> MERX_RETA_ENTRY_SHIFT(Index & 3) & MERX_RETA_ENTRY_MASK;
}

// ---------------------------------------------------------------------------
// Filter counts.

UINT32 _HwxMerxGetFilterCount(HWX_ADAPTER_HANDLE Handle, HWX_HW_FILTER_TYPE Type) {
  // A count of 0 also turns the loops over five-tuple and Pathmark filters into no-ops on T311.
  if (IsT311(Handle)) return 0;
  switch (Type) {
    case HWX_HW_FILTER_TYPE_ETHER:
      return kEtherTypeFilters;
    case HWX_HW_FILTER_TYPE_TUPLE:
      return kTupleFilters;
    case HWX_HW_FILTER_TYPE_FLOW_DIRECTION:
      return kPathmarkFilters;
  }
  // Reached when Type holds a value outside the listed kinds.
  return 0;
}

// ---------------------------------------------------------------------------
// Five-tuple filters.

HWX_STATUS _HwxMerxSetupTupleFilters(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "In function _HwxMerxSetupTupleFilters\n");
  const UINT32 count = _HwxMerxGetFilterCount(Handle, HWX_HW_FILTER_TYPE_TUPLE);
  // Turning the filters off needs no parameter record, so this comes before the check of the
  // filter array.
  if (Enable == FALSE) {
    DisableTupleFilters(Handle, count);
    return HWX_STATUS_SUCCESS;
  }
  const HWX_5TUPLE_INFO& info = _HwxHandleToStructurePtr(Handle)->FiveTupleInfo;
  // BOOLEAN can hold values other than TRUE and FALSE; such an Enable ends here, before any
  // register is written.
  if (Enable != TRUE || info.FilterInfo == nullptr) return HWX_STATUS_INITIALIZATION_FAILED;
  if (info.DeleteAll == TRUE) DisableTupleFilters(Handle, count);
  for (UINT32 n = 0; n < count; ++n) {
    // The array carries no length here: it must hold an element for each hardware filter, 128
    // above T311. Element n always belongs to hardware filter n, so a skipped element leaves a gap
    // instead of moving the later ones up.
    const HWX_5TUPLE_FILTER_INFO& filter = info.FilterInfo[n];
    if (filter.Disable == TRUE)
      _HwxMerxDisable5TupleFilter(Handle, n);
    else if (filter.Disable == FALSE && filter.SourceIpaddress != 0)
      ProgramTupleFilter(Handle, n, filter);
  }
  return HWX_STATUS_SUCCESS;
}

void _HwxMerxDisable5TupleFilter(HWX_ADAPTER_HANDLE Handle, UINT32 FilterNumber) {
  _HwxMerxClearRegBits(Handle, MERX_L34T_IMIR(FilterNumber), MERX_L34T_IMIR_QUEUE);
  // The control register goes to 0 before the addresses and ports, so the queue-enable flag is
  // gone by the time the match fields become zero.
  Write(Handle, MERX_FTQF(FilterNumber), 0);
  Write(Handle, MERX_SAQF(FilterNumber), 0);
  Write(Handle, MERX_DAQF(FilterNumber), 0);
  Write(Handle, MERX_SDPQF(FilterNumber), 0);
}

HWX_STATUS _HwxMerxSetupTupleDefaults(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 count = _HwxMerxGetFilterCount(Handle, HWX_HW_FILTER_TYPE_TUPLE);
  return _HwxSetupTupleDefaultsFor(Handle, count);
}

// ---------------------------------------------------------------------------
// Pathmark filters.

HWX_STATUS _HwxMerxSetupPMFilters(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "In function _HwxMerxSetupPathmarkFilters\n");
  if (Enable == FALSE) {
    merx_reinit_pmrk_tables_T312(_HwxMerxHw(Handle));
    return HWX_STATUS_SUCCESS;
  }
  const HWX_PATHMARK_INFO& info = _HwxHandleToStructurePtr(Handle)->PMInfo;
  if (Enable != TRUE || info.FilterInfo == nullptr) return HWX_STATUS_INITIALIZATION_FAILED;
  const UINT32 count = _HwxMerxGetFilterCount(Handle, HWX_HW_FILTER_TYPE_FLOW_DIRECTION);
  // The count is tested first so that the first element is read only when filters exist. That
  // element decides for the whole table; the FilterMode of later ones is not looked at.
  const bool cloud = count != 0 && info.FilterInfo[0].FilterMode == kCloudFilterMode;
  const bool perfect = info.PerfectMatch == TRUE;
  InitialisePathmark(Handle, info, cloud);
  // One flow serves the whole loop: FillFlow builds each filter on what the previous ones left.
  // Declaring it inside the loop would change the keys and masks of filters with zero fields.
  PathmarkFlow flow;
  for (UINT32 n = 0; n < count; ++n) {
    const HWX_PATHMARK_FILTER_INFO& filter = info.FilterInfo[n];
    // Runs for filters that are removed or skipped too, since later filters inherit from the key
    // and mask it leaves.
    FillFlow(flow, filter.FlowId, cloud);
    const auto softId = static_cast<UINT16>(n);
    if (filter.Disable == FALSE)
      AddPathmarkFilter(Handle, flow, softId, filter.RxQueue, perfect, cloud);
    else if (filter.Disable == TRUE)
      _HwxMerxDisablePMFilter(Handle, &flow.key, &flow.mask, softId, info.PerfectMatch);
  }
  return HWX_STATUS_SUCCESS;
}

void _HwxMerxDisablePMFilter(HWX_ADAPTER_HANDLE Handle, const merx_psf_input* Input,
                             const merx_psf_input* InputMask, UINT16 SoftId, BOOLEAN PerfectMatch) {
  UINT32 hash = 0;
  if (PerfectMatch == TRUE) {
    // The add hashes the masked input after setting the mask's flow type.
    merx_psf_input key = *Input;
    merx_psf_input mask = *InputMask;
    merx_pmrk_perfect_flow_mask(&key, &mask, __func__);
    merx_psf_compute_perfect_hash_T312(&key, &mask);
    // A perfect filter is named by its bucket hash together with its soft index, so SoftId must be
    // the number it was added under.
    hash = merx_prep_field(SoftId, MERX_PMRKHASH_SIG_SW_INDEX) | key.formatted.bkt_hash;
  } else {
    hash = merx_psf_compute_sig_hash_T312(FirstWord(*Input), CommonWord(*Input));
  }
  // The hash register says which filter is meant, so it is written before the remove command.
  Write(Handle, MERX_PMRKHASH, hash);
  Write(Handle, MERX_PMRKCMD, MERX_PMRKCMD_CMD_REMOVE_FLOW);
}

// ---------------------------------------------------------------------------
// EtherType and FCoE filters.

HWX_STATUS _HwxMerxEnableEth2FilterRx(HWX_ADAPTER_HANDLE Handle, UINT8 RxQueue, UINT8 FilterNumber,
                                      UINT16 Ethertype, BOOLEAN Enable) {
  const UINT32 filters = _HwxMerxGetFilterCount(Handle, HWX_HW_FILTER_TYPE_ETHER);
  const UINT32 queues = hwxdev::HwxGetRxQueueCount(Handle);
  // This also protects the modulo below from a receive queue count of 0.
  if (IsT311(Handle) || filters == 0 || queues == 0) return HWX_STATUS_NOT_IMPLEMENTED;
  // Out-of-range numbers wrap instead of failing: filter 10 becomes filter 2, and queue 20 of 16
  // becomes queue 4.
  const UINT32 f = FilterNumber % MERX_ETQF_FILTERS;
  const UINT32 q = RxQueue % queues;
  if (Enable != TRUE) {
    Write(Handle, MERX_CMTAG_RX, 0);
    Write(Handle, MERX_CMTAG_TX, 0);
    Write(Handle, MERX_ETQF(f), 0);
    // Its queue select goes too: a later user of the filter that programs
    // only the filter must not find its frames steered to this queue.
    Write(Handle, MERX_ETQS(f), 0);
    return HWX_STATUS_SUCCESS;
  }
  UINT32 filter = MERX_ETQF_FILTER_EN | Ethertype;
  if (Ethertype == MERX_ETYPE_BCN) {
    _HwxMerxSetRegBits(Handle, MERX_CMTAG_RX, MERX_CMTAG_RX_ON);
    Write(Handle, MERX_CMTAG_TX,
          (Read(Handle, MERX_CMTAG_TX) & MERX_CMTAG_TX_KEPT) | MERX_CMTAG_TX_ON);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_TIMESYNC, "Queue %d and filter %d for BCN\n", q, f);
    // Replaces the value built above instead of adding to it, so this constant has to carry
    // everything the filter register needs.
    filter = MERX_ETQF_BCN;
  }
  Write(Handle, MERX_ETQF(f), filter);
  // Bits outside the queue field survive, so only the queue and its enable change when a filter is
  // steered elsewhere.
  const UINT32 select = Read(Handle, MERX_ETQS(f)) & ~MERX_ETQS_RX_QUEUE;
  Write(Handle, MERX_ETQS(f), select | MERX_ETQS_QUEUE_EN | merx_prep_field(q, MERX_ETQS_RX_QUEUE));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxEnableRxFcoeFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_TIMESYNC, "Entering HwxMerxEnableRxFcoeFiltering\n");
  // The T315 group's table would end on the Pathmark unit's first
  // registers: only the entries below them are written.
  const UINT32 entries = std::min(
      IsT315Group(Handle) ? MERX_FCRETA_ENTRIES_T315 : MERX_FCRETA_ENTRIES, kFcoeOwnEntries);
  if (Enable != TRUE) {
    for (UINT32 i = 0; i < entries; ++i) Write(Handle, MERX_FCRETA(i), 0);
    // Clears the filter's bits outside the kept mask instead of zeroing the register, unlike the
    // table entries above.
    Write(Handle, MERX_ETQF_FCOE, Read(Handle, MERX_ETQF_FCOE) & MERX_ETQF_FCOE_OFF_KEPT);
    _HwxMerxClearRegBits(Handle, MERX_FCRECTL, MERX_FCRECTL_ENA);
    return HWX_STATUS_SUCCESS;
  }
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The first failing write ends the table loop, but the filter and the redirection control are
  // programmed all the same, and the failure is returned at the end. The mask folds the entry
  // number onto queues 0 to 7: entry 9 points at queue 1.
  for (UINT32 i = 0; i < entries && status == HWX_STATUS_SUCCESS; ++i)
    status = Write(Handle, MERX_FCRETA(i), i & MERX_FCRETA_QUEUES);
  Write(Handle, MERX_ETQF_FCOE, MERX_ETQF_FCOE_ON);
  _HwxMerxClearRegBits(Handle, MERX_ETQS_FCOE, MERX_ETQS_FCOE_CLEARED);
  // Writes the whole register and so replaces a legacy setting: _HwxMerxSetLegacyRxFcoeFiltering
  // has to be called after this function for legacy mode to hold.
  Write(Handle, MERX_FCRECTL, MERX_FCRECTL_ENA);
  return status;
}

HWX_STATUS _HwxMerxSetLegacyRxFcoeFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN SetLegacy) {
  if (SetLegacy == TRUE) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_TIMESYNC, "Testing FCoE in LEGACY mode.");
    Write(Handle, MERX_FCRECTL, MERX_FCRECTL_LEGACY);
  } else {
    // Leaving legacy mode writes the enable value, so this turns redirection on even if it was off
    // before the call.
    Write(Handle, MERX_FCRECTL, MERX_FCRECTL_ENA);
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Receive addresses.

HWX_STATUS _HwxMerxSetMacAddress(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address) {
  merx_hw* hw = _HwxMerxHw(Handle);
  // The limit is asked of the shared code for this adapter, and the check precedes the write so
  // that a bad index changes no entry.
  if (Index >= merx_get_num_rx_addrs(hw)) return HWX_STATUS_INVALID_PARAMETER;
  merx_set_rar(hw, Index, Address, 0, 1);
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxMerxCheckMacAdrForQueue(HWX_ADAPTER_HANDLE Handle, UINT8* MacAdr, UINT32 Queue) {
  constexpr size_t kAddressBytes = 6;
  UINT32 queuesPerPool = 0;
  BOOLEAN contiguous = FALSE;
  if (hwxdev::HwxGetNoOfQpartPoolsSupported(Handle, nullptr, &queuesPerPool, &contiguous) !=
          HWX_STATUS_SUCCESS ||
      queuesPerPool == 0)
    return FALSE;
  const UINT32 entries = hwxdev::HwxGetNumberOfRarEntries(Handle);
  // Once an entry's pools take the queue, this stays true and the pool test is skipped for the
  // rest of the table. If entry 1 takes the queue and entry 2 does not, a valid entry 2 holding
  // the address still gives TRUE, while a matching entry 0 that does not take it is passed over.
  bool reached = false;
  for (UINT32 entry = 0; entry < entries; ++entry) {
    UINT8 address[kAddressBytes] = {};
    UINT64 pools = 0;
    BOOLEAN valid = FALSE;
    // An entry that cannot be read is skipped; it neither ends the search nor counts as reached.
    if (hwxdev::HwxGetRarEntry(Handle, entry, address, &pools, &valid) != HWX_STATUS_SUCCESS)
      continue;
    if (!reached && !PoolTakesQueue(Handle, pools, Queue, queuesPerPool, contiguous)) continue;
    reached = true;
    // Validity is tested only here, so an invalid entry whose pools take the queue still opens the
    // search for those after it. MacAdr must point at six bytes.
    if (valid == TRUE && std::equal(address, address + kAddressBytes, MacAdr)) return TRUE;
  }
  return FALSE;
}
