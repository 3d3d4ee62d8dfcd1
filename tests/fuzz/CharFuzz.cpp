// Text from files and callers in any code: Char_ConvertString between every pair of codes, UTF-8
// through UTF-32 and back, the character walks over malformed text, and the formatter with a
// fuzzed format into a bounded buffer, each of its fields given arguments of the types the field
// takes.
//
// Input: byte 0 picks the code of the text (and of the format), byte 1 the bound of the
// formatter's buffer; the rest is the text, cut to whole units and zero-terminated.
#include <algorithm>
#include <cmath>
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

// UTF-8 read as far as the conversions read it comes back byte for byte through UTF-32: the
// decoder takes exactly the spellings the encoder writes, values above U+10FFFF included.
void FuzzUtf8RoundTrip(const std::vector<uint8_t>& text)
{
    std::vector<uint8_t> utf32(static_cast<size_t>(Char_ConvertString(text.data(), TEXTCODE_UTF8, nullptr, TEXTCODE_UTF32LE)));
    Char_ConvertString(text.data(), TEXTCODE_UTF8, utf32.data(), TEXTCODE_UTF32LE);
    std::vector<uint8_t> back(static_cast<size_t>(Char_ConvertString(utf32.data(), TEXTCODE_UTF32LE, nullptr, TEXTCODE_UTF8)));
    Char_ConvertString(utf32.data(), TEXTCODE_UTF32LE, back.data(), TEXTCODE_UTF8);
    Check(!back.empty() && back.size() <= text.size() && std::equal(back.begin(), back.end() - 1, text.begin()));
}

void FuzzWalks(std::vector<uint8_t> text, TEXT_CODE code)
{
    const int count = Char_CountChars(text.data(), code);
    Check(count >= 0);
    Check(Char_GetNthChar(text.data(), code, count + 1) == nullptr || Char_GetUnitSize(code) < 0);
    Char_StrChr(code, text.data(), 'a');
    if (Char_GetUnitSize(code) > 0) {
        Check(Char_StrCmp(code, text.data(), text.data()) == 0);
        // The text from its second character on is found in the text.
        int first = 0;
        Char_DecodeChar(text.data(), code, &first);
        if (count > 1 && first > 0) Check(Char_StrStr(code, text.data(), text.data() + first) != nullptr);
    }
    Char_StrUpper(code, text.data());
    Check(Char_CountChars(text.data(), code) == count);
}

// What one conversion field of the formatter takes from the argument list: a number of '*'
// widths and precisions (each an int), then a value of its conversion's type.
enum class ValueType { None, Int, Unsigned, LongLong, UnsignedLongLong, Pointer, Double };

struct FormatField {
    size_t Start;  // byte offset of the field's '%'
    int Stars;
    ValueType Value;
};

void SkipNumber(const uint8_t*& f, TEXT_CODE code)
{
    for (int length = 0;; f += length) {
        const unsigned c = Char_DecodeChar(f, code, &length);
        if (c < '0' || c > '9') return;
    }
}

// Walks the format character by character as the formatter does and lists its fields.
std::vector<FormatField> ScanFields(const uint8_t* format, TEXT_CODE code)
{
    std::vector<FormatField> fields;
    const uint8_t* f = format;
    for (;;) {
        int length = 0;
        const unsigned c = Char_DecodeChar(f, code, &length);
        if (c == 0) break;
        const uint8_t* start = f;
        f += length;
        if (c != '%') continue;
        int nextLength = 0;
        if (Char_DecodeChar(f, code, &nextLength) == '%') {
            f += nextLength;
            continue;
        }
        FormatField field{static_cast<size_t>(start - format), 0, ValueType::None};
        bool widthStarted = false, precisionStarted = false, lengthSeen = false, wide = false;
        for (bool done = false; !done;) {
            int unitLength = 0;
            const unsigned u = Char_DecodeChar(f, code, &unitLength);
            switch (u) {
            case ' ':
            case '#':
            case '+':
            case '-':
                if (widthStarted) done = true;
                else f += unitLength;
                break;
            case '.':
                if (precisionStarted) {
                    done = true;
                } else {
                    widthStarted = precisionStarted = true;
                    f += unitLength;
                }
                break;
            case '*':
                if (lengthSeen) {
                    done = true;
                } else {
                    ++field.Stars;
                    f += unitLength;
                }
                break;
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
                if (lengthSeen) {
                    done = true;
                } else if (precisionStarted) {
                    SkipNumber(f, code);
                } else if (u == '0' && !widthStarted) {
                    f += unitLength;
                } else {
                    widthStarted = true;
                    SkipNumber(f, code);
                }
                break;
            case 'h':
            case 'l':
            case 'w':
            case 'I': {
                widthStarted = precisionStarted = lengthSeen = true;
                f += unitLength;
                wide = false;
                int l1 = 0, l2 = 0;
                const unsigned next = Char_DecodeChar(f, code, &l1);
                if (u == 'l' && next == 'l') {
                    wide = true;
                    f += l1;
                } else if (u == 'I' && (next == '3' || next == '6')) {
                    const unsigned after = Char_DecodeChar(f + l1, code, &l2);
                    if ((next == '3' && after == '2') || (next == '6' && after == '4')) {
                        wide = next == '6';
                        f += l1 + l2;
                    }
                }
                break;
            }
            case 'd':
            case 'i':
                field.Value = wide ? ValueType::LongLong : ValueType::Int;
                f += unitLength, done = true;
                break;
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                field.Value = wide ? ValueType::UnsignedLongLong : ValueType::Unsigned;
                f += unitLength, done = true;
                break;
            case 'c':
            case 'C':
                field.Value = ValueType::Unsigned;
                f += unitLength, done = true;
                break;
            case 'p':
            case 's':
            case 'S':
                field.Value = ValueType::Pointer;
                f += unitLength, done = true;
                break;
            case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A':
                field.Value = ValueType::Double;
                f += unitLength, done = true;
                break;
            case 'n':
            case 'Z':
                f += unitLength, done = true;
                break;
            default:  // ends the field unread
                done = true;
                break;
            }
        }
        fields.push_back(field);
    }
    return fields;
}

