// Growing text replacement and the searches of TextString, each beside the
// same work done with std::string; the cost of the replacement from 1 000 to
// 1 000 000 bytes.
#include "BenchPairs.h"
#include "TextString.h"

#include <string>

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
        for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + find.size())) {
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

// The pair with a goal: 1000 occurrences in 100 000 bytes.
void oursReplace100k(benchmark::State& state)
{
    replaceInFresh(state, 100000);
}

void peerReplace100k(benchmark::State& state)
{
    rebuildTwoPass(state, 100000);
}
BOARDRT_BENCH_PAIR("replace_a_by_bb_100k", 1.5, oursReplace100k, peerReplace100k);

// How the cost grows with the length, at the same density.
void BM_ReplaceGrowing(benchmark::State& state)
{
    replaceInFresh(state, static_cast<size_t>(state.range(0)));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReplaceGrowing)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);

void BM_TwoPassRebuild(benchmark::State& state)
{
    rebuildTwoPass(state, static_cast<size_t>(state.range(0)));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TwoPassRebuild)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);

// The fresh copy alone, to tell the replacement's own cost.
void BM_FreshCopy(benchmark::State& state)
{
    const std::string text = replaceText(static_cast<size_t>(state.range(0)));
    TextString s;
    for (auto _ : state) {
        s.discard();
        s = text.c_str();
        benchmark::DoNotOptimize(s.buffer);
    }
}
BENCHMARK(BM_FreshCopy)->RangeMultiplier(10)->Range(1000, 1000000);

// Searches in 100 000 bytes of a repeating alphabet. The forward searches
// find their target at 90 % of the text, the backward ones at 10 %, so both
// look at nine tenths of it.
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

// The backward text search scans forwards from the start and restarts after
// every match: on a text with an occurrence every 100 bytes it costs one
// search per occurrence before the start position.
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
BOARDRT_BENCH_PAIR("lastIndexOf_text_dense", 0, BM_TextStringLastIndexOfTextDense, BM_StdStringRfindTextDense);

}  // namespace

