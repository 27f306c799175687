// SPDX-License-Identifier: MIT
// Differential fuzzing of TextString against the reference model.
//
// The input is a sequence of operations on four strings. Each operation runs
// on the real strings and on the model; then every string is compared with
// its model: storage state, length, capacity, the text and its terminator.
// Results of reads are compared (comparisons by sign). Read-only operations
// must leave every block byte for byte as it was, and an operation on one
// string must not touch the others. A FAULT operation arms the allocation seam
// for the next operation only (fail the n-th call, fail every call, hand out
// moved blocks); the model knows each allocation the operation makes and
// predicts the number of allocations and their sizes.
//
// Set FUZZ_TRACE=1 to print each operation while a crash input is replayed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <boardrt/TextString.h>

#include "AllocationSeam.h"
#include "FuzzInput.h"
#include "FuzzReport.h"
#include "TextModel.h"

using model::RefHeap;
using model::RefString;

namespace {

using fuzz::fail;
using fuzz::shown;

// Slot numbers are drawn as a byte modulo this count, so two operands are often the same string
// and self-assignment, self-appending and self-replacement come up without special cases.
constexpr unsigned kSlots = 4;
// Bounds the work done for one input. A FAULT counts too, because the loop in execute() advances
// past it like past any other operation.
constexpr unsigned kMaxOps = 256;
// Strings longer than this are dropped before the next operation, so that
// self-appending cannot grow them without bound.
constexpr size_t kMaxLength = 4096;

// Both globals are set in LLVMFuzzerInitialize, before the first input runs; arm() and disarm()
// use the seam pointer without a null test.
bool trace = false;
AllocationSeam* seam = nullptr;

std::string shown(const RefString& m)
{
    return m.has ? shown(m.t) + " cap " + std::to_string(m.cap) : std::string("<no storage>");
}

// Length and capacity are printed even without storage, because checkString() demands zero for
// both there and a leftover value would otherwise not show in the message.
std::string shown(const TextString& s)
{
    if (s.buffer == nullptr) {
        return "<no storage> len " + std::to_string(s.textLength) + " cap " +
               std::to_string(s.capacity);
    }
    return shown(std::string(s.buffer, s.textLength)) + " cap " + std::to_string(s.capacity);
}

// The order of the tests matters. Length and storage state are settled first, so memcmp reads only
// bytes the string itself claims to hold, and the terminator is looked up behind them. Memcmp
// rather than strcmp makes bytes behind an embedded zero count: "a", zero, "b" differs from "a",
// zero, "c".
void checkString(const char* what, const TextString& s, const RefString& m)
{
    bool ok = s.length() == m.t.size() && (s.buffer != nullptr) == m.has;
    if (ok && m.has) {
        ok = s.capacity == m.cap && memcmp(s.buffer, m.t.data(), m.t.size()) == 0 &&
             s.buffer[m.t.size()] == 0;
    } else if (ok) {
        ok = s.capacity == 0 && s.textLength == 0;
    }
    if (!ok) {
        fail("%s: got %s, expected %s", what, shown(s).c_str(), shown(m).c_str());
    }
}

// A block's address and bytes (capacity + 1), to prove it untouched.
struct Snapshot {
    // Kept for comparison only; it is not followed after the operation, when the block may be
    // gone.
    const char* buffer;
    unsigned capacity;
    unsigned length;
    std::string bytes;
};

Snapshot snapshot(const TextString& s)
{
    Snapshot shot{s.buffer, s.capacity, s.textLength, std::string()};
    if (s.buffer) {
        // Takes the whole block rather than the text, so a stray write between the terminator and
        // the end of the capacity is noticed as well. A string of length 3 and capacity 10 gives
        // 11 bytes.
        shot.bytes.assign(s.buffer, static_cast<size_t>(s.capacity) + 1);
    }
    return shot;
}

// Stricter than equal contents: a block that was reallocated counts as changed even if its bytes
// agree. Address and capacity are compared first, so the saved byte count, capacity + 1, also fits
// the present block when memcmp runs.
bool same(const Snapshot& shot, const TextString& s)
{
    if (shot.buffer != s.buffer || shot.capacity != s.capacity || shot.length != s.textLength) {
        return false;
    }
    return s.buffer == nullptr || memcmp(s.buffer, shot.bytes.data(), shot.bytes.size()) == 0;
}

// The position of a name is its case number in Run::step(), so a new operation needs its name and
// its case at the same index. FAULT has no case and must stay last, since kFault is derived as the
// last index (38 of 39 entries).
const char* const kOpNames[] = {
    "construct text",     "copy construct", "construct char", "construct uchar", "construct int",
    "construct uint",     "copy assign",    "assign text",    "assignText",      "reserve",
    "resizeStorage",      "discard",        "concat string",  "concat counted",  "concat text",
    "concat char",        "concat uchar",   "concat int",     "concat uint",     "charAt",
    "index write",        "setChar",        "compare",        "equals text",     "equalsNoCase",
    "prefix/suffix",      "copyOut",        "indexOf char",   "indexOf string",  "lastIndexOf char",
    "lastIndexOf string", "substring",      "replace char",   "replace string",  "lowerCase",
    "upperCase",          "trim",           "toInteger",      "FAULT",
};
constexpr unsigned kOps = sizeof kOpNames / sizeof kOpNames[0];
constexpr unsigned kFault = kOps - 1;

// The state of one input: the real strings, the model of each at the same index, and the faults
// waiting for the next operation. After each operation string i and ref[i] must agree again, which
// later operations rely on when they derive operands from the model.
struct Run {
    FuzzInput in;
    // Raw bytes instead of TextString objects, so that the constructor operations can end a
    // string's life and build a new one in the same place.
    alignas(TextString) unsigned char storage[kSlots][sizeof(TextString)];
    RefString ref[kSlots];
    // The model's allocation record for the current operation only; arm() replaces it and disarm()
    // compares it with the seam.
    RefHeap heap;
    // Armed by FAULT for the next operation.
    unsigned failAt = 0;
    bool failAll = false;
    bool move = false;

