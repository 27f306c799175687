// SPDX-License-Identifier: MIT
// The preload's vectored, positioned and stdio calls on the board's files.
#include "Preload.h"
