// Plain files over the platform's file functions, with an optional reading thread and read cache.
#include "file/VqFileWin.h"

#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

// Largest count handed to one ReadFile.
constexpr uint64_t kReadChunk = 0x40000000;

DIRECT_FILE* FileOf(FILE_STREAM_ID id) { return reinterpret_cast<DIRECT_FILE*>(id); }

HANDLE OpenForReading(const char16_t* path)
{
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int SeekHandle(HANDLE handle, uint64_t position)
{
    LARGE_INTEGER target;
    target.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(handle, target, nullptr, FILE_BEGIN) ? 0 : -1;
}

// The size of an open file: 0, or -1 when the system cannot tell it.
int HandleSize(HANDLE handle, uint64_t* size)
{
    DWORD high = 0;
    const DWORD low = GetFileSize(handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != 0) return -1;
    *size = (static_cast<uint64_t>(high) << 32) | low;
    return 0;
}

// Reads up to bytes bytes; returns the bytes read (short at the end of the file or on an error).
uint64_t ReadHandle(HANDLE handle, void* buffer, uint64_t bytes)
{
    uint64_t done = 0;
    while (done < bytes) {
        const uint64_t chunk = bytes - done < kReadChunk ? bytes - done : kReadChunk;
        DWORD got = 0;
        const BOOL ok =
            ReadFile(handle, static_cast<uint8_t*>(buffer) + done, static_cast<DWORD>(chunk), &got, nullptr);
        done += got;
        if (!ok || got != chunk) break;
    }
    return done;
}

// ---- Reading thread ---------------------------------------------------------------------------

void FillCacheAhead(DIRECT_FILE_THREAD* t)
{
    if (t->File == nullptr || t->CacheHeld >= DIRECT_FILE_CACHE_SIZE) return;
    if (SeekHandle(t->File, t->CacheStart + t->CacheHeld) != 0) return;
    const uint64_t got = ReadHandle(t->File, t->Cache + t->CacheHeld, DIRECT_FILE_CACHE_SIZE - t->CacheHeld);
    t->CacheHeld += got;
}

void ServeRead(DIRECT_FILE_THREAD* t)
{
    auto* destination = static_cast<uint8_t*>(t->ReadDestination);
    uint64_t position = t->ReadPosition;
    uint64_t wanted = t->ReadCount;
    uint64_t done = 0;
    if (t->Cache != nullptr && t->CacheHeld != 0 && t->CacheStart == position) {
        const uint64_t n = wanted < t->CacheHeld ? wanted : t->CacheHeld;
        Memory_Copy(destination, t->Cache, static_cast<uint32_t>(n));
        destination += n;
        position += n;
        wanted -= n;
        done += n;
        t->CacheStart += n;
        t->CacheHeld -= n;
        if (t->CacheHeld != 0) Memory_Move(t->Cache, t->Cache + n, static_cast<uint32_t>(t->CacheHeld));
    }
    if (wanted != 0) {
        uint64_t got = 0;
        if (t->File != nullptr && SeekHandle(t->File, position) == 0) got = ReadHandle(t->File, destination, wanted);
        done += got;
        position += got;
        if (t->Cache != nullptr) {
            t->CacheStart = position;
            t->CacheHeld = 0;
        }
    }
    t->ReadCount = static_cast<uint32_t>(done);
}

DWORD WINAPI File_Platform_ReadThread(LPVOID parameter)
{
    auto* t = static_cast<DIRECT_FILE_THREAD*>(parameter);
    for (;;) {
        const DWORD wait = WaitForSingleObject(t->RequestEvent, t->Cache != nullptr ? 100 : INFINITE);
        if (wait == WAIT_TIMEOUT) {
            FillCacheAhead(t);
            continue;
        }
        ResetEvent(t->RequestEvent);
        ResetEvent(t->DoneEvent);
        switch (t->Command) {
        case DIRECT_FILE_OPEN: {
            HANDLE file = OpenForReading(t->Path);
            if (file == INVALID_HANDLE_VALUE) {
                t->OpenFailed = 1;
                SetEvent(t->DoneEvent);
                t->ThreadEnded = 1;
                return 1;
            }
            t->File = file;
            break;
        }
        case DIRECT_FILE_CLOSE_HANDLE:
            if (t->File != nullptr) CloseHandle(t->File);
            t->File = nullptr;
            break;
        case DIRECT_FILE_READ: ServeRead(t); break;
        case DIRECT_FILE_SEEK:
            if (t->File != nullptr) SeekHandle(t->File, t->SeekTarget);
            if (t->Cache != nullptr) {
                t->CacheStart = t->SeekTarget;
                t->CacheHeld = 0;
            }
            break;
        case DIRECT_FILE_END:
            if (t->File != nullptr) CloseHandle(t->File);
            t->File = nullptr;
            SetEvent(t->DoneEvent);
            t->ThreadEnded = 1;
            return 1;
        default: break;
        }
        SetEvent(t->DoneEvent);
    }
}

// Waits until the previous request is done, then posts the one filled in by fill.
template <typename Fill> void PostRequest(DIRECT_FILE_THREAD* t, int command, Fill fill)
{
    WaitForSingleObject(t->DoneEvent, INFINITE);
    t->Command = command;
    fill();
    ResetEvent(t->DoneEvent);
    SetEvent(t->RequestEvent);
}

void WaitDone(DIRECT_FILE_THREAD* t) { WaitForSingleObject(t->DoneEvent, INFINITE); }

// Ends the reading-thread block: waits until the thread has ended (asking for its exit code,
// sleeping pollSleepMs between asks), then frees the cache and closes the thread and both events.
// The events are closed after the thread's end, since the thread signals the done event as it ends.
void ReleaseThreadBlock(DIRECT_FILE_THREAD* t, DWORD pollSleepMs)
{
    if (t->Thread != nullptr) {
        for (DWORD code = STILL_ACTIVE; GetExitCodeThread(t->Thread, &code) && code == STILL_ACTIVE;)
            Sleep(pollSleepMs);
        CloseHandle(t->Thread);
        t->Thread = nullptr;
    }
    VQ_FREE(t->Cache);
    t->Cache = nullptr;
    if (t->RequestEvent != nullptr) CloseHandle(t->RequestEvent);
    if (t->DoneEvent != nullptr) CloseHandle(t->DoneEvent);
    t->RequestEvent = t->DoneEvent = nullptr;
}

}  // namespace

