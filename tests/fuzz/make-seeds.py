#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes the hand-made seed inputs of the fuzz targets into corpus/text and
# corpus/print, in the encoding that FuzzInput.h decodes (values from the
# front; a character is an alphabet index, 0xE0 for the zero byte or 0xFF
# followed by the byte itself). Run it from anywhere after changing a seed:
#   python3 tests/fuzz/make-seeds.py
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
A = "aaaabbbbcAB \t\n\v\f\r0129+-"
def ch(c):
    if c == '\0': return bytes([0xE0])
    if c not in A: return bytes([0xFF, ord(c)])
    return bytes([A.index(c)])
def txt(s):  # bytes(24): length byte then characters
    return bytes([len(s)]) + b''.join(ch(c) for c in s)
def u32(v): return struct.pack('<I', v & 0xffffffff)
def u64(v): return struct.pack('<Q', v & 0xffffffffffffffff)
T = {}
def op(n, slot, *args): return bytes([n, slot]) + b''.join(args)
def construct(slot, s): return op(0, slot, b'\x01', txt(s))
def fault(f): return bytes([38, f])
FAIL1, FAIL2, FAILALL, MOVE = 1, 2, 0x30, 0x40
# every operation once on two prepared strings
s = construct(0, "hello") + construct(1, "ll")
rnd = random.Random(7)
for n in range(38):
    s += bytes([n, rnd.randrange(4)]) + bytes(rnd.randrange(256) for _ in range(8))
T['every-op'] = s
T['replace-growing'] = construct(0, "banana") + construct(1, "a") + construct(2, "bb") + op(33, 0, b'\x01\x02') \
    + construct(0, "aab") + construct(1, "ab") + construct(2, "bbb") + op(33, 0, b'\x01\x02') \
    + construct(0, "aaaa") + construct(1, "aa") + construct(2, "aaa") + op(33, 0, b'\x01\x02')
T['replace-shrinking'] = construct(0, "abcabc") + construct(1, "ab") + construct(2, "c") + op(33, 0, b'\x01\x02') \
    + construct(0, "abcab") + op(11, 2) + op(33, 0, b'\x01\x02')
T['replace-itself'] = construct(0, "abab") + construct(1, "b") + op(33, 0, b'\x01\x00') + op(33, 0, b'\x00\x01') \
    + construct(0, "ab") + fault(FAIL1) + op(33, 0, b'\x01\x00') + fault(MOVE) + op(33, 0, b'\x01\x00')
T['failing-realloc'] = construct(0, "abc") + fault(FAILALL) + op(14, 0, b'\x02', txt("def")) \
    + fault(FAIL1) + op(7, 0, b'\x02', txt("longer text")) + construct(1, "abcdef") \
    + fault(FAIL2) + op(31, 1, b'\x01\x00\x04\x02') + fault(FAIL1) + op(31, 1, b'\x01\x00\x04\x02') \
    + fault(FAILALL) + op(1, 3, b'\x01') + fault(FAIL1 | MOVE) + op(12, 1, b'\x01')
T['concat-itself'] = construct(0, "ab") + op(12, 0, b'\x00') + fault(MOVE) + op(12, 0, b'\x00') \
    + op(14, 0, b'\x01\x00\x02') + op(13, 0, b'\x01\x00\x03\x02') + op(7, 0, b'\x01\x00\x01')
T['embedded-zero'] = construct(0, "ab") + op(15, 0, ch('\0')) + op(15, 0, ch('a')) + op(15, 0, ch('b')) \
    + op(6, 1, b'\x00') + op(29, 0, ch('\0'), b'\x03') + op(27, 0, ch('\0'), b'\x01') + op(36, 0) \
    + construct(2, "a") + op(28, 0, b'\x02\x01') + op(30, 0, b'\x02\xff') + op(33, 0, b'\x02\x02') \
    + op(31, 0, b'\x01\x00\x05\x03') + op(26, 0, b'\x06\x00') + op(13, 2, b'\x02' + txt("x") + b'\x03')
T['search-edges'] = construct(0, "hello") + op(11, 1) + op(28, 0, b'\x01\x00') + op(30, 0, b'\x01\x00') \
    + op(22, 1, b'\x00') + op(25, 1, b'\x00\x00') + op(0, 2, b'\x01', txt("")) + op(25, 1, b'\x02\x00') \
    + op(29, 2, ch('a'), b'\x00') + op(24, 2, b'\x01') + op(23, 1, b'\x00')
T['trim-case-integer'] = construct(0, "  ab \t\n") + op(36, 0) + construct(1, " -42abc") + op(37, 1) \
    + construct(2, "99999999999") + op(37, 2) + construct(2, "-2147483649") + op(37, 2) \
    + construct(3, "HeLLo 12") + op(34, 3) + op(35, 3) + construct(3, "   ") + op(36, 3)
