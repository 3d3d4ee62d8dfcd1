// The archive-aware set of the file-access layer: the stream table, the archive cache and the
// mapping of paths onto archives (an archive X.VQA stands for the directory X).
#include "file/VqArchive_Reader.h"

#include <atomic>

#include "file/VqFileWin.h"
#include "handle/VqThread.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

struct ARCHIVE_CACHE_ENTRY {
    int RefCount;
    ARCHIVE Archive;
    char16_t Path[ARCHIVE_CACHE_PATH_UNITS];
};

enum : int { STREAM_PLAIN = 0, STREAM_MEMBER = 1 };

struct ARCHIVE_FILE_STREAM {
    int Kind;
    FILE_STREAM_ID Direct;
    int CacheIndex;
    ARCHIVE_MEMBER_STREAM Member;
};

struct ARCHIVE_FIND {
    int Kind;
    int CacheIndex;
    FILE_FIND_ID Inner;
    ARCHIVE_FIND_STATE State;
};

// The layer's lock lives as long as the process: it is created on first use and never deleted,
// so that a shutdown of the layer cannot destroy it under a thread that holds or waits for it.
// Up and down change only under it.
TRACED_LOCK* LayerLock()
{
    static TRACED_LOCK* const lock = [] {
        static TRACED_LOCK created;
        Thread_InitLock(&created);
        return &created;
    }();
    return lock;
}
std::atomic<int> g_up{0};
ARCHIVE_CACHE_ENTRY* g_cache[ARCHIVE_CACHE_MAX];
int g_cacheCount = 0;
int g_cacheHigh = 0;  // every slot from here on is empty
ARCHIVE_FILE_STREAM* g_streams[ARCHIVE_STREAM_MAX];
int g_streamCount = 0;

// The archive the last mapping found.
int g_rememberedIndex = -1;
char16_t g_rememberedPath[ARCHIVE_REMEMBERED_PATH_UNITS];
int g_rememberedPrefix = 0;  // units of the directory the archive stands for

int g_plainFilesFirst = 0;
char16_t g_extension[16] = u"VQA";
char g_keyString[256];
int g_hasKeyString = 0;

const char* KeyString() { return g_hasKeyString ? g_keyString : nullptr; }

int IsWideSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

// Closes every cached archive whose reference count is 0 or less.
void Archive_CacheSweep()
{
    for (int i = 0; i < ARCHIVE_CACHE_MAX; ++i) {
        ARCHIVE_CACHE_ENTRY* entry = g_cache[i];
        if (entry == nullptr || entry->RefCount > 0) continue;
        Archive_CloseArchive(&entry->Archive);
        VQ_FREE(entry);
        g_cache[i] = nullptr;
        --g_cacheCount;
    }
    while (g_cacheHigh > 0 && g_cache[g_cacheHigh - 1] == nullptr) --g_cacheHigh;
}

// Brings the layer up when it is down; the caller holds the lock.
void EnsureUpLocked()
{
    if (g_up.load(std::memory_order_relaxed)) return;
    Archive_CacheSweep();
    g_up.store(1, std::memory_order_relaxed);
}

void CacheRelease(int index)
{
    if (index < 0 || index >= ARCHIVE_CACHE_MAX || g_cache[index] == nullptr) return;
    if (g_cache[index]->RefCount > 0) --g_cache[index]->RefCount;
}

// The longest current directory that System_GetCurrentDirectory reads (its work area).
constexpr int kCurrentDirectoryUnits = 1024;

// The absolute path with backslashes, upper-cased (a-z only), and as written (FILE_PATH_UNITS
// units each). directory (FILE_DIR_UNITS units) receives the current directory it was made
// against ("" when there is none).
int Archive_MakeFullPathUpper(const char16_t* path, char16_t* full, char16_t* written, char16_t* directory)
{
    if (Char_GetWideCode() == TEXTCODE_UTF16LE) {
        // Read straight into place (every open comes here), within the same limit as below.
        const int units = File_Platform_GetDir(directory);
        if (units <= 0 || units >= kCurrentDirectoryUnits) directory[0] = 0;
    } else if (System_GetCurrentDirectory(directory, static_cast<int>(FILE_DIR_UNITS * sizeof(char16_t))) == nullptr) {
        directory[0] = 0;
    }
    if (File_ResolveFullPath(path, written, directory, FILE_PATH_UNITS) != 0) return -1;
    int i = 0;
    for (; written[i] != 0; ++i) full[i] = UpperAscii(written[i]);
    full[i] = 0;
    return 0;
}

