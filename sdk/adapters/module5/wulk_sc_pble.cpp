// The PBLE pool. Half of the PBLE object is cut into chunks of 4 KB (512
// PBLEs, from the first 4 KB boundary of the area), the other half into
// chunks of 256 bytes (32 PBLEs). Backing is added on demand in runs after
// the last backed chunk of a size and given back only for the whole area.
#include "module5/wulk_sc_pble.h"

#include "hwx/hwxdebug.h"
#include "module5/dalv_regs.h"
#include "module5/wulk_hmc.h"
#include "module5/wulk_osdep.h"
#include "module5/wulk_vchnl_vf.h"

namespace {

// This bit picks the debug area that the failure lines are masked by; the trace lines go through
// HwxDebugPrint without a mask.
constexpr UINT32 kDebugArea = 0x40;
constexpr UINT64 kPbleBytes = 8;
// Stands in last_added_chunk while a row has no backed chunk. The unsigned wrap matters: kNone + 1
// is 0, so the first chunk to back, the room left in the row and the new last index come out right
// without a special case.
constexpr UINT32 kNone = 0xFFFFFFFF;

// A failure line of the pool.
#define PBLE_FAILURE(...) HwxMaskedDebugPrint(kDebugArea, __VA_ARGS__)
// A trace line of the pool: the operation and the line it is on.
#define PBLE_TRACE(format, ...) \
  HwxDebugPrint("[%s,%04d]" format, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// The signature is compared only after the null check, so a null device is refused rather than
// read.
bool DeviceValid(const wulk_sc_dev* dev) {
  return dev != nullptr && dev->dev_uk.signature == WULK_DEV_SIGNATURE;
}

// The pool's row of a chunk size; none without a pool or for a size
// outside the table.
wulk_pble_type_info* RowOf(wulk_sc_dev* dev, wulk_chunk_size size) {
  // Reads dev without a check, so callers that may be handed a null device have to test it first.
  // The size check keeps the index inside type_info.
  if (dev->pble_info == nullptr || size >= WULK_PBLE_MAX) return nullptr;
  return &dev->pble_info->type_info[size];
}

// The function's HMC: the device's own or its VF's.
wulk_hmc_info* HmcOf(wulk_sc_dev* dev, UINT8 hmc_fn_id) {
  // The lookup of a VF can come back empty, and the callers test the result before they use it.
  return hmc_fn_id == dev->hmc_fn_id ? dev->hmc_info : wulk_vf_hmcinfo_from_fpm(dev, hmc_fn_id);
}

// The SDs of the PBLE area: [first, limit).
struct SdSpan {
  UINT32 first;
  UINT32 limit;
};

// Finds the SDs from the first and the last byte of the area, so an area that starts or ends
// inside an SD still counts that SD. With SDs of 2 MB, a base of 3 MB and 2 MB of PBLEs, the last
// byte lies just under 5 MB, which gives first 1 and limit 3.
SdSpan PbleSds(const wulk_hmc_info* hmc_info) {
  const wulk_hmc_obj_info& pble = hmc_info->hmc_obj[WULK_HMC_IW_PBLE];
  const auto first = static_cast<UINT32>(pble.base / WULK_HMC_SD_BYTES);
  // Without this an empty area would take the byte before its base as its last byte.
  if (pble.cnt == 0) return {first, first};
  const UINT64 last = pble.base + pble.cnt * pble.size - 1;
  return {first, static_cast<UINT32>(last / WULK_HMC_SD_BYTES + 1)};
}

// Calls visit (SD index, SD) for each valid SD of the PBLE area in order,
// and stops at the first failure it answers.
template <typename Visit>
wulk_status_code ForValidPbleSds(wulk_hmc_info* hmc_info, Visit visit) {
  const SdSpan span = PbleSds(hmc_info);
  // The span comes from the object's base and count, not from the SD table, so the second test
  // keeps the walk inside the table when the area reaches past it.
  for (UINT32 sd_idx = span.first; sd_idx < span.limit && sd_idx < hmc_info->sd_table.sd_cnt;
       ++sd_idx) {
    wulk_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_idx];
    // SDs without backing are skipped, since backing is added on demand and parts of the area may
    // never have had any.
    if (!sd.valid) continue;
    const wulk_status_code status = visit(sd_idx, sd);
    if (status != WULK_SUCCESS) return status;
  }
  return WULK_SUCCESS;
}

// The cache when it and its SD array exist; otherwise prints the line for
// what is missing (each with the operation's name) and answers false.
bool HmcReady(const wulk_hmc_info* hmc_info, const char* operation, const char* no_hmc,
              const char* no_entries) {
  if (hmc_info == nullptr) {
    // The message is itself the format string, so each text a caller passes must hold exactly one
    // %s, which takes the operation's name.
    PBLE_FAILURE(no_hmc, operation);
    return false;
  }
  if (hmc_info->sd_table.sd_entry == nullptr) {
    PBLE_FAILURE(no_entries, operation);
    return false;
  }
  return true;
}

// Where the next chunks of a row go: their first PBLE, its FPM byte, SD
// and PD.
struct NextChunk {
  UINT32 pble;
  UINT64 fpm;
  UINT32 sd;
  UINT32 pd;
};

// Works out the place from last_added_chunk alone, which is why backed chunks must stay an
// unbroken run from chunk 0. With last_added_chunk 2, 32 PBLEs a chunk and first_fpm_idx 1792, the
// next PBLE is 3 * 32 + 1792 = 1888, at byte 15104 of the area. The SD and PD are counted from FPM
// address 0, not from the area's base.
NextChunk NextOf(const wulk_pble_type_info& row, const wulk_hmc_info* hmc_info) {
  const UINT32 pble = (row.last_added_chunk + 1) * row.chunk_size + row.first_fpm_idx;
  const UINT64 fpm = pble * kPbleBytes + hmc_info->hmc_obj[WULK_HMC_IW_PBLE].base;
  return {pble, fpm, static_cast<UINT32>(fpm / WULK_HMC_SD_BYTES),
          static_cast<UINT32>(fpm / WULK_HMC_PD_BYTES)};
}

// Chunks a backing of the given reach gives, cut to the row's room; -32
// when 4 KB chunks after earlier ones would be cut.
wulk_status_code FitToRow(wulk_pble_type_info& row, wulk_chunk_size size, UINT32* count) {
  // For a row with nothing backed the wrap of kNone makes this max_chunk_cnt, which the test
  // further down uses to recognise a first backing.
  const UINT32 room = row.max_chunk_cnt - row.last_added_chunk - 1;
  // The sum is the index the last chunk would get, so it must stay below max_chunk_cnt. With 64
  // chunks and 47 the last backed, 16 more end at 63 and fit; 17 would not.
  const bool fits = *count + row.last_added_chunk < row.max_chunk_cnt;
  HwxDebugPrint("[%s,%04d] cnt_to_allocate[x%04x]\n", "wulk_pf_hmc_add_bp_for_pble", __LINE__,
                fits ? *count : room);
  if (fits) return WULK_SUCCESS;
  // Reached only when the run is longer than the room. A first backing of 4 KB chunks is cut like
  // one of 256 bytes: a reach of 512 in an empty row of 8 chunks becomes 8.
  if (*count != room && size == WULK_PBLE_4K && room != row.max_chunk_cnt)
    return WULK_ERR_BACKING_PAGE_ERROR;
  *count = room;
  return WULK_SUCCESS;
}

// Marks count chunks after the last backed one as backed from start.
void BackChunks(wulk_pble_type_info& row, UINT64 start, UINT32 count) {
  // The address steps with i because start already belongs to the first new chunk, while the PBLE
  // index is counted from the row's beginning and so uses the chunk number. last_added_chunk must
  // not move until the loop is done, as each chunk number is derived from it.
  for (UINT32 i = 0; i < count; ++i) {
    const UINT32 chunk = row.last_added_chunk + 1 + i;
    wulk_pble_chunk_info& info = row.chunk_info[chunk];
    info.start_va = start + UINT64{i} * kPbleBytes * row.chunk_size;
    info.first_pble_idx = chunk * row.chunk_size + row.first_fpm_idx;
    info.bp_valid = TRUE;
    info.inuse = FALSE;
  }
  row.last_added_chunk += count;
}

UINT64 Address(const void* va) { return reinterpret_cast<uintptr_t>(va); }

// Gives up a paged SD's PD pages: the engine told to drop each (when
// invalidate), the pages not supplied by a caller freed, and the PD records
// freed with the last; answers how many entries were walked.
UINT32 ReleasePdPages(wulk_sc_dev* dev, UINT32 sd_idx, wulk_hmc_pd_table* pd_table,
                      bool invalidate) {
  UINT32 walked = 0;
  // Freeing the PD records sets pd_entry to null, which ends the walk early. With valid entries in
  // slots 0, 1 and 5 and a ref_cnt of 3, the loop stops after slot 5 and answers 6, so the result
  // covers the last valid slot and is not a count of freed pages.
  while (pd_table->pd_entry != nullptr && walked < WULK_HMC_PDS_PER_SD) {
    const UINT32 slot = walked++;
    wulk_hmc_pd_entry& pd = pd_table->pd_entry[slot];
    if (!pd.valid) continue;
    // The entry is dropped before its page is freed below, so that the engine does not go on using
    // a cached PD for memory that has been given back.
    if (invalidate)
      wulk_wr32(dev->hw, DALV_PFHMC_PDINV, sd_idx | DALV_PFHMC_PDINV_PMSDPARTSEL |
                slot << DALV_PFHMC_PDINV_PMPDIDX_SHIFT);
    HwxDebugPrint("%s,%04d] index[%04d] pd_entry[%p] rsrc_pg[%llxh] \n", "wulk_sc_pf_hmc_del_pble_objects",
                  __LINE__, slot, static_cast<void*>(&pd),
                  static_cast<unsigned long long>(pd.rsrc_pg));
    // A page marked rsrc_pg came from a caller and stays the caller's; only its record is cleared
    // here.
    if (!pd.rsrc_pg) wulk_free_dma_mem(dev->hw, &pd.bp.addr);
    pd.valid = FALSE;
    // ref_cnt counts the valid entries of this SD. The records can go only when it reaches 0,
    // because the loop still reads them for later slots.
    if (--pd_table->ref_cnt != 0) continue;
    HwxDebugPrint("%s,%04d] calling wulk_free_virt_mem [i=%04d,j=%04d] sd_entry[%p] "
                  "&pd_entry_virt_mem[%p] \n",
                  "wulk_sc_pf_hmc_del_pble_objects", __LINE__, sd_idx, slot, static_cast<void*>(pd_table),
                  static_cast<void*>(&pd_table->pd_entry_virt_mem));
    wulk_free_virt_mem(dev->hw, &pd_table->pd_entry_virt_mem);
    pd_table->pd_entry = nullptr;
  }
  return walked;
}

}  // namespace

