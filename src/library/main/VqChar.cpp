// Temporary stand-in until the character codes land: ASCII and UTF-16 only.
#include "VqChar.h"

#include <cstdint>

namespace ViRez {

// Copies and measures zero-terminated strings one unit at a time, with no code-page mapping: a
// byte is zero-extended into a 16-bit unit, and a 16-bit unit keeps only its low byte.
// Char_GetUnitSize picks the width that the copy and the length count use.
TEXT_CODE Char_GetNarrowCode() { return TEXTCODE_SHIFT_JIS; }
TEXT_CODE Char_GetWideCode() { return TEXTCODE_UTF16LE; }
int Char_GetUnitSize(int code) { return code == 1200 || code == 1201 ? 2 : code == 32766 || code == 32767 ? 4 : 1; }

int Char_ConvertString(const void* source, TEXT_CODE sourceCode, void* destination, TEXT_CODE destinationCode)
{
    int inSize = Char_GetUnitSize(sourceCode), outSize = Char_GetUnitSize(destinationCode);
    int count = 0;
    for (;; ++count) {
        uint32_t unit = inSize == 1 ? static_cast<const uint8_t*>(source)[count]
                                    : static_cast<const char16_t*>(source)[count];
        if (destination) {
            if (outSize == 1) static_cast<uint8_t*>(destination)[count] = static_cast<uint8_t>(unit);
            else static_cast<char16_t*>(destination)[count] = static_cast<char16_t>(unit);
        }
        // Tested after the write, so the terminator is copied too.
        if (unit == 0) break;
    }
    // Size in bytes with the terminator, also when destination is null: "AB" to UTF-16 gives (2 +
    // 1) * 2 = 6.
    return (count + 1) * outSize;
}

int Char_StrLen(int code, const void* string)
{
    int n = 0;
    if (Char_GetUnitSize(code) == 1) while (static_cast<const char*>(string)[n]) ++n;
    else while (static_cast<const char16_t*>(string)[n]) ++n;
    return n;
}

int Char_WideStrLen(const char16_t* string) { return Char_StrLen(1200, string); }

} // namespace ViRez
