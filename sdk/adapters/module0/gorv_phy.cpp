/*
 * Moves values between the caller and PHY registers over MDIC, I2C, Leskar or mPHY, and builds
 * identification and link polling on top. The public functions are mostly thin wrappers that fix
 * the direction and the lock flag and then enter one access body per PHY family. An MDIC-based
 * body takes the semaphore if asked to, chooses the PHY address, selects a page where needed and
 * ends in mdic_transaction. hw->phy.addr is shared state throughout: page selection and the paged
 * bodies overwrite it and do not generally put it back. The page has to be selected before the
 * data access, under the same hold of the semaphore.
 */
#include "module0/gorv_phy.h"

#include <algorithm>
#include <array>

#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"

namespace {

// MDIC: ready within 1,920 reads 50 us apart; the T145 of PCI revision 2
// or less needs 10 ms before the poll, vnq7 100 us after a transaction.
constexpr gorv_poll mdic_ready = {GORV_MDIC,   GORV_MDIC_READY, GORV_MDIC_READY, 1920,
                                  gorv_usec(50), gorv_poll_order::kWaitThenRead};
constexpr UINT8 mdic_slow_revision = 2;
constexpr UINT32 mdic_slow_delay_ms = 10;
constexpr UINT32 mdic_vnq7_delay_us = 100;


// Leskar: the wait after each command.
constexpr UINT32 lskr_delay_us = 2;

// mPHY: two reads, 20 us after each busy one.
constexpr gorv_poll mphy_not_busy = {GORV_MPHY_CTRL, GORV_MPHY_BUSY, 0, 2, gorv_usec(20),
                                     gorv_poll_order::kReadThenWait};

// Identification: two reads of the identifier, 20 us between its halves;
// the address scan's ten tries per address, 1 ms apart.
constexpr UINT32 phy_id_attempts = 2;
constexpr UINT32 phy_id_delay_us = 20;
// Two halves read as 0xFFFF give this value once the low four revision bits are cleared, so
// gorv_get_phy_id treats it as no answer.
constexpr UINT32 phy_id_unread = 0xFFFFFFF0;
// The scan in gorv_determine_phy_address covers addresses 0 to 7.
constexpr UINT32 phy_addresses = 8;
constexpr UINT32 phy_address_tries = 10;

// Which PHY kind each identifier names.
struct phy_kind {
  // Compared whole with hw->phy.id, whose revision bits are already cleared; a row that kept
  // revision bits would never match.
  UINT32 id;
  gorv_phy_type type;
};
// The array size has to equal the number of rows. A larger size would append zero-filled rows, and
// a lookup of identifier 0, which is what a silent bus gives, would then match one of them.
constexpr std::array<phy_kind, 31> phy_kinds = {{
    {PHY_ID_M88_T104, gorv_phy_m88},   {PHY_ID_M88_T105, gorv_phy_m88},
    {PHY_ID_M88_T101, gorv_phy_m88},   {PHY_ID_M88_C90, gorv_phy_m88},
    {PHY_ID_M88_T113, gorv_phy_m88},   {PHY_ID_M88_CD0, gorv_phy_m88},
    {PHY_ID_M88_DC0, gorv_phy_m88},    {PHY_ID_M88E1512, gorv_phy_m88},
    {PHY_ID_M88_DF0, gorv_phy_m88},    {PHY_ID_M88E1543, gorv_phy_m88},
    {PHY_ID_T142, gorv_phy_t142},      {PHY_ID_ZQ, gorv_phy_zq},
    {PHY_ID_ZQ_R2, gorv_phy_zq},       {PHY_ID_T126, gorv_phy_t126},
    {PHY_ID_PHQ_2, gorv_phy_phq_2},    {PHY_ID_PHQ_3, gorv_phy_phq_3},
    {PHY_ID_PQR_1, gorv_phy_pqr},      {PHY_ID_PQR_2, gorv_phy_pqr},
    {PHY_ID_PQR_3, gorv_phy_pqr},      {PHY_ID_PQR_4, gorv_phy_pqr},
    {PHY_ID_T146_1, gorv_phy_T146},    {PHY_ID_T146_2, gorv_phy_T146},
    {PHY_ID_T146_3, gorv_phy_T146},    {PHY_ID_T146_4, gorv_phy_T146},
    {PHY_ID_T145_1, gorv_phy_T145},    {PHY_ID_T145_2, gorv_phy_T145},
    {PHY_ID_T145_3, gorv_phy_T145},    {PHY_ID_T145_4, gorv_phy_T145},
    {PHY_ID_T147, gorv_phy_T147},      {PHY_ID_T148, gorv_phy_t148},
    {PHY_ID_T123, gorv_phy_T123},
}};

// The register number of a paged offset: bits 4:0 and bits 31:21 moved
// down to 15:5.
constexpr UINT32 paged_register(UINT32 offset) {
  // The shift binds tighter than the mask, so the high part is moved down first and masked
  // afterwards. With the layout above, offset 0x00200003 gives 0x20 | 0x03 = 0x23.
  return (offset & GORV_PHY_REG_MASK) |
         (offset >> GORV_PHY_REG_HIGH_SHIFT & GORV_PHY_REG_HIGH_MASK);
}
constexpr UINT16 paged_page(UINT32 offset) {
  // The cast keeps 16 bits, so the high register bits that paged_register picks up do not enlarge
  // the page number.
  return static_cast<UINT16>(offset >> GORV_PHY_PAGE_SHIFT);
}

// One MDIC transaction; caller names the operation in the messages.
GORV_STATUS mdic_transaction(gorv_hw* hw, UINT32 offset, UINT16* data, bool read,
                             const CHAR* caller) {
  const CHAR* kind = read ? "Read" : "Write";
  // A larger number would not fit the register field of the command word. The paged bodies mask
  // their offsets before they come here; one passed on unmasked is refused with nothing written to
  // the device.
  if (offset > GORV_MAX_PHY_REG_ADDRESS) {
    gorv_debug("%s: MDI %s refused - register %u is not 0-31\n", caller, kind, offset);
    return GORV_ERR_PHY;
  }
  // A write takes its value from *data here, so it must be set before the call; a read does not
  // look at *data until the end. The target is whatever hw->phy.addr holds at this moment, which
  // is why callers set it first.
  const UINT32 command = hw->phy.addr << GORV_MDIC_PHY_SHIFT | offset << GORV_MDIC_REG_SHIFT |
                         (read ? GORV_MDIC_OP_READ : GORV_MDIC_OP_WRITE | *data);
  gorv_write_reg(hw, GORV_MDIC, command);
  // This is the revision of the PCI device, not hw->phy.revision, which comes out of the PHY
  // identifier. The delay applies to writes as well as reads.
  if (hw->phy.type == gorv_phy_T145 && hw->revision_id <= mdic_slow_revision)
    gorv_msec_delay(mdic_slow_delay_ms);
  UINT32 mdic = 0;
  // The poll waits before its first read, so even a quick transaction costs 50 us; the limit is
  // 1,920 x 50 us = 96 ms.
  if (!gorv_poll_reg(hw, mdic_ready, &mdic)) {
    gorv_debug("%s: MDI %s did not complete\n", caller, kind);
    return GORV_ERR_PHY;
  }
  if ((mdic & GORV_MDIC_ERROR) != 0) {
    gorv_debug("%s: MDI Error\n", caller);
    return GORV_ERR_PHY;
  }
  // The device returns the register number with the result. A different number means that the data
  // belongs to some other register, so it is rejected before *data is touched.
  const UINT32 echoed = (mdic & GORV_MDIC_REG_MASK) >> GORV_MDIC_REG_SHIFT;
  if (echoed != offset) {
    gorv_debug("%s: MDI %s offset error - requested %u, returned %u\n", caller, kind, offset,
               echoed);
    return GORV_ERR_PHY;
  }
  // Stored only after the time-out, error and echo checks, so a failed read leaves the caller's
  // value as it was.
  if (read) *data = static_cast<UINT16>(mdic & GORV_MDIC_DATA_MASK);
  if (hw->mac.type == gorv_vnq7lan) gorv_usec_delay(mdic_vnq7_delay_us);
  return GORV_OK;
}

// Goes to the MDIC primitive and not through the operations table, so a body that already holds
// the semaphore does not try to take it a second time.
GORV_STATUS mdic_read(gorv_hw* hw, UINT32 offset, UINT16* data) {
  return gorv_read_phy_reg_mdic(hw, offset, data);
}
GORV_STATUS mdic_write(gorv_hw* hw, UINT32 offset, UINT16 data) {
  return gorv_write_phy_reg_mdic(hw, offset, data);
}

// A read or a write through MDIC, so that the paged paths have one body
// for both directions.
GORV_STATUS mdic_access(gorv_hw* hw, UINT32 offset, UINT16* data, bool read) {
  return read ? mdic_read(hw, offset, data) : mdic_write(hw, offset, *data);
}

// The PHY semaphore through the table's acquire and release slots, held for
// a scope (an empty slot counts as taken, or as given back).
class phy_semaphore {
 public:
  // Construction succeeds even when the semaphore is not obtained, so a user must test status()
  // before touching a register.
  explicit phy_semaphore(gorv_hw* hw) : hw_(hw), status_(gorv_acquire_phy(hw)) {}
  // A copy would give the semaphore back twice, the first time while the other holder is still
  // working.
  phy_semaphore(const phy_semaphore&) = delete;
  phy_semaphore& operator=(const phy_semaphore&) = delete;
  ~phy_semaphore() {
    // A failed acquire has nothing to give back; releasing here could drop a hold that belongs to
    // someone else.
    if (status_ == GORV_OK) gorv_release_phy(hw_);
  }
  GORV_STATUS status() const { return status_; }

