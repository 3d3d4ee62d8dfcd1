// Text from files and callers in any code: Char_ConvertString between every pair of codes, the
// character walks over malformed text, and the formatter with a fuzzed format (no %s, so that
// every argument it can take is a number) into a bounded buffer.
//
// Input: byte 0 picks the code of the text (and of the format), byte 1 the bound of the
// formatter's buffer; the rest is the text, cut to whole units and zero-terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/VqChar.h"

using namespace ViRez;

namespace {

const TEXT_CODE kCodes[] = {TEXTCODE_SHIFT_JIS, TEXTCODE_GB2312,  TEXTCODE_UHC,     TEXTCODE_BIG5,
                            TEXTCODE_WESTERN,   TEXTCODE_UTF8,    TEXTCODE_UTF16LE, TEXTCODE_UTF16BE,
                            TEXTCODE_UTF32LE,   TEXTCODE_UTF32BE, static_cast<TEXT_CODE>(437)};
constexpr int kKnownCodes = 10;

void Check(bool condition)
{
    if (!condition) std::abort();
}

bool EndsWithZeroUnit(const uint8_t* data, size_t size, int unit)
{
    if (size < static_cast<size_t>(unit)) return false;
    for (int i = 1; i <= unit; ++i)
        if (data[size - i] != 0) return false;
    return true;
}

// The text in an exact-sized block, so that a read past its terminator is seen.
std::vector<uint8_t> Terminated(const uint8_t* data, size_t size, int unit)
{
    std::vector<uint8_t> text(data, data + size - size % unit);
    text.insert(text.end(), unit, 0);
    return text;
}

void FuzzConversions(const std::vector<uint8_t>& text, TEXT_CODE from)
{
    for (TEXT_CODE to : kCodes) {
        const int measured = Char_ConvertString(text.data(), from, nullptr, to);
        Check(measured >= 0);
        uint8_t* out = static_cast<uint8_t*>(std::malloc(measured ? measured : 1));
        Check(Char_ConvertString(text.data(), from, out, to) == measured);
        const int unit = Char_GetUnitSize(to);
        if (unit > 0 && Char_GetUnitSize(from) > 0) Check(EndsWithZeroUnit(out, measured, unit));
        std::free(out);
    }
}

void FuzzWalks(std::vector<uint8_t> text, TEXT_CODE code)
{
    const int count = Char_CountChars(text.data(), code);
    Check(count >= 0);
    Check(Char_GetNthChar(text.data(), code, count + 1) == nullptr || Char_GetUnitSize(code) < 0);
    Char_StrChr(code, text.data(), 'a');
    Char_StrUpper(code, text.data());
    Check(Char_CountChars(text.data(), code) == count);
}

void FuzzFormat(std::vector<uint8_t> format, TEXT_CODE code, size_t bound)
{
    // Every argument the format can take is a number: no %s. Each '%' takes at most one number
    // and one double, each '*' one number; beyond kLimit of them the rest become plain text.
    constexpr int kLimit = 20;
    int taken = 0;
    for (uint8_t& byte : format) {
        if (byte == 's' || byte == 'S') byte = 'd';
        if (byte == '%' || byte == '*') {
            if (taken == kLimit) byte = '.';
            else ++taken;
        }
    }
    uint8_t* out = static_cast<uint8_t*>(std::malloc(bound ? bound : 1));
    const int result = Char_FormatBounded(
        code, code == TEXTCODE_UTF16LE, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, out, bound, format.data(),
        1LL, 0.5, -2LL, -1e300, 0x7FFFFFFFLL, 1e-310, -1LL, 123.456, 0x8000000000000000LL, 0.0, 65LL, -0.0,
        0x3042LL, 1e20, 255LL, 3.5, 7LL, 9.99, 100LL, 1.0 / 3, 42LL, 2.5, 0LL, -7.25, 1LL, 0.5, -2LL, -1e300,
        0x7FFFFFFFLL, 1e-310, -1LL, 123.456, 0x8000000000000000LL, 0.0, 65LL, -0.0, 0x3042LL, 1e20, 255LL, 3.5,
        7LL, 9.99, 100LL, 1.0 / 3, 42LL, 2.5, 0LL, -7.25);
    const int unit = Char_GetUnitSize(code);
    if (result == 0) {
        Check(unit > 0 && bound >= static_cast<size_t>(unit));
        // The text ends in a zero unit inside the bound.
        bool terminated = false;
        for (size_t i = 0; i + unit <= bound && !terminated; i += unit)
            terminated = EndsWithZeroUnit(out, i + unit, unit);
        Check(terminated);
    } else {
        Check(unit < 0 || bound < static_cast<size_t>(unit));
    }
    std::free(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const TEXT_CODE code = kCodes[data[0] % std::size(kCodes)];
    const size_t bound = data[1] * 8u + data[0] / std::size(kCodes) % 8;
    const int unit = Char_GetUnitSize(code) > 0 ? Char_GetUnitSize(code) : 1;
    const std::vector<uint8_t> text = Terminated(data + 2, size - 2, unit);
    FuzzConversions(text, code);
    FuzzWalks(text, code);
    if (data[0] % std::size(kCodes) < kKnownCodes) FuzzFormat(text, code, bound);
    return 0;
}