// Lays the two rows over the PBLE object and marks both as having no backing. No memory is
// allocated: the chunk_info arrays must be supplied by the caller, with room for at least
// max_chunk_cnt records each. It has to run before chunks are allocated or backed, since those
// steps rely on the row limits set here.
wulk_status_code wulk_sc_pf_hmc_init_pble(wulk_sc_dev* dev) {
  if (!DeviceValid(dev) || dev->pble_info == nullptr) {
    PBLE_FAILURE("%s: wulk_sc_pf_hmc_init_pble: bad dev ptr\n", __func__);
    return WULK_ERR_BAD_PTR;
  }
  const wulk_hmc_info* hmc_info = dev->hmc_info;
  if (hmc_info == nullptr || hmc_info->signature != WULK_HMC_SIGNATURE) {
    PBLE_FAILURE("%s: wulk_sc_pf_hmc_init_pble: bad hmc_info->signature\n", __func__);
    return WULK_ERR_BAD_PTR;
  }
  const wulk_hmc_obj_info& pble = hmc_info->hmc_obj[WULK_HMC_IW_PBLE];
  const UINT32 total = pble.cnt;
  // Half the PBLEs divided by 512 a chunk is total / 1024, and the other half by 32 a chunk is
  // total / 64. For 4096 PBLEs that is 4 chunks of 4 KB and 64 of 256 bytes.
  UINT32 chunks_4k = total / 1024;
  const UINT32 chunks_256 = total / 64;
  const bool aligned = pble.base % WULK_HMC_PD_BYTES == 0;
  // An unaligned area loses one 4 KB chunk to the alignment: it needs one.
  if ((16 * chunks_4k + chunks_256) * 32 != total || (!aligned && chunks_4k == 0)) {
    PBLE_FAILURE("%s: wulk_sc_pf_hmc_init_pble: wrong chunk cnt calculation\n", __func__);
    return WULK_ERR_INVALID_SIZE;
  }
  PBLE_TRACE(" base[%llxh] total_pble_cnt[x%04X] chunk_cnt_4k[x%04X] chunk_cnt_256[x%04X] \n",
             static_cast<unsigned long long>(pble.base), total, chunks_4k, chunks_256);
  wulk_hmc_pble_info* pool = dev->pble_info;
  pool->signature = WULK_PBLE_SIGNATURE;
  UINT32 first = 0;
  if (!aligned) {
    // PBLEs to skip up to the next 4 KB boundary. A base 2048 bytes into a page gives 256; with 4
    // chunks of 4 KB cut to 3, the small chunks then begin at PBLE 256 + 3 * 512 = 1792. Giving up
    // one large chunk leaves enough space for the skip.
    first = static_cast<UINT32>((WULK_HMC_PD_BYTES - pble.base % WULK_HMC_PD_BYTES) / kPbleBytes);
    --chunks_4k;
    PBLE_TRACE(" initial_fpm_idx[%04d] chunk_cnt_4k[%04d] \n", first, chunks_4k);
  }
  // The entries are picked by chunk size, so their order has to follow the values of
  // wulk_chunk_size. The small chunks lie after the large ones in the area, and both rows start on
  // a 4 KB boundary.
  const wulk_pble_type_info rows[] = {{first + 512 * chunks_4k, chunks_256, 0, kNone, 32, nullptr},
                                      {first, chunks_4k, 0, kNone, 512, nullptr}};
  for (UINT32 size = WULK_PBLE_256; size <= WULK_PBLE_4K; ++size) {
    wulk_pble_type_info& row = pool->type_info[size];
    // The whole row is overwritten next, so the pointer to the chunk records is kept aside and put
    // back; the null in the table above would otherwise lose it.
    wulk_pble_chunk_info* const chunks = row.chunk_info;
    row = rows[size];
    row.chunk_info = chunks;
  }
  for (UINT32 size = WULK_PBLE_256; size < WULK_PBLE_MAX; ++size) {
    const wulk_pble_type_info& row = pool->type_info[size];
    PBLE_TRACE(" i=%d first_fpm_idx[x%04X] max_chunk_cnt[x%04X] next_avail[x%04X]"
               "last_added_chunk[x%04X] chunk_size[x%04X]\n",
               size, row.first_fpm_idx, row.max_chunk_cnt, row.next_avail, row.last_added_chunk,
               row.chunk_size);
  }
  return WULK_SUCCESS;
}

