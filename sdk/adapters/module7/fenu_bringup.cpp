// The 100G family's bring-up and take-down of its shared code, with the
// platform binding's self-test they start with.
#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"
#include "module7/fenu_controlq.h"
#include "module7/fenu_regs.h"

namespace {

constexpr UINT32 kSelfTestBytes = 4096;

// link must stay the first member: CheckList casts a pointer to the link straight to the entry
// that holds it.
struct test_list_entry {
  fenu_list_entry link;
  UINT32 id;
};
// node must stay first for the same reason, here for the cast in CheckHlist.
struct test_hlist_entry {
  fenu_hlist_node node;
  UINT32 id;
};

// Two entries through the circular list: added, walked, removed.
fenu_status_code CheckList(fenu_hw* hw) {
  fenu_list_entry head;
  fenu_list_init_head(&head);
  test_list_entry entries[2] = {{{}, 1}, {{}, 2}};
  // Each entry goes in at the tail, so the walk below prints id 1 and then id 2.
  for (test_list_entry& entry : entries) fenu_list_add(&entry.link, &head);
  if (fenu_list_empty(&head)) return FENU_ERR_NOT_IMPLEMENTED;
  // The list is circular, so the walk ends on coming back to the head and not on a null link.
  for (const fenu_list_entry* link = head.next; link != &head; link = link->next)
    fenu_debug(hw, FENU_DBG_INIT, "List entry id=%d\n",
               reinterpret_cast<const test_list_entry*>(link)->id);
  for (test_list_entry& entry : entries) fenu_list_del(&entry.link);
  return fenu_list_empty(&head) ? FENU_SUCCESS : FENU_ERR_NOT_IMPLEMENTED;
}

// Entries are pushed at the front, so the walk prints id 2 and then id 1. Deleting in array order
// takes the last node first and then the one the head points at, which covers unlinking through a
// node's next and through the head's first.
fenu_status_code CheckHlist(fenu_hw* hw) {
  fenu_hlist_head head;
  fenu_hlist_init_head(&head);
  test_hlist_entry entries[2] = {{{}, 1}, {{}, 2}};
  for (test_hlist_entry& entry : entries) fenu_hlist_add_head(&entry.node, &head);
  if (fenu_hlist_empty(&head)) return FENU_ERR_NOT_IMPLEMENTED;
  for (const fenu_hlist_node* node = head.first; node != nullptr; node = node->next)
    fenu_debug(hw, FENU_DBG_INIT, "List entry id=%d\n",
               reinterpret_cast<const test_hlist_entry*>(node)->id);
  for (test_hlist_entry& entry : entries) fenu_hlist_del(&entry.node);
  return fenu_hlist_empty(&head) ? FENU_SUCCESS : FENU_ERR_NOT_IMPLEMENTED;
}

// DMA memory, the lock, and a fill and a DMA-to-DMA copy.
fenu_status_code CheckMemory(fenu_hw* hw) {
  fenu_dma_mem dma{};
  if (fenu_alloc_dma_mem_jx(hw, &dma, kSelfTestBytes) == nullptr) return FENU_ERR_NO_MEMORY;
  fenu_free_dma_mem_jx(hw, &dma);
  fenu_init_lock_jx(&hw->test_lock);
  fenu_acquire_lock_jx(&hw->test_lock);
  fenu_release_lock_jx(&hw->test_lock);
  fenu_destroy_lock_jx(&hw->test_lock);
  void* first = fenu_calloc(kSelfTestBytes);
  void* second = fenu_calloc(2 * kSelfTestBytes);
  fenu_status_code status = FENU_ERR_NO_MEMORY;
  // Both buffers are ordinary memory, though the kinds passed name device memory. The contents are
  // not compared afterwards, so success means that the allocations worked and the calls returned.
  if (first != nullptr && second != nullptr) {
    fenu_memset_jx(first, 0xFF, kSelfTestBytes, FENU_DMA_MEM);
    fenu_memcpy_jx(second, first, kSelfTestBytes, FENU_DMA_TO_DMA);
    status = FENU_SUCCESS;
  }
  fenu_free(first);
  fenu_free(second);
  return status;
}

}  // namespace

// The first failing check ends the test and its status is returned, which makes fenu_init_hw stop
// before it reads a register itself.
fenu_status_code fenu_check_osdep(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_status_code status = CheckMemory(hw);
  if (status == FENU_SUCCESS) status = CheckList(hw);
  if (status == FENU_SUCCESS) status = CheckHlist(hw);
  return status;
}

fenu_status_code fenu_init_hw(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_status_code status = fenu_check_osdep(hw);
  if (status != FENU_SUCCESS) return status;
  // Set before port_info is allocated below, since that array is sized from this count.
  hw->num_logical_ports = 1;
  status = fenu_set_mac_type(hw);
  if (status != FENU_SUCCESS) return status;
  hw->pf_id = static_cast<UINT8>(fenu_rd32(hw, FENU_PF_FUNCTION_ID) & FENU_PF_FUNCTION_ID_PF_NUM);
  // The function reset comes before the control queues are set up, so it does not fall on queues
  // this function has just started. pf_reset_disable skips it.
  if (!hw->pf_reset_disable) {
    status = fenu_reset(hw, FENU_RESET_PFR);
    if (status != FENU_SUCCESS) return status;
  }
  hw->itr_gran =
      (fenu_rd32(hw, FENU_INTERRUPT_GRANULARITY) & FENU_INTERRUPT_GRANULARITY_COARSE) != 0;
  status = fenu_init_all_controlq(hw);
  if (status != FENU_SUCCESS) return status;
  hw->port_info = static_cast<fenu_per_port_info*>(
      fenu_calloc(hw->num_logical_ports * UINT32{sizeof(fenu_per_port_info)}));
  // This is the one failure after the control queues are up, so they are shut down before
  // returning.
  if (hw->port_info == nullptr) {
    fenu_shutdown_all_controlq(hw);
    return FENU_ERR_NO_MEMORY;
  }
  // The heads must link to themselves before use, because an empty test or an insertion goes by
  // the head's own links.
  fenu_init_lock_jx(&hw->mmcast_list_lock);
  fenu_list_init_head(&hw->mmcast_list_head);
  fenu_init_lock_jx(&hw->vlan_list_lock);
  fenu_list_init_head(&hw->vlan_list_head);
  return FENU_SUCCESS;
}

void fenu_deinit_hw(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // A failed shutdown is only printed: the caller gets no status, and port_info is freed either
  // way.
  const fenu_status_code status = fenu_shutdown_all_controlq(hw);
  if (status != FENU_SUCCESS)
    fenu_debug(hw, FENU_DBG_INIT, "fenu_shutdown_all_controlq return error %x\n", status);
  fenu_free(hw->port_info);
  // Cleared so that the record does not keep a pointer to freed memory.
  hw->port_info = nullptr;
}
