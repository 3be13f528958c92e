// The adapter access library's public API.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxbasedriver.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxmodules.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"
#include "hwx/hwxpciexp.h"
#include "hwx/hwxstrings.h"
#include "hwx/hwxtypes.h"