// The absolute path of the archive that stands for the drive of folder (the drive's own candidate
// "X:.VQA" lies in the drive's current folder) into out (FILE_PATH_UNITS + 16 units), upper-cased
// (a-z only) or as written; -1 when it does not fit (the candidate is then opened as it stands).
int DriveArchivePath(const char16_t* folder, char16_t* out, bool upper)
{
    const int length = Char_WideStrLen(folder);
    const int separator = length > 0 && IsWideSeparator(folder[length - 1]) ? 0 : 1;
    if (length + separator + 1 + Char_WideStrLen(g_extension) >= FILE_PATH_UNITS + 16) return -1;
    for (int i = 0; i < length; ++i) out[i] = upper ? UpperAscii(folder[i]) : folder[i];
    if (separator) out[length] = u'\\';
    out[length + separator] = u'.';
    Char_WideStrCpy(out + length + separator + 1, g_extension);
    return 0;
}

// Opens (or finds) the archive at path (upper-cased: the cache's name for it); the cache index with
// one reference taken, or -1. An archive not open yet is opened at openPath (null: path), the same
// file with its folders named as the caller wrote them: where the system matches a name without
// regard to case by reading its folder, folders written in their own case are found without
// reading the folders above them.
int Archive_CacheOpen(const char16_t* path, int hint, const char16_t* openPath = nullptr)
{
    if (Char_WideStrLen(path) >= ARCHIVE_CACHE_PATH_UNITS) return -1;
    if (hint >= 0 && hint < ARCHIVE_CACHE_MAX && g_cache[hint] != nullptr &&
        Char_WideStrCmp(g_cache[hint]->Path, path) == 0) {
        ++g_cache[hint]->RefCount;
        return hint;
    }
    int free = -1;
    for (int i = 0; i < g_cacheHigh; ++i) {
        if (g_cache[i] == nullptr) {
            if (free < 0) free = i;
            continue;
        }
        if (Char_WideStrCmp(g_cache[i]->Path, path) == 0) {
            ++g_cache[i]->RefCount;
            return i;
        }
    }
    if (free < 0 && g_cacheHigh < ARCHIVE_CACHE_MAX) free = g_cacheHigh;
    if (free < 0) {
        Archive_CacheSweep();
        for (int i = 0; i < ARCHIVE_CACHE_MAX && free < 0; ++i)
            if (g_cache[i] == nullptr) free = i;
        if (free < 0) return -1;
    }
    auto* entry = static_cast<ARCHIVE_CACHE_ENTRY*>(VQ_ALLOC_ZEROED(sizeof(ARCHIVE_CACHE_ENTRY)));
    if (entry == nullptr) return -1;
    if (Archive_OpenFile(&entry->Archive, openPath != nullptr ? openPath : path, KeyString()) != 0) {
        VQ_FREE(entry);
        return -1;
    }
    Char_WideStrCpy(entry->Path, path);
    entry->RefCount = 1;
    g_cache[free] = entry;
    ++g_cacheCount;
    if (free >= g_cacheHigh) g_cacheHigh = free + 1;
    return free;
}

// Converts a UTF-16 member path to the archive's name code (a block to free), or null.
uint8_t* ConvertMemberPath(const ARCHIVE* a, const char16_t* path)
{
    const auto code = static_cast<TEXT_CODE>(a->NameCode);
    const int bytes = Char_ConvertString(path, TEXTCODE_UTF16LE, nullptr, code);
    if (bytes <= 0) return nullptr;
    auto* out = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(bytes) + 8));
    if (out == nullptr) return nullptr;
    Char_ConvertString(path, TEXTCODE_UTF16LE, out, code);
    Memory_Fill(out + bytes, 0, 8);
    return out;
}

ARCHIVE_FILE_STREAM* StreamOf(FILE_STREAM_ID id)
{
    const auto value = static_cast<uint64_t>(id);
    if ((value & ~static_cast<uint64_t>(0x0FFFFFFF)) != static_cast<uint64_t>(ARCHIVE_STREAM_ID_BITS)) return nullptr;
    const uint64_t slot = value & 0x0FFFFFFF;
    return slot < ARCHIVE_STREAM_MAX ? g_streams[slot] : nullptr;
}

// Opens the member of the mapped archive; -1 when it is missing (the reference is dropped).
int OpenMapped(ARCHIVE_FILE_STREAM* s, int index, const char16_t* member, int asyncFlag)
{
    ARCHIVE* a = &g_cache[index]->Archive;
    uint8_t* path = ConvertMemberPath(a, member);
    const int result = path != nullptr ? Archive_OpenMember(&s->Member, a, path, asyncFlag) : -1;
    VQ_FREE(path);
    if (result != 0) {
        CacheRelease(index);
        return -1;
    }
    s->Kind = STREAM_MEMBER;
    s->CacheIndex = index;
    return 0;
}

