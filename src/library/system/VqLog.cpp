// The log file and the on-screen log.
#include "system/VqLog.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "PlatformWin32.h"
#include "ViRez.h"
#include "file/VqFile.h"
#include "font/VqFont.h"
#include "graphics/VqGraphics.h"
#include "handle/VqThread.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqSystem.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

constexpr int kFolderUnits = 1024;
static_assert(LOG_PATH_UNITS >= FILE_DIR_UNITS + 1 + 256, "the current directory, a separator and the file name");
constexpr int kFileNameUnits = 256;
constexpr int kStackUnits = 512;
constexpr int kPrintfUnits = 1024;
constexpr int kScreenLines = 80;
constexpr int kScreenLineUnits = 255;
// "%d:" of an int: sign, ten digits and the colon.
constexpr int kStampUnits = 12;

struct LOG_STATE {
    int FileOpen;
    int NoTimeStamp;
    std::atomic<int> Disabled;
    int StartTick;
    char16_t Folder[kFolderUnits];
    int DateName;
    char16_t FileName[kFileNameUnits];
    std::atomic<int> Indent;
    int MidLine;
    int ScreenLogInitialized;
    int ScreenFont;
    int NoFont;
    int LineHeight;
    char16_t ScreenText[kScreenLines][kScreenLineUnits];
    int ScreenLogEnabled;
};

LOG_STATE g_log = {};

// Serialises the writers: the indent, the mid-line flag and the file are shared by every
// thread. Nothing is allocated while it is held, so that a module that logs under its own lock
// (the allocator) cannot deadlock against a writer waiting for that module.
TRACED_LOCK* LogLock()
{
    static TRACED_LOCK lock;
    static const bool created = (Thread_InitLock(&lock), true);
    (void)created;
    return &lock;
}

class LogLockGuard {
public:
    LogLockGuard() { VQ_LOCK(LogLock()); }
    ~LogLockGuard() { VQ_UNLOCK(LogLock()); }
    LogLockGuard(const LogLockGuard&) = delete;
    LogLockGuard& operator=(const LogLockGuard&) = delete;
};

bool Disabled() { return g_log.Disabled.load(std::memory_order_relaxed) != 0; }

int WideLength(const char16_t* text)
{
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Appends a non-negative decimal number; returns the new end.
char16_t* AppendNumber(char16_t* out, unsigned value)
{
    char16_t digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *out++ = digits[--count];
    return out;
}

char16_t* AppendText(char16_t* out, const char16_t* text)
{
    while (*text != 0) *out++ = *text++;
    return out;
}

// Copies text turning each line feed without its carriage return into CR LF, until the first
// line feed that has one: the rest goes as it is. With a null out only counts. Returns the
// number of units written.
size_t CopyWithLineEnds(char16_t* out, const char16_t* text, size_t length)
{
    size_t written = 0;
    bool converting = true;
    for (size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        if (converting && unit == u'\n') {
            if (i > 0 && text[i - 1] == u'\r') converting = false;
            else {
                if (out != nullptr) out[written] = u'\r';
                ++written;
            }
        }
        if (out != nullptr) out[written] = unit;
        ++written;
    }
    return written;
}

// A buffer of at least the given units: on the stack when it fits, else allocated.
class TextBuffer {
public:
    explicit TextBuffer(size_t units)
    {
        if (units > kStackUnits) data_ = static_cast<char16_t*>(VQ_ALLOC(units * sizeof(char16_t)));
    }
    ~TextBuffer()
    {
        if (data_ != stack_) VQ_FREE(data_);
    }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    char16_t* Data() const { return data_; }

private:
    char16_t stack_[kStackUnits];
    char16_t* data_ = stack_;
};

// Converts text from its code into the wide code and writes it.
int WriteConverted(const void* text, TEXT_CODE code)
{
    if (Disabled()) return 0;
    if (text == nullptr) return Log_WriteCore(u"");
    const TEXT_CODE wideCode = Char_GetWideCode();
    const int bytes = Char_ConvertString(text, code, nullptr, wideCode);
    TextBuffer buffer((static_cast<size_t>(bytes > 0 ? bytes : 0) + 1) / sizeof(char16_t) + 1);
    if (buffer.Data() == nullptr) return -1;
    buffer.Data()[0] = 0;
    Char_ConvertString(text, code, buffer.Data(), wideCode);
    return Log_WriteCore(buffer.Data());
}

// Formats into a 1024-unit buffer (UTF-16 units; bytes for narrow output), appends a line feed
// when asked (the printf forms) and hands the text to the writer.
template <class Unit, class Writer>
int FormatLine(bool lineFeed, TEXT_CODE outputCode, int wideFlag, const Unit* format, va_list arguments, Writer writer)
{
    Unit text[kPrintfUnits];
    text[0] = 0;
    Char_VFormatBounded(outputCode, wideFlag, Char_GetNarrowCode(), Char_GetWideCode(), text,
                        (kPrintfUnits - 1) * sizeof(Unit), format, arguments);
    if (lineFeed) {
        int n = 0;
        while (n < kPrintfUnits - 2 && text[n] != 0) ++n;
        text[n] = static_cast<Unit>('\n');
        text[n + 1] = 0;
    }
    return writer(text);
}

// The UTF-16 formatting writers: Log_Printf's result, or -1 for any result with mustFail.
int FormatUtf16(bool lineFeed, bool mustFail, const char16_t* format, va_list arguments)
{
    if (Disabled()) return mustFail ? -1 : 0;
    if (format == nullptr) return -1;
    const int result = FormatLine(lineFeed, TEXTCODE_UTF16LE, 1, format, arguments, Log_WriteTextUtf16);
    return mustFail ? -1 : result;
}

}  // namespace

