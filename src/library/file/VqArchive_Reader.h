// The archive reader: the archive-aware set of the file-access layer (installed by default). An
// open first looks for an archive X.VQA that stands for a directory X of the path and opens the
// member there; only when no such archive exists is the plain file opened. Also: the archive
// cache, member streams with descrambling and decompression, listings with wildcards, and
// archives over memory images.
#pragma once

#include <cstdint>

#include "file/VqArchive_Format.h"
#include "file/VqFile.h"

namespace ViRez {

constexpr int ARCHIVE_PATH_UNITS = 1024;
constexpr int ARCHIVE_CACHE_MAX = 4096;
constexpr int ARCHIVE_CACHE_PATH_UNITS = 520;
constexpr int ARCHIVE_STREAM_MAX = 32768;
constexpr intptr_t ARCHIVE_STREAM_ID_BITS = 0xF0000000;
constexpr int ARCHIVE_REMEMBERED_PATH_UNITS = 256;

struct ARCHIVE {
    int Format32;  // 1 for versions below 6
    uint8_t HeaderBytes[ARCHIVE_MAX_HEADER_SIZE];
    ARCHIVE_HEADER Header;
    int TextCode;         // the accepted code of the header, or 1
    int NameCode;         // the code the names are in
    FILE_STREAM_ID File;  // plain-file stream of the archive file (file-backed archives)
    uint8_t* Image;       // memory-resident archives
    uint8_t* Head;        // descrambled head block (owned)
    const uint8_t* FileTable;
    const uint8_t* DirectoryTable;
    const uint8_t* NameTable;
    uint64_t CurrentDirectory;  // offset of the directory record lookups start from (the root)
    char16_t Path[ARCHIVE_PATH_UNITS];
    uint8_t Key[ARCHIVE_KEY_LENGTH];
    int MemoryResident;
    int CallerOwnsImage;
    uint64_t ImageSize;
    int ImageCopied;
    int KeepScrambled;
    void* CallerImage;
    int BackgroundPending;
    FILE_STREAM_ID BackgroundFile;
    uint64_t FileSize;
};

struct ARCHIVE_MEMBER_STREAM {
    ARCHIVE* Archive;
    ARCHIVE_FILE_RECORD Record;
    uint8_t* Unpacked;    // compressed members: the whole member
    uint8_t* Stored;      // temporary stored bytes
    FILE_STREAM_ID File;  // own stream on the archive file (file-backed archives)
    int EndOfFile;
    uint64_t Position;
    int Async;
    int Pending;  // 0 none, 1 stored bytes of a compressed member, 2 raw bytes for the caller
    uint64_t ReadOffset;
    void* PendingDestination;
    uint64_t PendingCount;
    uint64_t PendingPosition;
};

struct ARCHIVE_FIND_STATE {
    ARCHIVE* Archive;
    uint8_t Pattern[ARCHIVE_NAME_MAX_BYTES + 4];  // upper-cased, in the archive's code
    uint64_t Directory;                           // offset of the directory record being listed
    uint64_t NextIndex;
};

// ---- The archive-aware set ------------------------------------------------------------------
FILE_STREAM_ID Archive_FileOpen(const char16_t* path, int cacheFlag, int thirdFlag, int asyncFlag);
int Archive_FileClose(FILE_STREAM_ID id);
int64_t Archive_FileTell(FILE_STREAM_ID id);
int Archive_FileSeek(FILE_STREAM_ID id, int64_t offset, int origin);
size_t Archive_FileRead(void* buffer, size_t itemSize, size_t count, FILE_STREAM_ID id);
int Archive_FileEof(FILE_STREAM_ID id);
int Archive_FileIdleCheck(FILE_STREAM_ID id);
int Archive_FileChDir(const char16_t* path);
int Archive_FileGetDir(char16_t* buffer);
FILE_FIND_ID Archive_FileFindFirst(const char16_t* pattern, FILE_FIND_RESULT* out);
int Archive_FileFindNext(FILE_FIND_ID find, FILE_FIND_RESULT* out);
int Archive_FileFindClose(FILE_FIND_ID find);

// Brings the layer up (-1 when it was up already). Any thread may call it; the layer's lock is
// created once and lives as long as the process.
int Archive_Initialize();
// Closes every cached archive that no open stream or listing uses and takes the layer down (-1
// when it was down). It waits for the calls that hold the layer's lock; streams and listings
// still open go on with their archives, and the next open or listing brings the layer up again.
int Archive_Terminate();

// Settings of the layer (no public setters).
void Archive_SetPlainFilesFirst(int flag);
// The archive extension without the dot (null: "VQA"); at most 15 units.
int Archive_SetExtension(const char16_t* extension);
// The key string in code page 1252 (null: none); at most 255 bytes.
int Archive_SetKeyString(const char* keyString);

// Maps a path onto an archive: the cache index (with one reference taken), or -1 when no archive
// stands for one of the path's directories. memberPath (FILE_PATH_UNITS units) receives the rest
// of the path, upper-cased. The caller holds the layer's lock.
int Archive_MapPath(const char16_t* path, int* cacheIndex, char16_t* memberPath);

// ---- Single archives --------------------------------------------------------------------------
void Archive_InitRecord(ARCHIVE* archive);
int Archive_OpenFile(ARCHIVE* archive, const char16_t* path, const char* keyString);
int Archive_OpenFileToMemory(ARCHIVE* archive, const char16_t* path, const char* keyString, int background);
int Archive_OpenMemoryImage(ARCHIVE* archive, void* image, uint64_t size, int copy, int keepScrambled,
                            const char* keyString, const char16_t* path);
int Archive_FinishBackgroundLoad(ARCHIVE* archive);
void* Archive_WaitImageLoaded(ARCHIVE* archive);
int Archive_CloseArchive(ARCHIVE* archive);
int Archive_CloseRecord(ARCHIVE* archive);
// name in code nameCode; out: the member's data offset from the image start and its size.
int Archive_FindMember(ARCHIVE* archive, int nameCode, const void* name, int* dataOffset, int* size);
// Looks a member path (in the archive's name code) up from the archive's current directory.
int Archive_LookupMember(const ARCHIVE* archive, const void* path, ARCHIVE_FILE_RECORD* out);

// ---- Members ------------------------------------------------------------------------------------
int Archive_OpenMember(ARCHIVE_MEMBER_STREAM* member, ARCHIVE* archive, const void* path, int asyncFlag);
int Archive_CloseMember(ARCHIVE_MEMBER_STREAM* member);
uint64_t Archive_MemberRead(ARCHIVE_MEMBER_STREAM* member, void* buffer, uint64_t bytes);
int Archive_MemberSeek(ARCHIVE_MEMBER_STREAM* member, int64_t offset, int origin);
int64_t Archive_MemberTell(ARCHIVE_MEMBER_STREAM* member);
int Archive_MemberEof(ARCHIVE_MEMBER_STREAM* member);
int Archive_MemberIdleCheck(ARCHIVE_MEMBER_STREAM* member);

// ---- Listing ------------------------------------------------------------------------------------
// pattern in the archive's name code: an optional directory part and a file-name pattern.
int Archive_FindFirstMember(ARCHIVE_FIND_STATE* state, ARCHIVE* archive, const void* pattern, FILE_FIND_RESULT* out);
int Archive_FindNextMember(ARCHIVE_FIND_STATE* state, FILE_FIND_RESULT* out);
// Full match of a name against a pattern with '*' and '?', character by character in code.
int Archive_MatchWildcard(const void* name, const void* pattern, int code);

}  // namespace ViRez