// 0 opened, 1 no archive stands for the path, -1 the archive lacks the member.
int OpenInArchive(ARCHIVE_FILE_STREAM* s, const char16_t* path, int asyncFlag)
{
    char16_t member[FILE_PATH_UNITS];
    int index = -1;
    if (Archive_MapPath(path, &index, member) < 0) return 1;
    return OpenMapped(s, index, member, asyncFlag);
}

int OpenPlain(ARCHIVE_FILE_STREAM* s, const char16_t* path, int cacheFlag, int asyncFlag)
{
    s->Direct = File_Direct_Open(path, cacheFlag, 1, asyncFlag);
    if (s->Direct == 0) return -1;
    s->Kind = STREAM_PLAIN;
    return 0;
}

}  // namespace

// ---- Settings --------------------------------------------------------------------------------------

void Archive_SetPlainFilesFirst(int flag) { g_plainFilesFirst = flag != 0; }

int Archive_SetExtension(const char16_t* extension)
{
    if (extension == nullptr) extension = u"VQA";
    if (Char_WideStrLen(extension) >= 16) return -1;
    VQ_LOCK(LayerLock());
    Char_WideStrCpy(g_extension, extension);
    VQ_UNLOCK(LayerLock());
    return 0;
}

int Archive_SetKeyString(const char* keyString)
{
    if (keyString == nullptr) {
        g_hasKeyString = 0;
        return 0;
    }
    if (Char_NarrowStrLen(keyString) >= static_cast<int>(sizeof g_keyString)) return -1;
    Char_NarrowStrCpy(g_keyString, keyString);
    g_hasKeyString = 1;
    return 0;
}

// ---- Layer ---------------------------------------------------------------------------------------

int Archive_Initialize()
{
    VQ_LOCK(LayerLock());
    const int wasUp = g_up.load(std::memory_order_relaxed);
    EnsureUpLocked();
    VQ_UNLOCK(LayerLock());
    return wasUp ? -1 : 0;
}

// Waits for the users that hold the lock; archives still referenced by open streams or listings
// stay cached, and those users go on. The archive found last stays remembered: the next mapping
// looks it up by its path, in the cache or on disk again. The next open brings the layer up again.
int Archive_Terminate()
{
    VQ_LOCK(LayerLock());
    if (!g_up.load(std::memory_order_relaxed)) {
        VQ_UNLOCK(LayerLock());
        return -1;
    }
    Archive_CacheSweep();
    g_up.store(0, std::memory_order_relaxed);
    VQ_UNLOCK(LayerLock());
    return 0;
}

