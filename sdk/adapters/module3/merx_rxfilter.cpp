// The 10G family's receive filtering; see merx_rxfilter.h.
#include "module3/merx_rxfilter.h"

#include <algorithm>
#include <array>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/module3.h"

namespace {

// Drives the receive filters, queue pools and transmit arbiter by direct register access, while
// address entry writes and VLAN table clearing go through the shared merx_ functions. T311 and the
// later generations use different registers for pools, so the entry points that touch pools branch
// on the MAC type, and PoolsOf supplies the pool counts. FCTRL is shared by the promiscuous and
// bad-packet setters, which is why each changes just its own bits. Apart from the registers, the
// only state changed here is the running packet totals in the adapter's HwStats.
constexpr UINT32 kFilterModes = MERX_FCTRL_MPE | MERX_FCTRL_UPE | MERX_FCTRL_BAM;

// The promiscuous mode's bits and the filter-control bits they set.
struct ModeBit {
  HWX_PROMISCUOUS_MODE mode;
  UINT32 filter;
};
constexpr std::array<ModeBit, 3> kModeBits = {{
    {HWX_PROMISCUOUS_MODE_BAM, MERX_FCTRL_BAM},
    {HWX_PROMISCUOUS_MODE_MPE, MERX_FCTRL_MPE},
    {HWX_PROMISCUOUS_MODE_UPE, MERX_FCTRL_UPE},
}};

// The filter table as filtering starts: ids 32-63 rejected, of 4064-4095
// only the odd ones taken, every other id taken.
constexpr UINT32 kVftaWords = 128;
constexpr UINT32 kVlanIdsPerWord = 32;
constexpr UINT32 kAllIds = 0xFFFFFFFF;
// Table words are indexed by id / 32, so word 1 covers ids 32-63 and word 127 covers ids
// 4064-4095.
constexpr UINT32 kRejectedWord = 1;
constexpr UINT32 kOddIdsWord = 127;
// Bits 1, 3, 5 and so on up to 31 are set. As 4064 is a multiple of 32, odd bits are odd ids: 4065
// is bit 1 and taken, 4064 is bit 0 and rejected.
constexpr UINT32 kOddIds = 0xAAAAAAAA;

// Pool (Qpart) control of the later generations: the receive-queue mode
// that switches pools on, by the RSS queues per pool.
constexpr UINT32 kAllPools = 0xFFFFFFFF;
constexpr UINT32 kPoolsPerMaskWord = 32;

// The pools of a generation.
struct PoolLayout {
  HWX_MAC_TYPE first;
  HWX_MAC_TYPE last;
  UINT32 pools;
  UINT32 queuesPerPool;
  BOOLEAN contiguous;
};
// Rows match by an inclusive range of HWX_MAC_TYPE values, so they depend on the numeric order of
// that enumeration. A type numbered between T312 and T315EM_A takes the second row.
constexpr std::array<PoolLayout, 2> kPoolLayouts = {{
    {HWX_MAC_TYPE_MERX_T311, HWX_MAC_TYPE_MERX_T311, 16, 8, FALSE},
    {HWX_MAC_TYPE_MERX_T312, HWX_MAC_TYPE_MERX_T315EM_A, 64, 2, TRUE},
}};
// The fallback for a MAC type outside both ranges: one pool with one queue. Its first and last are
// never compared.
constexpr PoolLayout kVirtualFunctionPools = {0, 0, 1, 1, TRUE};

HWX_MAC_TYPE MacType(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle)->HwxMacType;
}

bool IsT311(HWX_ADAPTER_HANDLE handle) { return MacType(handle) == HWX_MAC_TYPE_MERX_T311; }

const PoolLayout& PoolsOf(HWX_MAC_TYPE type) {
  const auto row = std::find_if(
      kPoolLayouts.begin(), kPoolLayouts.end(),
      [type](const PoolLayout& layout) { return type >= layout.first && type <= layout.last; });
  return row == kPoolLayouts.end() ? kVirtualFunctionPools : *row;
}

void Write(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  hwxdev::HwxWriteMacRegister32(handle, offset, value);
}

