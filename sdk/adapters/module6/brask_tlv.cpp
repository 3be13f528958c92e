// The switch-host family's TLV message tables.
#include "module6/brask_tlv.h"

namespace {

// The schema's attribute ids strictly ascend and stay at most 31.
bool IsValidSchema(const brask_tlv_attr* attr) {
  if (attr == nullptr) return true;
  INT64 previous = -1;
  for (; attr->id != BRASK_TLV_ID_LAST; ++attr) {
    if (attr->id > BRASK_TLV_MAX_ATTR_ID || attr->id <= previous) return false;
    previous = attr->id;
  }
  return true;
}

}  // namespace

BRASK_STATUS brask_mbx_validate_handlers(const brask_msg_data* msg_data) {
  if (msg_data == nullptr) return BRASK_SUCCESS;
  INT64 previous = -1;
  for (; msg_data->id != BRASK_TLV_ID_LAST; ++msg_data) {
    if (msg_data->func == nullptr || msg_data->id <= previous || !IsValidSchema(msg_data->attr))
      return BRASK_STATUS_BAD_PARAMETER;
    previous = msg_data->id;
  }
  return msg_data->func == nullptr ? BRASK_STATUS_BAD_PARAMETER : BRASK_SUCCESS;
}

// Messages reach handlers only through a connected mailbox's parser; a
// message no row names is not available.
BRASK_STATUS brask_tlv_msg_error(brask_hw*, UINT32**, brask_mbx_info*) {
  return BRASK_OP_NOT_AVAILABLE;
}
