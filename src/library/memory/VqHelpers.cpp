// Memory and scalar helpers, 128-bit arithmetic and the current directory in the wide code.
#include "memory/VqHelpers.h"

#include <cmath>
#include <cstring>

#include "PlatformWin32.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

constexpr int kDirectoryUnits = 1024;  // UTF-16 units of the directory work areas
constexpr int kIntInvalid = static_cast<int>(0x80000000u);

// Truncation toward zero; NaN and values outside the int range give 0x80000000.
int TruncateToInt(double value)
{
    // The condition is written as a negated range so that NaN, for which both comparisons are
    // false, is caught too. The lower bound is exclusive and one below the smallest int, because
    // -2147483648.5 still truncates to a valid value. Converting anything outside would be
    // undefined.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return kIntInvalid;
    return static_cast<int>(value);
}

}  // namespace

// ---- Memory ----------------------------------------------------------------------------------

void Memory_Copy(void* destination, const void* source, uint32_t size)
{
    if (size == 0) return;
    auto* to = static_cast<uint8_t*>(destination);
    const auto* from = static_cast<const uint8_t*>(source);
    const uintptr_t t = reinterpret_cast<uintptr_t>(to), f = reinterpret_cast<uintptr_t>(from);
    // With the destination 2 bytes above the source and a size of 8, "ABCDEFGH" yields "ABABABAB"
    // at the destination. Using memmove here would deliver the original bytes and change the
    // result.
    if (t > f && t - f < size) {
        // Ascending byte order over an overlap upward repeats the leading bytes, as a byte loop does.
        for (uint32_t i = 0; i < size; ++i) to[i] = from[i];
        return;
    }
    std::memmove(to, from, size);  // no overlap, or one downward that an ascending copy handles
}

// Unlike Memory_Copy, this keeps the source bytes intact in the result whichever way the two areas
// overlap.
void Memory_Move(void* destination, const void* source, uint32_t size)
{
    if (size == 0 || destination == source) return;
    std::memmove(destination, source, size);
}

void Memory_Fill(void* destination, uint8_t value, uint32_t size)
{
    if (size) std::memset(destination, value, size);
}

// The count is in values of four bytes, not in bytes.
void Memory_FillInt32(void* destination, uint32_t value, uint32_t count)
{
    auto* to = static_cast<uint8_t*>(destination);
    // Copying bytewise lets the destination have any alignment, and widening the index first keeps
    // the offset from wrapping in 32 bits.
    for (uint32_t i = 0; i < count; ++i) std::memcpy(to + static_cast<size_t>(i) * 4, &value, 4);
}

// Tells only equal (0) from different (1), not which side is greater; a size of zero counts as
// equal.
int Memory_Compare(const void* a, const void* b, uint32_t size)
{
    return size != 0 && std::memcmp(a, b, size) != 0 ? 1 : 0;
}

// ---- Scalar maths ----------------------------------------------------------------------------

int Math_AbsInt(int value) { return value < 0 ? static_cast<int>(0u - static_cast<unsigned>(value)) : value; }

float Math_AbsF(float value) { return std::fabs(value); }
double Math_AbsD(double value) { return std::fabs(value); }
float Math_SqrtF(float value) { return std::sqrt(value); }
double Math_Sqrt(double value) { return std::sqrt(value); }
float Math_PowF(float x, float y)
{
    // Worked out in double and rounded to float once, at the end.
    return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}
float Math_ExpF(float value) { return static_cast<float>(std::exp(static_cast<double>(value))); }
float Math_AcosF(float value) { return static_cast<float>(std::acos(static_cast<double>(value))); }
double Math_Atan2(double y, double x) { return std::atan2(y, x); }
double Math_Log10(double value) { return std::log10(value); }

void Math_SinCosF(float angle, float* sine, float* cosine)
{
    double s, c;
    Math_SinCosD(angle, &s, &c);
    *sine = static_cast<float>(s);
    *cosine = static_cast<float>(c);
}