// Text that every string conversion can read in any code: "a" as one-, two- and four-byte units.
alignas(8) const uint8_t kAnyText[16] = {'a', 0, 0, 0};

// Formats one piece of the format into a bounded buffer and checks the result.
template <typename... Arguments>
void FormatPiece(const std::vector<uint8_t>& piece, TEXT_CODE code, size_t bound, Arguments... arguments)
{
    uint8_t* out = static_cast<uint8_t*>(std::malloc(bound ? bound : 1));
    const int result = Char_FormatBounded(code, code == TEXTCODE_UTF16LE, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, out,
                                          bound, piece.data(), arguments...);
    const int unit = Char_GetUnitSize(code);
    if (result == 0) {
        Check(unit > 0 && bound >= static_cast<size_t>(unit));
        // The text ends in a zero unit inside the bound.
        bool terminated = false;
        for (size_t i = 0; i + unit <= bound && !terminated; i += unit) terminated = EndsWithZeroUnit(out, i + unit, unit);
        Check(terminated);
    } else {
        Check(unit < 0 || bound < static_cast<size_t>(unit));
    }
    std::free(out);
}

// The value of a field, of its conversion's type, after its star arguments.
template <typename... Stars>
void FormatWithValue(const std::vector<uint8_t>& piece, TEXT_CODE code, size_t bound, ValueType value, unsigned pick,
                     Stars... stars)
{
    static const long long kIntegers[] = {0, 1, -1, 42, 0x7FFFFFFFLL, -0x7FFFFFFFLL - 1, 0x3042, 255, INT64_MIN};
    static const double kDoubles[] = {0.5, -1e300, 1e-310, 123.456, 0.0, -0.0, 1e20, 1.0 / 3, -7.25, 9.99,
                                      HUGE_VAL, -HUGE_VAL, std::nan("")};
    const long long integer = kIntegers[pick % std::size(kIntegers)];
    switch (value) {
    case ValueType::None: FormatPiece(piece, code, bound, stars...); break;
    case ValueType::Int: FormatPiece(piece, code, bound, stars..., static_cast<int>(integer)); break;
    case ValueType::Unsigned: FormatPiece(piece, code, bound, stars..., static_cast<unsigned>(integer)); break;
    case ValueType::LongLong: FormatPiece(piece, code, bound, stars..., integer); break;
    case ValueType::UnsignedLongLong: FormatPiece(piece, code, bound, stars..., static_cast<unsigned long long>(integer)); break;
    case ValueType::Pointer: FormatPiece(piece, code, bound, stars..., static_cast<const void*>(kAnyText)); break;
    case ValueType::Double: FormatPiece(piece, code, bound, stars..., kDoubles[pick % std::size(kDoubles)]); break;
    }
}

// The format is cut before every field, so that each call holds at most one field and gets
// exactly the arguments of its types: an int per '*' (fields with more than three are left out)
// and one value of its conversion's type.
void FuzzFormat(const std::vector<uint8_t>& format, TEXT_CODE code, size_t bound)
{
    static const int kStars[] = {5, -3, 0, 40, 100000, -100000, 1};
    const size_t unit = static_cast<size_t>(Char_GetUnitSize(code));
    const std::vector<FormatField> fields = ScanFields(format.data(), code);
    const size_t end = format.size() - unit;  // where the terminator starts
    auto slice = [&](size_t from, size_t to) {
        std::vector<uint8_t> piece(format.begin() + static_cast<std::ptrdiff_t>(from),
                                   format.begin() + static_cast<std::ptrdiff_t>(to));
        piece.insert(piece.end(), unit, 0);
        return piece;
    };
    // The text in front of the first field, with no arguments.
    FormatPiece(slice(0, fields.empty() ? end : fields[0].Start), code, bound);
    for (size_t i = 0; i < fields.size(); ++i) {
        const FormatField& field = fields[i];
        const std::vector<uint8_t> piece = slice(field.Start, i + 1 < fields.size() ? fields[i + 1].Start : end);
        const unsigned pick = static_cast<unsigned>(i);
        const int s0 = kStars[pick % std::size(kStars)], s1 = kStars[(pick + 3) % std::size(kStars)];
        const int s2 = kStars[(pick + 5) % std::size(kStars)];
        switch (field.Stars) {
        case 0: FormatWithValue(piece, code, bound, field.Value, pick); break;
        case 1: FormatWithValue(piece, code, bound, field.Value, pick, s0); break;
        case 2: FormatWithValue(piece, code, bound, field.Value, pick, s0, s1); break;
        case 3: FormatWithValue(piece, code, bound, field.Value, pick, s0, s1, s2); break;
        default: break;
        }
    }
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
    if (code == TEXTCODE_UTF8) FuzzUtf8RoundTrip(text);
    FuzzWalks(text, code);
    if (data[0] % std::size(kCodes) < kKnownCodes) FuzzFormat(text, code, bound);
    return 0;
}