    // A default-constructed string has to match a default RefString, that is, no storage, length 0
    // and capacity 0. The checks after the first operation cover this for the slots it leaves
    // alone.
    Run(const uint8_t* data, size_t size) : in(data, size)
    {
        for (unsigned i = 0; i < kSlots; ++i) {
            new (storage[i]) TextString();
        }
    }

    // The compiler sees only byte arrays here, so the destructors have to be called by hand.
    ~Run()
    {
        for (unsigned i = 0; i < kSlots; ++i) {
            str(i).~TextString();
        }
    }

    // Valid only while a live object occupies the slot. A case that destroys a string must
    // therefore construct the new one before anything else goes through this accessor.
    TextString& str(unsigned i) { return *reinterpret_cast<TextString*>(storage[i]); }

    unsigned slot() { return in.byte() % kSlots; }

    // An index around the string's length, or one of the wrapping values.
    uint32_t index(size_t length)
    {
        // Bytes below 200 give 0..39, whatever the length; the rest pick from the table by their
        // remainder. For example, 200 % 8 is 0 and gives the length itself, 205 % 8 is 5 and gives
        // 0x7FFFFFFF. With length 0 the entry n - 1 wraps to UINT32_MAX, which is intended as an
        // out-of-range index.
        const uint8_t b = in.byte();
        const uint32_t n = static_cast<uint32_t>(length);
        if (b < 200) {
            return b % 40;
        }
        const uint32_t special[] = {n,           n - 1,       n + 1,          UINT32_MAX,
                                    0x80000000u, 0x7FFFFFFFu, UINT32_MAX - 1, 2 * n};
        return special[b % 8];
    }

