// SPDX-License-Identifier: MIT
// Print: the root of the output classes, and the print and println families.
//
// A concrete class implements slot 0 (one byte) and may override slot 1 (a
// byte run); every byte printed travels through one of the two. The families
// form their text on the stack (nothing allocates) and send single
// characters, raw bytes, line ends and TextString characters to slot 0, and
// every zero-terminated text and every formatted number to slot 1, each
// number in one slot-1 call.
//
// Counts: every output call returns the sum of what the slots it used
// reported, so the number of bytes written when nothing was refused. A
// composite call (a sign and digits, a real, a println) writes its pieces in
// order and adds up the count of each, also when one was refused; nothing
// stops early. A refusing sink shows only in a smaller count, and in
// writeError if the sink records a code there: these calls never set, read
// or clear writeError themselves. Nothing throws.
//
// Integers: formatted as 32-bit values (`long` is cut to its low 32 bits
// first), so a 64-bit host prints what the 32-bit board prints. The integer
// overloads compare their base as a whole int: 10 prints decimal, 0 writes
// the low 8 bits of the value as one raw byte through slot 0; any other base
// is cut to its low 8 bits for printInBase, so 1, 256 and 266 print decimal
// too. Digits above 9 are uppercase letters, unlike the lowercase of the
// conversions (Conversions.h) that TextString uses.
//
// Compatibility: kept on purpose because programs written against this
// interface rely on them: the order of the virtual slots (one-byte write,
// then byte-run write, then Stream's four) and no virtual destructor, so the
// table holds these slots and nothing else (never delete a derived object
// through a Print pointer); writeError as a public field
// that only recordWriteError changes and nothing clears; uppercase digits;
// 32-bit `long` on every host; base 0 of the integer overloads writing one
// raw byte, while bases 0 and 1 reaching printInBase mean 10; the base and
// the digit count cut to their low 8 bits; "nan", "inf" and "ovf" in place
// of a number, no sign on any of them; "\r\n" as the line end; a TextString
// printed byte by byte through slot 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class TextString;

class Print {
public:
    // Sets writeError to 0.
    Print() : writeError(0) {}

    // Slot 0. Returns 1 when the byte was accepted, 0 when it was refused. A
    // sink whose write can fail for a reason worth reporting also records a
    // code with recordWriteError.
    virtual size_t write(uint8_t byte) = 0;
    // Slot 1. Returns the bytes accepted. The default offers each byte in
    // turn to slot 0 (the most derived one), never stops at a refusal and
    // adds up the results; a count of 0 calls slot 0 not at all.
    virtual size_t write(const uint8_t* bytes, size_t count);
    // A zero-terminated text in one slot-1 call with its strlen, whose result
    // is returned; "" makes one call with count 0. A null text writes nothing
    // and returns 0.
    // Inline, so the length of a literal ("." between the digits of a real)
    // is known when it is built.
    size_t write(const char* text)
    {
        if (text == nullptr) {
            return 0;
        }
        return write(reinterpret_cast<const uint8_t*>(text), strlen(text));
    }
    // An integer as one byte: its low 8 bits through slot 0, exactly as
    // write(uint8_t) sends them, with slot 0's result. So write(0x00) writes
    // the byte 0 (a literal 0 would otherwise also be a null text) and
    // write(0x1FF) the byte 0xFF; characters and other small types go here too.
    size_t write(int value) { return write(static_cast<uint8_t>(value)); }
    size_t write(unsigned int value) { return write(static_cast<uint8_t>(value)); }
    size_t write(long value) { return write(static_cast<uint8_t>(value)); }
    size_t write(unsigned long value) { return write(static_cast<uint8_t>(value)); }

    // Stores `code` in writeError, replacing what was there. For the write
    // slots of derived classes.
    void recordWriteError(int code) { writeError = code; }

    // One slot-0 call per character, length() of them, embedded zeros
    // included; never slot 1. A string without storage writes nothing.
    size_t print(const TextString& s);
    // write(text): one slot-1 call; a null text writes nothing and gives 0.
    size_t print(const char* text);
    // One slot-0 call with the byte.
    size_t print(char c);
    // As print(unsigned long, base) of the value: digits, not the character.
    size_t print(unsigned char b, int base = 10);
    // As print(long, base).
    size_t print(int n, int base = 10);
    // As print(unsigned long, base).
    size_t print(unsigned int n, int base = 10);
    // The low 32 bits as a signed value. Base 10 (the whole int): a negative
    // value writes '-' through slot 0, then the digits of its magnitude in
    // one slot-1 call (-2^31 gives the digits of 2^31), and returns both
    // counts added. Other bases print the 32-bit pattern without a sign
    // (-1 in base 16 is FFFFFFFF), so print(-5L, 256) gives 4294967291.
    size_t print(long n, int base = 10);
    // The low 32 bits, unsigned: one slot-1 call with the digits.
    size_t print(unsigned long n, int base = 10);
    // printReal(x, low 8 bits of digits): print(100.0, 258) gives 100.00.
    size_t print(double x, int digits = 2);

    // "\r" then "\n", one slot-0 call each; returns 2 when both are accepted.
    size_t println();
    // Each println(args) is print(args) and then println(), the line end
    // written also when the payload was refused; returns the two counts
    // added.
    size_t println(const TextString& s);
    size_t println(const char* text);
    size_t println(char c);
    size_t println(unsigned char b, int base = 10);
    size_t println(int n, int base = 10);
    size_t println(unsigned int n, int base = 10);
    size_t println(long n, int base = 10);
    size_t println(unsigned long n, int base = 10);
    size_t println(double x, int digits = 2);

    // Digits of `value` in `base` (0 and 1 mean 10), most significant first,
    // in one slot-1 call; 0 prints "0". Digits 10..35 are 'A'..'Z'; past 'Z'
    // they go on in character-code order kept to 8 bits, so from base 202 on
    // a digit can be a zero byte, which ends the text there (still one
    // slot-1 call, possibly of 0 bytes).
    size_t printInBase(uint32_t value, uint8_t base);
    // Fixed-point text with `digits` fraction digits, in this order:
    // not-a-number is "nan", an infinity of either sign "inf", a magnitude
    // above 4294967040 "ovf" (no sign on any of them; one slot-1 call, the
    // word's count returned). Otherwise a value below 0 (not -0.0) writes
    // '-' through slot 0; 0.5, divided by 10 once per digit, is added to the
    // magnitude; its integer digits go in one slot-1 call, then, when
    // digits > 0, "." in one slot-1 call, and each fraction digit in a
    // slot-1 call of its own. So 3.14159 with 2 digits makes the calls
    // "3", ".", "1", "4" and returns 4; 2.5 with 0 digits prints "3" with no
    // point.
    size_t printReal(double value, uint8_t digits);

    // 0 until a write records a failure; then the code it recorded last (the
    // I2C master records 1 for a full queue). Only recordWriteError changes
    // it; nothing here reads or clears it.
    int writeError;
};
