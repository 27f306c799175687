// SPDX-License-Identifier: MIT
// Start-up guard that keeps device files off the standard descriptors.
#pragma once

namespace boardrt {

// Opens /dev/null on each of descriptors 0, 1 and 2 that the process was
// started without (read for 0, write for 1 and 2). Otherwise the first
// device opened would take the lowest free number, and whatever the
// program prints would be written into the device. Ends the process
// through abortWithError when /dev/null cannot be opened.
void openStandardDescriptors();

}  // namespace boardrt
