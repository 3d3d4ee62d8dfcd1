// The log: UTF-16LE lines with millisecond stamps and tab indents, appended to "Log.txt" and sent
// to the debugger output. The writers return 0 when the log is disabled and -1 otherwise, so that
// error paths can return the logging call's result. Writers may be called from any thread; one
// lock keeps their lines whole.
#pragma once

namespace ViRez {

// Units a buffer for Log_GetFilePath must hold: the log folder or the current directory (at most
// 1536 units), a separator and the file name.
constexpr int LOG_PATH_UNITS = 1536 + 1 + 256;

int Log_WriteText(const char* text);           // narrow text in the current narrow code
int Log_WriteTextCp932(const char* text);      // code page 932
int Log_WriteTextUtf16(const char16_t* text);  // UTF-16
int Log_WriteTextWide(const char16_t* text);   // the library's wide code, unconverted
// The printf forms append a line feed; output longer than their 1024-unit buffers is cut.
void Log_PrintfNarrow(const char* format, ...);
int Log_Printf(const char16_t* format, ...);
int Log_PrintfWide(const char16_t* format, ...);
// Log_Printf for failure paths: -1 whether or not the log is enabled, so that a failure stays a
// failure in a run that switched the log off.
int Log_PrintfError(const char16_t* format, ...);
// Formats as Log_Printf does and writes the result as it stands, as the text writers do: no line
// feed is added, so a text that brings its own "\n" makes one line and one without it is
// continued by the next write. Log_WriteFormatError returns -1 also with the log switched off.
int Log_WriteFormat(const char16_t* format, ...);
int Log_WriteFormatError(const char16_t* format, ...);
int Log_WriteCore(const char16_t* text);

int EnableLogFile(int flag);
int Log_IsEnabled();  // 1 unless EnableLogFile(0) switched the writers off
// Writes the reason of a failed start-up to the log; with the log switched off the same line goes
// to standard error (UTF-8) instead, so that the reason still reaches the person. -1 for null text.
int Log_WriteStartFailure(const char16_t* text);
int Log_OpenFile();
// Forgets the open log file: the next write (or Log_OpenFile) creates a new one. Returns 0.
int Log_CloseFile();
int Log_IndentInc();
int Log_IndentDec();
void Log_GetFilePath(char16_t* buffer);  // buffer of LOG_PATH_UNITS
int Log_CreateFile(const char16_t* path);
int Log_AppendToFile(const char16_t* path, const char16_t* text);

int Log_ScreenLogInitialize();
int Log_CanDrawScreenLog();
int Log_ScreenLogCreateFont();
int Log_DrawScreenLog();
int Log_IsScreenLogEnabled();
// The drawing switch and the text of the on-screen log (line 0-79, cut to 254 units). Nothing in
// the library or the game calls them. 0, or -1 when the log cannot be drawn (no window or device)
// or the line does not exist.
int Log_EnableScreenLog(int flag);
int Log_SetScreenLogLine(int line, const char16_t* text);
int Log_ScreenLogTerminate();

}  // namespace ViRez