// ---- Writers ----------------------------------------------------------------------------------

int Log_WriteText(const char* text) { return WriteConverted(text, Char_GetNarrowCode()); }
int Log_WriteTextCp932(const char* text) { return WriteConverted(text, TEXTCODE_SHIFT_JIS); }
int Log_WriteTextUtf16(const char16_t* text) { return WriteConverted(text, TEXTCODE_UTF16LE); }
int Log_WriteTextWide(const char16_t* text) { return Disabled() ? 0 : Log_WriteCore(text != nullptr ? text : u""); }

void Log_PrintfNarrow(const char* format, ...)
{
    if (Disabled() || format == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    FormatLine(true, Char_GetNarrowCode(), 0, format, arguments, Log_WriteTextCp932);
    va_end(arguments);
}

int Log_Printf(const char16_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = FormatUtf16(true, false, format, arguments);
    va_end(arguments);
    return result;
}

int Log_PrintfError(const char16_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    FormatUtf16(true, true, format, arguments);
    va_end(arguments);
    return -1;
}

int Log_WriteFormat(const char16_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = FormatUtf16(false, false, format, arguments);
    va_end(arguments);
    return result;
}

int Log_WriteFormatError(const char16_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    FormatUtf16(false, true, format, arguments);
    va_end(arguments);
    return -1;
}

int Log_PrintfWide(const char16_t* format, ...)
{
    if (Disabled()) return 0;
    if (format == nullptr) return -1;
    va_list arguments;
    va_start(arguments, format);
    const int result = FormatLine(true, Char_GetWideCode(), 1, format, arguments, Log_WriteCore);
    va_end(arguments);
    return result;
}

int Log_WriteCore(const char16_t* text)
{
    if (Disabled()) return 0;
    if (text == nullptr) text = u"";
    const size_t length = static_cast<size_t>(WideLength(text));
    const size_t bodyUnits = CopyWithLineEnds(nullptr, text, length);

    // The buffer is sized for the indent read before the lock; should another thread raise the
    // indent meanwhile, size it again (nothing is allocated under the lock).
    for (;;) {
        const int indent = g_log.Indent.load(std::memory_order_relaxed);
        TextBuffer buffer(kStampUnits + static_cast<size_t>(indent) + bodyUnits + 1);
        if (buffer.Data() == nullptr) return -1;

        LogLockGuard guard;
        if (Disabled()) return 0;
        if (g_log.Indent.load(std::memory_order_relaxed) > indent) continue;
        if (g_log.FileOpen == 0 && Log_OpenFile() != 0) return -1;

        char16_t* out = buffer.Data();
        if (g_log.MidLine == 0) {
            if (g_log.NoTimeStamp == 0) {
                // Both readings are 31-bit; the mask keeps the difference right across a wrap.
                const unsigned elapsed = static_cast<unsigned>(System_GetTimeMs() - g_log.StartTick) & 0x7FFFFFFFu;
                out = AppendNumber(out, elapsed);
                *out++ = u':';
            }
            for (int i = g_log.Indent.load(std::memory_order_relaxed); i > 0; --i) *out++ = u'\t';
        }
        out += CopyWithLineEnds(out, text, length);
        *out = 0;
        if (out != buffer.Data()) g_log.MidLine = out[-1] != u'\n' ? 1 : 0;

        char16_t path[LOG_PATH_UNITS];
        Log_GetFilePath(path);
        Log_AppendToFile(path, buffer.Data());
        return -1;
    }
}

// ---- Control ----------------------------------------------------------------------------------

int EnableLogFile(int flag)
{
    g_log.Disabled.store(flag == 0 ? 1 : 0, std::memory_order_relaxed);
    return 0;
}

int Log_IsEnabled() { return Disabled() ? 0 : 1; }

int Log_WriteStartFailure(const char16_t* text)
{
    if (text == nullptr) return -1;
    if (!Disabled()) {
        Log_WriteTextUtf16(text);
        return 0;
    }
    const int size = Char_ConvertString(text, TEXTCODE_UTF16LE, nullptr, TEXTCODE_UTF8);
    if (size <= 1) return 0;
    std::vector<char> line(static_cast<size_t>(size));
    Char_ConvertString(text, TEXTCODE_UTF16LE, line.data(), TEXTCODE_UTF8);
    std::fputs(line.data(), stderr);
    std::fflush(stderr);
    return 0;
}

int Log_OpenFile()
{
    LogLockGuard guard;
    if (g_log.FileOpen != 0 || Disabled()) return 0;
    char16_t* name = g_log.FileName;
    if (g_log.DateName != 0) {
        DATE_TIME now;
        System_GetLocalDateTime(&now);
        const int fields[6] = {now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second};
        char16_t* out = AppendText(name, u"Log");
        for (int i = 0; i < 6; ++i) {
            if (i > 0) *out++ = u'_';
            out = AppendNumber(out, static_cast<unsigned>(fields[i]));
        }
        *AppendText(out, u".txt") = 0;
    } else {
        *AppendText(name, u"Log.txt") = 0;
    }
    char16_t path[LOG_PATH_UNITS];
    Log_GetFilePath(path);
    Log_CreateFile(path);
    g_log.Indent.store(0, std::memory_order_relaxed);
    g_log.MidLine = 0;
    g_log.StartTick = System_GetTimeMs();
    g_log.FileOpen = 1;
    return 0;
}

int Log_CloseFile()
{
    LogLockGuard guard;
    g_log.FileOpen = 0;
    g_log.Indent.store(0, std::memory_order_relaxed);
    g_log.MidLine = 0;
    return 0;
}

int Log_IndentInc()
{
    LogLockGuard guard;
    g_log.Indent.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int Log_IndentDec()
{
    LogLockGuard guard;
    if (g_log.Indent.load(std::memory_order_relaxed) > 0) g_log.Indent.fetch_sub(1, std::memory_order_relaxed);
    return 0;
}

void Log_GetFilePath(char16_t* buffer)
{
    char16_t* out = buffer;
    if (g_log.Folder[0] != 0) {
        out = AppendText(out, g_log.Folder);
    } else {
        // The current directory as the file layer reads it. A directory it cannot read (or too long
        // for its buffer) leaves the bare name, which finds the same file.
        buffer[0] = 0;
        File_GetDir(buffer);
        buffer[FILE_DIR_UNITS - 1] = 0;
        out = buffer + WideLength(buffer);
    }
    if (out != buffer && out[-1] != u'\\') *out++ = u'\\';
    *AppendText(out, g_log.FileName) = 0;
}

int Log_CreateFile(const char16_t* path)
{
    DeleteFileW(path);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const unsigned char byteOrderMark[2] = {0xFF, 0xFE};
        DWORD written = 0;
        WriteFile(file, byteOrderMark, sizeof byteOrderMark, &written, nullptr);
        CloseHandle(file);
    }
    return 0;
}

int Log_AppendToFile(const char16_t* path, const char16_t* text)
{
    if (WinAPI_EnsureWinmm() == 0) return -1;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        SetFilePointer(file, 0, nullptr, FILE_END);
        DWORD written = 0;
        WriteFile(file, text, static_cast<DWORD>(WideLength(text)) * sizeof(char16_t), &written, nullptr);
    }
    OutputDebugStringW(text);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return 0;
}

