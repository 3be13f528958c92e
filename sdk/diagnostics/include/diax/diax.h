// The diagnostics library's public API.
#pragma once

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diax/diaxtypes.h"
#include "hwx/hwx.h"
