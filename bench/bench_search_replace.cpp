// SPDX-License-Identifier: MIT
// Growing text replacement and the searches of TextString, each beside the
// same work done with std::string; the cost of the replacement from 1 000 to
// 1 000 000 bytes. The replacement works in place, so each of its iterations
// first copies the text into the string afresh; the copy_in pairs measure
// that copy alone.
#include <string>

#include <boardrt/TextString.h>

#include "BenchPairs.h"

namespace {

// `length` bytes of x with an a every `spacing` bytes.
std::string sparseText(size_t length, size_t spacing)
{
    std::string text(length, 'x');
    for (size_t i = spacing / 2; i < length; i += spacing) {
        text[i] = 'a';
    }
    return text;
}

// The text of the replacement benchmarks: 1000 occurrences in 100 000
// bytes, the same density at every length.
std::string replaceText(size_t length)
{
    return sparseText(length, 100);
}

// A fresh string holding the text, then every a replaced by bb.
void replaceInFresh(benchmark::State& state, size_t length)
{
    const std::string text = replaceText(length);
    const TextString find("a"), with("bb");
    TextString s;
    for (auto _ : state) {
        s.discard();
        s = text.c_str();
        s.replace(find, with);
        benchmark::DoNotOptimize(s.buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

// Two passes over a std::string: count, then build the result in one
// reserved string.
void rebuildTwoPass(benchmark::State& state, size_t length)
{
    const std::string text = replaceText(length);
    const std::string find = "a", with = "bb";
    for (auto _ : state) {
        size_t count = 0;
        for (size_t at = text.find(find); at != std::string::npos;
             at = text.find(find, at + find.size())) {
            ++count;
        }
        std::string out;
        out.reserve(text.size() + count * (with.size() - find.size()));
        size_t r = 0;
        for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, r)) {
            out.append(text, r, at - r).append(with);
            r = at + find.size();
        }
        out.append(text, r, std::string::npos);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

// A fresh copy of the text alone, in each kind of string: the part of the
// replacement pairs that is not the replacement.
void copyInFresh(benchmark::State& state, size_t length)
{
    const std::string text = replaceText(length);
    TextString s;
    for (auto _ : state) {
        s.discard();
        s = text.c_str();
        benchmark::DoNotOptimize(s.buffer);
    }
}

void copyStd(benchmark::State& state, size_t length)
{
    const std::string text = replaceText(length);
    for (auto _ : state) {
        std::string s = text;
        benchmark::DoNotOptimize(s.data());
    }
}

template <size_t Length>
void oursReplace(benchmark::State& state)
{
    replaceInFresh(state, Length);
}

template <size_t Length>
void peerReplace(benchmark::State& state)
{
    rebuildTwoPass(state, Length);
}

template <size_t Length>
void oursCopy(benchmark::State& state)
{
    copyInFresh(state, Length);
}

template <size_t Length>
void peerCopy(benchmark::State& state)
{
    copyStd(state, Length);
}

// The pair with a goal: 1000 occurrences in 100 000 bytes. The others show
// how the cost grows with the length at the same density (one occurrence
// every 100 bytes).
BOARDRT_BENCH_PAIR("replace_a_by_bb_1k", 0, oursReplace<1000>, peerReplace<1000>);
BOARDRT_BENCH_PAIR("replace_a_by_bb_10k", 0, oursReplace<10000>, peerReplace<10000>);
BOARDRT_BENCH_PAIR("replace_a_by_bb_100k", 1.5, oursReplace<100000>, peerReplace<100000>);
BOARDRT_BENCH_PAIR("replace_a_by_bb_1M", 0, oursReplace<1000000>, peerReplace<1000000>);
BOARDRT_BENCH_PAIR("copy_in_1k", 0, oursCopy<1000>, peerCopy<1000>);
BOARDRT_BENCH_PAIR("copy_in_10k", 0, oursCopy<10000>, peerCopy<10000>);
BOARDRT_BENCH_PAIR("copy_in_100k", 0, oursCopy<100000>, peerCopy<100000>);
BOARDRT_BENCH_PAIR("copy_in_1M", 0, oursCopy<1000000>, peerCopy<1000000>);

// Searches in 100 000 bytes of a repeating alphabet, all from the middle.
// The forward searches find their target at 90 % of the text, the backward
// ones at 10 %, so each walks four tenths of it.
constexpr size_t kSearchLength = 100000;

std::string searchText()
{
    std::string text;
    while (text.size() < kSearchLength) {
        text += "abcdefghijklmnopqrstuvw";
    }
    text.resize(kSearchLength);
    text.replace(kSearchLength / 10, 6, "needle");
    text.replace(kSearchLength * 9 / 10, 6, "needle");
    text[kSearchLength / 10 + 6] = 'Z';
    text[kSearchLength * 9 / 10 + 6] = 'Z';
    return text;
}

void BM_TextStringIndexOfChar(benchmark::State& state)
{
    const TextString s(searchText().c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.indexOf('Z', kSearchLength / 2));
    }
}

void BM_StdStringFindChar(benchmark::State& state)
{
    const std::string s = searchText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.find('Z', kSearchLength / 2));
    }
}
BOARDRT_BENCH_PAIR("indexOf_char", 0, BM_TextStringIndexOfChar, BM_StdStringFindChar);

void BM_TextStringIndexOfText(benchmark::State& state)
{
    const TextString s(searchText().c_str());
    const TextString needle("needleZ");
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.indexOf(needle, kSearchLength / 2));
    }
}