// Takes the lowest chunk not in use and backs it first if needed. The index handed out is a chunk
// number within the given size, not a PBLE index; wulk_sc_pf_hmc_pble_get_va and
// wulk_sc_pf_hmc_pble_get_first_fpm_idx turn it into an address or a PBLE, and
// wulk_sc_pfvf_hmc_free_pble takes it back with the same size.
wulk_status_code wulk_sc_pf_hmc_alloc_pble(wulk_sc_dev* dev, wulk_chunk_size size,
                                           UINT32* index) {
  if (!DeviceValid(dev)) {
    PBLE_FAILURE("%s: wulk_sc_pf_hmc_alloc_pble: bad dev ptr\n", __func__);
    return WULK_ERR_BAD_PTR;
  }
  wulk_pble_type_info* row = RowOf(dev, size);
  if (row == nullptr || row->chunk_info == nullptr) {
    PBLE_FAILURE("%s: wulk_sc_pf_hmc_alloc_pble: bad chunk_info ptr\n", __func__);
    return WULK_ERR_BAD_PTR;
  }
  UINT32 chunk = 0;
  while (chunk < row->max_chunk_cnt && row->chunk_info[chunk].inuse) ++chunk;
  if (chunk >= row->max_chunk_cnt) return WULK_ERR_NO_PBLCHUNKS_AVAILABLE;
  // Backed chunks form a run from chunk 0, so the first unused chunk without backing is the one
  // right after that run, which is exactly where new backing is placed. When the backing fails,
  // the chunk has not been marked and index has not been written.
  if (!row->chunk_info[chunk].bp_valid) {
    const wulk_status_code status = wulk_pf_hmc_add_bp_for_pble(dev, dev->hmc_fn_id, size);
    if (status != WULK_SUCCESS) return status;
  }
  if (index != nullptr) *index = chunk;
  row->chunk_info[chunk].inuse = TRUE;
  PBLE_TRACE(" next_avail[%04d] \n", row->next_avail);
  return WULK_SUCCESS;
}

