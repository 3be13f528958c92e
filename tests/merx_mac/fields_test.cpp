// The register map's field helpers: what counts as a field mask (a helper
// given any other mask does not compile), and fields read from a row of
// equal fields.
#include "module3/merx_regs.h"

namespace {

static_assert(merx_is_field_mask(0x1));
static_assert(merx_is_field_mask(0x80000000));
static_assert(merx_is_field_mask(0xFFFFFFFF));
static_assert(merx_is_field_mask(MERX_MSCA_PHY_ADDR));
static_assert(!merx_is_field_mask(0));
static_assert(!merx_is_field_mask(0x5));
static_assert(!merx_is_field_mask(0x80000001));
static_assert(!merx_is_field_mask(MERX_CTRL_RST_MASK));

// Traffic classes 1, 7 and 5 for priorities 0, 1 and 7.
constexpr UINT32 kPriorityMap = 5u << 21 | 7u << 3 | 1u;
static_assert(merx_get_field_at(kPriorityMap, MERX_RTRUP2TC_UP, 0) == 1);
static_assert(merx_get_field_at(kPriorityMap, MERX_RTRUP2TC_UP, 1) == 7);
static_assert(merx_get_field_at(kPriorityMap, MERX_RTRUP2TC_UP, 2) == 0);
static_assert(merx_get_field_at(kPriorityMap, MERX_RTRUP2TC_UP, 7) == 5);

}  // namespace