int Archive_MapPath(const char16_t* path, int* cacheIndex, char16_t* memberPath)
{
    char16_t full[FILE_PATH_UNITS], written[FILE_PATH_UNITS], current[FILE_DIR_UNITS];
    if (path == nullptr || Archive_MakeFullPathUpper(path, full, written, current) != 0) return -1;
    const int length = Char_WideStrLen(full);

    // Fast path: inside the archive found last time.
    if (g_rememberedIndex >= 0 && g_rememberedPrefix < length && IsWideSeparator(full[g_rememberedPrefix]) &&
        Memory_Compare(full, g_rememberedPath, static_cast<uint32_t>(g_rememberedPrefix) * 2) == 0) {
        const int index = Archive_CacheOpen(g_rememberedPath, g_rememberedIndex);
        if (index >= 0) {
            g_rememberedIndex = index;
            Char_WideStrCpy(memberPath, full + g_rememberedPrefix + 1);
            *cacheIndex = index;
            return index;
        }
    }

    // Every directory of the path, from the top, is a candidate: the first archive that opens
    // stands for it.
    const int extension = Char_WideStrLen(g_extension);
    char16_t candidate[FILE_PATH_UNITS + 16], writtenCandidate[FILE_PATH_UNITS + 16];
    int at = 0;
    int copied = 0;                                         // units of full already in candidate
    while (at < length && IsWideSeparator(full[at])) ++at;  // a leading double backslash
    for (;;) {
        int end = at;
        while (end < length && !IsWideSeparator(full[end])) ++end;
        if (end == length || end == at) return -1;  // the last component is never a candidate
        // Each candidate extends the one before: only the new component is copied.
        Memory_Copy(candidate + copied, full + copied, static_cast<uint32_t>(end - copied) * 2);
        // The one to open: the folders as written, the archive's own name upper-cased.
        Memory_Copy(writtenCandidate + copied, written + copied, static_cast<uint32_t>(at - copied) * 2);
        Memory_Copy(writtenCandidate + at, full + at, static_cast<uint32_t>(end - at) * 2);
        copied = end;
        for (char16_t* c : {candidate, writtenCandidate}) {
            c[end] = u'.';
            Memory_Copy(c + end + 1, g_extension, static_cast<uint32_t>(extension + 1) * 2);
        }
        const char16_t* archivePath = candidate;
        const char16_t* openPath = writtenCandidate;
        char16_t ownDrive[FILE_PATH_UNITS + 16], ownDriveWritten[FILE_PATH_UNITS + 16];
        if (at == 0 && end == 2 && full[1] == u':' && current[0] != 0 && (current[0] | 0x20) == (full[0] | 0x20) &&
            current[1] == u':') {
            // "X:.VQA" lies in the current folder of drive X: it is opened and kept under that
            // folder's name, so that another current folder does not find it again.
            if (DriveArchivePath(current, ownDrive, true) == 0 &&
                DriveArchivePath(current, ownDriveWritten, false) == 0) {
                archivePath = ownDrive;
                openPath = ownDriveWritten;
            }
        }
        const int index = Archive_CacheOpen(archivePath, -1, openPath);
        if (index >= 0) {
            // A drive's own archive is not remembered: its prefix ("X:") would claim every path of
            // the drive whatever the current folder.
            if (archivePath == candidate && Char_WideStrLen(candidate) < ARCHIVE_REMEMBERED_PATH_UNITS) {
                Char_WideStrCpy(g_rememberedPath, candidate);
                g_rememberedPrefix = end;
                g_rememberedIndex = index;
            }
            Char_WideStrCpy(memberPath, full + end + 1);
            *cacheIndex = index;
            return index;
        }
        Memory_Copy(writtenCandidate + at, written + at, static_cast<uint32_t>(end - at) * 2);
        at = end + 1;
    }
}

// ---- The set -------------------------------------------------------------------------------------