// Backs the next run of chunks of one size in steps that depend on each other: find or create the
// SD, add the PD page if the SD is paged, announce a new SD to the engine, cut the run to the row,
// and only then mark the chunks. A VF announces the PBLEs through the virtual channel instead of
// writing the SD itself.
wulk_status_code wulk_pf_hmc_add_bp_for_pble(wulk_sc_dev* dev, UINT8 hmc_fn_id,
                                             wulk_chunk_size size) {
  wulk_hmc_info* hmc_info = HmcOf(dev, hmc_fn_id);
  wulk_pble_type_info* row = RowOf(dev, size);
  if (hmc_info == nullptr || hmc_info->sd_table.sd_entry == nullptr || row == nullptr) {
    PBLE_FAILURE("%s: wulk_pf_hmc_add_bp_for_pble: bad hmc_info\n", __func__);
    return WULK_ERR_BAD_PTR;
  }
  const NextChunk next = NextOf(*row, hmc_info);
  if (next.sd >= hmc_info->sd_table.sd_cnt) return WULK_ERR_INVALID_SD_INDEX;
  wulk_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[next.sd];
  // Taken before anything is added, because it decides later whether the engine still has to be
  // told about this SD.
  const bool was_valid = sd.valid != 0;
  if (!was_valid) {
    PBLE_TRACE(" \n");
    // Starts as an error so that the paged attempt below runs both when a direct area was not
    // tried and when it could not be had.
    wulk_status_code status = WULK_ERR_INVALID_SD_TYPE;
    // A whole SD from its first PD is backed by one direct area when the
    // platform can give one.
    if (next.pd % WULK_HMC_PDS_PER_SD == 0 && dev->is_pf)
      status = wulk_add_sd_table_entry(dev->hw, hmc_info, next.sd, WULK_SD_TYPE_DIRECT,
                                       WULK_HMC_SD_BYTES);
    if (status != WULK_SUCCESS)
      status = wulk_add_sd_table_entry(dev->hw, hmc_info, next.sd, WULK_SD_TYPE_PAGED,
                                       WULK_HMC_SD_BYTES);
    if (status != WULK_SUCCESS) {
      PBLE_FAILURE("%s: pf_hmc_add_bp_for_pble: error\n", __func__);
      return status;
    }
  }
  // The FPM byte address of the next chunk, from which its place inside the page or the direct
  // area is taken.
  const UINT64 offset_base = hmc_info->hmc_obj[WULK_HMC_IW_PBLE].base + kPbleBytes * next.pble;
  UINT64 start = 0;
  UINT32 count = 0;
  bool tell_vf = false;
  if (sd.entry_type == WULK_SD_TYPE_PAGED) {
    wulk_hmc_pd_table& pd_table = sd.u.pd_table;
    const UINT32 slot = next.pd % WULK_HMC_PDS_PER_SD;
    // A page that is already valid is used as it stands; only a missing one is added.
    if (pd_table.pd_entry == nullptr || !pd_table.pd_entry[slot].valid) {
      const wulk_status_code status = wulk_add_pd_table_entry(dev->hw, hmc_info, next.pd, nullptr);
      if (status != WULK_SUCCESS) return status;
      // Only a PD added on a VF has to be announced by the command at the end; the PF works on its
      // own tables.
      tell_vf = !dev->is_pf;
    }
    const UINT64 offset = offset_base % WULK_HMC_PD_BYTES;
    start = Address(pd_table.pd_entry[slot].bp.addr.va) + offset;
    // The run reaches to the end of the 4 KB page. A page holds one large chunk or 16 small ones,
    // and an offset of 512 would leave 16 - 2 = 14 small ones.
    count = size == WULK_PBLE_4K ? 1 : static_cast<UINT32>(16 - offset / 256);
  } else {
    // A direct SD may have been set up for the other chunk size, in which case its memory is
    // shared and nothing new is allocated. If the small chunks begin 16384 bytes into it, they
    // start at that offset and reach 8192 - 64 = 8128 chunks, later cut to the row's room.
    const UINT64 offset = offset_base % WULK_HMC_SD_BYTES;
    start = Address(sd.u.bp.addr.va) + offset;
    count = static_cast<UINT32>(size == WULK_PBLE_4K ? 512 - offset / WULK_HMC_PD_BYTES
                                                      : 8192 - offset / 256);
  }
  // An SD is written to the engine once, when it is new. Later runs in the same SD only add pages
  // or use what is already there.
  if (!was_valid) {
    sd.valid = TRUE;
    if (dev->is_pf) {
      const wulk_status_code status =
          wulk_hmc_sd_one(dev, hmc_info->hmc_fn_id,
                          sd.entry_type == WULK_SD_TYPE_PAGED ? sd.u.pd_table.pd_page_addr.pa
                                                              : sd.u.bp.addr.pa,
                          next.sd, sd.entry_type, true);
      if (status != WULK_SUCCESS) {
        PBLE_FAILURE("%s: CQP FAILURE\n", __func__);
        return status;
      }
    }
  }
  // The cut comes before the request to the PF, so the number of PBLEs asked for matches the
  // chunks marked afterwards.
  wulk_status_code status = FitToRow(*row, size, &count);
  if (status != WULK_SUCCESS) return status;
  if (!dev->is_pf) {
    status = wulk_vchnl_vf_add_hmc_objs(dev, WULK_HMC_IW_PBLE, row->first_fpm_idx,
                                        count * row->chunk_size);
    if (status != WULK_SUCCESS) {
      PBLE_FAILURE("Add PBLEs (%u starting at 0x%08X) failed (%d)\n", count * row->chunk_size,
                   row->first_fpm_idx, status);
      return status;
    }
  }
  // Past this point alloc calls find the chunks backed and stop asking for memory for them.
  BackChunks(*row, start, count);
  if (tell_vf) {
    wulk_manage_vf_pble_info info{};
    info.sd_index = next.sd;
    info.first_pd_index = static_cast<UINT16>(next.pd % WULK_HMC_PDS_PER_SD);
    info.pd_entry_cnt = 1;
    // The physical address of the PD's own entry in the SD's PD page, at 8 bytes an entry: slot 6
    // is 48 bytes in.
    info.pd_pl_pba = sd.u.pd_table.pd_page_addr.pa + 8 * info.first_pd_index;
    if (wulk_cqp_manage_vf_pble_bp(dev, &info) != WULK_SUCCESS) {
      PBLE_FAILURE("%s: pf_hmc_add_bp_for_pble for VF: error\n", __func__);
      return WULK_ERR_CQP_COMPL_ERROR;
    }
  }
  return WULK_SUCCESS;
}