 private:
  gorv_hw* hw_;
  GORV_STATUS status_;
};

// The PHQ and M88 bodies: an empty acquire slot makes them no-ops.
GORV_STATUS phq_access(gorv_hw* hw, UINT32 offset, UINT16* data, bool read, bool locked) {
  // An unlocked call takes the semaphore below and re-enters with locked set. The outer object
  // lives until that inner call returns, so the page select and the data access happen under one
  // hold.
  if (locked) {
    // Registers up to this limit are reached without a page select, which saves an MDIC
    // transaction.
    if (offset > GORV_MAX_PHY_MULTI_PAGE_REG) {
      // The low 16 bits of the whole offset go out as the page value, register bits included,
      // unlike the zq and xj bodies, which write only the page part.
      const GORV_STATUS status = mdic_write(hw, GORV_PHQ_PAGE_SELECT, static_cast<UINT16>(offset));
      if (status != GORV_OK) return status;
    }
    return mdic_access(hw, offset & GORV_PHY_REG_MASK, data, read);
  }
  // gorv_acquire_phy counts an empty slot as taken, so without this test the access would run with
  // no lock at all. A read that ends here answers GORV_OK and leaves *data unchanged.
  if (hw->phy.ops.acquire == nullptr) return GORV_OK;
  const phy_semaphore semaphore(hw);
  if (semaphore.status() != GORV_OK) return semaphore.status();
  return phq_access(hw, offset, data, read, true);
}

// No page is selected: bits above the register field are dropped, and the access lands on
// whichever page the PHY has current. A caller that needs another page must select it beforehand.
GORV_STATUS m88_access(gorv_hw* hw, UINT32 offset, UINT16* data, bool read) {
  if (hw->phy.ops.acquire == nullptr) return GORV_OK;
  const phy_semaphore semaphore(hw);
  if (semaphore.status() != GORV_OK) return semaphore.status();
  return mdic_access(hw, offset & GORV_PHY_REG_MASK, data, read);
}

// The offset is passed on unmasked, so a register above 31 is refused by mdic_transaction where
// m88_access would wrap it. An empty acquire slot does not stop this body.
GORV_STATUS T123_access(gorv_hw* hw, UINT32 offset, UINT16* data, bool read) {
  const phy_semaphore semaphore(hw);
  if (semaphore.status() != GORV_OK) return semaphore.status();
  return mdic_access(hw, offset, data, read);
}

GORV_STATUS t151_access(gorv_hw* hw, UINT32 offset, UINT16* data, bool read) {
  const phy_semaphore semaphore(hw);
  if (semaphore.status() != GORV_OK) return semaphore.status();
  // The upper 16 bits of the offset are the page and the lower 16 the register: 0x00020010 selects
  // page 2 and then reaches register 16. The page is written on each call, page 0 included, so
  // nothing depends on the page left by an earlier access.
  const GORV_STATUS status = mdic_write(hw, GORV_M88_PAGE_ADDR, static_cast<UINT16>(offset >> 16));
  if (status != GORV_OK) return status;
  return mdic_access(hw, offset & 0xFFFF, data, read);
}

GORV_STATUS zq_access(gorv_hw* hw, UINT32 offset, UINT16* data, bool read) {
  const phy_semaphore semaphore(hw);
  if (semaphore.status() != GORV_OK) return semaphore.status();
  const UINT32 page = offset >> GORV_PHY_PAGE_SHIFT;
  // The wake-up page is reached through its own address and data opcodes. The semaphore is still
  // held while that call runs, since the object is destroyed only after the return value is
  // computed.
  if (page == GORV_WUC_PAGE) return gorv_access_phy_wakeup_reg_zq(hw, offset, data, read, false);
  // The address must be set before the page select, because mdic_write sends to hw->phy.addr. The
  // whole offset is passed as the register, so the exceptions for 25 and 31 apply only on page 0.
  hw->phy.addr = gorv_get_phy_addr_for_zq_page(page, offset);
  if (offset > GORV_MAX_PHY_MULTI_PAGE_REG) {
    // The two addresses select pages differently: address 1 takes the shifted page through
    // GORV_PHQ_PAGE_SELECT, address 2 the plain page number through GORV_M88_PAGE_ADDR.
    const GORV_STATUS status =
        hw->phy.addr == 1
            ? mdic_write(hw, GORV_PHQ_PAGE_SELECT, static_cast<UINT16>(page << GORV_PHY_PAGE_SHIFT))
            : mdic_write(hw, GORV_M88_PAGE_ADDR, static_cast<UINT16>(page));
    if (status != GORV_OK) return status;
  }
  return mdic_access(hw, offset & GORV_PHY_REG_MASK, data, read);
}

GORV_STATUS zq2_access(gorv_hw* hw, UINT32 offset, UINT16* data, bool read) {
  const phy_semaphore semaphore(hw);
  if (semaphore.status() != GORV_OK) return semaphore.status();
  const UINT16 page = paged_page(offset);
  if (page == GORV_WUC_PAGE) return gorv_access_phy_wakeup_reg_zq(hw, offset, data, read, false);
  // Unlike zq_access, this body uses address 1 for any ordinary page and selects pages through
  // GORV_M88_PAGE_ADDR with the plain number.
  hw->phy.addr = 1;
  if (offset > GORV_MAX_PHY_MULTI_PAGE_REG) {
    const GORV_STATUS status =
        mdic_write(hw, GORV_M88_PAGE_ADDR, static_cast<UINT16>(offset >> GORV_PHY_PAGE_SHIFT));
    if (status != GORV_OK) return status;
  }
  return mdic_access(hw, offset & GORV_PHY_REG_MASK, data, read);
}

// A write of PHY control with power down on a T146 of revision 1 or later
// at address 2 needs debug register 67 set first.
bool T146_power_down(const gorv_hw* hw, UINT32 offset, UINT16 data) {
  // hw->phy.addr is meaningful here because xj_access has already derived it from the page;
  // address 2 stands for a page below GORV_PHY_PAGE_HIGH.
  return hw->phy.type == gorv_phy_T146 && hw->phy.revision >= 1 && hw->phy.addr == 2 &&
         (offset & GORV_PHY_REG_MASK) == GORV_PHY_CONTROL && (data & GORV_MII_CR_POWER_DOWN) != 0;
}

// The xj body on an ordinary page (0, or 768 as 0).
GORV_STATUS xj_page_access(gorv_hw* hw, UINT32 offset, UINT16* data, bool read, bool page_set,
                           const CHAR* caller) {
  // The caller has selected the page itself, so only the low register bits count. The page select
  // and the power-down guard are both skipped.
  if (page_set) return mdic_access(hw, offset & GORV_PHY_REG_MASK, data, read);
  UINT16 page = paged_page(offset);
  // This changes only the page value to be written. The address was chosen from the original page,
  // so page 768 is still accessed at address 1 although 0 is written as its page.
  if (page == GORV_PHY_PAGE_HIGH) page = 0;
  const UINT32 reg = paged_register(offset);
  if (!read && T146_power_down(hw, offset, *data)) {
    UINT16 guard = GORV_T146_DEBUG_POWER_VALUE;
    // The debug access sets hw->phy.addr to 2, which T146_power_down has just required it to be,
    // so the data access below still goes to the right address.
    const GORV_STATUS status = gorv_access_phy_debug_regs_xj(hw, GORV_T146_DEBUG_POWER, &guard, false);
    if (status != GORV_OK) return status;
  }
  if (reg > GORV_MAX_PHY_MULTI_PAGE_REG) {
    // gorv_set_page_phq switches hw->phy.addr to 1 and leaves it there. The address saved here is
    // restored before the status is tested, so a failed page select does not leave it changed, and
    // the data access goes to the address chosen for the page.
    const UINT32 addr = hw->phy.addr;
    const GORV_STATUS status =
        gorv_set_page_phq(hw, static_cast<UINT16>(page << GORV_PHY_PAGE_SHIFT));
    hw->phy.addr = addr;
    if (status != GORV_OK) return status;
  }
  gorv_debug("%s: %s PHY page %d (or 0x%x shifted) reg 0x%x\n", caller,
             read ? "reading" : "writing", page, page << GORV_PHY_PAGE_SHIFT, reg);
  return mdic_access(hw, offset & GORV_PHY_REG_MASK, data, read);
}

GORV_STATUS xj_access(gorv_hw* hw, UINT32 offset, UINT16* data, bool read, bool locked,
                      bool page_set, const CHAR* caller) {
  const UINT16 page = paged_page(offset);
  // The locked re-entry below passes through this line again, so the address is derived once more
  // under the semaphore.
  hw->phy.addr = gorv_get_phy_addr_for_xj_page(page);
  if (!locked) {
    const phy_semaphore semaphore(hw);
    if (semaphore.status() != GORV_OK) return semaphore.status();
    return xj_access(hw, offset, data, read, true, page_set, caller);
  }
  // Three routes follow. The wake-up page goes through its opcodes, pages strictly between 0 and
  // GORV_PHY_PAGE_HIGH go through the debug ports, and page 0 and the remaining high pages are
  // ordinary. The wake-up test comes first, so that page never reaches the range test.
  if (page == GORV_WUC_PAGE) return gorv_access_phy_wakeup_reg_zq(hw, offset, data, read, page_set);
  if (page > 0 && page < GORV_PHY_PAGE_HIGH)
    return gorv_access_phy_debug_regs_xj(hw, offset, data, read);
  return xj_page_access(hw, offset, data, read, page_set, caller);
}

GORV_STATUS i2c_transaction(gorv_hw* hw, UINT32 offset, UINT16* data, bool read,
                            const CHAR* caller) {
  // The register carries the data with its two bytes exchanged: a write of 0x1234 goes out as
  // 0x3412. A read sends the opcode and no data.
  const UINT32 command = offset << GORV_I2CCMD_REG_SHIFT | hw->phy.addr << GORV_I2CCMD_PHY_SHIFT |
                         (read ? GORV_I2CCMD_OPCODE_READ : static_cast<UINT32>(__builtin_bswap16(*data)));
  gorv_write_reg(hw, GORV_I2CCMD, command);
  UINT32 i2ccmd = 0;
  if (!gorv_poll_reg(hw, gorv_i2ccmd_ready, &i2ccmd)) {
    gorv_debug("%s: I2CCMD %s did not complete\n", caller, read ? "Read" : "Write");
    return GORV_ERR_PHY;
  }
  if ((i2ccmd & GORV_I2CCMD_ERROR) != 0) {
    gorv_debug("%s: I2CCMD Error bit set\n", caller);
    return GORV_ERR_PHY;
  }
  // Undoes the exchange: 0x3412 in the low half of the register becomes 0x1234. The cast first
  // drops the status bits in the upper half.
  if (read) *data = __builtin_bswap16(static_cast<UINT16>(i2ccmd));
  return GORV_OK;
}

// One Leskar command, flushed and given its time.
void lskr_command(gorv_hw* hw, UINT32 value) {
  gorv_write_reg(hw, GORV_LSKRCTRLSTA, value);
  // The flush pushes the posted write out to the device, so that the delay counts from its arrival
  // and not from the moment it was queued.
  gorv_write_flush(hw);
  gorv_usec_delay(lskr_delay_us);
}

// Neither direction checks for completion: once the semaphore is held, the access answers GORV_OK
// after the fixed delay. An empty acquire slot makes an unlocked call a no-op, as in phq_access.
GORV_STATUS lskr_access(gorv_hw* hw, UINT32 offset, UINT16* data, bool read, bool locked) {
  if (!locked) {
    if (hw->phy.ops.acquire == nullptr) return GORV_OK;
    const phy_semaphore semaphore(hw);
    if (semaphore.status() != GORV_OK) return semaphore.status();
    return lskr_access(hw, offset, data, read, true);
  }
  // An offset too large for the field is cut by the mask, not refused as it would be in
  // mdic_transaction.
  const UINT32 reg = (offset << GORV_LSKRCTRLSTA_REG_SHIFT) & GORV_LSKRCTRLSTA_REG_MASK;
  if (!read) {
    lskr_command(hw, reg | *data);
    return GORV_OK;
  }
  // The same register takes the command and returns the result, so the delay inside lskr_command
  // has to pass before it is read back.
  lskr_command(hw, reg | GORV_LSKRCTRLSTA_READ);
  *data = static_cast<UINT16>(gorv_read_reg(hw, GORV_LSKRCTRLSTA));
  return GORV_OK;
}

GORV_STATUS mphy_access(gorv_hw* hw, UINT32 address, UINT32* data, bool read,
                        bool line_override) {
  if (!gorv_is_mphy_ready(hw)) return GORV_ERR_PHY;
  UINT32 ctrl = gorv_read_reg(hw, GORV_MPHY_CTRL);
  // Remembers that access was off on entry; it has to be switched on, with the mPHY idle, before
  // an address can be used.
  const bool enabled_here = (ctrl & GORV_MPHY_DIS_ACCESS) != 0;
  if (enabled_here) {
    if (!gorv_is_mphy_ready(hw)) return GORV_ERR_PHY;
    ctrl |= GORV_MPHY_ENABLE_ACCESS;
    gorv_write_reg(hw, GORV_MPHY_CTRL, ctrl);
  }
  if (!gorv_is_mphy_ready(hw)) return GORV_ERR_PHY;
  // The address and override left by an earlier access are cleared before the new ones go in. The
  // override is set only for a write that asks for it. Other control bits keep the values read
  // above.
  ctrl = (ctrl & ~(GORV_MPHY_ADDRESS_MASK | GORV_MPHY_LINE_OVERRIDE)) |
         (address & GORV_MPHY_ADDRESS_MASK) |
         (!read && line_override ? GORV_MPHY_LINE_OVERRIDE : 0);
  gorv_write_reg(hw, GORV_MPHY_CTRL, ctrl);
  // The data register stands for the address just written, so the mPHY must have taken that
  // address before data moves either way.
  if (!gorv_is_mphy_ready(hw)) return GORV_ERR_PHY;
  if (read)
    *data = gorv_read_reg(hw, GORV_MPHY_DATA);
  else
    gorv_write_reg(hw, GORV_MPHY_DATA, *data);
  if (enabled_here && !gorv_is_mphy_ready(hw)) return GORV_ERR_PHY;
  // Replaces the whole control register, so neither the address nor the override set above
  // outlasts the call.
  gorv_write_reg(hw, GORV_MPHY_CTRL, GORV_MPHY_DIS_ACCESS);
  return GORV_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Primitive transactions.

GORV_STATUS gorv_read_phy_reg_mdic(gorv_hw* hw, UINT32 offset, UINT16* data) {
  // Takes no semaphore and selects no page: the caller must hold the one and have set hw->phy.addr
  // and the page before.
  gorv_trace_entry(__func__);
  return mdic_transaction(hw, offset, data, true, __func__);
}

GORV_STATUS gorv_write_phy_reg_mdic(gorv_hw* hw, UINT32 offset, UINT16 data) {
  gorv_trace_entry(__func__);
  return mdic_transaction(hw, offset, &data, false, __func__);
}

GORV_STATUS gorv_read_phy_reg_i2c(gorv_hw* hw, UINT32 offset, UINT16* data) {
  gorv_trace_entry(__func__);
  return i2c_transaction(hw, offset, data, true, __func__);
}

GORV_STATUS gorv_write_phy_reg_i2c(gorv_hw* hw, UINT32 offset, UINT16 data) {
  gorv_trace_entry(__func__);
  // Checked before anything is written; GORV_ERR_CONFIG lets a caller tell a bad address from a
  // bus failure, which is GORV_ERR_PHY.
  if (hw->phy.addr == 0 || hw->phy.addr > GORV_I2CCMD_PHY_ADDR_MAX) {
    gorv_debug("%s: PHY I2C Address %d is out of range.\n", __func__, hw->phy.addr);
    return GORV_ERR_CONFIG;
  }
  return i2c_transaction(hw, offset, &data, false, __func__);
}

// With locked true the caller already holds the PHY semaphore; with false it is taken and given
// back within the call. Passing false while holding it would ask for it twice.
GORV_STATUS __gorv_read_lskr_reg(gorv_hw* hw, UINT32 offset, UINT16* data, bool locked) {
  gorv_trace_entry(__func__);
  return lskr_access(hw, offset, data, true, locked);
}
GORV_STATUS __gorv_write_lskr_reg(gorv_hw* hw, UINT32 offset, UINT16 data, bool locked) {
  gorv_trace_entry(__func__);
  return lskr_access(hw, offset, &data, false, locked);
}
GORV_STATUS gorv_read_lskr_reg_generic(gorv_hw* hw, UINT32 offset, UINT16* data) {
  gorv_trace_entry(__func__);
  return __gorv_read_lskr_reg(hw, offset, data, false);
}
GORV_STATUS gorv_write_lskr_reg_generic(gorv_hw* hw, UINT32 offset, UINT16 data) {
  gorv_trace_entry(__func__);
  return __gorv_write_lskr_reg(hw, offset, data, false);
}
GORV_STATUS gorv_read_lskr_reg_locked(gorv_hw* hw, UINT32 offset, UINT16* data) {
  gorv_trace_entry(__func__);
  return __gorv_read_lskr_reg(hw, offset, data, true);
}
GORV_STATUS gorv_write_lskr_reg_locked(gorv_hw* hw, UINT32 offset, UINT16 data) {
  gorv_trace_entry(__func__);
  return __gorv_write_lskr_reg(hw, offset, data, true);
}
GORV_STATUS gorv_read_lskr_reg(gorv_hw* hw, UINT32 offset, UINT16* data) {
  return gorv_read_lskr_reg_generic(hw, offset, data);
}
GORV_STATUS gorv_write_lskr_reg(gorv_hw* hw, UINT32 offset, UINT16 data) {
  return gorv_write_lskr_reg_generic(hw, offset, data);
}

// Only two reads are made, so an mPHY still busy at the second one fails the whole mphy_access
// call with GORV_ERR_PHY.
bool gorv_is_mphy_ready(gorv_hw* hw) {
  if (gorv_poll_reg(hw, mphy_not_busy)) return true;
  gorv_debug("%s: ERROR READING mPHY control register, phy is busy.\n", __func__);
  return false;
}

// The mPHY data register is 32 bits wide, so data is a UINT32 here where the other register reads
// take a UINT16.
GORV_STATUS gorv_read_phy_reg_mphy(gorv_hw* hw, UINT32 address, UINT32* data) {
  gorv_trace_entry(__func__);
  return mphy_access(hw, address, data, true, false);
}

GORV_STATUS gorv_write_phy_reg_mphy(gorv_hw* hw, UINT32 address, UINT32 data,
                                    bool line_override) {
  gorv_trace_entry(__func__);
  return mphy_access(hw, address, &data, false, line_override);
}

// ---------------------------------------------------------------------------
// Paged operations.

GORV_STATUS __gorv_read_phy_reg_phq(gorv_hw* hw, UINT32 offset, UINT16* data, bool locked) {
  gorv_trace_entry(__func__);
  return phq_access(hw, offset, data, true, locked);
}
GORV_STATUS __gorv_write_phy_reg_phq(gorv_hw* hw, UINT32 offset, UINT16 data, bool locked) {
  gorv_trace_entry(__func__);
  return phq_access(hw, offset, &data, false, locked);
}
GORV_STATUS gorv_read_phy_reg_phq(gorv_hw* hw, UINT32 offset, UINT16* data) {
  return __gorv_read_phy_reg_phq(hw, offset, data, false);
}
GORV_STATUS gorv_write_phy_reg_phq(gorv_hw* hw, UINT32 offset, UINT16 data) {
  return __gorv_write_phy_reg_phq(hw, offset, data, false);
}
// For callers that hold the semaphore across several accesses; nothing here checks that they do.
GORV_STATUS gorv_read_phy_reg_phq_locked(gorv_hw* hw, UINT32 offset, UINT16* data) {
  return __gorv_read_phy_reg_phq(hw, offset, data, true);
}
GORV_STATUS gorv_write_phy_reg_phq_locked(gorv_hw* hw, UINT32 offset, UINT16 data) {
  return __gorv_write_phy_reg_phq(hw, offset, data, true);
}

GORV_STATUS gorv_read_phy_reg_m88(gorv_hw* hw, UINT32 offset, UINT16* data) {
  gorv_trace_entry(__func__);
  return m88_access(hw, offset, data, true);
}
GORV_STATUS gorv_write_phy_reg_m88(gorv_hw* hw, UINT32 offset, UINT16 data) {
  gorv_trace_entry(__func__);
  return m88_access(hw, offset, &data, false);
}

GORV_STATUS gorv_read_phy_reg_T123(gorv_hw* hw, UINT32 offset, UINT16* data) {
  gorv_trace_entry(__func__);
  return T123_access(hw, offset, data, true);
}
GORV_STATUS gorv_write_phy_reg_T123(gorv_hw* hw, UINT32 offset, UINT16 data) {
  gorv_trace_entry(__func__);
  return T123_access(hw, offset, &data, false);
}

GORV_STATUS gorv_read_phy_reg_t151(gorv_hw* hw, UINT32 offset, UINT16* data) {
  gorv_trace_entry(__func__);
  return t151_access(hw, offset, data, true);
}
GORV_STATUS gorv_write_phy_reg_t151(gorv_hw* hw, UINT32 offset, UINT16 data) {
  gorv_trace_entry(__func__);
  return t151_access(hw, offset, &data, false);
}

GORV_STATUS gorv_read_phy_reg_zq(gorv_hw* hw, UINT32 offset, UINT16* data) {
  gorv_trace_entry(__func__);
  return zq_access(hw, offset, data, true);
}
GORV_STATUS gorv_write_phy_reg_zq(gorv_hw* hw, UINT32 offset, UINT16 data) {
  gorv_trace_entry(__func__);
  return zq_access(hw, offset, &data, false);
}

GORV_STATUS gorv_read_phy_reg_zq2(gorv_hw* hw, UINT32 offset, UINT16* data) {
  gorv_trace_entry(__func__);
  return zq2_access(hw, offset, data, true);
}
GORV_STATUS gorv_write_phy_reg_zq2(gorv_hw* hw, UINT32 offset, UINT16 data) {
  gorv_trace_entry(__func__);
  return zq2_access(hw, offset, &data, false);
}

GORV_STATUS __gorv_read_phy_reg_xj(gorv_hw* hw, UINT32 offset, UINT16* data, bool locked,
                                   bool page_set) {
  gorv_trace_entry(__func__);
  return xj_access(hw, offset, data, true, locked, page_set, __func__);
}
GORV_STATUS __gorv_write_phy_reg_xj(gorv_hw* hw, UINT32 offset, UINT16 data, bool locked,
                                    bool page_set) {
  gorv_trace_entry(__func__);
  return xj_access(hw, offset, &data, false, locked, page_set, __func__);
}
GORV_STATUS gorv_read_phy_reg_xj(gorv_hw* hw, UINT32 offset, UINT16* data) {
  return __gorv_read_phy_reg_xj(hw, offset, data, false, false);
}
GORV_STATUS gorv_write_phy_reg_xj(gorv_hw* hw, UINT32 offset, UINT16 data) {
  return __gorv_write_phy_reg_xj(hw, offset, data, false, false);
}
GORV_STATUS gorv_read_phy_reg_xj_locked(gorv_hw* hw, UINT32 offset, UINT16* data) {
  return __gorv_read_phy_reg_xj(hw, offset, data, true, false);
}
GORV_STATUS gorv_write_phy_reg_xj_locked(gorv_hw* hw, UINT32 offset, UINT16 data) {
  return __gorv_write_phy_reg_xj(hw, offset, data, true, false);
}
// Both flags are set: the caller holds the semaphore and has selected the page. For the wake-up
// page it must also have called gorv_enable_phy_wakeup_reg_access_zq, because the access then
// skips that step and its undoing.
GORV_STATUS gorv_read_phy_reg_xj_page(gorv_hw* hw, UINT32 offset, UINT16* data) {
  return __gorv_read_phy_reg_xj(hw, offset, data, true, true);
}
GORV_STATUS gorv_write_phy_reg_xj_page(gorv_hw* hw, UINT32 offset, UINT16 data) {
  return __gorv_write_phy_reg_xj(hw, offset, data, true, true);
}

// The page must come already shifted by GORV_PHY_PAGE_SHIFT. The call leaves hw->phy.addr at 1, so
// a caller working at another address has to save and restore it, as xj_page_access does.
GORV_STATUS gorv_set_page_phq(gorv_hw* hw, UINT16 page) {
  gorv_trace_entry(__func__);
  gorv_debug("%s: Setting page 0x%x\n", __func__, page);
  hw->phy.addr = 1;
  return mdic_write(hw, GORV_PHQ_PAGE_SELECT, page);
}

// ---------------------------------------------------------------------------
// Wake-up page, debug, EMI and extended MDIO registers, page addresses.

GORV_STATUS gorv_access_phy_wakeup_reg_zq(gorv_hw* hw, UINT32 offset, UINT16* data, bool read,
                                          bool page_set) {
  gorv_trace_entry(__func__);
  const UINT16 page = paged_page(offset);
  const UINT32 reg = paged_register(offset);
  // This only logs; the access goes ahead with gigabit enabled too.
  if (hw->mac.type == gorv_vnqlan && (gorv_read_reg(hw, GORV_PHY_CTRL) & GORV_PHY_CTRL_GBE_DISABLE) == 0)
    gorv_debug("%s: Attempting to access page %d while gig enabled.\n", __func__, page);
  UINT16 saved = 0;
  // Without page_set this call does the whole sequence itself. With it, the caller brackets a run
  // of accesses with one enable and one disable, which spares the port control transactions for
  // each register.
  if (!page_set) {
    const GORV_STATUS status = gorv_enable_phy_wakeup_reg_access_zq(hw, &saved);
    if (status != GORV_OK) {
      gorv_debug("%s: Could not enable PHY wakeup reg access\n", __func__);
      return status;
    }
  }
  gorv_debug("%s: Accessing PHY page %d reg 0x%x\n", __func__, page, reg);
  // The register number travels as data to the address opcode, so it may exceed the 0-31 limit of
  // MDIC. The data opcode then acts on that register, which makes the order of the two steps
  // essential.
  GORV_STATUS status = mdic_write(hw, GORV_WUC_ADDRESS_OPCODE, static_cast<UINT16>(reg));
  if (status != GORV_OK) {
    gorv_debug("%s: Could not write address opcode to page %d\n", __func__, page);
    return status;
  }
  status = mdic_access(hw, GORV_WUC_DATA_OPCODE, data, read);
  if (status != GORV_OK) {
    gorv_debug("%s: Could not access PHY reg %d.%d\n", __func__, page, reg);
    return status;
  }
  // The status of the restore becomes the status of the access, so an error here can be reported
  // after the data has already moved.
  return page_set ? GORV_OK : gorv_disable_phy_wakeup_reg_access_zq(hw, &saved);
}

GORV_STATUS gorv_enable_phy_wakeup_reg_access_zq(gorv_hw* hw, UINT16* phy_reg) {
  gorv_trace_entry(__func__);
  if (phy_reg == nullptr) return GORV_ERR_PARAM;
  // Takes no semaphore itself. The page set here and the hw->phy.addr of 1 that comes with it
  // serve the read and the write of port control that follow.
  GORV_STATUS status = gorv_set_page_phq(hw, GORV_PORT_CTRL_PAGE << GORV_PHY_PAGE_SHIFT);
  if (status != GORV_OK) {
    gorv_debug("%s: Could not set Port Control page\n", __func__);
    return status;
  }
  // The value as found goes to the caller, who must hand it unchanged to
  // gorv_disable_phy_wakeup_reg_access_zq; it has to be read before the bits are changed below.
  status = mdic_read(hw, GORV_PORT_CTRL_REG, phy_reg);
  if (status != GORV_OK) {
    gorv_debug("%s: Could not read PHY register %d.%d\n", __func__, GORV_PORT_CTRL_PAGE,
               GORV_PORT_CTRL_REG);
    return status;
  }
  const UINT16 enabled =
      static_cast<UINT16>((*phy_reg & ~GORV_PORT_CTRL_HOST_WU_DISABLE) | GORV_PORT_CTRL_WAKEUP_ENABLE);
  status = mdic_write(hw, GORV_PORT_CTRL_REG, enabled);
  if (status != GORV_OK) {
    gorv_debug("%s: Could not write PHY register %d.%d\n", __func__, GORV_PORT_CTRL_PAGE,
               GORV_PORT_CTRL_REG);
    return status;
  }
  // Ends on the wake-up page, so that the caller can send the address opcode at once.
  return gorv_set_page_phq(hw, GORV_WUC_PAGE << GORV_PHY_PAGE_SHIFT);
}

GORV_STATUS gorv_disable_phy_wakeup_reg_access_zq(gorv_hw* hw, UINT16* phy_reg) {
  gorv_trace_entry(__func__);
  if (phy_reg == nullptr) return GORV_ERR_PARAM;
  GORV_STATUS status = gorv_set_page_phq(hw, GORV_PORT_CTRL_PAGE << GORV_PHY_PAGE_SHIFT);
  if (status != GORV_OK) {
    gorv_debug("%s: Could not set Port Control page\n", __func__);
    return status;
  }
  // Writes back what the enable call saved. The Port Control page stays selected afterwards, and
  // hw->phy.addr stays 1.
  status = mdic_write(hw, GORV_PORT_CTRL_REG, *phy_reg);
  if (status != GORV_OK)
    gorv_debug("%s: Could not restore PHY register %d.%d\n", __func__, GORV_PORT_CTRL_PAGE,
               GORV_PORT_CTRL_REG);
  return status;
}

GORV_STATUS gorv_access_phy_debug_regs_xj(gorv_hw* hw, UINT32 offset, UINT16* data, bool read) {
  gorv_trace_entry(__func__);
  const UINT32 address_port =
      hw->phy.type == gorv_phy_T146 ? GORV_T146_DEBUG_ADDR : GORV_XJ_DEBUG_ADDR;
  // Both debug ports sit at address 2, and hw->phy.addr is left there on return. The semaphore
  // must already be held, as xj_access arranges.
  hw->phy.addr = 2;
  GORV_STATUS status =
      mdic_write(hw, address_port, static_cast<UINT16>(offset & GORV_XJ_DEBUG_OFFSET_MASK));
  if (status != GORV_OK) {
    gorv_debug("%s: Could not write the Address Offset port register\n", __func__);
    return status;
  }
  // The data port is the register right after the address port, for either PHY type. It acts on
  // the offset just written, so the order matters.
  status = mdic_access(hw, address_port + 1, data, read);
  if (status != GORV_OK) gorv_debug("%s: Could not access the Data port register\n", __func__);
  return status;
}

// Callers pass the full offset as reg. Page 768 gives address 1, offset 25 on page 0 also gives 1,
// and offset 24 on page 0 gives 2.
UINT32 gorv_get_phy_addr_for_zq_page(UINT32 page, UINT32 reg) {
  return page >= GORV_PHY_PAGE_HIGH || reg == 25 || reg == 31 ? 1 : 2;
}

// Here the page alone decides, without register exceptions: page 767 gives address 2 and page 768
// gives 1.
UINT32 gorv_get_phy_addr_for_xj_page(UINT32 page) { return page < GORV_PHY_PAGE_HIGH ? 2 : 1; }

GORV_STATUS __gorv_access_emi_reg(gorv_hw* hw, UINT16 address, UINT16* data, bool read) {
  gorv_trace_entry(__func__);
  // The data register refers to the address written last, so a failure here ends the call before
  // any data moves.
  const GORV_STATUS status = gorv_write_phy_reg(hw, GORV_EMI_ADDR, address);
  if (status != GORV_OK) return status;
  return read ? gorv_read_phy_reg(hw, GORV_EMI_DATA, data)
              : gorv_write_phy_reg(hw, GORV_EMI_DATA, *data);
}

GORV_STATUS gorv_read_emi_reg(gorv_hw* hw, UINT16 addr, UINT16* data) {
  gorv_trace_entry(__func__);
  return __gorv_access_emi_reg(hw, addr, data, true);
}

GORV_STATUS __gorv_access_xmdio_reg(gorv_hw* hw, UINT16 address, UINT8 dev_addr, UINT16* data,
                                    bool read) {
  gorv_trace_entry(__func__);
  struct step {
    UINT32 reg;
    UINT16 value;
  };
  // GORV_XMDIO_ADDRESS_DATA means the address or the data depending on the control register. For
  // device 7 and address 0x3C the writes are control 7, then 0x3C, then control with the data
  // function and 7; only after that does the same register carry the data.
  const std::array<step, 3> select = {{{GORV_XMDIO_CONTROL, dev_addr},
                                       {GORV_XMDIO_ADDRESS_DATA, address},
                                       {GORV_XMDIO_CONTROL, static_cast<UINT16>(GORV_XMDIO_FUNCTION_DATA |
                                                                           dev_addr)}}};
  for (const step& s : select)
    if (const GORV_STATUS status = gorv_write_phy_reg(hw, s.reg, s.value); status != GORV_OK)
      return status;
  const GORV_STATUS status = read ? gorv_read_phy_reg(hw, GORV_XMDIO_ADDRESS_DATA, data)
                                  : gorv_write_phy_reg(hw, GORV_XMDIO_ADDRESS_DATA, *data);
  if (status != GORV_OK) return status;
  // Clears the device and function selection. If this last write fails, so does the call, although
  // a read has already stored its value.
  return gorv_write_phy_reg(hw, GORV_XMDIO_CONTROL, 0);
}

GORV_STATUS gorv_read_xmdio_reg(gorv_hw* hw, UINT16 address, UINT8 dev_addr, UINT16* data) {
  gorv_trace_entry(__func__);
  return __gorv_access_xmdio_reg(hw, address, dev_addr, data, true);
}

GORV_STATUS gorv_write_xmdio_reg(gorv_hw* hw, UINT16 address, UINT8 dev_addr, UINT16 data) {
  gorv_trace_entry(__func__);
  return __gorv_access_xmdio_reg(hw, address, dev_addr, &data, false);
}

// ---------------------------------------------------------------------------
// Identification and reset block.

GORV_STATUS gorv_get_phy_id(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // An empty slot answers GORV_OK with the identifier untouched, so callers judge by hw->phy.id
  // and not by the status alone.
  if (hw->phy.ops.read_reg == nullptr) return GORV_OK;
  // Each try reads both halves with the wait between them; a failed read
  // ends the tries with its status.
  GORV_STATUS status = GORV_OK;
  _HwxPollFor({phy_id_attempts, gorv_usec(0), gorv_poll_order::kBackToBack}, [&] {
    UINT16 value = 0;
    status = hw->phy.ops.read_reg(hw, GORV_PHY_ID1, &value);
    // Returning true ends the polling, so a failed read is not retried here; its status is what
    // the function answers.
    if (status != GORV_OK) return true;
    hw->phy.id = UINT32{value} << 16;
    gorv_usec_delay(phy_id_delay_us);
    status = hw->phy.ops.read_reg(hw, GORV_PHY_ID2, &value);
    if (status != GORV_OK) return true;
    // With ID1 = 0x0141 and ID2 = 0x0CC1, the identifier becomes 0x01410CC0 and the revision 1.
    // Keeping the revision apart lets a single row of phy_kinds match different steppings.
    hw->phy.id |= value & ~GORV_PHY_REVISION_MASK;
    hw->phy.revision = value & GORV_PHY_REVISION_MASK;
    // All zeros or all ones means that nothing drove the bus, which earns the second try. If that
    // fails the same way, the function still answers GORV_OK with the useless identifier in place.
    return hw->phy.id != 0 && hw->phy.id != phy_id_unread;
  });
  return status;
}

gorv_phy_type gorv_get_phy_type_from_id(UINT32 phy_id) {
  const auto kind = std::find_if(phy_kinds.begin(), phy_kinds.end(),
                                 [&](const phy_kind& row) { return row.id == phy_id; });
  // An identifier that is not in the table gives gorv_phy_unknown, which the address scan takes to
  // mean that no usable PHY answered.
  return kind != phy_kinds.end() ? kind->type : gorv_phy_unknown;
}

GORV_STATUS gorv_determine_phy_address(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // gorv_get_phy_id leaves the identifier alone when its first read fails, so a known one from an
  // earlier call would otherwise make address 0 look occupied.
  hw->phy.id = 0;
  for (UINT32 addr = 0; addr < phy_addresses; ++addr) {
    hw->phy.addr = addr;
    if (_HwxPollFor({phy_address_tries, gorv_msec(1), gorv_poll_order::kReadThenWait}, [&] {
          // The status is dropped on purpose of the scan: a failed read is expected at an empty
          // address, and only a recognised identifier ends the search. Each try may itself read
          // the identifier twice.
          gorv_get_phy_id(hw);
          return gorv_get_phy_type_from_id(hw->phy.id) != gorv_phy_unknown;
        }))
      return GORV_OK;
  }
  // A failed scan leaves hw->phy.addr at 7, the last address tried; a successful one leaves it at
  // the address found.
  return GORV_ERR_NO_PHY;
}

GORV_STATUS gorv_check_reset_block_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return (gorv_read_reg(hw, GORV_MANC) & GORV_MANC_BLK_PHY_RST_ON_IDE) != 0
             ? GORV_PHY_RESET_BLOCKED
             : GORV_OK;
}

// ---------------------------------------------------------------------------
// The generic table and the null operations.

void gorv_init_phy_ops_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The listed slots are overwritten, so a family's own functions have to be installed after this
  // call, not before.
  gorv_phy_operations& phy = hw->phy.ops;
  phy.init_params = gorv_null_ops_generic;
  // A no-op acquire is not an empty slot: phq_access, m88_access and lskr_access go on past their
  // null test with it.
  phy.acquire = gorv_null_ops_generic;
  phy.check_polarity = gorv_null_ops_generic;
  phy.check_reset_block = gorv_null_ops_generic;
  phy.commit = gorv_null_ops_generic;
  phy.force_speed_duplex = gorv_null_ops_generic;
  phy.get_cfg_done = gorv_null_ops_generic;
  phy.get_cable_length = gorv_null_ops_generic;
  phy.get_info = gorv_null_ops_generic;
  phy.reset = gorv_null_ops_generic;
  phy.cfg_on_link_up = gorv_null_ops_generic;
  phy.set_page = gorv_null_set_page;
  phy.read_reg = gorv_null_read_reg;
  phy.read_reg_locked = gorv_null_read_reg;
  phy.read_reg_page = gorv_null_read_reg;
  phy.write_reg = gorv_null_write_reg;
  phy.write_reg_locked = gorv_null_write_reg;
  phy.write_reg_page = gorv_null_write_reg;
  phy.set_d0_lplu_state = gorv_null_lplu_state;
  phy.set_d3_lplu_state = gorv_null_lplu_state;
  phy.release = gorv_null_phy_generic;
  phy.power_up = gorv_null_phy_generic;
  phy.power_down = gorv_null_phy_generic;
  phy.read_i2c_byte = gorv_read_i2c_byte_null;
  phy.write_i2c_byte = gorv_write_i2c_byte_null;
}

