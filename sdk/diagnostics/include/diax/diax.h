// The diagnostics library's public API.
#pragma once

#include "hwx/hwx.h"