// Only clears the in-use mark. The backing and the addresses stay, so the next allocation of this
// chunk needs no new memory, and freeing a chunk that is already free succeeds as well.
wulk_status_code wulk_sc_pfvf_hmc_free_pble(wulk_sc_dev* dev, wulk_chunk_size size,
                                            UINT32 index) {
  wulk_pble_type_info* row = RowOf(dev, size);
  if (row == nullptr || row->chunk_info == nullptr) {
    PBLE_FAILURE("%s: wulk_sc_pfvf_hmc_free_pble: bad type_info ptr\n", __func__);
    return WULK_ERR_BAD_PTR;
  }
  if (index >= row->max_chunk_cnt) {
    PBLE_FAILURE("%s: wulk_sc_pfvf_hmc_free_pble: invalid pble index 0x%x\n", __func__, index);
    return WULK_ERR_INVALID_PBLE_INDEX;
  }
  row->chunk_info[index].inuse = FALSE;
  return WULK_SUCCESS;
}

// Reads the address recorded when the chunk was backed. Backing is not checked, so the answer has
// meaning only for a chunk that was handed out. The range test must come before the record is
// read.
wulk_status_code wulk_sc_pf_hmc_pble_get_va(wulk_sc_dev* dev, wulk_chunk_size size,
                                            UINT32 index, UINT64* va) {
  const wulk_pble_type_info* row = RowOf(dev, size);
  if (row == nullptr || row->chunk_info == nullptr) return WULK_ERR_BAD_PTR;
  PBLE_TRACE(": type_info[%p] chunk_size[%04d] idx[%04d]  max_chunk_cnt[%04d]\n",
             static_cast<const void*>(row), row->chunk_size, index, row->max_chunk_cnt);
  if (index >= row->max_chunk_cnt) {
    PBLE_FAILURE("%s: wulk_sc_pf_hmc_pble_get_va: invalid pble index 0x%x\n", __func__, index);
    return WULK_ERR_INVALID_PBLE_INDEX;
  }
  *va = row->chunk_info[index].start_va;
  PBLE_TRACE(" va[%llxh] \n", static_cast<unsigned long long>(*va));
  return WULK_SUCCESS;
}

// Gives the chunk's first PBLE counted from the start of the PBLE object, not a byte address:
// chunk 3 of the small row that starts at PBLE 1792 gives 1888. The trace runs ahead of the range
// test and so guards its own read of the record.
wulk_status_code wulk_sc_pf_hmc_pble_get_first_fpm_idx(wulk_sc_dev* dev, wulk_chunk_size size,
                                                       UINT32 index, UINT32* fpm_index) {
  const wulk_pble_type_info* row = RowOf(dev, size);
  if (row == nullptr || row->chunk_info == nullptr) return WULK_ERR_BAD_PTR;
  PBLE_TRACE("  type_info[%p] indx[x%04x] max_chunk_cnt[x%04x] first_pble_idx[x%04x]\n",
             static_cast<const void*>(row), index, row->max_chunk_cnt,
             index < row->max_chunk_cnt ? row->chunk_info[index].first_pble_idx : 0);
  if (index >= row->max_chunk_cnt) {
    PBLE_FAILURE("%s: pble_get_first_fpm_idx: invalid pble index 0x%x\n", __func__, index);
    return WULK_ERR_INVALID_PBLE_INDEX;
  }
  *fpm_index = row->chunk_info[index].first_pble_idx;
  return WULK_SUCCESS;
}

