/*
 * Programs the adapter's Pathmark unit, which steers received packets to queues by signature or by
 * perfect match. An init routine sizes the packet buffer, loads the hash keys and starts the unit
 * in one of the two modes; filters are added after that. Adding a perfect filter normalises the
 * flow mask, writes the mask registers, masks and hashes the input, then writes the fields and a
 * polled command. A signature filter needs only a hash and one unpolled command. The control
 * register holds the mode across re-initialisation, and an input's stored bucket hash links adding
 * a filter to erasing it.
 */
#include "module3/merx_T312_pathmark.h"

#include <array>
#include <bit>
#include <cstring>

#include "module3/merx_binding.h"
#include "module3/merx_mac.h"

namespace {

// The bits both keys share.
constexpr UINT32 kCommonHashKey = MERX_PSF_BUCKET_HASH_KEY & MERX_PSF_SIGNATURE_HASH_KEY;
// Bits 0-14 of the signature hash word; the signature sits in bits 16-30, so bits 15 and 31 of the
// result are clear.
constexpr UINT32 kBucketHashMask = 0x7FFF;
constexpr UINT32 kSignatureHashMask = 0x7FFF0000;
// Perfect filters keep 13 bits of bucket hash, 0 to 8191, against 15 bits for signature filters.
constexpr UINT32 kPerfectBucketHashMask = 0x1FFF;

// Polls.
constexpr UINT32 kInitPolls = 10;     // of 1 ms
constexpr UINT32 kCommandPolls = 10;  // of 10 us

// The add command's fixed bits: add, update, last, queue enable.
constexpr UINT32 kAddCommand = MERX_PMRKCMD_CMD_ADD_FLOW | MERX_PMRKCMD_FILTER_UPDATE |
                               MERX_PMRKCMD_LAST | MERX_PMRKCMD_QUEUE_EN;

// Mask control from which the mask programming starts.
constexpr UINT32 kMaskControlStart = MERX_PMRKM_DIPV6;
// The mask's VLAN field without bit 12, and what each accepted value leaves
// out of matching.
constexpr UINT16 kVlanMaskBits = 0xEFFF;
// The mask is in host order with bit 12 already cleared, so a caller's 0x1FFF is looked up as
// 0x0FFF: the ID is matched and the priority is not.
struct VlanMaskRow {
  UINT16 mask;
  UINT32 control;
};
constexpr std::array<VlanMaskRow, 4> kVlanMasks = {{
    {0x0000, MERX_PMRKM_VLANID | MERX_PMRKM_VLANP},
    {0x0FFF, MERX_PMRKM_VLANP},
    {0xE000, MERX_PMRKM_VLANID},
    {0xEFFF, 0},
}};
// Bit 7 of the pool mask is dropped before the check, so 0x80 counts as 0.
constexpr UINT8 kPoolMaskBits = 0x7F;

// The generations that share the T312's Pathmark unit with its few changes.
constexpr std::array<merx_mac_type, 3> kThirdGeneration = {merx_mac_T315, merx_mac_T315EM_x,
                                                           merx_mac_T315EM_a};
bool merx_pmrk_third_generation(const merx_hw* hw) {
  for (const merx_mac_type type : kThirdGeneration)
    if (hw->mac.type == type) return true;
  return false;
}

// Network to host order.
UINT32 merx_ntohl(UINT32 value) {
  // Swapping is its own inverse, so the same helper also turns host order into network order; on a
  // big-endian host the value passes through unchanged.
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(value);
  return value;
}
UINT16 merx_ntohs(UINT16 value) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap16(value);
  return value;
}
UINT32 merx_swap_halves(UINT32 value) { return value << 16 | value >> 16; }

// The first 16 bits of a 32-bit field, as they lie in memory.
UINT16 merx_first_half(const UINT32& field) {
  // Copying the bytes keeps the half in memory order on any host, which a shift of the 32-bit
  // value would not.
  UINT16 half = 0;
  std::memcpy(&half, &field, sizeof(half));
  return half;
}

