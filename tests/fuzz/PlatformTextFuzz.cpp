// The platform's text conversions and path normalisation take names from disk and from callers:
// arbitrary bytes must convert without fault, the conversions must be stable, and different
// UTF-16 names must give different Linux names.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/PlatformPath.h"
#include "core/PlatformText.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

bool HasLoneSurrogate(std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // Bytes as UTF-8: the result is well-formed UTF-16 and survives a round trip.
    const std::u16string fromUtf8 = Utf8ToUtf16(bytes);
    Check(!HasLoneSurrogate(fromUtf8));
    Check(Utf8ToUtf16(Utf16ToUtf8(fromUtf8)) == fromUtf8);

    // Bytes as code page 932: after one round trip through UTF-16 the text is stable.
    const std::u16string fromCp932 = Cp932ToUtf16(bytes);
    const std::string once = Utf16ToCp932(Cp932ToUtf16(Utf16ToCp932(fromCp932)));
    Check(Utf16ToCp932(Cp932ToUtf16(once)) == once);
    // No byte that holds no character becomes a zero unit.
    Check(std::count(fromCp932.begin(), fromCp932.end(), u'\0') == std::count(bytes.begin(), bytes.end(), '\0'));

    // Bytes as a Linux name: stable after one conversion to UTF-16 and back.
    const std::u16string fromDisk = DiskNameToUtf16(bytes);
    Check(DiskNameToUtf16(Utf16ToDiskName(fromDisk)) == fromDisk);

    // Bytes as UTF-16 units: conversion, comparison and path normalisation never fault.
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    const std::string utf8 = Utf16ToUtf8(units);
    Check(!HasLoneSurrogate(Utf8ToUtf16(utf8)));
    // Every UTF-16 name has a Linux name of its own, which reads back unchanged.
    Check(DiskNameToUtf16(Utf16ToDiskName(units)) == units);
    Check(EqualNoCase(units, units));
    std::vector<std::string> components;
    if (NormalizePath(units, components)) {
        for (const std::string& component : components) Check(!component.empty() && component.find('/') == std::string::npos);
    }
    return 0;
}