// For each valid SD the PD pages go first, then the engine's SD entry, then the SD's memory. A
// failure to clear an SD stops the walk and leaves that SD and the later ones valid; a failed VF
// command does not stop it and is answered at the end only if the clearing succeeded.
wulk_status_code wulk_sc_pf_hmc_del_pble_objects(wulk_sc_dev* dev, UINT8 hmc_fn_id) {
  static constexpr const char* kBad =
      "%s: wulk_pf_hmc_delete_pble_objects: bad hmc_info or hmc_info->sd_table.sd_entry\n";
  wulk_hmc_info* hmc_info = HmcOf(dev, hmc_fn_id);
  if (!HmcReady(hmc_info, __func__, kBad, kBad)) return WULK_ERR_BAD_PTR;
  // The invalidation register is written only by a PF for its own function. A VF uses a command
  // for each SD instead.
  const bool own_pf = dev->is_pf && hmc_fn_id == dev->hmc_fn_id;
  wulk_status_code result = WULK_SUCCESS;
  const char* const name = __func__;
  const wulk_status_code cleared =
      ForValidPbleSds(hmc_info, [&](UINT32 sd_idx, wulk_hmc_sd_entry& sd) {
        if (sd.entry_type == WULK_SD_TYPE_PAGED) {
          const UINT32 walked = ReleasePdPages(dev, sd_idx, &sd.u.pd_table, own_pf);
          if (!dev->is_pf) {
            wulk_manage_vf_pble_info info{};
            // Asks for the entries to be invalidated. The count walked starts at slot 0 and takes
            // in gaps, so it covers the last valid entry.
            info.inv_pd_ent = 1;
            info.sd_index = sd_idx;
            info.pd_entry_cnt = static_cast<UINT16>(walked);
            result = wulk_cqp_manage_vf_pble_bp(dev, &info);
          }
          HwxDebugPrint("%s,%04d] calling wulk_free_dma_mem &sd_entry->u.bp.addr[%p] "
                        "sd_entry->u.bp.addr[%p] pd_page_addr.va[%p] \n",
                        name, __LINE__, static_cast<void*>(&sd.u.bp.addr), sd.u.bp.addr.va,
                        sd.u.pd_table.pd_page_addr.va);
        }
        // The engine lets go of the SD before its memory goes, paged or
        // direct.
        const wulk_status_code status = wulk_hmc_clear_sd(dev, hmc_info, sd_idx);
        if (status != WULK_SUCCESS) {
          HwxDebugPrint("%s,%04d] CLEAR SD CQP CMD failed\n", name, __LINE__);
          return status;
        }
        wulk_hmc_free_sd_memory(dev->hw, &sd);
        sd.valid = FALSE;
        // Undoes the count taken when the SD was added, once its memory is gone.
        --hmc_info->sd_table.ref_cnt;
        return WULK_SUCCESS;
      });
  return cleared != WULK_SUCCESS ? cleared : result;
}

// ---------------------------------------------------------------------------
// The VF side.

wulk_status_code wulk_vf_hmc_alloc_pble(wulk_sc_dev* dev, wulk_chunk_size size,
                                        UINT32* first_index, UINT64* va, UINT32* index) {
  if (!DeviceValid(dev)) {
    PBLE_FAILURE("%s: wulk_vf_hmc_alloc_pble: bad dev ptr\n", __func__);
    return WULK_ERR_BAD_PTR;
  }
  wulk_pble_type_info* row = RowOf(dev, size);
  if (row == nullptr || row->chunk_info == nullptr) {
    PBLE_FAILURE("%s: wulk_vf_hmc_alloc_pble: bad type_info ptr\n", __func__);
    return WULK_ERR_BAD_PTR;
  }
  // Guards the remainders below, which would otherwise divide by zero.
  if (row->max_chunk_cnt == 0) return WULK_ERR_NO_PBLCHUNKS_AVAILABLE;
  // The search starts where the last one left off and goes around the row once. With 4 chunks,
  // next_avail 3 and chunk 3 in use, it moves on to chunk 0; coming back to the start means all
  // are in use.
  const UINT32 start = row->next_avail % row->max_chunk_cnt;
  UINT32 chunk = start;
  while (row->chunk_info[chunk].inuse) {
    chunk = (chunk + 1) % row->max_chunk_cnt;
    if (chunk == start) return WULK_ERR_NO_PBLCHUNKS_AVAILABLE;
  }
  const wulk_pble_chunk_info& info = row->chunk_info[chunk];
  // Nothing is backed on demand here. The VF must have supplied pages through wulk_vf_hmc_add_bp
  // beforehand, and the outputs are left alone when the chunk found has none.
  if (!info.bp_valid) {
    PBLE_FAILURE("%s: wulk_vf_hmc_alloc_pble: backing page no valid\n", __func__);
    return WULK_ERR_BACKING_PAGE_ERROR;
  }
  *first_index = info.first_pble_idx;
  *va = info.start_va;
  *index = chunk;
  row->next_avail = (chunk + 1) % row->max_chunk_cnt;
  return WULK_SUCCESS;
}

