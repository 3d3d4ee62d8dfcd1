// Temporary stand-in until the formatter lands: formats through the C runtime.
#include "VqChar.h"

#include <cstdio>
#include <string>

namespace ViRez {

// Formats in narrow characters and then widens the result if the output code needs it. The
// variadic calls and Char_VFormat all end here, and the result is 0 even when text was cut.
// Arguments follow vsnprintf's rules, so %s takes a char string even with a wide format.
int Char_VFormatBounded(TEXT_CODE outputCode, int, TEXT_CODE, TEXT_CODE, void* buffer, size_t bufferBytes,
                        const void* format, va_list arguments)
{
    std::string narrowFormat;
    if (Char_GetUnitSize(outputCode) == 1) narrowFormat = static_cast<const char*>(format);
    else for (const char16_t* p = static_cast<const char16_t*>(format); *p; ++p) narrowFormat += static_cast<char>(*p);
    char text[4096];
    std::vsnprintf(text, sizeof text, narrowFormat.c_str(), arguments);
    size_t unit = Char_GetUnitSize(outputCode), n = 0;
    // The 2 counts this character and the terminator: 8 bytes of UTF-16 take three characters and
    // the zero.
    for (; text[n] && (n + 2) * unit <= bufferBytes; ++n) {
        if (unit == 1) static_cast<char*>(buffer)[n] = text[n];
        else static_cast<char16_t*>(buffer)[n] = static_cast<unsigned char>(text[n]);
    }
    if (unit == 1) static_cast<char*>(buffer)[n] = 0;
    else static_cast<char16_t*>(buffer)[n] = 0;
    return 0;
}

int Char_VFormat(TEXT_CODE o, int w, TEXT_CODE n, TEXT_CODE c, void* buffer, const void* format, va_list arguments)
{
    // No size is passed in, so the output is capped at 4096 bytes, terminator included.
    return Char_VFormatBounded(o, w, n, c, buffer, 4096, format, arguments);
}

int Char_Format(TEXT_CODE o, int w, TEXT_CODE n, TEXT_CODE c, void* buffer, const void* format, ...)
{
    va_list a;
    va_start(a, format);
    int r = Char_VFormat(o, w, n, c, buffer, format, a);
    va_end(a);
    return r;
}

int Char_FormatBounded(TEXT_CODE o, int w, TEXT_CODE n, TEXT_CODE c, void* buffer, size_t bytes, const void* format, ...)
{
    va_list a;
    va_start(a, format);
    int r = Char_VFormatBounded(o, w, n, c, buffer, bytes, format, a);
    va_end(a);
    return r;
}

} // namespace ViRez