void Math_SinCosD(double angle, double* sine, double* cosine)
{
    *sine = std::sin(angle);
    *cosine = std::cos(angle);
}

// The fraction is dropped toward zero: 2.9 gives 2 and -2.9 gives -2.
int Math_FloatToInt(float value) { return TruncateToInt(value); }
int Math_DoubleToInt(double value) { return TruncateToInt(value); }

void Math_FloatRectToInt(const float rect[4], int out[4])
{
    for (int i = 0; i < 4; ++i) out[i] = TruncateToInt(rect[i]);
}

void Math_DoubleRectToInt(const double rect[4], int out[4])
{
    for (int i = 0; i < 4; ++i) out[i] = TruncateToInt(rect[i]);
}

// ---- 128-bit arithmetic ----------------------------------------------------------------------

void Math_Mul64To128(const uint64_t* a, const uint64_t* b, uint64_t product[2])
{
    // One factor is widened before the multiplication; otherwise the upper half would be lost.
    // 2^63 times 2 gives a low word of 0 and a high word of 1.
    const unsigned __int128 result = static_cast<unsigned __int128>(*a) * *b;
    product[0] = static_cast<uint64_t>(result);
    product[1] = static_cast<uint64_t>(result >> 64);
}

// The dividend has its low word first. Only the low 64 bits of the quotient are kept, so it is
// complete only while the high word is smaller than the divisor. A zero divisor gives 0 instead of
// a trap.
void Math_Div128By64(const uint64_t dividend[2], const uint64_t* divisor, uint64_t* quotient)
{
    if (*divisor == 0) {
        *quotient = 0;
        return;
    }
    const unsigned __int128 value = (static_cast<unsigned __int128>(dividend[1]) << 64) | dividend[0];
    *quotient = static_cast<uint64_t>(value / *divisor);
}

// ---- Current directory -----------------------------------------------------------------------

int System_SetCurrentDirectory(const void* path)
{
    if (path == nullptr) return -1;
    const TEXT_CODE code = Char_GetWideCode();
    char16_t area[kDirectoryUnits];
    // A path that does not fit the area (terminator included) is refused.
    if (Char_ConvertString(path, code, nullptr, TEXTCODE_UTF16LE) > static_cast<int>(sizeof area)) return -1;
    // The size was measured by the call above, so this conversion cannot run past the area.
    Char_ConvertString(path, code, area, TEXTCODE_UTF16LE);
    return SetCurrentDirectoryW(area) ? 0 : -1;
}

// Returns the buffer on success and null otherwise, with an empty string left in the buffer if one
// character fits.
void* System_GetCurrentDirectory(void* buffer, int bufferBytes)
{
    if (buffer == nullptr || bufferBytes <= 0) return nullptr;
    const TEXT_CODE code = Char_GetWideCode();
    // A unit size that is not positive is taken as one byte, so the empty string below has at
    // least one byte to clear.
    const int unit = Char_GetUnitSize(code) > 0 ? Char_GetUnitSize(code) : 1;
    char16_t area[kDirectoryUnits];
    const DWORD length = GetCurrentDirectoryW(kDirectoryUnits, area);
    // GetCurrentDirectoryW gives 0 on failure and the required size when the area is too small, so
    // a length of 1024 or more means that the area holds no usable path.
    const bool read = length != 0 && length < static_cast<DWORD>(kDirectoryUnits);
    if (read && Char_ConvertString(area, TEXTCODE_UTF16LE, nullptr, code) <= bufferBytes) {
        Char_ConvertString(area, TEXTCODE_UTF16LE, buffer, code);
        return buffer;
    }
    // Not readable, or too long for the buffer: an empty string where one fits.
    if (bufferBytes >= unit) std::memset(buffer, 0, static_cast<size_t>(unit));
    return nullptr;
}

}  // namespace ViRez