    // A zero-terminated text for the text operations: from the input, null,
    // or a pointer into a string's block (the string's own included). The
    // model's text is returned in `modelText` (null for a null text).
    const char* text(std::string& holder, const std::string*& modelText)
    {
        // Of the eight remainders, 0 gives null and 1 a pointer into a block. If the string picked
        // for 1 has no storage, control falls through to a text from the input.
        const uint8_t how = in.byte();
        if (how % 8 == 0) {
            modelText = nullptr;
            return nullptr;
        }
        if (how % 8 == 1) {
            const unsigned j = slot();
            const TextString& s = str(j);
            if (s.buffer != nullptr) {
                // The + 1 lets the pointer land on the terminator, which makes an empty text
                // inside a block.
                const uint32_t at = in.byte() % (s.textLength + 1);
                // The model's text is copied now, before the operation runs, because the returned
                // pointer may lead into the block that the operation overwrites or reallocates.
                holder = model::cText(ref[j].t, at);
                modelText = &holder;
                return s.buffer + at;
            }
        }
        holder = in.bytes(24);
        // Cut at the first zero so that the size of the model's text equals strlen of the returned
        // pointer. That pointer is into `holder`, so the caller's holder has to outlive the
        // operation.
        holder = model::cText(holder);
        modelText = &holder;
        return holder.c_str();
    }

    // Gives the model and the seam the same fault plan and restarts both counts, so that "the n-th
    // call" means the same allocation on both sides. Calls are counted from 1, so a failAt of 0
    // matches none.
    void arm()
    {
        heap = RefHeap{};
        heap.failAt = failAt;
        heap.failAll = failAll;
        seam->resetCount();
        seam->failCall(failAt);
        seam->failAll(failAll);
        seam->moveBlocks(move);
    }

    // Clears the faults first, so that they cannot reach the checks or the discards that follow,
    // and then compares the allocations. It also runs when step() returned early, in which case a
    // pending fault is used up and both counts must be 0.
    void disarm(const char* op)
    {
        seam->failCall(0);
        seam->failAll(false);
        seam->moveBlocks(false);
        failAt = 0;
        failAll = false;
        move = false;
        if (seam->calls() != heap.calls) {
            fail("%s: %u allocations, expected %u", op, seam->calls(), heap.calls);
        }
        // The seam keeps only the first kKeptSizes sizes, so later allocations are checked by
        // number alone.
        for (unsigned i = 0; i < heap.calls && i < AllocationSeam::kKeptSizes; ++i) {
            if (seam->size(i) != heap.sizes[i]) {
                fail("%s: allocation %u of %zu bytes, expected %zu", op, i, seam->size(i),
                     heap.sizes[i]);
            }
        }
    }

    // Both values share one type parameter, so a call with two different types does not compile;
    // callers cast where the real result and the model differ, as toInteger does.
    template <typename T>
    void expectEqual(const char* op, const char* what, T got, T expected)
    {
        if (!(got == expected)) {
            fail("%s: %s is %lld, expected %lld", op, what, static_cast<long long>(got),
                 static_cast<long long>(expected));
        }
    }