// The bits of a 16-bit value in reverse order.
UINT32 merx_reverse16(UINT32 value) {
  // Bit n moves to bit 15 - n: 0x0050 has bits 4 and 6 set and becomes 0x0A00, bits 11 and 9.
  // Input bits above 15 are ignored.
  UINT32 reversed = 0;
  for (UINT32 bit = 0; bit < 16; ++bit)
    if (value & (1u << bit)) reversed |= 1u << (15 - bit);
  return reversed;
}

// Serves filter inputs and masks alike; the comparison with zero needs no byte-order conversion.
bool merx_has_ports(const merx_psf_input* input) {
  return input->formatted.src_port != 0 || input->formatted.dst_port != 0;
}

// Pulses the clear-hash-table bit, which empties the table.
void merx_pmrk_clear_hash_table(merx_hw* hw) {
  // The flush between the two writes pushes the set bit out to the device before it is cleared
  // again.
  merx_set_bits(hw, MERX_PMRKCMD, MERX_PMRKCMD_CLEARHT);
  merx_write_flush(hw);
  merx_clear_bits(hw, MERX_PMRKCMD, MERX_PMRKCMD_CLEARHT);
  merx_write_flush(hw);
}

// Writes the control word and polls for the unit's initialisation.
bool merx_pmrk_start(merx_hw* hw, UINT32 pmrkctrl) {
  // Callers that start from the register's current value strip INIT_DONE first, so that a stale
  // done bit is not written back with the control word. False means the bit was still clear after
  // the last poll.
  merx_write_reg(hw, MERX_PMRKCTRL, pmrkctrl);
  merx_write_flush(hw);
  return merx_poll_reg(hw, {MERX_PMRKCTRL, MERX_PMRKCTRL_INIT_DONE, MERX_PMRKCTRL_INIT_DONE,
                            kInitPolls, merx_msec(1), merx_poll_order::kWaitBetween});
}

// Gives the table its memory from the receive packet buffer.
void merx_pmrk_take_packet_buffer(merx_hw* hw, UINT32 pmrkctrl) {
  // The size doubles with each step of the allocation field: 1 gives 64 and 2 gives 128. The slot
  // is optional, and without it the buffer layout stays as it is.
  if (hw->mac.ops.setup_rxpba == nullptr) return;
  hw->mac.ops.setup_rxpba(hw, 0, 32u << (pmrkctrl & MERX_PMRKCTRL_PBALLOC),
                          MERX_PBA_STRATEGY_EQUAL);
}

// The mask-control bits of an input mask and its checks: false (reported)
// for a mask the unit cannot take.
bool merx_pmrk_mask_control(const merx_psf_input* mask, UINT32* control, const CHAR* function) {
  // A non-zero bucket hash is reported but does not fail the check. On a false return the control
  // word may be partly built, so the caller must not write it.
  const auto& fields = mask->formatted;
  if (fields.bkt_hash != 0) merx_debug("%s:  bucket hash should always be 0 in mask", function);

  *control = kMaskControlStart;
  // The pool is matched whole or not at all; a partial mask such as 0x0F is refused.
  switch (fields.vm_pool & kPoolMaskBits) {
    case 0:
      *control |= MERX_PMRKM_POOL;
      break;
    case kPoolMaskBits:
      break;
    default:
      merx_debug("%s:  Error on vm pool mask", function);
      return false;
  }

  // Without a layer 4 protocol to match, ports have no meaning, so a mask that ignores the
  // protocol must have both port masks at zero.
  switch (fields.flow_type & MERX_PSF_FLOW_TYPE_L4_MASK) {
    case 0:
      *control |= MERX_PMRKM_L4P;
      if (merx_has_ports(mask)) {
        merx_debug("%s:  Error on src/dst port mask", function);
        return false;
      }
      break;
    case MERX_PSF_FLOW_TYPE_L4_MASK:
      break;
    default:
      merx_debug("%s:  Error on flow type mask", function);
      return false;
  }

  // The field is in network order while the table is in host order. Masks that cut through the ID
  // or the priority, such as 0x00FF, find no row and are refused.
  const UINT16 vlan = merx_ntohs(fields.vlan_id) & kVlanMaskBits;
  const VlanMaskRow* row = nullptr;
  for (const VlanMaskRow& candidate : kVlanMasks)
    if (candidate.mask == vlan) row = &candidate;
  if (row == nullptr) {
    merx_debug("%s:  Error on VLAN mask", function);
    return false;
  }
  *control |= row->control;

  // Both accepted values read the same in either byte order, so no swap is needed.
  switch (fields.flex_bytes) {
    case 0:
      *control |= MERX_PMRKM_FLEX;
      break;
    case 0xFFFF:
      break;
    default:
      merx_debug("%s:  Error on flexible byte mask", function);
      return false;
  }
  return true;
}