// Records a page or a whole direct area that the caller allocated and marks the chunks on it as
// backed. The index answered is an SD index for a direct area and a PD index counted from FPM
// address 0 otherwise, the same form that wulk_pf_configure_vf_bp_for_pbles takes on the PF.
wulk_status_code wulk_vf_hmc_add_bp(wulk_sc_dev* dev, wulk_hmc_bp* bp,
                                    wulk_sd_entry_type entry_type, wulk_chunk_size size,
                                    UINT32* index) {
  if (index == nullptr) {
    PBLE_FAILURE("%s: wulk_vf_hmc_add_bp: invalid pd_sd_idx 0x%p\n", __func__,
                 static_cast<void*>(index));
    return WULK_ERR_BAD_PTR;
  }
  if (bp == nullptr) {
    PBLE_FAILURE("%s: wulk_vf_hmc_add_bp: bad bp ptr\n", __func__);
    return WULK_ERR_BAD_PTR;
  }
  wulk_hmc_info* hmc_info = dev->hmc_info;
  wulk_pble_type_info* row = RowOf(dev, size);
  if (hmc_info == nullptr || hmc_info->sd_table.sd_entry == nullptr || row == nullptr ||
      row->chunk_info == nullptr)
    return WULK_ERR_BAD_PTR;
  const NextChunk next = NextOf(*row, hmc_info);
  if (next.sd >= hmc_info->sd_table.sd_cnt) return WULK_ERR_INVALID_SD_INDEX;
  wulk_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[next.sd];
  UINT32 count = 0;
  if (entry_type == WULK_SD_TYPE_DIRECT) {
    if (sd.valid) {
      PBLE_FAILURE("%s: wulk_vf_hmc_add_bp: invalid pble idx sd\n", __func__);
      return WULK_ERR_INVALID_PBLE_INDEX;
    }
    PBLE_TRACE(" bp[%p] \n", static_cast<void*>(bp));
    sd.u.bp.addr = bp->addr;
    *index = next.sd;
    // A direct area is counted as a full 2 MB: 512 chunks of 4 KB or 8192 of 256 bytes.
    count = size == WULK_PBLE_4K ? 512 : 8192;
  } else {
    // A direct SD has no PD records to hold the page.
    if (sd.valid && sd.entry_type != WULK_SD_TYPE_PAGED) return WULK_ERR_INVALID_SD_TYPE;
    const wulk_status_code status = wulk_hmc_ensure_pd_entries(dev->hw, &sd.u.pd_table);
    if (status != WULK_SUCCESS) return status;
    wulk_hmc_pd_entry& pd = sd.u.pd_table.pd_entry[next.pd % WULK_HMC_PDS_PER_SD];
    // A PD takes one page. A second one for the same slot is refused, since it would overwrite the
    // only record of the first.
    if (pd.valid) {
      PBLE_FAILURE("%s: wulk_vf_hmc_add_bp: invalid pble idx pd\n", __func__);
      return WULK_ERR_INVALID_PBLE_INDEX;
    }
    pd.bp.addr = bp->addr;
    pd.valid = TRUE;
    *index = next.pd;
    count = size == WULK_PBLE_4K ? 1 : 16;
  }
  // The SD takes the page's type only once the page is taken: a refused
  // page leaves a valid SD as it was.
  sd.entry_type = entry_type;
  sd.valid = TRUE;
  const UINT32 room = row->max_chunk_cnt - row->last_added_chunk - 1;
  // A run of small chunks is cut to the room left, so 16 chunks with room for 8 become 8. A run of
  // large chunks that is too long is refused, even as the row's first backing.
  if (count >= room) {
    if (size == WULK_PBLE_4K && count > room) return WULK_ERR_BACKING_PAGE_ERROR;
    count = room;
  }
  BackChunks(*row, Address(bp->addr.va), count);
  return WULK_SUCCESS;
}

// Frees the memory recorded by wulk_vf_hmc_add_bp, so pages given to that function belong to the
// pool afterwards and the caller must not free them itself. The engine is not told here; on the
// PF, wulk_pf_unconfigure_vf_pble_bp clears the SDs.
wulk_status_code wulk_vf_free_pbl_chunk_bp(wulk_sc_dev* dev) {
  wulk_hmc_info* hmc_info = dev->hmc_info;
  if (!HmcReady(hmc_info, __func__, "%s: wulk_vf_free_pbl_chunk_bp: bad hmc_info ptr = NULL\n",
                "%s: wulk_vf_free_pbl_chunk_bp: bad sd_entry ptr = NULL\n"))
    return WULK_ERR_BAD_PTR;
  return ForValidPbleSds(hmc_info, [&](UINT32, wulk_hmc_sd_entry& sd) {
    if (sd.entry_type == WULK_SD_TYPE_DIRECT) {
      wulk_free_dma_mem(dev->hw, &sd.u.bp.addr);
    } else if (sd.u.pd_table.pd_entry != nullptr) {
      for (UINT32 slot = 0; slot < WULK_HMC_PDS_PER_SD; ++slot) {
        wulk_hmc_pd_entry& pd = sd.u.pd_table.pd_entry[slot];
        if (!pd.valid) continue;
        wulk_free_dma_mem(dev->hw, &pd.bp.addr);
        pd.valid = FALSE;
      }
    }
    sd.valid = FALSE;
    return WULK_SUCCESS;
  });
}