// Bit 30 of every receive queue's descriptor control (not on T311).
void SetQueueVlanStrip(HWX_ADAPTER_HANDLE handle, bool on) {
  if (IsT311(handle)) return;
  // Covers the queues counted at the time of the call; raising NumberOfRxQueues later leaves the
  // added queues as they were.
  const UINT32 queues = _HwxMerxInterface(handle)->NumberOfRxQueues;
  for (UINT32 queue = 0; queue < queues; ++queue) {
    if (on)
      _HwxMerxSetRegBits(handle, MERX_RXDCTL(queue), MERX_RXDCTL_VLAN_STRIP);
    else
      _HwxMerxClearRegBits(handle, MERX_RXDCTL(queue), MERX_RXDCTL_VLAN_STRIP);
  }
}

// Pool control's bits for the adapter's RSS queues per pool.
UINT32 PoolControlBits(const HWX_RSS_INFO& rss) {
  if (!rss.QpartEnabled || rss.NoOfRssQueuesPerPool == 0) return MERX_MRQC_VMDQ_EN;
  if (rss.NoOfRssQueuesPerPool == 4) return MERX_MRQC_VMDQ_RSS_4Q;
  if (rss.NoOfRssQueuesPerPool == 2) return MERX_MRQC_VMDQ_RSS_2Q;
  // Another queue count contributes no bits, so the caller's set-bits call leaves the register's
  // mode as it stands.
  return 0;
}

// Receive address entry i in pool i mod the generation's pools.
void AssignEntryPools(HWX_ADAPTER_HANDLE handle) {
  const UINT32 pools = PoolsOf(MacType(handle)).pools;
  const UINT32 entries = merx_get_num_rx_addrs(_HwxMerxHw(handle));
  for (UINT32 entry = 0; entry < entries; ++entry) {
    // Entries wrap round the pools: with 16 pools entry 17 lands in pool 1, with 64 pools in pool
    // 17.
    const UINT32 pool = entry % pools;
    if (IsT311(handle)) {
      // Sets bits instead of writing the whole register, because RAH also holds the last two
      // address bytes and the valid bit.
      _HwxMerxSetRegBits(handle, MERX_RAH(entry), merx_prep_field(pool, MERX_RAH_VIND_T311));
      continue;
    }
    const bool low = pool < kPoolsPerMaskWord;
    // Pool 37 gives bit 5, so the low word gets 0 and the high word 0x20. Writing both words drops
    // the entry's earlier pools and leaves it in exactly one.
    const UINT32 bit = 1u << (pool % kPoolsPerMaskWord);
    Write(handle, MERX_MPSAR_LO(entry), low ? bit : 0);
    Write(handle, MERX_MPSAR_HI(entry), low ? 0 : bit);
  }
}

void EnableClassification(HWX_ADAPTER_HANDLE handle) {
  if (IsT311(handle)) {
    // One write clears the filter bit and sets the enable bit, keeping the rest of the register.
    Write(
        handle, MERX_VMD_CTL,
        (_HwxReadMacReg(handle, MERX_VMD_CTL) & ~MERX_VMD_CTL_VMDQ_FILTER) | MERX_VMD_CTL_VMDQ_EN);
    _HwxMerxSetRegBits(handle, MERX_RXDMACTL, MERX_RXDMACTL_POOLS_T311);
    AssignEntryPools(handle);
    return;
  }
  const HWX_RSS_INFO& rss = _HwxHandleToStructurePtr(handle)->RssInfo;
  _HwxMerxSetRegBits(handle, MERX_MRQC, PoolControlBits(rss));
  Write(handle, MERX_VT_CTL, MERX_VT_CTL_VT_ENABLE);
  // Two 32-bit words hold one receive-enable bit for each of the 64 pools.
  Write(handle, MERX_POOL_RX_ENABLE(0), kAllPools);
  Write(handle, MERX_POOL_RX_ENABLE(1), kAllPools);
  AssignEntryPools(handle);
  // Without RSS inside the pools, the PSRTYPE registers are left untouched.
  if (!rss.QpartEnabled || rss.NoOfRssQueuesPerPool == 0) return;
  const UINT32 pools = PoolsOf(MacType(handle)).pools;
  for (UINT32 pool = 0; pool < pools; ++pool)
    Write(handle, MERX_PSRTYPE(pool),
          merx_prep_field(rss.NoOfRssQueuesPerPool, MERX_PSRTYPE_RSS_QUEUES));
}

