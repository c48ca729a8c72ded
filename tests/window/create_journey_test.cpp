#include "tests/window/window_support.h"
