// The library's printf engine: formats into any text code, converts %s and %c arguments from the
// narrow or wide code, and writes floating-point values with its own digit method ("1.#INF00",
// three-digit exponents).
#include "text/VqChar.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"

namespace ViRez {

namespace {

// Expands a printf-style format into a caller's buffer in a chosen text code; the format itself is
// read in that same code. The variadic and va_list entry points lead to one core, which decodes
// the format into 32-bit character values, walks them, gathers each conversion into a field and
// passes it to the formatter for its type. Arguments come from one shared list, so fields must be
// read in format order. The formatters write through a shared cursor that tracks the room left;
// floating-point text is built in a local area first, because padding needs its length.
constexpr char kDigitTable[] = "0123456789abcdef0123456789ABCDEF";

// Infinities and NaNs cut to n characters (index n, 1-7).
constexpr const char* kNanTexts[8] = {"", "1", "1.", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
// Where cutting drops a character that counts as "more than half", the last one kept moves up by
// one, as a digit would in rounding: "1.#INF" cut to four characters ends in J instead of I, and
// cut to three it ends in $ instead of #.
constexpr const char* kInfinityTexts[8] = {"", "1", "1.", "1.$", "1.#J", "1.#IO", "1.#INF", "1.#INF"};

// Converted %s text up to this size, terminator included, stays on the stack; longer text goes to
// the heap.
constexpr int kStringAreaBytes = 512;
// Has to hold the longest integer part of a double (309 digits) as well as the point and fraction.
// The precision clamps below are all derived from it.
constexpr int kBodyCapacity = 1024;
constexpr int kMaxNumber = 0x7FFFFFFF;

// LENGTH_NONE and LENGTH_32 read the same 32-bit argument; only LENGTH_16 and LENGTH_64 change how
// an integer is taken from the list.
enum LengthModifier { LENGTH_NONE, LENGTH_16, LENGTH_32, LENGTH_64 };

// Where the formatted text goes. limit is the room for text, the terminator's room excluded;
// once a character does not fit, nothing more is written (a character is never split).
struct Output {
    uint8_t* buffer;
    // Byte offset of the next write. It stays at or below limit, which is why limit - pos can be
    // computed unsigned without wrapping.
    size_t pos;
    size_t limit;
    int code;
    int unit;
    // Stays set once set, even if a shorter character would still fit later; otherwise the result
    // could have a gap in the middle instead of being a clean prefix.
    bool full;
};

inline void PutChar(Output& out, unsigned value)
{
    if (out.full) return;
    // ASCII in a single-byte-unit code needs no encoding, so the common case skips
    // Char_EncodeChar. Codes with wider units must take the general path even for ASCII.
    if (out.unit == 1 && value < 0x80) {
        if (out.pos == out.limit) {
            out.full = true;
            return;
        }
        out.buffer[out.pos++] = static_cast<uint8_t>(value);
        return;
    }
    uint8_t encoded[8];
    const int n = Char_EncodeChar(value, out.code, encoded);
    // The character is encoded aside first, so its full size is known before a byte reaches the
    // buffer.
    if (static_cast<size_t>(n) > out.limit - out.pos) {
        out.full = true;
        return;
    }
    std::memcpy(out.buffer + out.pos, encoded, n);
    out.pos += n;
}

// A count of zero or less writes nothing, so callers pass their padding without clamping it. The
// test of full also ends a huge width as soon as the buffer is used up.
inline void PutRepeated(Output& out, unsigned value, long long count)
{
    for (; count > 0 && !out.full; --count) PutChar(out, value);
}

inline void PutAscii(Output& out, const char* text, int length)
{
    for (int i = 0; i < length && !out.full; ++i) PutChar(out, static_cast<unsigned char>(text[i]));
}

// Copies units of text that is already in the output code; at the limit it stops before the
// first character that does not fit.
void PutUnits(Output& out, const uint8_t* text, size_t units)
{
    if (out.full) return;
    size_t bytes = units * out.unit;
    // Text that fits whole is copied in one block; only text that has to be cut pays for the walk
    // character by character.
    if (bytes <= out.limit - out.pos) {
        Memory_Copy(out.buffer + out.pos, text, static_cast<uint32_t>(bytes));
        out.pos += bytes;
        return;
    }
    while (bytes > 0) {
        int length = Char_GetCharBytes(text, out.code);
        // Forces progress of at least one unit, since a step of zero would loop forever.
        if (length <= 0) length = out.unit;
        // A character whose stated length runs past the remaining bytes, as after a cut by
        // precision, is limited to what is left, so bytes cannot wrap below zero.
        const size_t step = static_cast<size_t>(length) < bytes ? static_cast<size_t>(length) : bytes;
        if (step > out.limit - out.pos) {
            out.full = true;
            return;
        }
        std::memcpy(out.buffer + out.pos, text, step);
        out.pos += step;
        text += step;
        bytes -= step;
    }
}

// One conversion field while it is being parsed. The three "started" and "seen" flags enforce the
// order flags, width, precision, length: each later part closes the earlier ones.
struct Field {
    bool alt = false, zero = false, left = false, plus = false, space = false;
    // -1 means not given. A negative value taken through * is treated the same way by the
    // formatters, for width and precision alike.
    int width = -1;
    int precision = -1;
    bool widthStarted = false, precisionStarted = false, lengthSeen = false;
    LengthModifier length = LENGTH_NONE;
};

// Lays out one integer from its magnitude and a separate sign. The order is space padding, sign,
// prefix, zero padding, precision zeros, digits: 42 with "%+08d" gives "+0000042", and with
// "%8.3d" five spaces and "042".
void Char_FormatInteger(Output& out, uint64_t value, bool negative, bool isSigned, int radix, bool alt, bool zero,
                        bool left, bool plus, bool space, int width, int precision, bool upper)
{
    if (width < 0) width = 0;
    const bool precisionGiven = precision >= 0;
    // The default of one digit is what prints a plain zero: the digit loop yields nothing for 0,
    // and the zero fill below then supplies the single '0'.
    if (!precisionGiven) precision = 1;
    // Zero padding gives way to left alignment and to an explicit precision, which already sets
    // the number of zeros.
    if (left || precisionGiven) zero = false;
    char sign = 0;
    if (isSigned && radix == 10) {
        sign = negative ? '-' : plus ? '+' : space ? ' ' : 0;
        alt = false;
    }
    // Digits are stored lowest first and printed backwards. The smallest radix passed in is 8, so
    // a 64-bit value needs at most 22 of them.
    char digits[64];
    int digitCount = 0;
    if (value == 0 && precision == 0) {
        digits[digitCount++] = '0';
    } else {
        // The upper-case digits start 16 entries into the table.
        const char* table = kDigitTable + (upper ? 16 : 0);
        for (; value != 0; value /= radix) digits[digitCount++] = table[value % radix];
    }
    const long long zeroFill = precision > digitCount ? precision - digitCount : 0;
    const char* prefix = "";
    if (alt && radix == 8) prefix = "0";
    if (alt && radix == 16) prefix = upper ? "0X" : "0x";
    const int prefixLength = static_cast<int>(std::strlen(prefix));
    // May be negative when the text is wider than the field; PutRepeated then writes nothing. The
    // 64-bit type keeps the sum from overflowing with a precision near the int maximum.
    const long long padding = width - ((sign ? 1 : 0) + prefixLength + zeroFill + digitCount);
    if (!left && !zero) PutRepeated(out, ' ', padding);
    if (sign) PutChar(out, sign);
    PutAscii(out, prefix, prefixLength);
    if (!left && zero) PutRepeated(out, '0', padding);
    PutRepeated(out, '0', zeroFill);
    while (digitCount > 0 && !out.full) PutChar(out, digits[--digitCount]);
    if (left) PutRepeated(out, ' ', padding);
}

void Char_FormatChar(Output& out, unsigned value, bool zero, bool left, int width)
{
    // The character counts as one column, however many bytes it takes in the output code.
    const long long padding = width > 1 ? width - 1 : 0;
    if (left) {
        PutChar(out, value);
        PutRepeated(out, ' ', padding);
    } else {
        PutRepeated(out, zero ? '0' : ' ', padding);
        PutChar(out, value);
    }
}

void Char_FormatString(Output& out, const void* text, bool zero, bool left, int width, int precision)
{
    // The length is measured before the precision is applied, so the text must be terminated even
    // when a precision is given. Length, precision and width all count units of the output code,
    // not characters.
    long long length = Char_StrLen(out.code, text);
    if (precision >= 0 && precision < length) length = precision;
    const long long padding = width > length ? width - length : 0;
    const uint8_t* units = static_cast<const uint8_t*>(text);
    if (left) {
        PutUnits(out, units, static_cast<size_t>(length));
        PutRepeated(out, ' ', padding);
    } else {
        PutRepeated(out, zero ? '0' : ' ', padding);
        PutUnits(out, units, static_cast<size_t>(length));
    }
}

// The ASCII body of one floating-point conversion. Precisions are clamped beforehand so that the
// body fits; Add still refuses to go past the area.
struct Body {
    char text[kBodyCapacity];
    int length = 0;
    void Add(char c)
    {
        // Characters past the area are dropped silently. The text has no terminator; length alone
        // marks its end.
        if (length < kBodyCapacity) text[length++] = c;
    }
    void Add(const char* s)
    {
        while (*s) Add(*s++);
    }
};

// fmod(value, radix) and fmod(value, 1) of a value >= 0, with the cheap exact forms where they
// give the same result (fmod is exact, and so is subtracting the integer part).
inline double ModRadix(double value, double radix) { return value < radix ? value : std::fmod(value, radix); }
// Expects a finite value; callers sort out infinities and NaNs first, since infinity minus
// infinity would give NaN.
inline double Fraction(double value) { return value - std::trunc(value); }

inline int ClampPrecision(int precision, int room) { return precision > room ? room : precision; }

// Writes the text that stands for an infinity or NaN, shaped like a number with the given
// precision. The sign is left to the caller.
void Char_FloatSpecialText(Body& body, bool isNan, bool alt, bool zeroFill, int precision)
{
    if (precision < 0) precision = 6;
    precision = ClampPrecision(precision, kBodyCapacity - 16);
    if (precision == 0) {
        body.Add(alt ? "1." : "1");
        return;
    }
    const int d = isNan ? 5 : 4;
    // Two characters for "1." plus one per precision digit, up to the full text. For an infinity,
    // precision 3 gives n = 5 and "1.#IO"; precision 6 gives n = 6, and the zero fill adds 6 + 2 -
    // 6 = 2 zeros.
    const int n = precision >= d ? d + 2 : precision + 2;
    body.Add(isNan ? kNanTexts[n] : kInfinityTexts[n]);
    if (zeroFill)
        for (int i = precision + 2 - n; i > 0; --i) body.Add('0');
}

// Adds the rounding step to x. Near the top of the double range the sum would be infinite: then
// x is divided by the radix instead and *bias counts the powers that the exponent must get back.
inline void RoundUp(double& x, double scale, double radix, int* bias)
{
    const double next = x + scale;
    // A null bias is for the fixed form, whose step is at most 1 and cannot push a finite double
    // to infinity.
    if (std::isinf(next) && bias != nullptr) {
        x = x / radix + scale / radix;
        ++*bias;
    } else {
        x = next;
    }
}

// Integer digits of x >= 0 (at least 1).
int IntegerDigitCount(double x)
{
    int count = 1;
    for (; x >= 10; x /= 10) ++count;
    return count;
}

// Writes x, which must be finite and not negative, without an exponent. Digits are first cut off,
// not rounded; if the remainder is above half, one unit of the last place is added to x and all
// digits are made again, so that a carry can run into the integer part.
void Char_FloatToFixed(Body& body, double x, bool alt, int precision)
{
    if (precision < 0) precision = 6;
    // Room for the integer digits (one more for a carry), the point and the fraction digits.
    precision = ClampPrecision(precision, kBodyCapacity - IntegerDigitCount(x) - 2);
    // Filled lowest digit first, then added to the body in reverse. The largest double has 309
    // integer digits.
    char integerDigits[400];
    int integerCount;
    char fraction[kBodyCapacity];
    bool rounded = false;
    for (;;) {
        double frac = Fraction(x);
        double whole = x - frac;
        integerCount = 0;
        // The loops below give no digit for a zero whole part, so the leading 0 is written here.
        if (x < 1) {
            integerDigits[integerCount++] = '0';
        } else {
            // Below 2^53 the whole part and every step of the loop are exact integers.
            for (; whole >= 0x1p53; whole = (whole - std::trunc(std::fmod(whole, 10.0))) / 10)
                integerDigits[integerCount++] = static_cast<char>('0' + static_cast<int>(std::fmod(whole, 10.0)));
            // What remains is below 2^53, so the conversion to an integer is exact and cheap
            // integer division can finish the digits.
            for (uint64_t w = static_cast<uint64_t>(whole); w != 0; w /= 10)
                integerDigits[integerCount++] = static_cast<char>('0' + w % 10);
        }
        // Ends as the weight of the last printed digit, 0.01 for precision 2, which is the step
        // that rounding adds.
        double scale = 1;
        for (int i = 0; i < precision; ++i) {
            scale /= 10;
            frac *= 10;
            const double digit = std::trunc(ModRadix(frac, 10.0));
            fraction[i] = static_cast<char>('0' + static_cast<int>(digit));
            frac -= digit;
        }
        // The next digit decides: 1.237 with precision 2 leaves 0.7, and 7 > 5, so x becomes 1.247
        // and the second pass cuts it to 1.24. Exactly half does not round up. Without the rounded
        // flag the second pass would see the same remainder and add again.
        if (!rounded && ModRadix(frac * 10, 10.0) > 5) {
            RoundUp(x, scale, 10, nullptr);
            rounded = true;
            continue;
        }
        break;
    }
    while (integerCount > 0) body.Add(integerDigits[--integerCount]);
    // With the # flag the point is kept even when no digits follow it.
    if (precision > 0 || alt) body.Add('.');
    for (int i = 0; i < precision; ++i) body.Add(fraction[i]);
}

// Normalises x >= 0 to one digit before the point, takes count digits after it and rounds once
// (the shared first steps of the exponent and general forms). Returns the exponent; x becomes the
// rounded value.
int DecimalDigits(double& x, int count, char* firstDigit, char* digits)
{
    // These two outlive the passes of the loop: rounded allows one correction only, and bias holds
    // powers of ten that RoundUp took out of x.
    bool rounded = false;
    int bias = 0;
    for (;;) {
        double m = x, scale = 1;
        int e = 0;
        // Zero cannot be scaled to reach 1, so the loop would not end; it keeps exponent 0 and
        // digit 0.
        if (x != 0) {
            if (x < 1) {
                do {
                    m *= 10;
                    --e;
                    // scale follows the exponent, so after the digit loop it is the weight of the
                    // last digit in terms of the unscaled x.
                    scale /= 10;
                } while (m < 1);
            } else if (x >= 10) {
                do {
                    m /= 10;
                    ++e;
                    scale *= 10;
                } while (m >= 10);
            }
        }
        *firstDigit = static_cast<char>('0' + static_cast<int>(std::trunc(m)));
        double frac = Fraction(m);
        for (int i = 0; i < count; ++i) {
            scale /= 10;
            frac *= 10;
            const double digit = std::trunc(ModRadix(frac, 10.0));
            digits[i] = static_cast<char>('0' + static_cast<int>(digit));
            frac -= digit;
        }
        // Starting over from the changed x also renormalises it. 9.996 with two digits becomes
        // 10.006, and the second pass yields 1.00 with exponent 1 instead of a two-digit leading
        // part.
        if (!rounded && ModRadix(frac * 10, 10.0) > 5) {
            RoundUp(x, scale, 10, &bias);
            rounded = true;
            continue;
        }
        // The largest double with no digits after the point shows the bias: adding 1e308 would
        // overflow, so x becomes about 2.8e307 with bias 1, and the result is digit 2 with
        // exponent 307 + 1 = 308.
        return e + bias;
    }
}

// Three digits are enough for a double, whose decimal exponents stay between -324 and 309 even
// after rounding. An exponent of 5 is written as e+005.
void AddExponent(Body& body, int e, bool upper)
{
    body.Add(upper ? 'E' : 'e');
    body.Add(e < 0 ? '-' : '+');
    const int magnitude = e < 0 ? -e : e;
    body.Add(static_cast<char>('0' + magnitude / 100 % 10));
    body.Add(static_cast<char>('0' + magnitude / 10 % 10));
    body.Add(static_cast<char>('0' + magnitude % 10));
}

void Char_FloatToExponent(Body& body, double x, bool alt, int precision, bool upper)
{
    if (precision < 0) precision = 6;
    // The 16 characters held back cover the leading digit, the point and the five characters of
    // the exponent.
    precision = ClampPrecision(precision, kBodyCapacity - 16);
    char first;
    char digits[kBodyCapacity];
    const int e = DecimalDigits(x, precision, &first, digits);
    body.Add(first);
    if (precision > 0 || alt) body.Add('.');
    for (int i = 0; i < precision; ++i) body.Add(digits[i]);
    AddExponent(body, e, upper);
}

void Char_FloatToGeneral(Body& body, double x, bool alt, int precision, bool upper)
{
    if (precision < 0) precision = 6;
    // The precision counts significant digits here, the leading one included, so there has to be
    // at least one.
    if (precision == 0) precision = 1;
    precision = ClampPrecision(precision, kBodyCapacity - 16);
    char first;
    char digits[kBodyCapacity];
    // The exponent is taken after rounding, and that decides the form: 999999.7 at the default
    // precision rounds to 1000000 with exponent 6, which is no longer below 6, so it prints as
    // 1e+006.
    const int e = DecimalDigits(x, precision - 1, &first, digits);
    // Index of the last digit worth keeping; -1 means that all digits after the point are zeros.
    // Trailing zeros are dropped unless the # flag asks for them.
    int lastNonZero = -1;
    for (int i = 0; i < precision - 1; ++i)
        if (digits[i] != '0') lastNonZero = i;
    if ((e >= 0 && e < precision) || (e >= -4 && e < 0)) {
        // Turns digits counted after the leading one into digits after the decimal point. 0.5 has
        // exponent -1 and no further digits, giving -1 + 1 + 1 = 1. 1500 has lastNonZero 0 and
        // exponent 3, giving -2, which becomes 0.
        int fixedDigits = alt ? precision - 1 - e : lastNonZero + 1 - e;
        if (fixedDigits < 0) fixedDigits = 0;
        Char_FloatToFixed(body, x, alt, fixedDigits);
        return;
    }
    // Counts the leading digit too: with lastNonZero at -1 the count is 1, and neither point nor
    // fraction is written.
    const int count = alt ? precision : lastNonZero + 2;
    body.Add(first);
    if (count > 1 || alt) body.Add('.');
    for (int i = 0; i < count - 1; ++i) body.Add(digits[i]);
    AddExponent(body, e, upper);
}

// Writes x, finite and not negative, as a hexadecimal fraction with a binary exponent, using the
// same cut, round once and repeat scheme as the decimal forms. 0.75 is scaled to 1.5 with exponent
// -1 and prints as 0x1.800000p-1.
void Char_FloatToHex(Body& body, double x, bool alt, int precision, bool upper)
{
    if (precision < 0) precision = 6;
    precision = ClampPrecision(precision, kBodyCapacity - 16);
    const char* table = kDigitTable + (upper ? 16 : 0);
    char digits[kBodyCapacity];
    char first;
    int e;
    bool rounded = false;
    int bias = 0;
    for (;;) {
        double m = x, scale = 1;
        e = 0;
        if (x != 0) {
            // Scales by 2 until 1 <= m < 2, so the leading digit is 1 for a nonzero value,
            // subnormals included.
            if (x < 1) {
                do {
                    m *= 2;
                    --e;
                    scale *= 0.5;
                } while (m < 1);
            } else if (x >= 2) {
                do {
                    m *= 0.5;
                    ++e;
                    scale *= 2;
                } while (m >= 2);
            }
        }
        first = static_cast<char>('0' + static_cast<int>(std::trunc(m)));
        double frac = Fraction(m);
        for (int i = 0; i < precision; ++i) {
            frac *= 16;
            scale /= 16;
            const double digit = std::trunc(ModRadix(frac, 16.0));
            digits[i] = table[static_cast<int>(digit)];
            frac -= digit;
        }
        // Half of the radix 16 is 8. The step is added to the unscaled x, so a carry past 2 shows
        // up as a higher exponent on the next pass: 1.99 with precision 0 becomes 2.99 and prints
        // as 0x1p+1.
        if (!rounded && ModRadix(frac * 16, 16.0) > 8) {
            // The radix here is 2, not 16, because bias must count in the same powers as e.
            RoundUp(x, scale, 2, &bias);
            rounded = true;
            continue;
        }
        break;
    }
    e += bias;
    body.Add("0x");
    body.Add(first);
    if (precision > 0 || alt) body.Add('.');
    for (int i = 0; i < precision; ++i) body.Add(digits[i]);
    body.Add(upper ? 'P' : 'p');
    body.Add(e < 0 ? '-' : '+');
    char exponent[12];
    int count = 0;
    // The test of count lets an exponent of 0 still give one digit.
    for (int magnitude = e < 0 ? -e : e; count == 0 || magnitude != 0; magnitude /= 10)
        exponent[count++] = static_cast<char>('0' + magnitude % 10);
    while (count > 0) body.Add(exponent[--count]);
}

// Splits off the sign, builds the unsigned text in a Body, then pads as integers are padded: zeros
// go between sign and digits. -1.5 with "%08.2f" has four body characters and a sign, so three
// zeros give "-0001.50".
void Char_FormatFloat(Output& out, double x, unsigned conversion, const Field& field)
{
    bool zero = field.zero, plus = field.plus, space = field.space;
    const bool isNan = std::isnan(x), isInfinity = std::isinf(x);
    const bool special = isNan || isInfinity;
    bool negative;
    if (special) {
        // A NaN gets no minus sign whatever its sign bit says; a comparison could not tell it
        // anyway.
        negative = isInfinity && x < 0;
    } else {
        // Negative zero compares equal to zero and is therefore printed without a minus.
        negative = x < 0;
        x = std::fabs(x);
    }
    const int width = field.width < 0 ? 0 : field.width;
    if (field.left) zero = false;
    if (plus) space = false;
    if (negative) plus = space = false;
    const bool upper = conversion == 'E' || conversion == 'G' || conversion == 'A';

    Body body;
    switch (conversion) {
    case 'f':
        if (special) Char_FloatSpecialText(body, isNan, field.alt, true, field.precision);
        else Char_FloatToFixed(body, x, field.alt, field.precision);
        break;
    case 'e':
    case 'E':
        if (special) {
            Char_FloatSpecialText(body, isNan, field.alt, true, field.precision);
            body.Add(upper ? 'E' : 'e');
            body.Add("+000");
        } else {
            Char_FloatToExponent(body, x, field.alt, field.precision, upper);
        }
        break;
    case 'g':
    case 'G':
        if (special) {
            // In this form the precision includes the leading digit, while the special text counts
            // characters after the point, hence one less: the default 6 becomes 5.
            const int precision = field.precision < 0 ? 5 : field.precision == 0 ? 0 : field.precision - 1;
            Char_FloatSpecialText(body, isNan, field.alt, false, precision);
        } else {
            Char_FloatToGeneral(body, x, field.alt, field.precision, upper);
        }
        break;
    default:  // 'a', 'A'
        if (special) {
            body.Add("00");
            Char_FloatSpecialText(body, isNan, field.alt, true, field.precision);
            body.Add(upper ? 'P' : 'p');
            body.Add("+0");
        } else {
            Char_FloatToHex(body, x, field.alt, field.precision, upper);
        }
        break;
    }

    const char sign = negative ? '-' : plus ? '+' : space ? ' ' : 0;
    const long long padding = static_cast<long long>(width) - ((sign ? 1 : 0) + body.length);
    if (!field.left && !zero) PutRepeated(out, ' ', padding);
    if (sign) PutChar(out, sign);
    if (!field.left && zero) PutRepeated(out, '0', padding);
    PutAscii(out, body.text, body.length);
    if (field.left) PutRepeated(out, ' ', padding);
}

// %s and %S: the string is converted to the output code when its code differs.
void FormatStringArgument(Output& out, const void* text, TEXT_CODE argumentCode, const Field& field)
{
    // A null string prints nothing, not even the padding of its width. Its argument has already
    // been taken, so later fields still read the right ones.
    if (text == nullptr) return;
    // Text already in the output code is used in place, with no copy.
    if (argumentCode == out.code) {
        Char_FormatString(out, text, field.zero, field.left, field.width, field.precision);
        return;
    }
    // Aligned for the widest text unit, the 32-bit codes.
    alignas(4) uint8_t area[kStringAreaBytes];
    const TEXT_CODE outputCode = static_cast<TEXT_CODE>(out.code);
    // The measuring call includes the terminator, which Char_FormatString needs to find the length
    // of the converted text. Precision and width therefore apply after conversion.
    const int size = Char_ConvertString(text, argumentCode, nullptr, outputCode);
    void* converted = area;
    if (size > kStringAreaBytes) {
        converted = VQ_ALLOC(static_cast<size_t>(size));
        if (converted == nullptr) return;
    }
    Char_ConvertString(text, argumentCode, converted, outputCode);
    Char_FormatString(out, converted, field.zero, field.left, field.width, field.precision);
    if (converted != area) VQ_FREE(converted);
}

// Reads a run of decimal digits starting at text (its first character is a digit); saturates.
int ReadNumber(const uint32_t*& text)
{
    long long value = 0;
    for (;;) {
        const uint32_t c = *text;
        if (c < '0' || c > '9') return static_cast<int>(value);
        value = value * 10 + (c - '0');
        // Clamping at each digit keeps the 64-bit value from overflowing however long the run is.
        // The remaining digits are still consumed, so none of them is printed as text.
        if (value > kMaxNumber) value = kMaxNumber;
        ++text;
    }
}

// Reads one character `u` (the unit at f) of a conversion field's flags, width, precision or
// length into `field`, moving f past what it read. False when the character does not belong to
// the field there (it is left at f). The units after f are readable up to two past the format's
// terminator.
bool ReadFieldSpec(Field& field, uint32_t u, const uint32_t*& f, va_list* arguments)
{
    switch (u) {
    case ' ':
    case '#':
    case '+':
    case '-':
        // Flags are accepted only before the width, precision or length.
        if (field.widthStarted) return false;
        if (u == ' ') field.space = true;
        if (u == '#') field.alt = true;
        if (u == '+') field.plus = true;
        if (u == '-') field.left = true;
        ++f;
        return true;
    case '.':
        if (field.precisionStarted) return false;
        field.widthStarted = field.precisionStarted = true;
        // A point with no digits after it means precision 0, not the default.
        field.precision = 0;
        ++f;
        return true;
    case '*':
        if (field.lengthSeen) return false;
        // The argument is taken right here, before the value to be converted, so width, precision
        // and value must be passed in that order.
        if (field.precisionStarted) field.precision = va_arg(*arguments, int);
        else field.width = va_arg(*arguments, int);
        ++f;
        return true;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        if (field.lengthSeen) return false;
        if (field.precisionStarted) {
            field.precision = ReadNumber(f);
        } else if (u == '0' && !field.widthStarted) {
            field.zero = true;
            ++f;
        } else {
            field.widthStarted = true;
            field.width = ReadNumber(f);
        }
        return true;
    case 'h':
    case 'l':
    case 'w':
    case 'I': {
        // A length closes all earlier parts; after it flags, point, digits and * are refused.
        field.widthStarted = field.precisionStarted = field.lengthSeen = true;
        ++f;
        field.length = u == 'h' ? LENGTH_16 : LENGTH_32;
        const uint32_t next = f[0];
        if (u == 'l' && next == 'l') {
            field.length = LENGTH_64;
            ++f;
        } else if (u == 'I' && (next == '3' || next == '6')) {
            const uint32_t after = f[1];
            if ((next == '3' && after == '2') || (next == '6' && after == '4')) {
                field.length = next == '6' ? LENGTH_64 : LENGTH_32;
                f += 2;
            }
        }
        return true;
    }
    default: return false;
    }
}

// The characters that end a conversion field and are read with it.
bool IsConversion(uint32_t u)
{
    // strchr also matches the terminator of its list, so 0 has to be excluded first, or the end of
    // the format would count as a conversion.
    return u != 0 && u < 0x80 && std::strchr("ZdiouxXpncCsSeEfgGaA", static_cast<int>(u)) != nullptr;
}

// The conversion `u` of a read field: its argument taken from `arguments` and written to `out`
// (Z and n take nothing and write nothing). %c, %s take the format's own code, %C, %S the other.
void FormatConversion(Output& out, const Field& field, unsigned u, va_list* arguments, TEXT_CODE outputCode,
                      TEXT_CODE ownCode, TEXT_CODE otherCode)
{
    switch (u) {
    case 'd':
    case 'i': {
        int64_t value;
        // Short arguments arrive promoted to int and are cut back here: 65535 read with %hd
        // becomes -1.
        if (field.length == LENGTH_16) value = static_cast<int16_t>(va_arg(*arguments, int));
        else if (field.length == LENGTH_64) value = va_arg(*arguments, long long);
        else value = va_arg(*arguments, int);
        const bool negative = value < 0;
        // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose
        // magnitude of 2^63 has no signed form.
        const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        Char_FormatInteger(out, magnitude, negative, true, 10, field.alt, field.zero, field.left, field.plus,
                           field.space, field.width, field.precision, false);
        break;
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        uint64_t value;
        if (field.length == LENGTH_16) value = static_cast<uint16_t>(va_arg(*arguments, unsigned));
        else if (field.length == LENGTH_64) value = va_arg(*arguments, unsigned long long);
        else value = va_arg(*arguments, unsigned);
        const int radix = u == 'o' ? 8 : u == 'u' ? 10 : 16;
        Char_FormatInteger(out, value, false, false, radix, field.alt, field.zero, field.left, field.plus, field.space,
                           field.width, field.precision, u == 'X');
        break;
    }
    case 'p': {
        // A pointer prints all its hex digits: 16 on a 64-bit build.
        const uintptr_t value = reinterpret_cast<uintptr_t>(va_arg(*arguments, void*));
        Char_FormatInteger(out, value, false, false, 16, field.alt, field.zero, field.left, field.plus, field.space,
                           field.width, static_cast<int>(2 * sizeof(void*)), true);
        break;
    }
    case 'c':
    case 'C': {
        const TEXT_CODE argumentCode = u == 'c' ? ownCode : otherCode;
        unsigned value = va_arg(*arguments, unsigned);
        const int argumentUnit = Char_GetUnitSize(argumentCode);
        // Drops the bits above one unit of the argument's code, so a sign-extended char such as
        // 0xFFFFFF83 is seen as 0x83.
        if (argumentUnit == 1) value &= 0xFF;
        else if (argumentUnit == 2) value &= 0xFFFF;
        if (argumentCode != outputCode) value = Char_ConvertCodePoint(value, argumentCode, outputCode);
        Char_FormatChar(out, value, field.zero, field.left, field.width);
        break;
    }
    case 's':
    case 'S': {
        const void* text = va_arg(*arguments, const void*);
        FormatStringArgument(out, text, u == 's' ? ownCode : otherCode, field);
        break;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
    case 'a':
    case 'A': Char_FormatFloat(out, va_arg(*arguments, double), u, field); break;
    default: break;  // 'Z', 'n'
    }
}

// Formats up to this many bytes of working form use a work area on the stack.
constexpr size_t kFormatAreaBytes = 4096;
// Zero bytes behind the working form, so that the parser may look two units past its end.
constexpr size_t kFormatAreaSlack = 64;

// Shared by all entry points. Everything that can fail happens before the first write to buffer,
// which is how a result of -1 leaves it untouched. The list is passed by pointer so that reads in
// the helpers move the same list forward.
int FormatCore(TEXT_CODE outputCode, int wideFlag, TEXT_CODE narrowCode, TEXT_CODE wideCode, void* buffer,
               size_t bufferBytes, bool bounded, const void* format, va_list* arguments)
{
    const int unit = Char_GetUnitSize(outputCode);
    // A negative unit size marks an unknown output code.
    if (unit < 0 || buffer == nullptr || format == nullptr) return -1;
    if (bounded && bufferBytes < static_cast<size_t>(unit)) return -1;
    // The working form is measured, then made in a zero-filled area of its size and the slack:
    // on the stack up to kFormatAreaBytes, else in a heap block.
    uint32_t local[(kFormatAreaBytes + kFormatAreaSlack) / sizeof(uint32_t)];
    uint32_t* area = local;
    const size_t bytes = Char_FormatToCharValues(format, outputCode, nullptr, 0);
    // Memory_Fill is given a 32-bit size below, so a larger working form is refused before the sum
    // could be cut short.
    if (bytes > UINT32_MAX - kFormatAreaSlack) return -1;
    if (bytes > kFormatAreaBytes) {
        area = static_cast<uint32_t*>(VQ_ALLOC(bytes + kFormatAreaSlack));
        if (area == nullptr) return -1;
    }
    Memory_Fill(area, 0, static_cast<uint32_t>(bytes + kFormatAreaSlack));
    Char_FormatToCharValues(format, outputCode, area, bytes);

    // The terminator's unit is taken off the bound here, so it fits even after text was cut. The
    // unbounded limit stays a little under SIZE_MAX so that adding the terminator's size to pos
    // cannot wrap.
    Output out{static_cast<uint8_t*>(buffer), 0, bounded ? bufferBytes - unit : SIZE_MAX - 8, outputCode, unit, false};
    const TEXT_CODE ownCode = wideFlag ? wideCode : narrowCode;
    const TEXT_CODE otherCode = wideFlag ? narrowCode : wideCode;

    const uint32_t* f = area;
    // Once the output is full the remaining fields are skipped and their arguments are not read.
    while (!out.full) {
        const uint32_t c = *f;
        if (c == 0) break;
        ++f;
        if (c != '%') {
            PutChar(out, c);
            continue;
        }
        if (*f == '%') {
            PutChar(out, '%');
            ++f;
            continue;
        }
        // A conversion field. Whatever ends it unread (anything but a conversion: printed as text)
        // is left at f for the main loop.
        Field field;
        for (;;) {
            const uint32_t u = *f;
            // Each successful call consumes at least one character, so the loop ends at a
            // conversion, at a character that does not belong, or at the terminator.
            if (ReadFieldSpec(field, u, f, arguments)) continue;
            if (IsConversion(u)) {
                ++f;
                FormatConversion(out, field, u, arguments, outputCode, ownCode, otherCode);
            }
            break;
        }
    }
    // Written one whole unit wide, since a wide code needs all bytes of its terminator to be zero.
    for (int i = 0; i < unit; ++i) out.buffer[out.pos + i] = 0;
    if (area != local) VQ_FREE(area);
    return 0;
}

}  // namespace

size_t Char_FormatToCharValues(const void* format, TEXT_CODE code, uint32_t* out, size_t outBytes)
{
    const auto* f = static_cast<const uint8_t*>(format);
    // With no room the loop still runs to the end, so measuring and writing share one walk and
    // agree on the size.
    const size_t room = out != nullptr ? outBytes / sizeof(uint32_t) : 0;
    size_t units = 0;
    for (;;) {
        int length = 0;
        const uint32_t value = Char_DecodeChar(f, code, &length);
        if (value == 0) break;
        if (units < room) out[units] = value;
        ++units;
        f += length;
    }
    if (units < room) out[units] = 0;
    return (units + 1) * sizeof(uint32_t);
}

int Char_VFormat(TEXT_CODE outputCode, int wideFlag, TEXT_CODE narrowCode, TEXT_CODE wideCode, void* buffer,
                 const void* format, va_list arguments)
{
    va_list copy;
    // The core needs a pointer to a va_list. Where va_list is an array type, the parameter has
    // decayed to a pointer and its address would have the wrong type; a local copy avoids that and
    // leaves the caller's list where it was.
    va_copy(copy, arguments);
    const int result = FormatCore(outputCode, wideFlag, narrowCode, wideCode, buffer, 0, false, format, &copy);
    va_end(copy);
    return result;
}

int Char_VFormatBounded(TEXT_CODE outputCode, int wideFlag, TEXT_CODE narrowCode, TEXT_CODE wideCode, void* buffer,
                        size_t bufferBytes, const void* format, va_list arguments)
{
    va_list copy;
    va_copy(copy, arguments);
    // The bound is in bytes, also for wide output. The separate true lets the core tell a bound of
    // 0, which fails, from no bound at all.
    const int result = FormatCore(outputCode, wideFlag, narrowCode, wideCode, buffer, bufferBytes, true, format, &copy);
    va_end(copy);
    return result;
}

int Char_Format(TEXT_CODE outputCode, int wideFlag, TEXT_CODE narrowCode, TEXT_CODE wideCode, void* buffer,
                const void* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = Char_VFormat(outputCode, wideFlag, narrowCode, wideCode, buffer, format, arguments);
    va_end(arguments);
    return result;
}

int Char_FormatBounded(TEXT_CODE outputCode, int wideFlag, TEXT_CODE narrowCode, TEXT_CODE wideCode, void* buffer,
                       size_t bufferBytes, const void* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result =
        Char_VFormatBounded(outputCode, wideFlag, narrowCode, wideCode, buffer, bufferBytes, format, arguments);
    va_end(arguments);
    return result;
}

int Char_NarrowVFormat(char* buffer, const char* format, va_list arguments)
{
    const TEXT_CODE narrow = Char_GetNarrowCode(), wide = Char_GetWideCode();
    // The format must be in the narrow code. Flag 0 makes %s and %c take narrow text and %S and %C
    // wide text.
    return Char_VFormat(narrow, 0, narrow, wide, buffer, format, arguments);
}

int Char_NarrowFormat(char* buffer, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = Char_NarrowVFormat(buffer, format, arguments);
    va_end(arguments);
    return result;
}

int Char_WideVFormat(char16_t* buffer, const char16_t* format, va_list arguments)
{
    const TEXT_CODE narrow = Char_GetNarrowCode(), wide = Char_GetWideCode();
    // Flag 1 swaps the roles: %s and %c take wide text, %S and %C narrow text. As in the narrow
    // form there is no bound, so the buffer must hold the whole result.
    return Char_VFormat(wide, 1, narrow, wide, buffer, format, arguments);
}

int Char_WideFormat(char16_t* buffer, const char16_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = Char_WideVFormat(buffer, format, arguments);
    va_end(arguments);
    return result;
}

}  // namespace ViRez