// ---- On-screen log ----------------------------------------------------------------------------
// Lines drawn over the picture by the present when switched on. This program switches it on
// nowhere; Log_EnableScreenLog and Log_SetScreenLogLine exist for tools and tests.

int Log_CanDrawScreenLog()
{
    if (Window_GetMainHandle() == nullptr) return 0;
    if (g_GraphicsSettings.HardwarePath != 0) {
        switch (g_GraphicsApi) {
        case GRAPHICS_API_D3D9: return Graphics_GetDirectDrawObject() != nullptr ? 1 : 0;
        case GRAPHICS_API_D3D11: return D3D11API_Device_IsCreated() != 0 ? 1 : 0;
        default: return 0;
        }
    }
    return Graphics_GetDirectDrawObject() != nullptr ? 1 : 0;
}

int Log_ScreenLogInitialize()
{
    if (Log_CanDrawScreenLog() == 0) return -1;
    if (g_log.ScreenLogInitialized != 0) return 0;
    g_log.ScreenLogInitialized = 1;
    g_log.LineHeight = 16;
    g_log.ScreenFont = -1;
    g_log.NoFont = 1;
    g_log.ScreenLogEnabled = 0;
    Memory_Fill(g_log.ScreenText, 0, sizeof g_log.ScreenText);
    return 0;
}

