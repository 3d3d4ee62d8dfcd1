// The file-access layer: one replaceable table of twelve file operations through which the
// library reads every file (archives first, then plain files, by default), read streams over
// files and memory, File handles, and path resolving.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/VqSystem.h"

namespace ViRez {

// Units of the buffers the layer works with.
constexpr int FILE_DIR_UNITS = 1536;   // current-directory buffers
constexpr int FILE_PATH_UNITS = 1024;  // resolved paths
constexpr int FILE_FIND_NAME_UNITS = 260;

// A stream id of the installed set: non-zero, 0 means failure.
using FILE_STREAM_ID = intptr_t;
// A find id: -1 means failure.
using FILE_FIND_ID = intptr_t;

struct FILE_FIND_RESULT {
    char16_t Name[FILE_FIND_NAME_UNITS];
    int IsDirectory;
    uint64_t Size;
    DATE_TIME Created;
    DATE_TIME LastWrite;
};

struct FILE_FIND_RESULT_NARROW {
    char Name[FILE_FIND_NAME_UNITS];
    int IsDirectory;
    uint64_t Size;
    DATE_TIME Created;
    DATE_TIME LastWrite;
};

struct FILE_ACCESS_OPS {
    FILE_STREAM_ID (*Open)(const char16_t* path, int cacheFlag, int thirdFlag, int asyncFlag);
    int (*Close)(FILE_STREAM_ID id);
    int64_t (*Tell)(FILE_STREAM_ID id);
    int (*Seek)(FILE_STREAM_ID id, int64_t offset, int origin);
    size_t (*Read)(void* buffer, size_t itemSize, size_t count, FILE_STREAM_ID id);
    int (*Eof)(FILE_STREAM_ID id);
    int (*IdleCheck)(FILE_STREAM_ID id);
    int (*ChDir)(const char16_t* path);
    int (*GetDir)(char16_t* buffer);  // FILE_DIR_UNITS units
    FILE_FIND_ID (*FindFirst)(const char16_t* pattern, FILE_FIND_RESULT* out);
    int (*FindNext)(FILE_FIND_ID find, FILE_FIND_RESULT* out);
    int (*FindClose)(FILE_FIND_ID find);
};

// A caller's table with paths and names in the process's narrow code.
struct FILE_ACCESS_OPS_NARROW {
    FILE_STREAM_ID (*Open)(const char* path, int cacheFlag, int thirdFlag, int asyncFlag);
    int (*Close)(FILE_STREAM_ID id);
    int64_t (*Tell)(FILE_STREAM_ID id);
    int (*Seek)(FILE_STREAM_ID id, int64_t offset, int origin);
    size_t (*Read)(void* buffer, size_t itemSize, size_t count, FILE_STREAM_ID id);
    int (*Eof)(FILE_STREAM_ID id);
    int (*IdleCheck)(FILE_STREAM_ID id);
    int (*ChDir)(const char* path);
    int (*GetDir)(char* buffer);  // FILE_DIR_UNITS bytes
    FILE_FIND_ID (*FindFirst)(const char* pattern, FILE_FIND_RESULT_NARROW* out);
    int (*FindNext)(FILE_FIND_ID find, FILE_FIND_RESULT_NARROW* out);
    int (*FindClose)(FILE_FIND_ID find);
};

// What decoders read through.
struct READ_STREAM_OPS {
    int64_t (*Tell)(void* data);
    int (*Seek)(void* data, int64_t offset, int origin);
    size_t (*Read)(void* buffer, size_t itemSize, size_t count, void* data);
    int (*Eof)(void* data);
    int (*IdleCheck)(void* data);
    int (*Close)(void* data);
};

struct READ_STREAM {
    READ_STREAM_OPS Ops;
    void* Data;  // file-backed: the stream id; memory-backed: a MEMORY_STREAM
};

struct MEMORY_STREAM {
    const void* Data;  // not owned
    size_t Size;
    size_t Position;
    int EndOfFile;
};

// A read stream that reads another one (a file's) ahead in blocks, so that the many small reads of a
// decoder cost one read of the source per block. Positions, lengths and the end-of-file flag are the
// source's as a plain file reports them (seeks are clamped to 0..length and clear the flag).
constexpr uint32_t FILE_BUFFERED_STREAM_BLOCK = 32768;

struct BUFFERED_STREAM {
    READ_STREAM Source;  // not owned
    uint64_t Length;
    uint64_t Position;        // of the next read
    uint64_t SourcePosition;  // where the source stands
    uint64_t BufferStart;     // source position of Buffer[0]
    uint32_t BufferHeld;
    int EndOfFile;
    uint8_t Buffer[FILE_BUFFERED_STREAM_BLOCK];
};

// ---- Table installation --------------------------------------------------------------------
// Null installs the default set (archives, or plain files with the archive-off setting); a
// narrow table is copied and reached through wrappers. Returns 0.
int File_SetAccessOps(const FILE_ACCESS_OPS_NARROW* table);
int File_SetAccessOpsWide(const FILE_ACCESS_OPS* table);
const FILE_ACCESS_OPS* File_GetAccessOps();
// The archive-off setting (no public setter): 1 makes the default set the plain-file set.
void File_SetArchiveOffSetting(int flag);

// ---- Forwarding to the active table -----------------------------------------------------------
FILE_STREAM_ID File_Open(const char16_t* path, int cacheFlag, int thirdFlag, int asyncFlag);
int File_Close(FILE_STREAM_ID id);
int64_t File_Tell(FILE_STREAM_ID id);
int File_Seek(FILE_STREAM_ID id, int64_t offset, int origin);
size_t File_Read(void* buffer, size_t itemSize, size_t count, FILE_STREAM_ID id);
int File_Eof(FILE_STREAM_ID id);
int File_IdleCheck(FILE_STREAM_ID id);
int File_ChDir(const char16_t* path);
int File_GetDir(char16_t* buffer);

// Wrappers of a narrow caller table (the active table holds these after File_SetAccessOps).
FILE_STREAM_ID File_UserOps_Open(const char16_t* path, int cacheFlag, int thirdFlag, int asyncFlag);
int File_UserOps_Close(FILE_STREAM_ID id);
int64_t File_UserOps_Tell(FILE_STREAM_ID id);
int File_UserOps_Seek(FILE_STREAM_ID id, int64_t offset, int origin);
size_t File_UserOps_Read(void* buffer, size_t itemSize, size_t count, FILE_STREAM_ID id);
int File_UserOps_Eof(FILE_STREAM_ID id);
int File_UserOps_IdleCheck(FILE_STREAM_ID id);
int File_UserOps_ChDir(const char16_t* path);
int File_UserOps_GetDir(char16_t* buffer);
FILE_FIND_ID File_UserOps_FindFirst(const char16_t* pattern, FILE_FIND_RESULT* out);
int File_UserOps_FindNext(FILE_FIND_ID find, FILE_FIND_RESULT* out);
int File_UserOps_FindClose(FILE_FIND_ID find);
void File_ConvertNarrowFindResult(const FILE_FIND_RESULT_NARROW* in, FILE_FIND_RESULT* out);

// ---- Read streams ---------------------------------------------------------------------------
const READ_STREAM_OPS* File_GetStreamOps();        // data: a stream id of the active table
const READ_STREAM_OPS* File_GetMemoryStreamOps();  // data: a MEMORY_STREAM
MEMORY_STREAM* File_OpenMemoryStream(const void* data, size_t size);
int64_t File_MemoryStream_Tell(void* stream);
int File_MemoryStream_Seek(void* stream, int64_t offset, int origin);
size_t File_MemoryStream_Read(void* buffer, size_t itemSize, size_t count, void* stream);
int File_MemoryStream_Eof(void* stream);
int File_MemoryStream_IdleCheck(void* stream);
int File_MemoryStream_Close(void* stream);
const READ_STREAM_OPS* File_GetBufferedStreamOps();  // data: a BUFFERED_STREAM
// A buffered stream over source (its operations and data are copied; the source stays open when the
// buffered stream is closed); null when no memory is left or the source cannot tell its length.
BUFFERED_STREAM* File_OpenBufferedStream(const READ_STREAM* source);
int64_t File_BufferedStream_Tell(void* stream);
int File_BufferedStream_Seek(void* stream, int64_t offset, int origin);
size_t File_BufferedStream_Read(void* buffer, size_t itemSize, size_t count, void* stream);
int File_BufferedStream_Eof(void* stream);
int File_BufferedStream_IdleCheck(void* stream);
int File_BufferedStream_Close(void* stream);

// ---- Paths ----------------------------------------------------------------------------------
// Writes the absolute form of path (backslashes, "." and ".." resolved) into out, which holds
// outUnits units. base null: the current directory through the active GetDir. A null path copies
// base. 0, or -1 (out empty) when the result or a component does not fit.
int File_ResolveFullPath(const char16_t* path, char16_t* out, const char16_t* base, int outUnits = FILE_PATH_UNITS);

// ---- File handles (type 17) -------------------------------------------------------------------
constexpr int FILE_HANDLE_TYPE = 17;
constexpr int FILE_HANDLE_MAX = 32768;
enum FILE_HANDLE_KIND : int { FILE_HANDLE_KIND_STREAM = 0, FILE_HANDLE_KIND_MEMORY = 1 };

int File_Initialize();
int File_Terminate();
int File_OpenHandle(const char16_t* path, int asyncRead, int asyncLoad);
int File_OpenHandle_Sync(int handle, const char16_t* path, int asyncRead, int calledFromAsync);
// Reads bytes from a File handle through the active table; the bytes read, or -1 for an invalid,
// loading or memory handle.
int64_t File_ReadHandle(int handle, void* buffer, size_t bytes);

int OpenFileHandle(const char* name, int asyncRead);
int IsFileHandleAtEnd(int handle);
int ReadFileHandleLine(char* buffer, int size, int handle);

}  // namespace ViRez
