// The device API's offload and receive-filter operations (device_ops_i.h):
// the supported and enabled offloads, the parameter records the adapter
// keeps for its family (with the arrays of IPsec SAs and of five-tuple and
// Pathmark filters it owns, and the do-not-match flows generated for the
// filter tests), and the promiscuous mode, filter counts, receive-address
// entries and queue pools.
#include "device_ops_i.h"

#include <algorithm>
#include <array>
#include <span>

#include "devicegen_i.h"
#include "dispatch_i.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxdiax_i.h"

namespace hwxdev {

using Table = HWX_NDI_FUNCTION_TABLE;

namespace {

// HwxGetNoOfQpartPoolsSupported: 0 for an invalid handle or an empty slot;
// its outputs are optional.
constexpr HwxSlotRule<HWX_STATUS> kQueuePoolsRule{HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS,
                                                  HWX_STATUS_SUCCESS};

// The library's MAC types of the first families (below 0x40) give the
// do-not-match flows of five-tuple filters a protocol type.
constexpr HWX_MAC_TYPE kLastMacTypeWithProtocolTypes = 0x3F;
constexpr UINT32 kProtocolTypes = 3;
constexpr UINT32 kFlowTypes = 3;
constexpr UINT16 kDoNotMatchVlanId = 1;
constexpr UINT16 kDoNotMatchFlexBytes = 0x0800;

// ---------------------------------------------------------------------------
// Offload state.

HWX_OFFLOAD_INFORMATION* OffloadsOf(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__)
             ? &_HwxHandleToStructurePtr(handle)->OffloadInfo
             : nullptr;
}

// Whether every offload of Mask is in the adapter's set.
BOOLEAN HasOffloads(HWX_ADAPTER_HANDLE handle,
                    HWX_OFFLOAD_CAPABILITIES HWX_OFFLOAD_INFORMATION::*set, UINT32 mask) {
  const HWX_OFFLOAD_INFORMATION* offloads = OffloadsOf(handle);
  return offloads != nullptr && (offloads->*set & mask) == mask;
}

// ---------------------------------------------------------------------------
// Records with an array of entries the adapter keeps.

// Where the adapter keeps a record, its array and the number of entries.
template <typename Record, typename Entry>
struct KeptArray {
  Record HWX_ADAPTER_STRUCTURE::*Member;
  Entry* Record::*Array;
  UINT32 (*Count)(HWX_ADAPTER_HANDLE);
};

UINT32 SaCount(HWX_ADAPTER_HANDLE handle) {
  return hwxdev::HwxGetIpSecMaxSecurityAssociations(handle);
}
UINT32 TupleFilterCount(HWX_ADAPTER_HANDLE handle) {
  return hwxdev::HwxGetFilterCount(handle, HWX_HW_FILTER_TYPE_TUPLE);
}
UINT32 PathmarkFilterCount(HWX_ADAPTER_HANDLE handle) {
  return hwxdev::HwxGetFilterCount(handle, HWX_HW_FILTER_TYPE_FLOW_DIRECTION);
}

constexpr KeptArray<HWX_IPSEC_INFO, HWX_IPSEC_SA_INFO> kIpSec{&HWX_ADAPTER_STRUCTURE::IpSecInfo,
                                                              &HWX_IPSEC_INFO::SaInfo, SaCount};
constexpr KeptArray<HWX_5TUPLE_INFO, HWX_5TUPLE_FILTER_INFO> kTuple{
    &HWX_ADAPTER_STRUCTURE::FiveTupleInfo, &HWX_5TUPLE_INFO::FilterInfo, TupleFilterCount};
constexpr KeptArray<HWX_PATHMARK_INFO, HWX_PATHMARK_FILTER_INFO> kPathmark{
    &HWX_ADAPTER_STRUCTURE::PMInfo, &HWX_PATHMARK_INFO::FilterInfo, PathmarkFilterCount};

// The adapter's record copied out; the caller's array keeps its place and
// receives the adapter's entries when both exist.
template <typename Record, typename Entry>
HWX_STATUS CopyKeptRecordOut(const KeptArray<Record, Entry>& kept, HWX_ADAPTER_HANDLE handle,
                             Record* out) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__) || out == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const Record& record = _HwxHandleToStructurePtr(handle)->*kept.Member;
  Entry* callers = out->*kept.Array;
  *out = record;
  out->*kept.Array = callers;
  if (callers != nullptr && record.*kept.Array != nullptr)
    std::copy_n(record.*kept.Array, kept.Count(handle), callers);
  return HWX_STATUS_SUCCESS;
}

