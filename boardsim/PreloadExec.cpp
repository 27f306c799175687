// SPDX-License-Identifier: MIT
// The preload's exec and spawn calls: every program a run starts stays on the board.
#include "Preload.h"