FILE_STREAM_ID Archive_FileOpen(const char16_t* path, int cacheFlag, int, int asyncFlag)
{
    if (path == nullptr) return 0;
    VQ_LOCK(LayerLock());
    EnsureUpLocked();
    if (g_streamCount >= ARCHIVE_STREAM_MAX) {
        VQ_UNLOCK(LayerLock());
        Log_WriteTextUtf16(u"同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    int slot = 0;
    while (g_streams[slot] != nullptr) ++slot;
    auto* s = static_cast<ARCHIVE_FILE_STREAM*>(VQ_ALLOC_ZEROED(sizeof(ARCHIVE_FILE_STREAM)));
    if (s == nullptr) {
        VQ_UNLOCK(LayerLock());
        Log_WriteTextUtf16(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    int result;
    if (!g_plainFilesFirst) {
        result = OpenInArchive(s, path, asyncFlag);
        if (result == 1) result = OpenPlain(s, path, cacheFlag, asyncFlag);
    } else {
        result = OpenPlain(s, path, cacheFlag, asyncFlag);
        if (result != 0) result = OpenInArchive(s, path, asyncFlag) == 0 ? 0 : -1;
    }
    if (result != 0) {
        VQ_FREE(s);
        VQ_UNLOCK(LayerLock());
        return 0;
    }
    g_streams[slot] = s;
    ++g_streamCount;
    VQ_UNLOCK(LayerLock());
    return static_cast<FILE_STREAM_ID>(slot) | ARCHIVE_STREAM_ID_BITS;
}

int Archive_FileClose(FILE_STREAM_ID id)
{
    VQ_LOCK(LayerLock());  // streams outlive a shutdown of the layer
    ARCHIVE_FILE_STREAM* s = StreamOf(id);
    if (s == nullptr) {
        VQ_UNLOCK(LayerLock());
        return -1;
    }
    if (s->Kind == STREAM_MEMBER) {
        CacheRelease(s->CacheIndex);
        Archive_CloseMember(&s->Member);
    } else {
        File_Direct_Close(s->Direct);
    }
    VQ_FREE(s);
    g_streams[id & 0x0FFFFFFF] = nullptr;
    --g_streamCount;
    VQ_UNLOCK(LayerLock());
    return 0;
}

int64_t Archive_FileTell(FILE_STREAM_ID id)
{
    ARCHIVE_FILE_STREAM* s = StreamOf(id);
    if (s == nullptr) return -1;
    return s->Kind == STREAM_MEMBER ? Archive_MemberTell(&s->Member) : File_Direct_Tell(s->Direct);
}

int Archive_FileSeek(FILE_STREAM_ID id, int64_t offset, int origin)
{
    ARCHIVE_FILE_STREAM* s = StreamOf(id);
    if (s == nullptr) return -1;
    return s->Kind == STREAM_MEMBER ? Archive_MemberSeek(&s->Member, offset, origin)
                                    : File_Direct_Seek(s->Direct, offset, origin);
}

size_t Archive_FileRead(void* buffer, size_t itemSize, size_t count, FILE_STREAM_ID id)
{
    ARCHIVE_FILE_STREAM* s = StreamOf(id);
    if (s == nullptr) return 0;  // no items: -1 as a count of items would read as all of them
    if (s->Kind == STREAM_PLAIN) return File_Direct_Read(buffer, itemSize, count, s->Direct);
    if (itemSize == 0) return 0;
    if (count > SIZE_MAX / itemSize) count = SIZE_MAX / itemSize;
    return static_cast<size_t>(Archive_MemberRead(&s->Member, buffer, static_cast<uint64_t>(itemSize) * count) /
                               itemSize);
}

int Archive_FileEof(FILE_STREAM_ID id)
{
    ARCHIVE_FILE_STREAM* s = StreamOf(id);
    if (s == nullptr) return -1;
    return s->Kind == STREAM_MEMBER ? Archive_MemberEof(&s->Member) : File_Direct_Eof(s->Direct);
}

int Archive_FileIdleCheck(FILE_STREAM_ID id)
{
    ARCHIVE_FILE_STREAM* s = StreamOf(id);
    if (s == nullptr) return -1;
    return s->Kind == STREAM_MEMBER ? Archive_MemberIdleCheck(&s->Member) : File_Direct_IdleCheck(s->Direct);
}

int Archive_FileChDir(const char16_t* path)
{
    System_SetCurrentDirectory(path);
    return 0;
}

int Archive_FileGetDir(char16_t* buffer)
{
    System_GetCurrentDirectory(buffer, FILE_DIR_UNITS * 2);
    return 0;
}

FILE_FIND_ID Archive_FileFindFirst(const char16_t* pattern, FILE_FIND_RESULT* out)
{
    if (pattern == nullptr) return -1;
    auto* find = static_cast<ARCHIVE_FIND*>(VQ_ALLOC_ZEROED(sizeof(ARCHIVE_FIND)));
    if (find == nullptr) return -1;
    char16_t member[FILE_PATH_UNITS];
    int index = -1;
    ARCHIVE* a = nullptr;
    VQ_LOCK(LayerLock());
    EnsureUpLocked();
    const int mapped = Archive_MapPath(pattern, &index, member);
    if (mapped >= 0) a = &g_cache[index]->Archive;  // referenced until the find is closed
    VQ_UNLOCK(LayerLock());
    if (mapped < 0) {
        find->Kind = STREAM_PLAIN;
        find->Inner = File_Direct_FindFirst(pattern, out);
        if (find->Inner == -1) {
            VQ_FREE(find);
            return -1;
        }
        return reinterpret_cast<FILE_FIND_ID>(find);
    }
    find->Kind = STREAM_MEMBER;
    find->CacheIndex = index;
    uint8_t* converted = ConvertMemberPath(a, member);
    const int found = converted != nullptr ? Archive_FindFirstMember(&find->State, a, converted, out) : -1;
    VQ_FREE(converted);
    if (found != 0) {
        VQ_LOCK(LayerLock());
        CacheRelease(index);
        VQ_UNLOCK(LayerLock());
        VQ_FREE(find);
        return -1;
    }
    return reinterpret_cast<FILE_FIND_ID>(find);
}

int Archive_FileFindNext(FILE_FIND_ID id, FILE_FIND_RESULT* out)
{
    auto* find = reinterpret_cast<ARCHIVE_FIND*>(id);
    if (find == nullptr || id == -1) return -1;
    return find->Kind == STREAM_MEMBER ? Archive_FindNextMember(&find->State, out)
                                       : File_Direct_FindNext(find->Inner, out);
}

int Archive_FileFindClose(FILE_FIND_ID id)
{
    auto* find = reinterpret_cast<ARCHIVE_FIND*>(id);
    if (find == nullptr || id == -1) return -1;
    if (find->Kind == STREAM_MEMBER) {
        VQ_LOCK(LayerLock());
        CacheRelease(find->CacheIndex);
        VQ_UNLOCK(LayerLock());
    } else {
        File_Direct_FindClose(find->Inner);
    }
    VQ_FREE(find);
    return 0;
}

}  // namespace ViRez
