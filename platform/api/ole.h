// COM and OLE Automation of our platform layer.
#pragma once

#include "platform/api/types.h"