// ---- Platform layer -----------------------------------------------------------------------------

int File_Platform_Open(DIRECT_FILE* file, const char16_t* path, int cacheFlag)
{
    if (Char_WideStrLen(path) >= FILE_DIR_UNITS) return -1;
    file->CacheFlag = cacheFlag;
    file->Threaded = cacheFlag != 0 || file->Async != 0;
    HANDLE handle = OpenForReading(path);
    if (handle == INVALID_HANDLE_VALUE) {
        // A missing file is reported by the reading thread's open in threaded mode; this open
        // only takes the size, so the line is written here instead.
        if (file->Threaded) Log_WriteTextUtf16(u"ファイルのオープンに失敗しました\n");
        return -1;
    }
    // Mend: a size the system could not tell refuses the open. Taken as it came back, the failed
    // query's 0xFFFFFFFF would stand as the file's size: reads would never reach the end, seeks
    // would land past it, and a reader sizing its buffer by the file would ask for 4 GiB.
    // (The platform reads the size from the open file's status, which does not fail for a file
    // it has opened, so no test can make the query fail.)
    const int sized = HandleSize(handle, &file->Size);
    if (!file->Threaded) {
        if (sized != 0) {
            CloseHandle(handle);
            return -1;
        }
        file->File = handle;
        return 0;
    }
    CloseHandle(handle);
    if (sized != 0) return -1;

    DIRECT_FILE_THREAD* t = &file->Thread;
    if (cacheFlag) {
        t->Cache = static_cast<uint8_t*>(VQ_ALLOC(DIRECT_FILE_CACHE_SIZE));
        if (t->Cache == nullptr) {
            Log_WriteTextUtf16(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
            return -1;
        }
    }
    t->RequestEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    t->DoneEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (t->RequestEvent != nullptr && t->DoneEvent != nullptr)
        t->Thread = CreateThread(nullptr, 0, File_Platform_ReadThread, t, 0, &t->ThreadId);
    if (t->Thread == nullptr) {
        ReleaseThreadBlock(t, 0);
        Log_WriteTextUtf16(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
        return -1;
    }
    SetThreadPriority(t->Thread, THREAD_PRIORITY_LOWEST);
    PostRequest(t, DIRECT_FILE_OPEN, [&] { Char_WideStrCpy(t->Path, path); });
    WaitDone(t);
    if (t->OpenFailed) {
        ReleaseThreadBlock(t, 0);
        Log_WriteTextUtf16(u"ファイルのオープンに失敗しました\n");
        return -1;
    }
    return 0;
}

int File_Platform_Close(DIRECT_FILE* file)
{
    if (!file->Threaded) {
        if (!CloseHandle(file->File)) return -1;
        file->File = nullptr;
        return 0;
    }
    DIRECT_FILE_THREAD* t = &file->Thread;
    PostRequest(t, DIRECT_FILE_END, [] {});
    WaitDone(t);
    ReleaseThreadBlock(t, 1);
    return 0;
}

uint64_t File_Platform_Read(void* buffer, size_t itemSize, size_t count, DIRECT_FILE* file)
{
    const uint64_t bytes = static_cast<uint64_t>(itemSize) * count;
    if (!file->Threaded) return ReadHandle(file->File, buffer, bytes);
    DIRECT_FILE_THREAD* t = &file->Thread;
    // One request carries at most a 32-bit count; larger reads are served in turn, waiting.
    uint64_t done = 0;
    while (done < bytes) {
        const uint64_t chunk = bytes - done < kReadChunk ? bytes - done : kReadChunk;
        PostRequest(t, DIRECT_FILE_READ, [&] {
            t->ReadDestination = static_cast<uint8_t*>(buffer) + done;
            t->ReadPosition = file->Position + done;
            t->ReadCount = static_cast<uint32_t>(chunk);
        });
        if (file->Async && chunk == bytes) return bytes;  // the caller polls IdleCheck
        WaitDone(t);
        done += t->ReadCount;
        if (t->ReadCount != chunk) break;
    }
    return done;
}

int File_Platform_Seek(DIRECT_FILE* file, uint64_t position)
{
    if (file->Threaded) {
        DIRECT_FILE_THREAD* t = &file->Thread;
        PostRequest(t, DIRECT_FILE_SEEK, [&] { t->SeekTarget = position; });
        return 0;
    }
    LONG high = static_cast<LONG>(position >> 32);
    const DWORD low = SetFilePointer(file->File, static_cast<LONG>(static_cast<DWORD>(position)), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) return -1;
    return 0;
}

int File_Platform_IdleCheck(DIRECT_FILE* file)
{
    if (!file->Threaded) return 1;
    return WaitForSingleObject(file->Thread.DoneEvent, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

void File_Platform_ConvertFindData(const WIN32_FIND_DATAW* data, FILE_FIND_RESULT* out)
{
    int n = 0;
    for (; n < FILE_FIND_NAME_UNITS - 1 && data->cFileName[n] != 0; ++n) out->Name[n] = data->cFileName[n];
    out->Name[n] = 0;
    out->IsDirectory = (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    out->Size = (static_cast<uint64_t>(data->nFileSizeHigh) << 32) | data->nFileSizeLow;
    System_FileTimeToDateTime(&data->ftCreationTime, &out->Created);
    System_FileTimeToDateTime(&data->ftLastWriteTime, &out->LastWrite);
}

int File_Platform_FindFirst(DIRECT_FILE_FIND* find, const char16_t* pattern, FILE_FIND_RESULT* out)
{
    WIN32_FIND_DATAW data;
    find->Find = FindFirstFileW(pattern, &data);
    if (find->Find == INVALID_HANDLE_VALUE) return -1;
    if (out != nullptr) File_Platform_ConvertFindData(&data, out);
    return 0;
}

int File_Platform_FindNext(DIRECT_FILE_FIND* find, FILE_FIND_RESULT* out)
{
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(find->Find, &data)) return -1;
    if (out != nullptr) File_Platform_ConvertFindData(&data, out);
    return 0;
}

int File_Platform_FindClose(DIRECT_FILE_FIND* find) { return FindClose(find->Find) ? 0 : -1; }

int File_Platform_ChDir(const char16_t* path) { return SetCurrentDirectoryW(path); }

int File_Platform_GetDir(char16_t* buffer) { return static_cast<int>(GetCurrentDirectoryW(FILE_DIR_UNITS, buffer)); }

HANDLE File_Platform_CreateTempFile(char16_t* buffer)
{
    char16_t folder[258];
    const DWORD length = GetTempPathW(256, folder);
    if (length == 0 || length >= 256) return nullptr;
    if (folder[length - 1] != u'\\') {
        folder[length] = u'\\';
        folder[length + 1] = 0;
    }
    char16_t name[FILE_PATH_UNITS];
    if (GetTempFileNameW(folder, u"tmp", 0, name) == 0) return nullptr;
    char16_t full[FILE_PATH_UNITS];
    if (File_ResolveFullPath(name, full, nullptr, FILE_PATH_UNITS) != 0) {
        DeleteFileW(name);
        return nullptr;
    }
    DeleteFileW(full);
    HANDLE handle = CreateFileW(full, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    if (buffer != nullptr) Char_WideStrCpy(buffer, full);
    return handle;
}

// ---- The plain-file set -------------------------------------------------------------------------

FILE_STREAM_ID File_Direct_Open(const char16_t* path, int cacheFlag, int, int asyncFlag)
{
    if (path == nullptr) return 0;
    auto* file = static_cast<DIRECT_FILE*>(VQ_ALLOC_ZEROED(sizeof(DIRECT_FILE)));
    if (file == nullptr) return 0;
    file->Async = asyncFlag;
    if (File_Platform_Open(file, path, cacheFlag) != 0) {
        VQ_FREE(file);
        return 0;
    }
    return reinterpret_cast<FILE_STREAM_ID>(file);
}

int File_Direct_Close(FILE_STREAM_ID id)
{
    DIRECT_FILE* file = FileOf(id);
    if (file == nullptr || File_Platform_Close(file) != 0) return -1;
    VQ_FREE(file);
    return 0;
}

int64_t File_Direct_Tell(FILE_STREAM_ID id) { return static_cast<int64_t>(FileOf(id)->Position); }

int File_Direct_Seek(FILE_STREAM_ID id, int64_t offset, int origin)
{
    DIRECT_FILE* file = FileOf(id);
    int64_t target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(file->Position) + offset; break;
    case 2: target = static_cast<int64_t>(file->Size) + offset; break;
    default: return -1;
    }
    if (target < 0) target = 0;
    if (static_cast<uint64_t>(target) > file->Size) target = static_cast<int64_t>(file->Size);
    if (File_Platform_Seek(file, static_cast<uint64_t>(target)) != 0) return -1;
    file->Position = static_cast<uint64_t>(target);
    file->EndOfFile = 0;
    return 0;
}

size_t File_Direct_Read(void* buffer, size_t itemSize, size_t count, FILE_STREAM_ID id)
{
    DIRECT_FILE* file = FileOf(id);
    if (itemSize == 0) return 0;
    if (file->Position >= file->Size) {
        file->EndOfFile = 1;
        return 0;
    }
    const uint64_t itemsLeft = (file->Size - file->Position) / itemSize;
    if (count > itemsLeft) {
        count = static_cast<size_t>(itemsLeft);  // a tail shorter than one item is never read
        if (count == 0) {
            file->EndOfFile = 1;
            return 0;
        }
    }
    const uint64_t bytes = File_Platform_Read(buffer, itemSize, count, file);
    file->Position += bytes;
    return static_cast<size_t>(bytes / itemSize);
}

int File_Direct_Eof(FILE_STREAM_ID id) { return FileOf(id)->EndOfFile ? -1 : 0; }

int File_Direct_IdleCheck(FILE_STREAM_ID id) { return File_Platform_IdleCheck(FileOf(id)); }

int File_Direct_ChDir(const char16_t* path) { return File_Platform_ChDir(path); }

int File_Direct_GetDir(char16_t* buffer) { return File_Platform_GetDir(buffer); }

FILE_FIND_ID File_Direct_FindFirst(const char16_t* pattern, FILE_FIND_RESULT* out)
{
    auto* find = static_cast<DIRECT_FILE_FIND*>(VQ_ALLOC_ZEROED(sizeof(DIRECT_FILE_FIND)));
    if (find == nullptr) return -1;
    if (File_Platform_FindFirst(find, pattern, out) != 0) {
        VQ_FREE(find);
        return -1;
    }
    return reinterpret_cast<FILE_FIND_ID>(find);
}

int File_Direct_FindNext(FILE_FIND_ID find, FILE_FIND_RESULT* out)
{
    return File_Platform_FindNext(reinterpret_cast<DIRECT_FILE_FIND*>(find), out);
}

int File_Direct_FindClose(FILE_FIND_ID find)
{
    auto* record = reinterpret_cast<DIRECT_FILE_FIND*>(find);
    if (File_Platform_FindClose(record) != 0) return -1;
    VQ_FREE(record);
    return 0;
}

// ---- Whole files ---------------------------------------------------------------------------------

namespace {

// The absolute UTF-16 path of a narrow name: 0, or -1 for a null name or one too long.
int FullPathOfNarrowName(const char* name, char16_t* full)
{
    if (name == nullptr) return -1;
    const TEXT_CODE code = Char_GetNarrowCode();
    const int bytes = Char_ConvertString(name, code, nullptr, TEXTCODE_UTF16LE);
    char16_t wide[FILE_PATH_UNITS];
    if (bytes <= 0 || bytes / 2 > FILE_PATH_UNITS) return -1;
    Char_ConvertString(name, code, wide, TEXTCODE_UTF16LE);
    return File_ResolveFullPath(wide, full, nullptr, FILE_PATH_UNITS);
}

bool WriteWhole(HANDLE file, const void* data, int size)
{
    int done = 0;
    while (done < size) {
        DWORD put = 0;
        if (!WriteFile(file, static_cast<const uint8_t*>(data) + done, static_cast<DWORD>(size - done), &put,
                       nullptr) ||
            put == 0)
            return false;
        done += static_cast<int>(put);
    }
    return true;
}

// Writes the data and closes the file: true when both went through.
bool WriteAndClose(HANDLE file, const void* data, int size)
{
    const bool written = WriteWhole(file, data, size);
    return CloseHandle(file) && written;
}

}  // namespace

int LoadFileToMemory(const char* name, void* buffer, int size)
{
    char16_t full[FILE_PATH_UNITS];
    if (size < 0 || (buffer == nullptr && size > 0) || FullPathOfNarrowName(name, full) != 0) return -1;
    HANDLE file = OpenForReading(full);
    if (file == INVALID_HANDLE_VALUE) return -1;
    const uint64_t read = ReadHandle(file, buffer, static_cast<uint64_t>(size));
    CloseHandle(file);
    return static_cast<int>(read);
}

int SaveMemoryToFile(const char* name, const void* data, int size)
{
    char16_t full[FILE_PATH_UNITS];
    if (FullPathOfNarrowName(name, full) != 0)
        return Log_PrintfError(u"ファイル名が正しくないため書き込みができませんでした");
    if (size < 0 || (data == nullptr && size > 0))
        return Log_PrintfError(u"ファイル %s へ書き込むデータが正しくありません", full);
    // The data goes to a temporary beside the file first, so that a failed write leaves the old
    // file whole.
    char16_t temporary[FILE_PATH_UNITS + 4];
    const int length = Char_WideStrLen(full);
    Memory_Copy(temporary, full, static_cast<uint32_t>(length) * 2);
    Memory_Copy(temporary + length, u".tmp", 5 * 2);
    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool written = false;
    if (file != INVALID_HANDLE_VALUE) {
        written = WriteAndClose(file, data, size) && MoveFileExW(temporary, full, MOVEFILE_REPLACE_EXISTING);
        if (!written) DeleteFileW(temporary);
    } else {
        // Where no temporary can be made beside it (a folder that takes no new file, the name
        // taken by a folder), the file itself is rewritten in place.
        file = CreateFileW(full, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        written = file != INVALID_HANDLE_VALUE && WriteAndClose(file, data, size);
    }
    if (!written) return Log_PrintfError(u"ファイル %s の書き込みに失敗しました", full);
    return 0;
}

}  // namespace ViRez
