// Plain files: the plain-file set of the file-access layer over DIRECT_FILE streams, opened
// read-only either directly or with a lowest-priority reading thread (asynchronous reads and an
// optional read cache that the thread fills ahead while idle).
#pragma once

#include <cstdint>

#include "PlatformWin32.h"
#include "file/VqFile.h"

namespace ViRez {

constexpr uint32_t DIRECT_FILE_CACHE_SIZE = 131072;

enum DIRECT_FILE_COMMAND : int {
    DIRECT_FILE_OPEN = 0,
    DIRECT_FILE_CLOSE_HANDLE = 1,
    DIRECT_FILE_READ = 2,
    DIRECT_FILE_SEEK = 3,
    DIRECT_FILE_END = 4,
};

struct DIRECT_FILE_THREAD {
    DWORD ThreadId;
    HANDLE Thread;
    HANDLE File;          // owned by the thread
    HANDLE RequestEvent;  // manual reset, initially off
    HANDLE DoneEvent;     // manual reset, initially on: no request pending
    int Command;
    int ThreadEnded;
    int OpenFailed;
    char16_t Path[FILE_DIR_UNITS];
    void* ReadDestination;
    uint64_t ReadPosition;
    uint32_t ReadCount;  // requested on entry, bytes read on return
    uint64_t SeekTarget;
    uint8_t* Cache;  // DIRECT_FILE_CACHE_SIZE bytes, null without the cache flag
    uint64_t CacheStart;
    uint64_t CacheHeld;
};

struct DIRECT_FILE {
    int EndOfFile;
    uint64_t Position;
    uint64_t Size;  // taken at open
    int Async;
    HANDLE File;  // direct mode
    int Threaded;
    int CacheFlag;
    DIRECT_FILE_THREAD Thread;
};

// The plain-file set (stream id: the DIRECT_FILE pointer; find id: the find record).
FILE_STREAM_ID File_Direct_Open(const char16_t* path, int cacheFlag, int thirdFlag, int asyncFlag);
int File_Direct_Close(FILE_STREAM_ID id);
int64_t File_Direct_Tell(FILE_STREAM_ID id);
int File_Direct_Seek(FILE_STREAM_ID id, int64_t offset, int origin);
size_t File_Direct_Read(void* buffer, size_t itemSize, size_t count, FILE_STREAM_ID id);
int File_Direct_Eof(FILE_STREAM_ID id);
int File_Direct_IdleCheck(FILE_STREAM_ID id);
int File_Direct_ChDir(const char16_t* path);
int File_Direct_GetDir(char16_t* buffer);
FILE_FIND_ID File_Direct_FindFirst(const char16_t* pattern, FILE_FIND_RESULT* out);
int File_Direct_FindNext(FILE_FIND_ID find, FILE_FIND_RESULT* out);
int File_Direct_FindClose(FILE_FIND_ID find);

// The platform layer beneath.
struct DIRECT_FILE_FIND {
    HANDLE Find;
};
int File_Platform_Open(DIRECT_FILE* file, const char16_t* path, int cacheFlag);
int File_Platform_Close(DIRECT_FILE* file);
uint64_t File_Platform_Read(void* buffer, size_t itemSize, size_t count, DIRECT_FILE* file);
int File_Platform_Seek(DIRECT_FILE* file, uint64_t position);
int File_Platform_IdleCheck(DIRECT_FILE* file);
int File_Platform_FindFirst(DIRECT_FILE_FIND* find, const char16_t* pattern, FILE_FIND_RESULT* out);
int File_Platform_FindNext(DIRECT_FILE_FIND* find, FILE_FIND_RESULT* out);
int File_Platform_FindClose(DIRECT_FILE_FIND* find);
void File_Platform_ConvertFindData(const WIN32_FIND_DATAW* data, FILE_FIND_RESULT* out);
int File_Platform_ChDir(const char16_t* path);
int File_Platform_GetDir(char16_t* buffer);
// Creates a new empty file in the temporary folder for writing; its handle, or null. buffer (or
// null) receives the absolute path (FILE_PATH_UNITS units).
HANDLE File_Platform_CreateTempFile(char16_t* buffer);

// Whole plain files for a game's own data (names in the program's multibyte code, resolved
// against the current directory; archives are not looked into).
int LoadFileToMemory(const char* name, void* buffer, int size);
int SaveMemoryToFile(const char* name, const void* data, int size);

}  // namespace ViRez
