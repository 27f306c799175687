// SPDX-License-Identifier: MIT
// The preload's clock: the sleeps and time calls of a program, on board time.
#include "Preload.h"