// Turns off the pool switches only. The pool numbers or masks that AssignEntryPools put in the
// address entries stay there.
void DisableClassification(HWX_ADAPTER_HANDLE handle) {
  if (IsT311(handle)) {
    _HwxMerxClearRegBits(handle, MERX_VMD_CTL, MERX_VMD_CTL_VMDQ_EN);
    _HwxMerxClearRegBits(handle, MERX_RXDMACTL, MERX_RXDMACTL_POOLS_T311);
    return;
  }
  _HwxMerxClearRegBits(handle, MERX_MRQC, MERX_MRQC_VMDQ_EN);
  Write(handle, MERX_VT_CTL, 0);
  Write(handle, MERX_POOL_RX_ENABLE(0), 0);
  Write(handle, MERX_POOL_RX_ENABLE(1), 0);
}

// The caller passes the arbiter register because the generations keep it at different offsets; the
// priority bit is the same for both.
HWX_STATUS EnableRoundRobin(HWX_ADAPTER_HANDLE handle, UINT32 arbiter) {
  if ((_HwxReadMacReg(handle, arbiter) & MERX_TX_ARBITER_PRIORITY) != 0)
    _HwxMerxClearRegBits(handle, arbiter, MERX_TX_ARBITER_PRIORITY);
  // Applies to the eight-FIFO setup only, and writes the whole register to 0 once one of the
  // tested bits is found set.
  if (_HwxMerxInterface(handle)->TxFifoCfg == MERX_TX_8_FIFO &&
      (_HwxReadMacReg(handle, MERX_TXPB_CONTROL) & MERX_TXPB_CONTROL_ROUND_ROBIN_CLEARS) != 0)
    Write(handle, MERX_TXPB_CONTROL, 0);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxMerxSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, HWX_PROMISCUOUS_MODE Mode) {
  // Starting with the three mode bits removed makes the new mode replace the old one instead of
  // adding to it. A Mode with none of these flags switches all three off, and other bits such as
  // SBP survive.
  UINT32 filter = _HwxReadMacReg(Handle, MERX_FCTRL) & ~kFilterModes;
  for (const ModeBit& bit : kModeBits)
    if ((Mode & bit.mode) != 0) filter |= bit.filter;
  Write(Handle, MERX_FCTRL, filter);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetStoreBadPacket(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (Enable)
    _HwxMerxSetRegBits(Handle, MERX_FCTRL, MERX_FCTRL_SBP);
  else
    _HwxMerxClearRegBits(Handle, MERX_FCTRL, MERX_FCTRL_SBP);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetupVlanFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  const UINT32 control = _HwxReadMacReg(Handle, MERX_VLAN_CONTROL);
  if (!Enable) {
    Write(Handle, MERX_VLAN_CONTROL,
          control & (IsT311(Handle) ? MERX_VLAN_CONTROL_FILTER_OFF_KEPT_T311
                                    : MERX_VLAN_CONTROL_FILTER_OFF_KEPT));
    SetQueueVlanStrip(Handle, false);
    merx_clear_vfta(_HwxMerxHw(Handle));
    return HWX_STATUS_SUCCESS;
  }
  Write(Handle, MERX_VLAN_CONTROL,
        (control & MERX_VLAN_CONTROL_KEPT) | MERX_VLAN_CONTROL_FILTER_ON |
            (IsT311(Handle) ? MERX_VLAN_CONTROL_FILTER_T311 : 0));
  SetQueueVlanStrip(Handle, true);
  // The fill must come first: it also covers words 1 and 127, which the next two writes then
  // override.
  for (UINT32 word = 0; word < kVftaWords; ++word) Write(Handle, MERX_VFTA(word), kAllIds);
  Write(Handle, MERX_VFTA(kRejectedWord), 0);
  Write(Handle, MERX_VFTA(kOddIdsWord), kOddIds);
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxMerxIsVlanIdEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 VlanId) {
  // Id 100 is looked up in word 3, bit 4. VlanId must be at most 4095, as the word index is not
  // checked against the table's 128 words. The answer reflects the table bit alone, not whether
  // filtering is switched on.
  const UINT32 word = _HwxReadMacReg(Handle, MERX_VFTA(VlanId / kVlanIdsPerWord));
  return (word >> (VlanId % kVlanIdsPerWord) & 1) != 0 ? TRUE : FALSE;
}

UINT32 _HwxMerxGetNumberOfRarEntries(HWX_ADAPTER_HANDLE Handle) {
  return merx_get_num_rx_addrs(_HwxMerxHw(Handle));
}

HWX_STATUS _HwxMerxGetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT32 RarEntryOffset, UINT8* MacAddress,
                               UINT64* Vind, BOOLEAN* Av) {
  if (RarEntryOffset >= hwxdev::HwxGetNumberOfRarEntries(Handle))
    return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 low = _HwxReadMacReg(Handle, MERX_RAL(RarEntryOffset));
  const UINT32 high = _HwxReadMacReg(Handle, MERX_RAH(RarEntryOffset));
  // The address is stored lowest byte first: a low register of 0x33221100 yields bytes 00 11 22
  // 33, and the low half of RAH supplies the last two.
  for (UINT32 i = 0; i < 4; ++i) MacAddress[i] = static_cast<UINT8>(low >> (8 * i));
  for (UINT32 i = 0; i < 2; ++i) MacAddress[4 + i] = static_cast<UINT8>(high >> (8 * i));
  *Av = (high & MERX_RAH_AV) != 0 ? TRUE : FALSE;
  // The same pool reads back differently by generation: pool 5 is 5 on T311 but 0x20 later, so
  // callers must know the MAC type to interpret Vind.
  if (IsT311(Handle))
    *Vind = merx_get_field(high, MERX_RAH_VIND_T311);
  else
    *Vind = _HwxRead64BitMacReg(Handle, MERX_MPSAR_LO(RarEntryOffset));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 RarEntry) {
  // The status is cast, not translated, so a failure keeps the shared code's own value and need
  // not equal a named HWX_STATUS code. Pool 0 is passed whatever pool AssignEntryPools would
  // choose for this entry.
  return static_cast<HWX_STATUS>(merx_set_rar(_HwxMerxHw(Handle), RarEntry, MacAddress, 0, 1));
}

