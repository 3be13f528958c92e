// A family file that reaches the core through the include folders.
#include "dispatch.h"
