// Text conversions at the platform's edges: UTF-16 (the platform's wide text), UTF-8 (Linux file
// names and terminal output) and code page 932 (the platform's narrow text).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Invalid UTF-8 sequences become U+FFFD, one per bad byte.
std::u16string Utf8ToUtf16(std::string_view text);
// Linux file names: UTF-8 in which an unpaired surrogate keeps its own three-byte form, so that
// different UTF-16 names give different Linux names and a name found on disk reads back as it
// was created. Other invalid UTF-8 bytes of a name on disk become U+FFFD, one per byte.
std::string Utf16ToDiskName(std::u16string_view text);
std::u16string DiskNameToUtf16(std::string_view text);
// Code page 932 as the Windows code page maps it: the single bytes 0x80, 0xA0 and 0xFD-0xFF read
// as U+0080, U+F8F0 and U+F8F1-U+F8F3 (and back); a lead byte without a valid second byte, or a
// two-byte value with no character, reads as U+30FB.
std::u16string Cp932ToUtf16(std::string_view text);
// Characters that code page 932 cannot hold become '?'.
std::string Utf16ToCp932(std::u16string_view text);

// Length of a terminated UTF-16 string.
size_t WideLength(const char16_t* text);
// A terminated UTF-16 string as a view; null gives an empty view.
std::u16string_view WideView(const char16_t* text);

// Upper case of one UTF-16 unit as the platform compares names (simple case mapping of the
// basic plane; ASCII without any locale).
char16_t UpperUnit(char16_t unit);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);

} // namespace platform
