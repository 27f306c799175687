// SPDX-License-Identifier: MIT
// 1000 appends of an 8-character text to an empty TextString beside
// std::string::append and beside the exact-fit floor (one realloc per growth
// and the copy); the same after reserving the room, for information.
#include <cstdlib>
#include <cstring>
#include <string>

#include <boardrt/TextString.h>

#include "BenchPairs.h"

namespace {

const char kPiece[] = "abcdefgh";
constexpr int kAppends = 1000;

// The piece as a text whose length only a run-time strlen can tell, as the
// library meets it; every side measures it on every append.
const char* opaquePiece()
{
    const char* piece = kPiece;
    benchmark::DoNotOptimize(piece);
    return piece;
}

void oursAppend(benchmark::State& state)
{
    for (auto _ : state) {
        TextString s;
        for (int i = 0; i < kAppends; ++i) {
            s.concat(opaquePiece());
        }
        benchmark::DoNotOptimize(s.buffer);
    }
}

void peerAppend(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kAppends; ++i) {
            s.append(opaquePiece());
        }
        benchmark::DoNotOptimize(s.data());
    }
}

// The length of the literal is folded at build time: no strlen at all.
void peerAppendConstant(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kAppends; ++i) {
            s.append(kPiece);
        }
        benchmark::DoNotOptimize(s.data());
    }
}

// The least that exact-fit growth costs: measure the text, grow the block to
// exactly the new length plus one byte, copy the text with its terminator.
void floorAppend(benchmark::State& state)
{
    for (auto _ : state) {
        char* block = nullptr;
        size_t length = 0;
        for (int i = 0; i < kAppends; ++i) {
            const char* piece = opaquePiece();
            const size_t count = strlen(piece);
            char* grown = static_cast<char*>(realloc(block, length + count + 1));
            if (grown == nullptr) {
                break;
            }
            block = grown;
            memcpy(block + length, piece, count + 1);
            length += count;
        }
        benchmark::DoNotOptimize(block);
        free(block);
    }
}

void oursAppendReserved(benchmark::State& state)
{
    for (auto _ : state) {
        TextString s;
        s.reserve(8 * kAppends);
        for (int i = 0; i < kAppends; ++i) {
            s.concat(opaquePiece());
        }
        benchmark::DoNotOptimize(s.buffer);
    }
}

void peerAppendReserved(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s;
        s.reserve(8 * kAppends);
        for (int i = 0; i < kAppends; ++i) {
            s.append(opaquePiece());
        }
        benchmark::DoNotOptimize(s.data());
    }
}

}  // namespace

BOARDRT_BENCH_PAIR("append_1000x8", 2.9, oursAppend, peerAppend);
BOARDRT_BENCH_PAIR("append_1000x8/floor", 1.15, oursAppend, floorAppend);
BOARDRT_BENCH_PAIR("append_1000x8/constant", 0, oursAppend, peerAppendConstant);
BOARDRT_BENCH_PAIR("append_1000x8_reserved", 0, oursAppendReserved, peerAppendReserved);
