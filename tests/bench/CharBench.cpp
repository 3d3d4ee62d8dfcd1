// Text conversion and formatting against the C library doing the same job: 1 MiB of Japanese
// text converted 932 -> UTF-16 and UTF-16 -> UTF-8 (iconv), and "%d %s %f" formatted (snprintf).
//   build/tests/bench/char_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <string>
#include <vector>

#include "text/VqChar.h"

using namespace ViRez;

namespace {

// About 1 MiB of Japanese prose in 932 (kanji, kana, punctuation, some ASCII and half-width
// kana), made by iconv so that the peer's view of the text is the reference.
const std::vector<char>& JapaneseCp932()
{
    // The lambda runs once, on the first call. Callers fetch the text before their timed loop, so
    // building it is not measured.
    static const std::vector<char> text = [] {
        const std::u16string sentence =
            u"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。"
            u"何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。"
            u"Version 1.2 (テスト) ｶﾀｶﾅ ＡＢＣ　全角スペース、句読点。\r\n";
        std::u16string wide;
        while (wide.size() * 2 < (1u << 20) * 1.1) wide += sentence;
        // iconv_open takes the target encoding first, then the source.
        iconv_t cd = iconv_open("CP932", "UTF-16LE");
        // A UTF-16 unit becomes at most two bytes in 932, so twice the unit count is enough.
        std::vector<char> out(wide.size() * 2 + 1);
        char* in = reinterpret_cast<char*>(wide.data());
        size_t inLeft = wide.size() * 2, outLeft = out.size();
        char* outPointer = out.data();
        iconv(cd, &in, &inLeft, &outPointer, &outLeft);
        iconv_close(cd);
        out.resize(1u << 20);
        // Cut on a character boundary and terminate.
        size_t end = 0;
        // Stopping while two bytes remain ahead keeps a two-byte character whole: from i = size -
        // 3 it ends at size - 1, which still leaves room for the terminator within 1 MiB.
        for (size_t i = 0; i + 2 < out.size();) {
            const unsigned char b = static_cast<unsigned char>(out[i]);
            // These ranges are lead bytes; half-width kana (0xA1 to 0xDF) take one byte. 0x82 0xA0
            // advances by 2, 0xB6 by 1. A trail byte can look like a lead byte, so the walk has to
            // begin at the start of the text.
            const size_t n = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
            i += n;
            end = i;
        }
        out.resize(end);
        // The terminator counts in size(), so users of this vector include it in their byte
        // counts.
        out.push_back(0);
        return out;
    }();
    return text;
}

const std::vector<char16_t>& JapaneseUtf16()
{
    static const std::vector<char16_t> text = [] {
        const std::vector<char>& source = JapaneseCp932();
        // Each 932 byte yields at most one UTF-16 unit, so the source's size is enough.
        std::vector<char16_t> out(source.size() + 1);
        Char_ConvertString(source.data(), TEXTCODE_SHIFT_JIS, out.data(), TEXTCODE_UTF16LE);
        // Cuts the unused tail but keeps the terminator, so size() counts it here too.
        out.resize(Char_WideStrLen(out.data()) + 1);
        return out;
    }();
    return text;
}

// Times one iconv conversion of the whole source per iteration; bytes and outBytes are byte
// counts, even for UTF-16.
void ConvertWithIconv(benchmark::State& state, const char* to, const char* from, const void* source, size_t bytes,
                      size_t outBytes)
{
    iconv_t cd = iconv_open(to, from);
    // iconv_open signals failure with -1, not null. The return keeps the timed loop from running
    // on a bad descriptor.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<char> out(outBytes);
    for (auto _ : state) {
        // Null buffers put the descriptor back in its initial state, so no pass depends on the one
        // before.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv advances the pointers and lowers the counts, so they are set afresh for each pass.
        // It takes a non-const pointer but does not write to the input.
        char* in = const_cast<char*>(static_cast<const char*>(source));
        char* outPointer = out.data();
        size_t inLeft = bytes, outLeft = out.size();
        iconv(cd, &in, &inLeft, &outPointer, &outLeft);
        // Makes the output count as used, so the compiler cannot drop the writes to it.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    // Throughput is measured in input bytes, as in the ViRez counterparts, so the two rates
    // compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Cp932ToUtf16_ViRez(benchmark::State& state)
{
    const std::vector<char>& source = JapaneseCp932();
    std::vector<char16_t> out(source.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Char_ConvertString(source.data(), TEXTCODE_SHIFT_JIS, out.data(), TEXTCODE_UTF16LE));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void BM_Cp932ToUtf16_Iconv(benchmark::State& state)
{
    const std::vector<char>& source = JapaneseCp932();
    // One 932 byte becomes at most one two-byte unit, hence the doubling.
    ConvertWithIconv(state, "UTF-16LE", "CP932", source.data(), source.size(), source.size() * 2 + 2);
}

void BM_Utf16ToUtf8_ViRez(benchmark::State& state)
{
    const std::vector<char16_t>& source = JapaneseUtf16();
    // A UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair takes four for its two
    // units.
    std::vector<char> out(source.size() * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Char_ConvertString(source.data(), TEXTCODE_UTF16LE, out.data(), TEXTCODE_UTF8));
        benchmark::ClobberMemory();
    }
    // size() counts 16-bit units, so it is doubled to give bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size() * 2));
}

void BM_Utf16ToUtf8_Iconv(benchmark::State& state)
{
    const std::vector<char16_t>& source = JapaneseUtf16();
    ConvertWithIconv(state, "UTF-8", "UTF-16LE", source.data(), source.size() * 2, source.size() * 3);
}

void BM_Format_ViRez(benchmark::State& state)
{
    char buffer[256];
    int value = 0;
    for (auto _ : state) {
        Char_Format(TEXTCODE_SHIFT_JIS, 0, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, buffer, "%d %s %f", value, "player",
                    3.14159 * value);
        // A new value each pass keeps the formatted numbers changing.
        ++value;
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
}

void BM_Format_Snprintf(benchmark::State& state)
{
    char buffer[256];
    int value = 0;
    for (auto _ : state) {
        // Same format and arguments as the ViRez case: the third pass, with value 2, writes "2
        // player 6.283180".
        std::snprintf(buffer, sizeof buffer, "%d %s %f", value, "player", 3.14159 * value);
        ++value;
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_Cp932ToUtf16_ViRez);
BENCHMARK(BM_Cp932ToUtf16_Iconv);
BENCHMARK(BM_Utf16ToUtf8_ViRez);
BENCHMARK(BM_Utf16ToUtf8_Iconv);
BENCHMARK(BM_Format_ViRez);
BENCHMARK(BM_Format_Snprintf);
