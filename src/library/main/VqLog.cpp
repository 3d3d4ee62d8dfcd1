// Temporary stand-in until the log lands: lines go to the debugger output only.
#include "VqLog.h"

#include <cstdarg>

#include "PlatformWin32.h"
#include "VqChar.h"

namespace ViRez {

// Sends text to the debugger through Log_WriteCore, which every write and printf call reaches and
// which alone checks this flag. Logging starts enabled; EnableLogFile(0) stops it. A write returns
// -1 when the text was sent and 0 when logging is off.
static int g_disabled = 0;

int EnableLogFile(int flag) { g_disabled = flag == 0; return 0; }
int Log_IsEnabled() { return !g_disabled; }
int Log_WriteCore(const char16_t* text) { if (g_disabled) return 0; OutputDebugStringW(text); return -1; }
int Log_WriteTextUtf16(const char16_t* text) { return Log_WriteCore(text); }
int Log_WriteTextWide(const char16_t* text) { return Log_WriteCore(text); }
int Log_WriteTextCp932(const char* text)
{
    char16_t wide[4096];
    Char_ConvertString(text, TEXTCODE_SHIFT_JIS, wide, TEXTCODE_UTF16LE);
    return Log_WriteCore(wide);
}
int Log_WriteText(const char* text) { return Log_WriteTextCp932(text); }

static int WidePrintf(const char16_t* format, va_list arguments)
{
    char16_t text[1024];
    // Holding back 2 bytes leaves room for the newline: at most 1022 characters are stored, so the
    // newline lands at index 1022 and the new terminator at 1023, the last element.
    Char_VFormatBounded(TEXTCODE_UTF16LE, 1, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, text, sizeof text - 2, format, arguments);
    int n = Char_WideStrLen(text);
    text[n] = u'\n';
    text[n + 1] = 0;
    return Log_WriteCore(text);
}
int Log_Printf(const char16_t* format, ...) { va_list a; va_start(a, format); int r = WidePrintf(format, a); va_end(a); return r; }
int Log_PrintfWide(const char16_t* format, ...) { va_list a; va_start(a, format); int r = WidePrintf(format, a); va_end(a); return r; }
int Log_IndentInc() { return 0; }
int Log_IndentDec() { return 0; }

} // namespace ViRez