int Log_ScreenLogCreateFont()
{
    if (g_log.ScreenLogInitialized == 0 && Log_ScreenLogInitialize() != 0) return 0;
    if (g_log.NoFont == 0) return 0;
    FONT_CREATE_OPTIONS options;
    Font_GetDefaultCreateOptions(&options);
    const int font = Font_CreateHandle(&options, nullptr, g_log.LineHeight, 4, 1, -1, -1, 0, -1, 0);
    if (font < 0) return 0;
    g_log.ScreenFont = font;
    g_log.NoFont = 0;
    // Deleting the font (a device reset, the font module's end) sets the flag again.
    Font_SetLostFlag(font, &g_log.NoFont);
    return 0;
}

int Log_DrawScreenLog()
{
    if (g_log.ScreenLogInitialized == 0 && Log_ScreenLogInitialize() != 0) return 0;
    Log_ScreenLogCreateFont();
    int width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    const int lines = std::min(height / g_log.LineHeight, kScreenLines);
    const unsigned int white = PackScreenColor(255, 255, 255), black = PackScreenColor(0, 0, 0);
    for (int i = 0; i < lines; ++i)
        Font_DrawTextWide(0, i * g_log.LineHeight, g_log.ScreenText[i], static_cast<int>(white), g_log.ScreenFont,
                          static_cast<int>(black), 0);
    return 0;
}

int Log_IsScreenLogEnabled() { return g_log.ScreenLogEnabled; }

int Log_EnableScreenLog(int flag)
{
    if (g_log.ScreenLogInitialized == 0 && Log_ScreenLogInitialize() != 0) return -1;
    g_log.ScreenLogEnabled = flag != 0 ? 1 : 0;
    return 0;
}

int Log_SetScreenLogLine(int line, const char16_t* text)
{
    if (line < 0 || line >= kScreenLines) return -1;
    if (g_log.ScreenLogInitialized == 0 && Log_ScreenLogInitialize() != 0) return -1;
    char16_t* out = g_log.ScreenText[line];
    int n = 0;
    // Cut to the line's room, never through a surrogate pair.
    for (; text != nullptr && text[n] != 0 && n < kScreenLineUnits - 1; ++n) out[n] = text[n];
    if (n > 0 && n == kScreenLineUnits - 1 && out[n - 1] >= 0xD800 && out[n - 1] < 0xDC00) --n;
    out[n] = 0;
    return 0;
}

int Log_ScreenLogTerminate()
{
    if (g_log.ScreenLogInitialized != 0) {
        if (g_log.NoFont == 0 && g_log.ScreenFont >= 0) DeleteAnyHandle(g_log.ScreenFont);
        g_log.NoFont = 1;
        g_log.ScreenFont = -1;
        g_log.ScreenLogInitialized = 0;
        g_log.ScreenLogEnabled = 0;
    }
    return 0;
}

}  // namespace ViRez