HWX_STATUS _HwxMerxSetHwMacAddressPacketClassification(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (Enable)
    EnableClassification(Handle);
  else
    DisableClassification(Handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxGetNoOfQpartPoolsSupported(HWX_ADAPTER_HANDLE Handle, UINT32* Pools,
                                              UINT32* QueuesPerPool,
                                              BOOLEAN* ContiguousQueuesInPool) {
  const PoolLayout& layout = PoolsOf(MacType(Handle));
  if (Pools != nullptr) *Pools = layout.pools;
  if (QueuesPerPool != nullptr) *QueuesPerPool = layout.queuesPerPool;
  if (ContiguousQueuesInPool != nullptr) *ContiguousQueuesInPool = layout.contiguous;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxT311EnableRoundRobinTxQueue(HWX_ADAPTER_HANDLE Handle) {
  return EnableRoundRobin(Handle, MERX_TX_ARBITER_T311);
}

HWX_STATUS _HwxMerxT312EnableRoundRobinTxQueue(HWX_ADAPTER_HANDLE Handle) {
  return EnableRoundRobin(Handle, MERX_RTTDCS);
}

UINT32 _HwxMerxGetHwStatFailures(HWX_ADAPTER_HANDLE Handle) {
  merx_hw_stats& stats = _HwxMerxInterface(Handle)->HwStats;
  // The sum is right only if the register counts from its previous read. The full total stays in
  // HwStats, and the answer is cut to 32 bits.
  stats.crcerrs += _HwxReadMacReg(Handle, MERX_CRCERRS);
  return static_cast<UINT32>(stats.crcerrs);
}

HWX_STATUS _HwxMerxUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN TxStats,
                                        BOOLEAN RxStats) {
  merx_hw_stats& stats = _HwxMerxInterface(Handle)->HwStats;
  // A counter that is not asked for is not read, so its total stays unchanged. The totals are left
  // in HwStats for others to pick up.
  if (TxStats) stats.tpt += _HwxReadMacReg(Handle, MERX_TPT);
  if (RxStats) stats.tpr += _HwxReadMacReg(Handle, MERX_TPR);
  return HWX_STATUS_SUCCESS;
}