// The IPv6 and cloud-field mask of a cloud filter's mask: false (reported)
// for a mask the unit cannot take.
bool merx_pmrk_cloud_mask(const merx_psf_input* mask, UINT32* ip6m, const CHAR* function) {
  const auto& fields = mask->formatted;
  // The first byte stands for the whole inner address; the other five are not looked at. This
  // switch assigns the word that the next two add bits to, so it has to run first.
  switch (fields.inner_mac[0]) {
    case 0:
      *ip6m = MERX_PMRKIP6M_INNER_MAC_MATCHED;
      break;
    case 0xFF:
      *ip6m = MERX_PMRKIP6M_INNER_MAC_IGNORED;
      break;
    default:
      merx_debug("%s:  Error on inner_mac byte mask", function);
      return false;
  }
  // Compared in host order: all 32 bits, the low 24 bits (0xFFFFFF) or none can be matched, and
  // nothing in between.
  switch (merx_ntohl(fields.tni_vni)) {
    case 0xFFFFFF:
      *ip6m |= MERX_PMRKIP6M_TNI_VNI_24;
      break;
    case 0xFFFFFFFF:
      break;
    case 0:
      *ip6m |= MERX_PMRKIP6M_TNI_VNI;
      break;
    default:
      merx_debug("%s:  Error on TNI/VNI byte mask", function);
      return false;
  }
  switch (fields.tunnel_type) {
    case 0:
      *ip6m |= MERX_PMRKIP6M_TUNNEL_TYPE;
      break;
    case 0xFFFF:
      break;
    default:
      merx_debug("%s:  Error on tunnel type byte mask", function);
      return false;
  }
  return true;
}

// The port-mask registers: the two port-matched protocols' and, on the
// T315 group, the third's.
void merx_pmrk_write_port_masks(merx_hw* hw, UINT32 value) {
  // The registers are given the same value because the input mask has a single pair of port masks
  // for all protocols. A set bit means the port bit is ignored.
  merx_write_reg(hw, MERX_PMRKTCPM, value);
  merx_write_reg(hw, MERX_PMRKUDPM, value);
  if (merx_pmrk_third_generation(hw)) merx_write_reg(hw, MERX_PMRKSCTPM, value);
}

}  // namespace

// Checks the input's flow type and ports and then overwrites the mask's flow type, so callers need
// not fill that in. Flow type 17 allows ports and turns the mask into 0x17: 0x7 plus the tunnel
// bit. On failure the mask is left untouched.
bool merx_pmrk_perfect_flow_mask(const merx_psf_input* input, merx_psf_input* input_mask,
                                 const CHAR* function) {
  // By flow type: what the mask's flow type becomes and whether the input
  // may carry ports; 0 marks the flow types the unit does not take.
  struct FlowRow {
    UINT8 mask;
    bool ports;
  };
  constexpr FlowRow kNone = {0, false};
  constexpr FlowRow kNoL4 = {MERX_PSF_FLOW_TYPE_IPV6, false};
  constexpr FlowRow kPorts = {0x7, true};
  constexpr FlowRow kNoPorts = {0x7, false};
  constexpr std::array<FlowRow, MERX_PSF_FLOW_TYPE_MAX + 1> kFlows = {{
      kNoL4, kPorts, kPorts, kNoPorts, kNoL4, kPorts, kPorts, kNoPorts,  // 0-7
      kNone, kNone,  kNone,  kNone,    kNone, kNone,  kNone,  kNone,     // 8-15
      kNoL4, kPorts, kPorts, kNoPorts, kNoL4, kPorts, kPorts, kNoPorts,  // 16-23
  }};
  const UINT8 flow_type = input->formatted.flow_type;
  // The range test comes first because it guards the table lookup; 8 to 15 are inside the table
  // but carry a zero mask and are refused.
  if (flow_type > MERX_PSF_FLOW_TYPE_MAX || kFlows[flow_type].mask == 0) {
    merx_debug("%s:  Error on flow type input", function);
    return false;
  }
  // Types such as 0 and 3 have no port matching, so a port given with them is an error rather than
  // being silently ignored.
  if (!kFlows[flow_type].ports && merx_has_ports(input)) {
    merx_debug("%s:  Error on src/dst port", function);
    return false;
  }
  // The tunnel bit is kept, so that the hash and the command carry it.
  input_mask->formatted.flow_type =
      kFlows[flow_type].mask | (flow_type & MERX_PSF_FLOW_TYPE_TUNNEL);
  return true;
}

