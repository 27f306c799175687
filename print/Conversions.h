// Conversions between 32-bit integers and text, radix 2 to 36.
#pragma once

#include <cstdint>

// Writes the digits of `value` (lowercase letters) and a terminator into
// `buffer`, which must hold 33 bytes for radix 2. A radix of 0 means 10.
// Returns `buffer`, or null with nothing written for a null buffer or a
// radix outside 2..36.
char* unsignedToText(uint32_t value, char* buffer, int radix);

// As unsignedToText, with a leading '-' for a negative value in every radix
// (34 bytes for radix 2).
char* signedToText(int32_t value, char* buffer, int radix);

// Leading white space, an optional sign, decimal digits; wraps modulo 2^32.
int32_t parseDecimal(const char* text);