void BM_StdStringFindText(benchmark::State& state)
{
    const std::string s = searchText();
    const std::string needle = "needleZ";
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.find(needle, kSearchLength / 2));
    }
}
BOARDRT_BENCH_PAIR("indexOf_text", 0, BM_TextStringIndexOfText, BM_StdStringFindText);

void BM_TextStringLastIndexOfChar(benchmark::State& state)
{
    const TextString s(searchText().c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.lastIndexOf('Z', kSearchLength / 2));
    }
}

void BM_StdStringRfindChar(benchmark::State& state)
{
    const std::string s = searchText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.rfind('Z', kSearchLength / 2));
    }
}
BOARDRT_BENCH_PAIR("lastIndexOf_char", 0, BM_TextStringLastIndexOfChar, BM_StdStringRfindChar);

void BM_TextStringLastIndexOfText(benchmark::State& state)
{
    const TextString s(searchText().c_str());
    const TextString needle("needleZ");
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.lastIndexOf(needle, kSearchLength / 2));
    }
}

void BM_StdStringRfindText(benchmark::State& state)
{
    const std::string s = searchText();
    const std::string needle = "needleZ";
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.rfind(needle, kSearchLength / 2));
    }
}
BOARDRT_BENCH_PAIR("lastIndexOf_text", 0, BM_TextStringLastIndexOfText, BM_StdStringRfindText);

// The backward text search from the end: one strnlen finds where the text
// ends (an occurrence counts only before its first zero byte), then memrchr
// and memcmp go backwards from there and stop at the first match. On a text
// with an occurrence every 100 bytes the match is found at once, so the
// strnlen over the whole text is nearly all of the cost.
void BM_TextStringLastIndexOfTextDense(benchmark::State& state)
{
    const TextString s(sparseText(kSearchLength, 100).c_str());
    const TextString needle("xax");
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.lastIndexOf(needle));
    }
}

void BM_StdStringRfindTextDense(benchmark::State& state)
{
    const std::string s = sparseText(kSearchLength, 100);
    const std::string needle = "xax";
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.rfind(needle));
    }
}
BOARDRT_BENCH_PAIR("lastIndexOf_text_dense", 0, BM_TextStringLastIndexOfTextDense,
                   BM_StdStringRfindTextDense);

}  // namespace
