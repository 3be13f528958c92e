// A platform file that reaches the core through a folder path.
#include "bus.h"
#include "core/dispatch.h"