// Answers GORV_OK without writing the value, so callers must initialise it. gorv_get_phy_id starts
// from 0 and therefore ends with identifier 0, which the address scan counts as no PHY.
GORV_STATUS gorv_null_read_reg(gorv_hw*, UINT32, UINT16*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
GORV_STATUS gorv_null_write_reg(gorv_hw*, UINT32, UINT16) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
GORV_STATUS gorv_null_set_page(gorv_hw*, UINT16) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
GORV_STATUS gorv_null_lplu_state(gorv_hw*, bool) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
GORV_STATUS gorv_read_i2c_byte_null(gorv_hw*, UINT8, UINT8, UINT8*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
GORV_STATUS gorv_write_i2c_byte_null(gorv_hw*, UINT8, UINT8, UINT8) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
// Serves the release and power slots, which return no status.
void gorv_null_phy_generic(gorv_hw*) { gorv_trace_entry(__func__); }

namespace {

// A link poll's wait: whole milliseconds from 1 ms up.
void link_interval(UINT32 usec_interval) {
  // The division drops the remainder: 1500 us waits 1 ms, while 999 us is waited in full in
  // microseconds.
  if (usec_interval >= 1000)
    gorv_msec_delay(usec_interval / 1000);
  else
    gorv_usec_delay(usec_interval);
}

}  // namespace

GORV_STATUS gorv_phy_has_link_generic(gorv_hw* hw, UINT32 iterations, UINT32 usec_interval,
                                      bool* success) {
  gorv_trace_entry(__func__);
  // With no read function the call answers GORV_OK and leaves *success as the caller set it.
  if (hw->phy.ops.read_reg == nullptr) return GORV_OK;
  GORV_STATUS status = GORV_OK;
  // Declared outside the loop because its final value tells whether the loop ran out. With 0
  // iterations nothing is read, and the result is no link with GORV_OK.
  UINT32 round = 0;
  for (; round < iterations; ++round) {
    UINT16 value = 0;
    // The first read clears the latched bits; a failed one gets a wait.
    if (hw->phy.ops.read_reg(hw, GORV_PHY_STATUS, &value) != GORV_OK) link_interval(usec_interval);
    // This second read shows the present state of the link, and its status, not that of the first
    // read, is the one reported.
    status = hw->phy.ops.read_reg(hw, GORV_PHY_STATUS, &value);
    if (status != GORV_OK || (value & GORV_PHY_STATUS_LINK) != 0) break;
    // The wait also follows the last round, so a link that stays down costs the full iterations x
    // usec_interval: 10 rounds of 100,000 us take about one second.
    link_interval(usec_interval);
  }
  *success = round < iterations;
  return status;
}