T['integer-constructors'] = op(3, 0, u32(255), b'\x01\x10') + op(4, 1, u32(-255), b'\x01\x10') \
    + op(4, 2, u32(-2**31), b'\x00\x0a') + op(5, 3, u32(2**32-1), b'\x01\x02') + op(5, 0, u32(5), b'\x01\x25') \
    + op(3, 1, u32(7), b'\x01\x01') + op(17, 1, u32(-2**31)) + op(18, 2, u32(2**32-1)) + op(16, 3, u32(200))
T['index-write'] = construct(0, "abc") + op(20, 0, b'\xc8', ch('c')) + op(20, 0, b'\x01', ch('A')) \
    + op(21, 0, b'\x00', ch('\0')) + op(19, 0, b'\x00') + op(21, 0, b'\xcb', ch('a'))
T['storage'] = op(9, 0, b'\x00') + op(9, 1, b'\x0a') + construct(2, "ab") + op(9, 2, b'\x8e') + op(10, 2, b'\x80') \
    + op(10, 2, b'\x84') + fault(FAILALL) + op(9, 3, b'\x05') + op(11, 2)
# many occurrences: 2048 a built by appending a string to itself
many = construct(0, "a") + op(12, 0, b'\x00') * 11
T['replace-many'] = many + construct(1, "a") + construct(2, "bb") + op(33, 0, b'\x01\x02') \
    + construct(1, "bb") + construct(2, "bab") + op(33, 0, b'\x01\x02') + op(30, 0, b'\x01\xff') \
    + construct(1, "bbbc") + op(30, 0, b'\x01\xff') + op(33, 0, b'\x02\x01')
os.makedirs(os.path.join(HERE, 'corpus', 'text'), exist_ok=True)
for k, v in T.items(): open(os.path.join(HERE, 'corpus', 'text', k), 'wb').write(v)
def I(v):  # integer(): raw 64-bit
    return bytes([0x80]) + u64(v)
def B(b):  # base(): 0xE0.. reads a raw 32-bit value
    return bytes([0xE0]) + u32(b)
def R(x):
    return bytes([0xA0]) + struct.pack('<d', x)
def D(d):
    return bytes([d % 12]) if 0 <= d < 12 else bytes([200 + (([255, 256, 258, -1, 300, 20, 17].index(d) - 4) % 7)])
P = {}
P['integers'] = b''.join(bytes([3, 0]) + I(v) + B(b) for v, b in [(0, 10), (0, 2), (-123, 10), (-1, 16), (255, 16), (65, 0), (321, 0), (10, 1)]) \
    + bytes([6, 0]) + I(4294967295) + B(2) + bytes([5, 1]) + I(-5) + B(256) + bytes([5, 1]) + I(-1000) + B(266) \
    + bytes([5, 0]) + I(-2**31) + B(10) + bytes([5, 0]) + I(2**40 + 7) + B(10) + bytes([2, 0]) + I(200) + B(16) \
    + bytes([4, 6, ord('3')]) + I(123456) + B(36) + bytes([4, 0]) + I(2**32 - 1) + B(230)
P['reals'] = b''.join(bytes([7, 0]) + R(x) + D(d) for x, d in [(3.14159, 2), (0.999, 2), (12.345, 2), (2.5, 0), (-2.5, 0),
    (-1.25, 1), (0.125, 2), (-0.0, 2), (-0.001, 2), (4294967040.0, 2), (-4294967040.0, 0), (4294967040.5, 0),
    (float('nan'), 2), (float('-inf'), 2), (100.0, 258), (0.1, 255), (1.0/3, 20)])
P['texts-and-lines'] = bytes([0, 1]) + ch('A') + bytes([1, 5, 0x41, 1]) + txt("abc") + bytes([1, 1, 0]) + txt("x") \
    + bytes([9, 0]) + bytes([8, 3]) + txt("ab\0c") + b'\x01' + bytes([8, 0]) + txt("") + b'\x00' \
    + bytes([1, 2]) + txt("")
P['conversions'] = b''.join(bytes([10]) + I(v) + B(r) for v, r in [(0, 10), (255, 16), (35, 36), (2**32 - 1, 2), (5, 0), (5, 1), (5, 37), (5, -2)]) \
    + b''.join(bytes([11]) + I(v) + B(r) for v, r in [(-255, 16), (-1, 0), (-2**31, 10), (-7, 40), (-2**31, 2)])
def parse(prefix, how, value, suffix):
    return bytes([12]) + txt(prefix) + bytes([how]) + I(value) + txt(suffix)
P['parse'] = parse(" \t\n", 0x84, 17, "xyz") + parse("-", 0x81, 5, "") + parse("- ", 0x82, 5, "") \
    + parse("", 0xC2, 4294967295, "") + parse("", 0xC3, 2147483648, "") + parse("", 0xC2, 4294967296, "abc") \
    + parse("  ", 0xC2, 99999999999999999, "") + parse("\v\f\r", 0xC3, 2**64 - 1, "9") + parse("", 0x82, 42, "-")
os.makedirs(os.path.join(HERE, 'corpus', 'print'), exist_ok=True)
for k, v in P.items(): open(os.path.join(HERE, 'corpus', 'print', k), 'wb').write(v)
