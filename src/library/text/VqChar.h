// Character codes, conversion between them, the library's printf engine and the code-aware
// string functions. Wide text is UTF-16 (char16_t); narrow text is in the process-wide narrow
// code (932 here).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace ViRez {

enum TEXT_CODE : int {
    TEXTCODE_NONE = 0,
    TEXTCODE_SHIFT_JIS = 932,
    TEXTCODE_GB2312 = 936,
    TEXTCODE_UHC = 949,
    TEXTCODE_BIG5 = 950,
    TEXTCODE_WESTERN = 1252,
    TEXTCODE_UTF8 = 65001,
    TEXTCODE_UTF16LE = 1200,
    TEXTCODE_UTF16BE = 1201,
    TEXTCODE_UTF32LE = 32766,
    TEXTCODE_UTF32BE = 32767,
};

// Process-wide codes.
void Char_InitDefaultCodes();
void Char_SetCharSet(int charSet);
void Char_SetNarrowCode(TEXT_CODE code);
void Char_SetWideCode(TEXT_CODE code);
int Char_GetCharSet();
TEXT_CODE Char_GetNarrowCode();  // chooses the codes first when still 0
TEXT_CODE Char_GetWideCode();    // chooses the codes first when still 0

// One character.
int Char_GetUnitSize(int code);
int Char_GetCharBytes(const void* text, int code);
unsigned Char_DecodeChar(const void* text, int code, int* length);
int Char_EncodeChar(unsigned value, int code, void* destination);
unsigned Char_ConvertCodePoint(unsigned value, TEXT_CODE from, TEXT_CODE to);

// Strings. Char_ConvertString returns the bytes written, terminator included; a null
// destination only measures. What the destination cannot hold is dropped (toward 1252, and code
// points above 0xFFFF toward the code pages) or becomes a zero value (BMP characters toward the
// code pages). The code-page tables are linked in; Char_BuildTables only records that.
int Char_ConvertString(const void* source, TEXT_CODE sourceCode, void* destination, TEXT_CODE destinationCode);
int Char_BuildTables();

// Formatter (printf grammar with the length modifiers h, l and w (32-bit), ll, I, I32, I64; %p
// prints all digits of a pointer). The unbounded forms need room for the whole result; the
// bounded forms write at most bufferBytes bytes, terminator included, cutting the text on a
// character boundary. All return 0, or -1 with nothing written for an unknown output code, a
// null buffer or format, a bound smaller than one unit, or a format longer than 1023 characters
// whose working form finds no memory.
// The working form of a format, which the formatter parses: each character, decoded in code, as
// one 32-bit character value (multibyte code pages lead << 8 | trail, Unicode codes the code
// point), then a zero unit. Writes what fits in outBytes and returns the bytes of the whole working
// form; a null out only measures.
size_t Char_FormatToCharValues(const void* format, TEXT_CODE code, uint32_t* out, size_t outBytes);
int Char_VFormat(TEXT_CODE outputCode, int wideFlag, TEXT_CODE narrowCode, TEXT_CODE wideCode, void* buffer,
                 const void* format, va_list arguments);
int Char_Format(TEXT_CODE outputCode, int wideFlag, TEXT_CODE narrowCode, TEXT_CODE wideCode, void* buffer,
                const void* format, ...);
int Char_VFormatBounded(TEXT_CODE outputCode, int wideFlag, TEXT_CODE narrowCode, TEXT_CODE wideCode, void* buffer,
                        size_t bufferBytes, const void* format, va_list arguments);
int Char_FormatBounded(TEXT_CODE outputCode, int wideFlag, TEXT_CODE narrowCode, TEXT_CODE wideCode, void* buffer,
                       size_t bufferBytes, const void* format, ...);
int Char_NarrowFormat(char* buffer, const char* format, ...);
int Char_NarrowVFormat(char* buffer, const char* format, va_list arguments);
int Char_WideFormat(char16_t* buffer, const char16_t* format, ...);
int Char_WideVFormat(char16_t* buffer, const char16_t* format, va_list arguments);

// Code-aware string functions (lengths and counts in units of the code).
int Char_StrLen(int code, const void* string);
void Char_StrCpy(int code, void* destination, const void* source);
void Char_StrNCpy(int code, void* destination, const void* source, int n);
void Char_StrCat(int code, void* destination, const void* source);
int Char_StrCmp(int code, const void* a, const void* b);
int Char_StrCmpAscii(int code, const void* string, const char* ascii);
const void* Char_StrStr(int code, const void* string, const void* substring);
const void* Char_StrChr(int code, const void* string, unsigned value);
void* Char_StrUpper(int code, void* string);
int Char_CountChars(const void* string, int code);
const void* Char_GetNthChar(const void* string, int code, int n);
void* Char_IntToStr(int code, int value, void* buffer, int radix);

int Char_NarrowStrLen(const char* string);
void Char_NarrowStrCpy(char* destination, const char* source);
void Char_NarrowStrCat(char* destination, const char* source);
int Char_NarrowStrCmp(const char* a, const char* b);
int Char_WideStrLen(const char16_t* string);
void Char_WideStrCpy(char16_t* destination, const char16_t* source);
void Char_WideStrNCpy(char16_t* destination, const char16_t* source, int n);
void Char_WideStrCat(char16_t* destination, const char16_t* source);
int Char_WideStrCmp(const char16_t* a, const char16_t* b);
const char16_t* Char_WideStrStr(const char16_t* string, const char16_t* substring);
const char16_t* Char_WideStrChr(const char16_t* string, unsigned value);
char16_t* Char_WideStrUpper(char16_t* string);
char16_t* Char_WideIntToStr(int value, char16_t* buffer, int radix);

}  // namespace ViRez