namespace {

// The command's flow-type bits and tunnel flag for a flow type byte: bits
// 0-3 from bit 5 on, bit 4 as the tunnel flag.
UINT32 merx_pmrk_flow_type_field(UINT8 flow_type) {
  // Flow type 0x15 puts 5 at bit 5, giving 0xA0, and adds the tunnel flag.
  UINT32 field = merx_prep_field(flow_type & 0xFu, MERX_PMRKCMD_FLOW_TYPE);
  if (flow_type & MERX_PSF_FLOW_TYPE_TUNNEL) field |= MERX_PMRKCMD_TUNNEL_FILTER;
  return field;
}

// Writes the filter's hash and a command and waits for the command: 0, or
// -38 (reported under the caller's name); *answer is the command register
// as the command left it.
MERX_STATUS merx_pmrk_command(merx_hw* hw, UINT32 hash, UINT32 command, UINT32* answer,
                              const CHAR* function) {
  // The command acts on the hash register's contents, so the hash is flushed to the device before
  // the command is written.
  merx_write_reg(hw, MERX_PMRKHASH, hash);
  merx_write_flush(hw);
  merx_write_reg(hw, MERX_PMRKCMD, command);
  const MERX_STATUS status = merx_pmrk_check_cmd_complete(hw, answer);
  if (status != MERX_SUCCESS) merx_debug("%s: Pathmark command did not complete!", function);
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Initialisation, enable and drop queue.

MERX_STATUS merx_init_pmrk_signature_T312(merx_hw* hw, UINT32 pmrkctrl) {
  // The buffer and the mask are set before the unit is started, since enabling is the step that
  // brings it into operation.
  merx_trace_entry(__func__);
  merx_pmrk_take_packet_buffer(hw, pmrkctrl);
  // The VLAN and the pool are not matched.
  merx_write_reg(hw, MERX_PMRKM, MERX_PMRKM_VLANID | MERX_PMRKM_VLANP | MERX_PMRKM_POOL);
  merx_pmrk_enable_T312(hw, pmrkctrl | MERX_PMRKCTRL_SIGNATURE);
  return MERX_SUCCESS;
}

// Unlike the signature set-up, this writes no mask: merx_pmrk_set_input_mask_T312 supplies it
// before filters are added. Cloud mode chosen here must agree with the cloud_mode passed to the
// filter calls.
MERX_STATUS merx_init_pmrk_perfect_T312(merx_hw* hw, UINT32 pmrkctrl, bool cloud_mode) {
  merx_trace_entry(__func__);
  merx_pmrk_take_packet_buffer(hw, pmrkctrl);
  merx_pmrk_enable_T312(
      hw, pmrkctrl | (cloud_mode ? MERX_PMRKCTRL_PERFECT_CLOUD : MERX_PMRKCTRL_PERFECT));
  return MERX_SUCCESS;
}

// The keys go in before the control word that starts initialisation. A timeout is only reported in
// the debug output, so the init routines return 0 in that case too.
void merx_pmrk_enable_T312(merx_hw* hw, UINT32 pmrkctrl) {
  merx_trace_entry(__func__);
  merx_write_reg(hw, MERX_PMRKHKEY, MERX_PSF_BUCKET_HASH_KEY);
  merx_write_reg(hw, MERX_PMRKSKEY, MERX_PSF_SIGNATURE_HASH_KEY);
  if (!merx_pmrk_start(hw, pmrkctrl)) merx_debug("%s: Pathmark poll time exceeded!", __func__);
}

// Changing the drop queue restarts the unit and empties its hash table, so it belongs before
// filters are added. The rest of the control word, including the mode, is carried over from the
// register.
void merx_set_pmrk_drop_queue_T312(merx_hw* hw, UINT8 dropqueue) {
  merx_trace_entry(__func__);
  UINT32 pmrkctrl = merx_read_reg(hw, MERX_PMRKCTRL);
  pmrkctrl &= ~(MERX_PMRKCTRL_INIT_DONE | MERX_PMRKCTRL_DROP_Q);
  pmrkctrl |= merx_prep_field(dropqueue, MERX_PMRKCTRL_DROP_Q);
  // These generations have a separate enable bit for the drop queue, beside its number.
  if (merx_pmrk_third_generation(hw)) pmrkctrl |= MERX_PMRKCTRL_DROP_Q_EN;
  merx_pmrk_clear_hash_table(hw);
  merx_pmrk_enable_T312(hw, pmrkctrl);
}

// ---------------------------------------------------------------------------
// Input mask.

UINT32 merx_get_pmrktcpm_T312(const merx_psf_input* input_mask) {
  // The register wants each port mask bit-reversed, destination in the upper half. A source mask
  // of 0xFF00 with no destination mask gives 0x000000FF. The result still has set bits for matched
  // positions; the caller inverts it.
  const UINT32 source = merx_ntohs(input_mask->formatted.src_port);
  const UINT32 destination = merx_ntohs(input_mask->formatted.dst_port);
  return merx_reverse16(destination) << 16 | merx_reverse16(source);
}

// Both checks finish before the first register write, so a refused mask leaves the hardware as it
// was. The registers take no filter index: the perfect filters share one mask, and a new one
// replaces the old.
MERX_STATUS merx_pmrk_set_input_mask_T312(merx_hw* hw, merx_psf_input* input_mask,
                                          bool cloud_mode) {
  merx_trace_entry(__func__);
  UINT32 control = 0;
  UINT32 ip6m = 0;
  if (!merx_pmrk_mask_control(input_mask, &control, __func__) ||
      (cloud_mode && !merx_pmrk_cloud_mask(input_mask, &ip6m, __func__)))
    return MERX_ERR_CONFIG;

  const auto& fields = input_mask->formatted;
  // Cloud filters do not match on ports or outer addresses, so those masks are set to all ones,
  // which ignores every bit; the filter write likewise skips these fields.
  if (cloud_mode) {
    merx_write_reg(hw, MERX_PMRKIP6M, ip6m);
    merx_pmrk_write_port_masks(hw, 0xFFFFFFFF);
    merx_write_reg(hw, MERX_PMRKDIP4M, 0xFFFFFFFF);
    merx_write_reg(hw, MERX_PMRKSIP4M, 0xFFFFFFFF);
    merx_write_reg(hw, MERX_PMRKM, control | MERX_PMRKM_CLOUD);
    return MERX_SUCCESS;
  }
  merx_write_reg(hw, MERX_PMRKM, control);
  // The structure marks bits to match with 1 and the registers mark bits to ignore with 1, hence
  // the inversions here and below. A full mask of 0xFFFFFFFF is written as 0.
  merx_pmrk_write_port_masks(hw, ~merx_get_pmrktcpm_T312(input_mask));
  merx_write_reg(hw, MERX_PMRKSIP4M, ~fields.src_ip[0]);
  merx_write_reg(hw, MERX_PMRKDIP4M, ~fields.dst_ip[0]);
  // The IPv6 mask register has 16 bits per address, taken from the first two bytes of each mask:
  // destination above, source below. Matching only the destination half writes 0x0000FFFF.
  merx_write_reg(
      hw, MERX_PMRKIP6M,
      ~(UINT32{merx_first_half(fields.dst_ip[0])} << 16 | merx_first_half(fields.src_ip[0])));
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// Hashes.

UINT32 merx_psf_compute_sig_hash_T312(merx_psf_hash_dword input, merx_psf_hash_dword common) {
  // The first argument is the flow word and the second is the remaining input words already folded
  // together by XOR; both arrive in network order.
  const UINT32 flow = merx_ntohl(input.dword);
  UINT32 hi = merx_ntohl(common.dword);
  UINT32 lo = merx_swap_halves(hi);
  hi ^= flow ^ (flow >> 16);

  UINT32 common_hash = 0;
  UINT32 bucket = 0;
  UINT32 sig = 0;
  // Each key bit takes the word shifted by its position into the hash it
  // belongs to: the common one first, then the bucket's, then the
  // signature's.
  auto take = [&](UINT32 bit, UINT32 word, UINT32 n) {
    // Common and bucket bits collect in the low half and signature bits in the high half. Shifting
    // left by 16 - n puts the same word bits in the high half as shifting right by n and then left
    // by 16, which is why one common hash can serve both at the end. With n from 0 to 15 the shift
    // stays between 1 and 16.
    if (kCommonHashKey & bit)
      common_hash ^= word >> n;
    else if (MERX_PSF_BUCKET_HASH_KEY & bit)
      bucket ^= word >> n;
    else if (MERX_PSF_SIGNATURE_HASH_KEY & bit)
      sig ^= word << (16 - n);
  };
  for (UINT32 n = 0; n < 16; ++n) {
    take(1u << n, lo, n);
    take(1u << (n + 16), hi, n);
    // The flow word joins lo only after key bit 0 has been handled, so that bit sees the common
    // word alone. Moving this line would change the hash whenever key bit 0 is set.
    if (n == 0) lo ^= flow ^ (flow << 16);
  }
  bucket = (bucket ^ common_hash) & kBucketHashMask;
  sig = (sig ^ (common_hash << 16)) & kSignatureHashMask;
  return sig ^ bucket;
}

// Changes the input in place: the fields are masked first, and it is these masked values that the
// filter write later sends. Masking before hashing gives inputs that differ only in ignored bits
// the same bucket.
void merx_psf_compute_perfect_hash_T312(merx_psf_input* input, const merx_psf_input* input_mask) {
  for (size_t i = 0; i < std::size(input->dword_stream); ++i)
    input->dword_stream[i] &= input_mask->dword_stream[i];

  const UINT32 flow = merx_ntohl(input->dword_stream[0]);
  UINT32 words = 0;
  // Byte swapping distributes over XOR, so the words can be folded in network order and swapped
  // once.
  for (size_t i = 1; i < std::size(input->dword_stream); ++i) words ^= input->dword_stream[i];
  words = merx_ntohl(words);
  const UINT32 hi = words ^ flow ^ (flow >> 16);
  // The flow word can go into lo at once, without the delay of the signature hash, because key bit
  // 0 is clear.
  const UINT32 lo = merx_swap_halves(words) ^ flow ^ (flow << 16);

  // The bucket key has bit 16 (hi unshifted) and not bit 0.
  UINT32 bucket = hi;
  for (UINT32 n = 1; n < 16; ++n) {
    if (MERX_PSF_BUCKET_HASH_KEY & (1u << n)) bucket ^= lo >> n;
    if (MERX_PSF_BUCKET_HASH_KEY & (1u << (n + 16))) bucket ^= hi >> n;
  }
  // Stored in the input because both writing and erasing the filter read it from there; 0xABCD
  // would be kept as 0x0BCD.
  input->formatted.bkt_hash = static_cast<UINT16>(bucket & kPerfectBucketHashMask);
}

// ---------------------------------------------------------------------------
// Filters.

void merx_pmrk_add_signature_filter_T312(merx_hw* hw, merx_psf_hash_dword input,
                                         merx_psf_hash_dword common, UINT8 queue) {
  merx_trace_entry(__func__);
  const UINT8 flow_type = input.formatted.flow_type;
  // The tunnel bit is left out of the test, so 0x11 passes as 1. Types 0 and 4, which perfect
  // filters accept, are refused here, and the caller learns of it only through the debug output.
  switch (flow_type & 0xF) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 7:
      break;
    default:
      merx_debug("%s:  Error on flow type input", __func__);
      return;
  }
  const UINT32 command = kAddCommand | merx_pmrk_flow_type_field(flow_type) |
                         merx_prep_field(queue, MERX_PMRKCMD_RX_QUEUE);

  // Pool and VLAN do not take part in a signature filter's hash.
  merx_psf_hash_dword flow{};
  flow.formatted.flow_type = flow_type;
  const UINT32 hash = merx_psf_compute_sig_hash_T312(flow, common);
  // The hash must precede the command that uses it. Completion is not polled, so this routine
  // cannot report a command that fails to finish.
  merx_write_reg(hw, MERX_PMRKHASH, hash);
  merx_write_reg(hw, MERX_PMRKCMD, command);
  merx_debug("%s: Tx Queue=%x hash=%x", __func__, queue, hash);
}

// The order is fixed: the flow check fills in the mask's flow type, which the mask set-up then
// examines and the hash applies to the input. If the last step fails, the mask registers already
// hold the new mask.
MERX_STATUS merx_pmrk_add_perfect_filter_T312(merx_hw* hw, merx_psf_input* input,
                                              merx_psf_input* input_mask, UINT16 soft_id,
                                              UINT8 queue, bool cloud_mode) {
  merx_trace_entry(__func__);
  if (!merx_pmrk_perfect_flow_mask(input, input_mask, __func__)) return MERX_ERR_CONFIG;
  const MERX_STATUS status = merx_pmrk_set_input_mask_T312(hw, input_mask, cloud_mode);
  if (status != MERX_SUCCESS) return status;
  merx_psf_compute_perfect_hash_T312(input, input_mask);
  return merx_pmrk_write_perfect_filter_T312(hw, input, soft_id, queue, cloud_mode);
}

// Expects an input that is already masked and carries its bucket hash, as
// merx_psf_compute_perfect_hash_T312 leaves it. Calling it directly suits further filters under a
// mask already in the registers.
MERX_STATUS merx_pmrk_write_perfect_filter_T312(merx_hw* hw, merx_psf_input* input, UINT16 soft_id,
                                                UINT8 queue, bool cloud_mode) {
  merx_trace_entry(__func__);
  const auto& fields = input->formatted;
  if (!cloud_mode) {
    merx_write_reg(hw, MERX_PMRKIPSA, fields.src_ip[0]);
    merx_write_reg(hw, MERX_PMRKIPDA, fields.dst_ip[0]);
    // Ports go in host order here, without the bit reversal that the port-mask registers need.
    merx_write_reg(hw, MERX_PMRKPORT,
                   merx_prep_field(merx_ntohs(fields.dst_port), MERX_PMRKPORT_DESTINATION) |
                       merx_ntohs(fields.src_port));
  }
  merx_write_reg(
      hw, MERX_PMRKVLAN,
      merx_prep_field(fields.flex_bytes, MERX_PMRKVLAN_FLEX) | merx_ntohs(fields.vlan_id));
  if (cloud_mode) {
    UINT32 low = 0;
    // The first address byte lands in the lowest bits: 00:11:22:33:44:55 gives low 0x33221100 and
    // high 0x5544.
    for (UINT32 i = 0; i < 4; ++i) low |= UINT32{fields.inner_mac[i]} << (8 * i);
    UINT32 high = UINT32{fields.inner_mac[4]} | UINT32{fields.inner_mac[5]} << 8;
    // Only whether a tunnel type is set reaches the hardware, not its value.
    if (fields.tunnel_type != 0) high |= MERX_PMRK_TUNNEL_PRESENT;
    merx_write_reg(hw, MERX_PMRK_INNER_MAC_LOW, low);
    merx_write_reg(hw, MERX_PMRK_INNER_MAC_HIGH, high);
    merx_write_reg(hw, MERX_PMRK_TNI_VNI, fields.tni_vni);
  }

  // The tunnel bit of the flow type goes to the command's tunnel flag only:
  // shifted with the rest it would land on the drop bit.
  UINT32 command = kAddCommand | merx_pmrk_flow_type_field(fields.flow_type) |
                   merx_prep_field(queue, MERX_PMRKCMD_RX_QUEUE) |
                   merx_prep_field(fields.vm_pool, MERX_PMRKCMD_VT_POOL);
  // Dropping takes the command's drop flag as well as the reserved queue number.
  if (queue == MERX_PMRK_DROP_QUEUE) command |= MERX_PMRKCMD_DROP;
  UINT32 answer = 0;
  return merx_pmrk_command(hw,
                           merx_prep_field(soft_id, MERX_PMRKHASH_SIG_SW_INDEX) | fields.bkt_hash,
                           command, &answer, __func__);
}

// The bucket hash is not recomputed, so the input must still hold the one the filter was added
// with, together with the same soft_id.
MERX_STATUS merx_pmrk_erase_perfect_filter_T312(merx_hw* hw, merx_psf_input* input,
                                                UINT16 soft_id) {
  merx_trace_entry(__func__);
  const UINT32 hash =
      merx_prep_field(soft_id, MERX_PMRKHASH_SIG_SW_INDEX) | input->formatted.bkt_hash;
  UINT32 answer = 0;
  const MERX_STATUS status =
      merx_pmrk_command(hw, hash, MERX_PMRKCMD_CMD_QUERY_REM_FILT, &answer, __func__);
  if (status != MERX_SUCCESS) return status;
  // The query's answer says whether the filter exists. A missing filter is not an error: nothing
  // is removed and the result is still 0. The remove command is not polled, so 0 means it was
  // issued, not that it has finished.
  if (answer & MERX_PMRKCMD_FILTER_VALID) {
    merx_write_reg(hw, MERX_PMRKHASH, hash);
    merx_write_flush(hw);
    merx_write_reg(hw, MERX_PMRKCMD, MERX_PMRKCMD_CMD_REMOVE_FLOW);
  }
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// Commands and re-initialisation.

MERX_STATUS merx_pmrk_check_cmd_complete(merx_hw* hw, UINT32* command) {
  // A command is finished when its command field reads back as zero; ten polls 10 us apart bound
  // the wait to roughly 100 us. The last register value is handed back, and erasing reads the
  // filter-valid bit from it.
  merx_trace_entry(__func__);
  return merx_poll_reg(hw,
                       {MERX_PMRKCMD, MERX_PMRKCMD_CMD_MASK, 0, kCommandPolls, merx_usec(10),
                        merx_poll_order::kWaitBetween},
                       command)
             ? MERX_SUCCESS
             : MERX_ERR_FDIR_CMD_INCOMPLETE;
}

// Empties the tables and restarts the unit in its current mode. Keys, masks and packet buffer are
// not rewritten, so one of the init routines must have run earlier.
MERX_STATUS merx_reinit_pmrk_tables_T312(merx_hw* hw) {
  merx_trace_entry(__func__);
  const UINT32 pmrkctrl = merx_read_reg(hw, MERX_PMRKCTRL) & ~MERX_PMRKCTRL_INIT_DONE;
  UINT32 command = 0;
  // A command still in progress could touch the tables while they are being cleared, so nothing is
  // written until it has finished.
  if (merx_pmrk_check_cmd_complete(hw, &command) != MERX_SUCCESS) {
    merx_debug("%s: Pathmark previous command did not complete, aborting table re-initialization.",
               __func__);
    return MERX_ERR_FDIR_CMD_INCOMPLETE;
  }
  merx_write_reg(hw, MERX_PMRKFREE, 0);
  merx_write_flush(hw);
  merx_pmrk_clear_hash_table(hw);
  merx_write_reg(hw, MERX_PMRKHASH, 0);
  merx_write_flush(hw);

  if (!merx_pmrk_start(hw, pmrkctrl)) {
    merx_debug("%s: Pathmark Signature poll time exceeded!", __func__);
    return MERX_ERR_FDIR_REINIT_FAILED;
  }
  // The values are discarded; the reads are made for their effect on the counters.
  for (const UINT32 statistic : MERX_PMRK_STATISTICS) merx_read_reg(hw, statistic);
  return MERX_SUCCESS;
}
