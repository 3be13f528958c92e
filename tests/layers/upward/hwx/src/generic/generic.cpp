// A generic file that includes the platform, as it may.
#include "bus.h"