// The caller's record copied over the adapter's, which keeps its own array.
// An adapter without its array gets one, zero-filled, when allocate is true;
// otherwise, or when that fails, HWX_STATUS_RESOURCE_ALLOCATION_FAILED and nothing changes.
template <typename Record, typename Entry>
HWX_STATUS CopyKeptRecordIn(const KeptArray<Record, Entry>& kept, HWX_ADAPTER_HANDLE handle,
                            const Record& in, bool allocate) {
  Record& record = _HwxHandleToStructurePtr(handle)->*kept.Member;
  Entry* array = record.*kept.Array;
  if (array == nullptr) {
    const UINT64 bytes = UINT64{kept.Count(handle)} * sizeof(Entry);
    if (allocate && bytes <= UINT32{0xFFFFFFFF})
      array =
          static_cast<Entry*>(_HwxAllocateMemory(static_cast<UINT32>(bytes), __FILE__, __LINE__));
    if (array == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  record = in;
  record.*kept.Array = array;
  return HWX_STATUS_SUCCESS;
}

// The caller's entries (all of them) into the adapter's array.
template <typename Record, typename Entry>
void CopyKeptEntriesIn(const KeptArray<Record, Entry>& kept, HWX_ADAPTER_HANDLE handle,
                       const Entry* entries) {
  const Record& record = _HwxHandleToStructurePtr(handle)->*kept.Member;
  std::copy_n(entries, kept.Count(handle), record.*kept.Array);
}

// The adapter's configured filters.
template <typename Record, typename Entry>
std::span<const Entry> KeptEntries(const KeptArray<Record, Entry>& kept,
                                   HWX_ADAPTER_HANDLE handle) {
  return {(_HwxHandleToStructurePtr(handle)->*kept.Member).*kept.Array, kept.Count(handle)};
}

// ---------------------------------------------------------------------------
// Do-not-match flows: candidate i is the pair X, Y of 30 (i + 1) plus two
// neighbouring offsets of P, kept when no configured filter has X as its
// source or Y as its destination (address or port).

constexpr std::array<UINT16, 8> kDoNotMatchOffsets = {1, 7, 11, 13, 17, 19, 23, 29};
constexpr UINT32 kTupleCandidates = 2000;
constexpr UINT32 kPathmarkCandidates = 8000;

struct DoNotMatchCandidate {
  UINT16 Source;       // X
  UINT16 Destination;  // Y
};

constexpr DoNotMatchCandidate Candidate(UINT32 index) {
  const UINT32 base = 30 * index + 30;
  const size_t offsets = kDoNotMatchOffsets.size();
  return {static_cast<UINT16>(base + kDoNotMatchOffsets[index % offsets]),
          static_cast<UINT16>(base + kDoNotMatchOffsets[(index + 1) % offsets])};
}
static_assert(Candidate(0).Source == 31 && Candidate(0).Destination == 37);
static_assert(Candidate(7).Source == 269 && Candidate(7).Destination == 241);

bool Conflicts(const HWX_5TUPLE_FILTER_INFO& filter, DoNotMatchCandidate candidate) {
  return filter.SourceIpaddress == candidate.Source ||
         filter.DestIpaddress == candidate.Destination || filter.SourcePort == candidate.Source ||
         filter.DestPort == candidate.Destination;
}
bool Conflicts(const HWX_PATHMARK_FILTER_INFO& filter, DoNotMatchCandidate candidate) {
  const HWX_PSF_INPUT& flow = filter.FlowId;
  return flow.SourceIp[0] == candidate.Source || flow.DestIp[0] == candidate.Destination ||
         flow.SourcePort == candidate.Source || flow.DestPort == candidate.Destination;
}

// Fills the record's do-not-match entries, in order, with the flows of the
// first candidates (below limit) that no filter matches; fill writes one.
template <typename Entry, typename Fill>
void GenerateDoNotMatch(std::span<const Entry> filters, UINT32 limit,
                        Entry (&entries)[HWX_DO_NOT_MATCH_FILTERS], Fill fill) {
  UINT32 next = 0;
  for (UINT32 index = 0; index < limit && next < HWX_DO_NOT_MATCH_FILTERS; ++index) {
    const DoNotMatchCandidate candidate = Candidate(index);
    const bool matched = std::any_of(filters.begin(), filters.end(), [candidate](const Entry& f) {
      return Conflicts(f, candidate);
    });
    if (matched) continue;
    fill(entries[next], candidate, next);
    ++next;
  }
}

void GenerateTupleDoNotMatch(HWX_ADAPTER_HANDLE handle) {
  const bool protocolTypes = hwxdev::HwxGetMacType(handle) <= kLastMacTypeWithProtocolTypes;
  HWX_5TUPLE_INFO& record = _HwxHandleToStructurePtr(handle)->FiveTupleInfo;
  GenerateDoNotMatch(
      KeptEntries(kTuple, handle), kTupleCandidates, record.DoNotMatchFilter,
      [protocolTypes](HWX_5TUPLE_FILTER_INFO& entry, DoNotMatchCandidate flow, UINT32 number) {
        entry.SourceIpaddress = flow.Source;
        entry.SourcePort = flow.Source;
        entry.DestIpaddress = flow.Destination;
        entry.DestPort = flow.Destination;
        entry.ProtocolType = protocolTypes ? static_cast<UINT8>(number % kProtocolTypes) : 0;
      });
}

void GeneratePathmarkDoNotMatch(HWX_ADAPTER_HANDLE handle) {
  HWX_PATHMARK_INFO& record = _HwxHandleToStructurePtr(handle)->PMInfo;
  GenerateDoNotMatch(KeptEntries(kPathmark, handle), kPathmarkCandidates, record.DoNotMatchFilter,
                     [](HWX_PATHMARK_FILTER_INFO& entry, DoNotMatchCandidate flow, UINT32 number) {
                       HWX_PSF_INPUT& id = entry.FlowId;
                       id.VlanId = kDoNotMatchVlanId;
                       id.SourceIp[3] = flow.Source;
                       id.DestIp[3] = flow.Destination;
                       id.SourcePort = flow.Source;
                       id.DestPort = flow.Destination;
                       id.FlexBytes = kDoNotMatchFlexBytes;
                       id.FlowType = static_cast<UINT8>(number % kFlowTypes);
                     });
}

// The five-tuple and Pathmark set operations: the record in, and with Fill
// the filters and their do-not-match flows.
template <typename Record, typename Entry>
HWX_STATUS SetFilterRecord(const KeptArray<Record, Entry>& kept, HWX_ADAPTER_HANDLE handle,
                           const Record* in, BOOLEAN fill, void (*generate)(HWX_ADAPTER_HANDLE)) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__) || in == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = CopyKeptRecordIn(kept, handle, *in, fill);
  if (status != HWX_STATUS_SUCCESS || !fill) return status;
  const Entry* filters = in->*kept.Array;
  if (filters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  CopyKeptEntriesIn(kept, handle, filters);
  generate(handle);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_OFFLOAD_CAPABILITIES HwxGetOffloadCapabilities(HWX_ADAPTER_HANDLE Handle) {
  const HWX_OFFLOAD_INFORMATION* offloads = OffloadsOf(Handle);
  return offloads != nullptr ? offloads->SupportedOffload : HWX_OFFLOAD_CAPABILITIES_NONE;
}
HWX_OFFLOAD_CAPABILITIES HwxGetOffloadMode(HWX_ADAPTER_HANDLE Handle) {
  const HWX_OFFLOAD_INFORMATION* offloads = OffloadsOf(Handle);
  return offloads != nullptr ? offloads->EnabledOffload : HWX_OFFLOAD_CAPABILITIES_NONE;
}
BOOLEAN HwxIsOffloadCapable(HWX_ADAPTER_HANDLE Handle, UINT32 Mask) {
  return HasOffloads(Handle, &HWX_OFFLOAD_INFORMATION::SupportedOffload, Mask);
}
BOOLEAN HwxIsOffloadEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Mask) {
  return HasOffloads(Handle, &HWX_OFFLOAD_INFORMATION::EnabledOffload, Mask);
}
HWX_STATUS HwxSetOffloadMode(HWX_ADAPTER_HANDLE Handle, UINT32 Mask) {
  HWX_OFFLOAD_INFORMATION* offloads = OffloadsOf(Handle);
  if (offloads == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if ((Mask == 0 && offloads->SupportedOffload == 0) || Mask == offloads->EnabledOffload)
    return HWX_STATUS_SUCCESS;
  if ((Mask & ~offloads->SupportedOffload) != 0) return HWX_STATUS_INVALID_PARAMETER;
  const auto mask = static_cast<HWX_OFFLOAD_CAPABILITIES>(Mask);
  const HWX_STATUS status =
      _HwxCallSlot<&Table::HwxFuncSetOffloadMode, kHwxStatusRule>(Handle, mask);
  offloads->EnabledOffload = status == HWX_STATUS_SUCCESS ? mask : HWX_OFFLOAD_CAPABILITIES_NONE;
  return status;
}
HWX_STATUS HwxSetTsoParams(HWX_ADAPTER_HANDLE Handle, const HWX_TSO_INFO* TsoInfo) {
  return _HwxCopyAdapterRecordIn<&HWX_ADAPTER_STRUCTURE::TsoInfo>(Handle, TsoInfo);
}
UINT32 HwxGetIpSecMaxSecurityAssociations(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetIpSecMaxSaCount, kHwxNoValueRule<UINT32>>(Handle);
}
HWX_STATUS HwxGetIpSecParams(HWX_ADAPTER_HANDLE Handle, HWX_IPSEC_INFO* IpSecInfo) {
  return CopyKeptRecordOut(kIpSec, Handle, IpSecInfo);
}
HWX_STATUS HwxSetIpSecParams(HWX_ADAPTER_HANDLE Handle, const HWX_IPSEC_INFO* IpSecInfo) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__) || IpSecInfo == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = CopyKeptRecordIn(kIpSec, Handle, *IpSecInfo, true);
  if (status == HWX_STATUS_SUCCESS && IpSecInfo->SaInfo != nullptr)
    CopyKeptEntriesIn(kIpSec, Handle, IpSecInfo->SaInfo);
  return status;
}
HWX_STATUS HwxGet5TupleParams(HWX_ADAPTER_HANDLE Handle, HWX_5TUPLE_INFO* TupleInfo) {
  return CopyKeptRecordOut(kTuple, Handle, TupleInfo);
}
HWX_STATUS HwxSetTupleParams(HWX_ADAPTER_HANDLE Handle, const HWX_5TUPLE_INFO* TupleInfo,
                             BOOLEAN Fill) {
  return SetFilterRecord(kTuple, Handle, TupleInfo, Fill, GenerateTupleDoNotMatch);
}
HWX_STATUS HwxGetPMParams(HWX_ADAPTER_HANDLE Handle, HWX_PATHMARK_INFO* PMInfo) {
  return CopyKeptRecordOut(kPathmark, Handle, PMInfo);
}
HWX_STATUS HwxSetPMParams(HWX_ADAPTER_HANDLE Handle, const HWX_PATHMARK_INFO* PMInfo,
                          BOOLEAN Fill) {
  return SetFilterRecord(kPathmark, Handle, PMInfo, Fill, GeneratePathmarkDoNotMatch);
}
UINT32 HwxGetFilterCount(HWX_ADAPTER_HANDLE Handle, HWX_HW_FILTER_TYPE Type) {
  return _HwxDispatch<&Table::HwxFuncGetFilterCount, kHwxNoValueRule<UINT32>>(Handle, Type);
}
HWX_STATUS HwxSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, HWX_PROMISCUOUS_MODE Mode) {
  return _HwxDispatch<&Table::HwxFuncSetPromiscuousMode, kHwxZeroForInvalidHandleRule>(Handle,
                                                                                       Mode);
}
UINT32 HwxGetNumberOfRarEntries(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetNumberOfRarEntries, kHwxNoValueRule<UINT32>>(Handle);
}
HWX_STATUS HwxGetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT32 Entry, UINT8* MacAddress,
                          UINT64* PoolBits, BOOLEAN* Valid) {
  return _HwxDispatchChecked<&Table::HwxFuncGetRarEntry, kHwxParameterRule>(
      Handle, MacAddress != nullptr, Entry, MacAddress, PoolBits, Valid);
}
HWX_STATUS HwxSetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 Entry) {
  return _HwxDispatch<&Table::HwxFuncSetRarEntry, kHwxParameterRule>(Handle, MacAddress, Entry);
}
HWX_STATUS HwxGetNoOfQpartPoolsSupported(HWX_ADAPTER_HANDLE Handle, UINT32* Pools,
                                         UINT32* QueuesPerPool, BOOLEAN* ContiguousQueuesInPool) {
  if (Pools != nullptr) *Pools = 1;
  if (QueuesPerPool != nullptr) *QueuesPerPool = 1;
  if (ContiguousQueuesInPool != nullptr) *ContiguousQueuesInPool = TRUE;
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetNoOfQpartPoolsSupported, kQueuePoolsRule>(
      Handle, Pools, QueuesPerPool, ContiguousQueuesInPool);
}

}  // namespace hwxdev