    void execute();
    void step(unsigned op);
};

void Run::execute()
{
    for (unsigned n = 0; n < kMaxOps && !in.empty(); ++n) {
        for (unsigned i = 0; i < kSlots; ++i) {
            // The limit holds between operations, not during one: a string of exactly 4096 bytes
            // stays, can double by appending itself to 8192, and is then dropped on both sides.
            // This happens before arm(), so it does not enter the allocation count.
            if (ref[i].t.size() > kMaxLength) {
                str(i).discard();
                model::discard(ref[i]);
            }
        }
        const unsigned op = in.byte() % kOps;
        if (op == kFault) {
            // One byte carries all three settings. For example 0x42 gives failAt 2, failAll off
            // (bits 0x30 are not both set) and move on (bit 0x40).
            const uint8_t f = in.byte();
            failAt = f % 4;
            failAll = (f & 0x30) == 0x30;
            move = (f & 0x40) != 0;
            if (trace) {
                fprintf(stderr, "FAULT failAt %u all %d move %d\n", failAt, failAll, move);
            }
            // Skips arm() and disarm(), so the settings last until an ordinary operation; a second
            // FAULT in a row replaces the first.
            continue;
        }
        // Only what step() allocates may fall between arm() and disarm(), because every call in
        // that span is compared with the model.
        arm();
        step(op);
        disarm(kOpNames[op]);
        // All strings are compared, not just the one operated on, so damage to a neighbour is
        // reported under the operation that caused it.
        for (unsigned i = 0; i < kSlots; ++i) {
            char what[64];
            snprintf(what, sizeof what, "%s, string %u", kOpNames[op], i);
            checkString(what, str(i), ref[i]);
        }
    }
}

// Runs one operation on string `a` and on its model. Model operands that may be the same string
// are copied beforehand, because the operation may change them while they are still being read.
// Random bytes are drawn in a fixed order, which makes a saved input replay the same way.
void Run::step(unsigned op)
{
    const char* name = kOpNames[op];
    const unsigned a = slot();
    TextString& s = str(a);
    RefString& m = ref[a];
    if (trace) {
        fprintf(stderr, "%s on %u: %s\n", name, a, shown(m).c_str());
    }
    // Operations that change only string `a` (or none) say so, and the
    // others are checked to be byte for byte as they were.
    Snapshot others[kSlots];
    for (unsigned i = 0; i < kSlots; ++i) {
        others[i] = snapshot(str(i));
    }
    bool readOnly = false;
    int changes = static_cast<int>(a);  // -1 when several may change

    switch (op) {
    case 0: {  // construct from a zero-terminated text or null
        std::string holder;
        const bool null = in.byte() % 4 == 0;
        holder = model::cText(in.bytes(24));
        s.~TextString();
        new (&s) TextString(null ? nullptr : holder.c_str());
        // The model must forget the old capacity, too. Otherwise reserve() would find the old
        // block large enough and predict no allocation, while a constructor starts without
        // storage.
        model::discard(m);
        model::assign(m, null ? nullptr : &holder, heap);
        break;
    }
    case 1: {  // copy constructor
        const unsigned b = slot();
        const RefString source = ref[b];
        // Built from an empty model, so the expected capacity is exactly the source's length, even
        // if the source has spare capacity.
        RefString copy;
        model::assign(copy, source, heap);
        if (b != a) {
            s.~TextString();
            new (&s) TextString(str(b));
            m = copy;
        } else {
            // A string cannot be rebuilt from itself once destroyed, so the self case copies into
            // a temporary. It belongs to no slot and is therefore checked here; its allocation
            // still counts.
            TextString made(s);
            checkString("copy constructor of itself", made, copy);
        }
        break;
    }
    case 2: {  // character constructor
        const char c = in.character();
        s.~TextString();
        new (&s) TextString(c);
        model::discard(m);
        // The zero character makes an empty string, not a string of one zero byte. The model still
        // expects storage: one allocation of 1 byte for the terminator.
        const std::string one(c == 0 ? "" : std::string(1, c));
        model::assign(m, &one, heap);
        break;
    }
    case 3:
    case 4:
    case 5: {  // integer constructors with a radix
        const uint32_t value = in.u32();
        // A third of the draws stay in 0..39, which keeps valid radixes frequent while still
        // giving 0 (taken as 10) and the refused 1 and 37..39. The others use any byte value.
        const unsigned char radix =
            in.byte() % 3 == 0 ? static_cast<unsigned char>(in.byte() % 40) : in.byte();
        s.~TextString();
        std::string text;
        bool rendered = false;
        // The same 32 bits are read in three ways. With radix 10, 0xFFFFFFFF becomes "255" as
        // unsigned char, "-1" as int and "4294967295" as unsigned int.
        if (op == 3) {
            new (&s) TextString(static_cast<unsigned char>(value), radix);
            rendered = model::rendering(static_cast<uint8_t>(value), radix, false, text);
        } else if (op == 4) {
            new (&s) TextString(static_cast<int>(static_cast<int32_t>(value)), radix);
            rendered = model::rendering(static_cast<int32_t>(value), radix, true, text);
        } else {
            new (&s) TextString(static_cast<unsigned int>(value), radix);
            rendered = model::rendering(value, radix, false, text);
        }
        model::discard(m);
        // A refused radix leaves the model without storage and expects no allocation.
        if (rendered) {
            model::assign(m, &text, heap);
        }
        break;
    }
    case 6: {  // copy assignment, itself included
        const unsigned b = slot();
        const RefString source = ref[b];
        s = str(b);
        // Self-assignment must neither allocate nor change anything, so the model is left alone.
        if (b != a) {
            model::assign(m, source, heap);
        }
        break;
    }
    case 7: {  // assignment from a zero-terminated text
        std::string holder;
        const std::string* modelText = nullptr;
        const char* text = this->text(holder, modelText);
        s = text;
        model::assign(m, modelText, heap);
        break;
    }
    case 8: {  // assignText with a count at least the text's length
        std::string holder;
        const std::string* modelText = nullptr;
        const char* text = this->text(holder, modelText);
        // Nothing has run yet, so leaving before the closing snapshot comparison loses nothing;
        // execute() still checks every string.
        if (text == nullptr) {
            return;  // a null text is not allowed here
        }
        // The count may exceed the text by up to 3, and the surplus becomes zeros that belong to
        // the length: "ab" with count 4 gives length 4.
        const uint32_t count = static_cast<uint32_t>(strlen(text)) + in.byte() % 4;
        s.assignText(text, count);
        model::assignText(m, *modelText, count, heap);
        break;
    }
    case 9:
    case 10: {  // reserve, resizeStorage
        const uint8_t b = in.byte();
        // Signed, so that a count below zero is skipped on the 32-bit target
        // too (there size_t arithmetic would wrap it to a large count).
        const int64_t count = b < 128 ? b % 48 : static_cast<int64_t>(m.t.size()) + (b % 8) - 4;
        if (count < 0 || count > UINT32_MAX) {
            return;
        }
        const bool got = op == 9 ? s.reserve(static_cast<unsigned>(count))
                                 : s.resizeStorage(static_cast<unsigned>(count));
        const bool expected = op == 9 ? model::reserve(m, static_cast<uint64_t>(count), heap)
                                      : model::resizeStorage(m, static_cast<uint64_t>(count), heap);
        expectEqual(name, "result", got, expected);
        break;
    }
    case 11:
        s.discard();
        model::discard(m);
        break;
    case 12: {  // concat of a string, itself included
        const unsigned b = slot();
        const RefString other = ref[b];
        const bool got = s.concat(str(b));
        const bool expected = model::concat(m, other, heap);
        expectEqual(name, "result", got, expected);
        break;
    }
    case 13: {  // the counted core
        std::string holder;
        const std::string* modelText = nullptr;
        const char* text = this->text(holder, modelText);
        // A null text is paired with counts 0..3. The model refuses null before it looks at the
        // count, so even a count of 0 must return false.
        const uint32_t count = (text ? static_cast<uint32_t>(strlen(text)) : 0) + in.byte() % 4;
        const bool got = s.concat(text, count);
        const bool expected = model::concat(m, modelText, count, heap);
        expectEqual(name, "result", got, expected);
        break;
    }
    case 14: {
        // An empty text, unlike null, succeeds without allocating, so a string without storage
        // stays without it.
        std::string holder;
        const std::string* modelText = nullptr;
        const char* text = this->text(holder, modelText);
        const bool got = s.concat(text);
        const bool expected = model::concatText(m, modelText, heap);
        expectEqual(name, "result", got, expected);
        break;
    }
    case 15: {
        const char c = in.character();
        // Here a zero character is appended as a real byte and the length grows by one, unlike in
        // the character constructor.
        const bool got = s.concat(c);
        const bool expected = model::concatChar(m, c, heap);
        expectEqual(name, "result", got, expected);
        break;
    }
    case 16:
    case 17:
    case 18: {  // decimal appends
        const uint32_t value = in.u32();
        std::string digits;
        bool got = false;
        // Radix 10 is accepted by rendering(), so its result needs no test. The unsigned char form
        // keeps only the low 8 bits: 0x1FF appends "255".
        if (op == 16) {
            got = s.concat(static_cast<unsigned char>(value));
            model::rendering(static_cast<uint8_t>(value), 10, false, digits);
        } else if (op == 17) {
            got = s.concat(static_cast<int>(static_cast<int32_t>(value)));
            model::rendering(static_cast<int32_t>(value), 10, true, digits);
        } else {
            got = s.concat(static_cast<unsigned int>(value));
            model::rendering(value, 10, false, digits);
        }
        const bool expected = model::concatText(m, &digits, heap);
        expectEqual(name, "result", got, expected);
        break;
    }
    case 19: {  // charAt and the read-only index operator
        readOnly = true;
        const uint32_t i = index(m.t.size());
        // The const reference selects the read-only operator[]; through `s` the call would take
        // the writable one, which case 20 tests.
        const TextString& c = s;
        expectEqual(name, "charAt", c.charAt(i), model::charAt(m, i));
        expectEqual(name, "operator[] const", c[i], model::charAt(m, i));
        break;
    }
    case 20: {  // the writable index operator
        const uint32_t i = index(m.t.size());
        const char v = in.character();
        char& ref = s[i];
        if (i < m.t.size() && m.has) {
            if (&ref != s.buffer + i) {
                fail("%s: reference to the wrong byte", name);
            }
            m.t[i] = v;
        } else {
            // Out of range, the reference must be to the shared spare character, and it must read
            // as zero although an earlier operation may have written to it.
            if (&ref != &TextString::spareChar || ref != 0) {
                fail("%s: out of range did not give a zeroed spare character", name);
            }
        }
        // Written in both cases on purpose: out of range it leaves the spare character dirty, so
        // the next such access shows whether it is zeroed again.
        ref = v;
        break;
    }
    case 21: {
        const uint32_t i = index(m.t.size());
        const char v = in.character();
        s.setChar(i, v);
        // An index outside the text must have no effect. A zero written inside it leaves the
        // length unchanged and creates an embedded zero.
        if (i < m.t.size()) {
            m.t[i] = v;
        }
        break;
    }
    case 22: {  // compare, ordering, equals of strings
        readOnly = true;
        const unsigned b = slot();
        const TextString& x = s;
        const TextString& y = str(b);
        const int c = model::compare(m, ref[b]);
        expectEqual(name, "compare sign", model::sign(x.compare(y)), c);
        expectEqual(name, "<", x < y, c < 0);
        expectEqual(name, ">", x > y, c > 0);
        expectEqual(name, "<=", x <= y, c <= 0);
        expectEqual(name, ">=", x >= y, c >= 0);
        // Equality is not the same as compare() giving 0. "a" and "a" followed by a zero byte
        // compare as equal, since comparison stops at the zero, but their lengths differ and
        // equals must be false.
        expectEqual(name, "equals", x.equals(y), model::equals(m, ref[b]));
        break;
    }
    case 23: {
        readOnly = true;
        std::string holder;
        const std::string* modelText = nullptr;
        const char* text = this->text(holder, modelText);
        const TextString& x = s;
        expectEqual(name, "equals", x.equals(text), model::equalsText(m, modelText));
        break;
    }
    case 24: {
        readOnly = true;
        const unsigned b = slot();
        const TextString& x = s;
        // The model holds copies and cannot tell that both operands are one object, so it is told.
        expectEqual(name, "equalsNoCase", x.equalsNoCase(str(b)),
                    model::equalsNoCase(m, ref[b], a == b));
        break;
    }
    case 25: {
        readOnly = true;
        const unsigned b = slot();
        const uint32_t offset = index(m.t.size());
        const TextString& x = s;
        expectEqual(name, "startsWith", x.startsWith(str(b)), model::startsWith(m, ref[b]));
        expectEqual(name, "startsWith at", x.startsWith(str(b), offset),
                    model::startsWith(m, ref[b], offset));
        expectEqual(name, "endsWith", x.endsWith(str(b)), model::endsWith(m, ref[b]));
        break;
    }
    case 26: {
        readOnly = true;
        const uint8_t how = in.byte();
        const uint32_t size = how % 24;
        const uint32_t i = index(m.t.size());
        const TextString& x = s;
        // A null destination must be tolerated for sizes 0..15 (240..255 modulo 24). There is no
        // buffer to compare, so only the unchanged strings are checked afterwards.
        if (how >= 240) {
            x.copyOut(nullptr, size, i);
            break;
        }
        // A heap buffer of exactly `size` bytes, so an overrun is caught.
        std::vector<char> dest(size);
        for (uint32_t k = 0; k < size; ++k) {
            // A pattern that varies by position and, for k below 24, contains no zero byte, so a
            // missing terminator or a write behind it shows up in the comparison.
            dest[k] = static_cast<char>(0xA5 ^ k);
        }
        const std::vector<char> expected = model::copyOut(m, dest, i);
        char* buffer = size ? new char[size] : nullptr;
        // With size 0 there is no room even for a terminator; the valid pointer to this byte
        // proves that nothing is written.
        char spare = 0x5A;
        if (size) {
            memcpy(buffer, dest.data(), size);
        }
        x.copyOut(size ? buffer : &spare, size, i);
        const bool ok = size ? memcmp(buffer, expected.data(), size) == 0 : spare == 0x5A;
        delete[] buffer;
        if (!ok) {
            fail("%s: buffer of %u bytes at index %u differs", name, size, i);
        }
        break;
    }
    case 27: {
        readOnly = true;
        const char c = in.character();
        const uint32_t from = index(m.t.size());
        const TextString& x = s;
        // A search for the zero character can find the terminator: in "abc" the expected result is
        // 3. In an empty string it is -1, because the start is already at the end.
        expectEqual(name, "indexOf(c)", x.indexOf(c), model::indexOf(m, c, 0));
        expectEqual(name, "indexOf(c, from)", x.indexOf(c, from), model::indexOf(m, c, from));
        break;
    }
    case 28: {
        readOnly = true;
        const unsigned b = slot();
        const uint32_t from = index(m.t.size());
        const TextString& x = s;
        expectEqual(name, "indexOf(s)", x.indexOf(str(b)), model::indexOf(m, ref[b], 0));
        expectEqual(name, "indexOf(s, from)", x.indexOf(str(b), from),
                    model::indexOf(m, ref[b], from));
        break;
    }
    case 29: {
        readOnly = true;
        const char c = in.character();
        const uint32_t from = index(m.t.size());
        const TextString& x = s;
        // For an empty string this wraps to UINT32_MAX, which the model treats as out of range and
        // answers with -1.
        const uint32_t last = static_cast<uint32_t>(m.t.size()) - 1;
        expectEqual(name, "lastIndexOf(c)", x.lastIndexOf(c), model::lastIndexOf(m, c, last));
        expectEqual(name, "lastIndexOf(c, from)", x.lastIndexOf(c, from),
                    model::lastIndexOf(m, c, from));
        break;
    }
    case 30: {
        readOnly = true;
        const unsigned b = slot();
        const uint32_t from = index(m.t.size());
        const TextString& x = s;
        // The last position where the needle still fits: 5 for a length of 7 and a needle of 2. If
        // the needle is longer the subtraction wraps, but the model returns -1 before using it.
        const uint32_t start = static_cast<uint32_t>(m.t.size() - ref[b].t.size());
        expectEqual(name, "lastIndexOf(s)", x.lastIndexOf(str(b)),
                    model::lastIndexOf(m, ref[b], start));
        expectEqual(name, "lastIndexOf(s, from)", x.lastIndexOf(str(b), from),
                    model::lastIndexOf(m, ref[b], from));
        break;
    }
    case 31: {  // substring, then its result assigned to a string
        const uint32_t from = index(m.t.size());
        const bool both = in.byte() % 2 == 0;
        // The one-argument form ends at the length. A start behind the end is then swapped with
        // it: from 50 in a text of 10 becomes the range 10..50, is cut to 10..10 and gives an
        // empty string.
        const uint32_t to = both ? index(m.t.size()) : static_cast<uint32_t>(m.t.size());
        const unsigned target = slot();
        const RefString source = m;
        const TextString& x = s;
        TextString part = both ? x.substring(from, to) : x.substring(from);
        // The model predicts an allocation for an initial empty result and another if the cut
        // outgrows it: a cut of "abc" expects 1 byte, then 4.
        RefString expected = model::substring(source, from, to, heap);
        // Checked before the assignment, because the target may be the source itself and the
        // closing loop would then exempt it.
        if (!same(others[a], s)) {
            fail("%s: the source's block changed", name);
        }
        checkString("substring result", part, expected);
        str(target) = part;
        model::assign(ref[target], expected, heap);
        changes = static_cast<int>(target);
        break;
    }
    case 32: {
        const char f = in.character();
        const char w = in.character();
        s.replace(f, w);
        // Replacement ends at the first zero that was there before the call. Replacing 'a' by zero
        // in "aaa" still changes all three, and the length stays 3.
        model::replaceChar(m, f, w);
        break;
    }
    case 33: {  // replace a text by a text; either may be the string itself
        const unsigned b = slot();
        const unsigned c = slot();
        const RefString find = ref[b];
        const RefString with = ref[c];
        s.replace(str(b), str(c));
        // Replacing "a" by "xy" in "banana" finds 1, 3 and 5 and needs 6 + 3 = 9 characters, so a
        // block of 10 bytes is expected if the capacity is below 9. When the replacement is the
        // string itself and the search text is shorter, a separate copy is counted first, even if
        // nothing is found.
        model::replace(m, find, with, b == a, c == a, heap);
        break;
    }
    case 34:
        s.lowerCase();
        model::lowerCase(m);
        break;
    case 35:
        s.upperCase();
        model::upperCase(m);
        break;
    case 36:
        s.trim();
        // Only the length shrinks; storage and capacity stay, even when the text was all white
        // space and becomes empty.
        model::trim(m);
        break;
    case 37: {
        readOnly = true;
        int64_t expected = 0;
        if (m.has) {
            // The board's 32-bit atol: strtol saturating at 32 bits.
            const long v = strtol(m.t.c_str(), nullptr, 10);
            // Needed where long has 64 bits: "3000000000" parses in full there and is cut to
            // 2147483647. A string without storage expects 0.
            expected = v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v);
        }
        const TextString& x = s;
        expectEqual(name, "toInteger", static_cast<int64_t>(x.toInteger()), expected);
        break;
    }
    default:
        break;
    }

    // For a read-only operation even string `a` must be untouched; otherwise only the string named
    // by `changes` is exempt. This also covers bytes behind the terminator, which checkString()
    // does not look at.
    for (unsigned i = 0; i < kSlots; ++i) {
        if ((readOnly || static_cast<int>(i) != changes) && !same(others[i], str(i))) {
            fail("%s: string %u changed (operation on %u)", name, i, a);
        }
    }
}

}  // namespace

// libFuzzer calls this once before the first input. The seam is a function-local static, so the
// pointer stays valid for all later runs.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    trace = getenv("FUZZ_TRACE") != nullptr;
    static AllocationSeam theSeam;
    seam = &theSeam;
    return 0;
}

// Each input starts with fresh strings and models, and the strings are destroyed when `run` leaves
// scope. TextString::spareChar is static and carries its value over, which the zero check in the
// writable index case allows for.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Run run(data, size);
    run.execute();
    return 0;
}
