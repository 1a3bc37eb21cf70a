// Global memory blocks (HGLOBAL) of our platform layer.
#pragma once

#include "platform/api/types.h"
