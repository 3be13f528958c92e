// The library's RSS hash key, which every family writes unchanged into its
// key registers or firmware key records: the sample key published with the
// Toeplitz hash's verification data.
#pragma once

#include "hwx/hwxtypes.h"

constexpr UINT32 HWX_RSS_KEY_SIZE = 40;

extern const UINT8 HwxRssRandomKey[HWX_RSS_KEY_SIZE];