// Enters a VF's page in the PF's copy of that VF's tables. Only the physical address is known
// here, so the memory remains the VF's. The first page of a paged SD also creates the SD; later
// ones only fill PD slots.
wulk_status_code wulk_pf_configure_vf_bp_for_pbles(wulk_sc_dev* dev, UINT8 hmc_fn_id,
                                                   wulk_sd_entry_type entry_type,
                                                   UINT32 sd_pd_index, UINT64 page_pa) {
  if (!wulk_hmc_fn_allowed(dev, hmc_fn_id)) {
    PBLE_FAILURE("%s: wulk_pf_configure_vf_bp_for_pbles: invalid hmc_fn_id 0x%x\n", __func__,
                 hmc_fn_id);
    return WULK_ERR_INVALID_HMCFN_ID;
  }
  wulk_hmc_info* hmc_info = HmcOf(dev, hmc_fn_id);
  if (hmc_info == nullptr || hmc_info->sd_table.sd_entry == nullptr) {
    PBLE_FAILURE("%s: wulk_pf_configure_vf_bp_for_pbles: invalid hmc_info\n", __func__);
    return WULK_ERR_INVALID_HMCFN_ID;
  }
  const bool direct = entry_type == WULK_SD_TYPE_DIRECT;
  // A paged index names a PD: with 512 PDs an SD, PD 1030 is slot 6 of SD 2.
  const UINT32 sd_idx = direct ? sd_pd_index : sd_pd_index / WULK_HMC_PDS_PER_SD;
  if (sd_idx >= hmc_info->sd_table.sd_cnt) return WULK_ERR_INVALID_SD_INDEX;
  wulk_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_idx];
  // A direct SD is filled by a single area, so a second one for it is refused. For pages a valid
  // SD is normal, as many PDs share it.
  if (direct && sd.valid) {
    PBLE_FAILURE("%s: wulk_pf_configure_vf_bp_for_pbles: invalid sd index \n", __func__);
    return WULK_ERR_INVALID_SD_INDEX;
  }
  if (!sd.valid) {
    if (direct) {
      sd.u.bp = {};
      sd.u.bp.addr.pa = page_pa;
    } else {
      // A paged SD gets a PD page of its own and the records of its PDs.
      sd.u.pd_table = {};
      if (wulk_allocate_dma_mem(dev->hw, &sd.u.pd_table.pd_page_addr, WULK_HMC_PD_BYTES,
                                static_cast<UINT32>(WULK_HMC_PD_BYTES)) != DALV_SUCCESS)
        return WULK_ERR_NO_MEMORY;
      const wulk_status_code status = wulk_hmc_ensure_pd_entries(dev->hw, &sd.u.pd_table);
      if (status != WULK_SUCCESS) {
        // The SD is not yet marked valid at this point, so no later release would find the PD
        // page; it has to be freed here.
        wulk_free_dma_mem(dev->hw, &sd.u.pd_table.pd_page_addr);
        return status;
      }
    }
    sd.entry_type = entry_type;
    sd.valid = TRUE;
    const wulk_status_code status = wulk_hmc_sd_one(
        dev, hmc_info->hmc_fn_id, direct ? page_pa : sd.u.pd_table.pd_page_addr.pa, sd_idx,
        entry_type, true);
    if (status != WULK_SUCCESS) {
      PBLE_FAILURE("%s: CQP FAILURE\n", __func__);
      return status;
    }
    ++hmc_info->sd_table.ref_cnt;
  }
  if (direct) return WULK_SUCCESS;
  wulk_hmc_pd_table& pd_table = sd.u.pd_table;
  const UINT32 slot = sd_pd_index % WULK_HMC_PDS_PER_SD;
  wulk_hmc_pd_entry& pd = pd_table.pd_entry[slot];
  // Refuses a slot that is already filled, which keeps ref_cnt equal to the number of valid slots.
  if (pd.valid) return WULK_ERR_INVALID_PAGE_DESC_INDEX;
  pd.bp.addr.pa = page_pa;
  pd.valid = TRUE;
  ++pd_table.ref_cnt;
  // The entry is the page's address with bit 0 set, which relies on page_pa having that bit clear,
  // as a page-aligned address does.
  const UINT64 entry = page_pa | 1;
  wulk_set_qword(pd_table.pd_page_addr.va, slot, entry);
  return WULK_SUCCESS;
}

// Takes the VF's PBLE SDs away from the engine. The PF must do this while the VF's pages still
// exist, because the engine can reach them until the SDs are cleared.
wulk_status_code wulk_pf_unconfigure_vf_pble_bp(wulk_sc_dev* dev, UINT8 hmc_fn_id) {
  if (!wulk_hmc_fn_allowed(dev, hmc_fn_id)) {
    PBLE_FAILURE("%s: wulk_pf_unconfigure_vf_pble_bp: invalid hmc_fn_id 0x%x\n", __func__,
                 hmc_fn_id);
    return WULK_ERR_INVALID_HMCFN_ID;
  }
  wulk_hmc_info* hmc_info = HmcOf(dev, hmc_fn_id);
  if (!HmcReady(hmc_info, __func__,
                "%s: wulk_pf_unconfigure_vf_pble_bp: bad hmc_info ptr = NULL\n",
                "%s: wulk_pf_unconfigure_vf_pble_bp: bad sd_entry ptr = NULL\n"))
    return WULK_ERR_BAD_PTR;
  return ForValidPbleSds(hmc_info, [&](UINT32 sd_idx, wulk_hmc_sd_entry& sd) {
    if (sd.entry_type == WULK_SD_TYPE_PAGED && dev->is_pf && sd.u.pd_table.pd_entry != nullptr)
      for (UINT32 slot = 0; slot < WULK_HMC_PDS_PER_SD; ++slot)
        if (sd.u.pd_table.pd_entry[slot].valid)
          wulk_wr32(dev->hw, DALV_PFHMC_PDINV, sd_idx | DALV_PFHMC_PDINV_PMSDPARTSEL |
                    slot << DALV_PFHMC_PDINV_PMPDIDX_SHIFT);
    // The engine lets go of the SD before its PD page goes.
    const wulk_status_code status = wulk_hmc_clear_sd(dev, hmc_info, sd_idx);
    if (status != WULK_SUCCESS) {
      PBLE_FAILURE("%s: CQP FAILURE\n", "wulk_pf_unconfigure_vf_pble_bp");
      return status;
    }
    // Only a paged SD has memory of the PF's own, its PD page and PD records. A direct SD holds
    // nothing but the VF's physical address, so there is nothing to free.
    if (sd.entry_type == WULK_SD_TYPE_PAGED) wulk_hmc_free_sd_memory(dev->hw, &sd);
    return WULK_SUCCESS;
  });
}
