#pragma once

#include "platform/standin/win32_types.h"
