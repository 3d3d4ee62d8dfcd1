// The archive reader: single archives over files and memory images, members, listings.
// The archive-aware set of the file-access layer (cache, stream table, path mapping) is in
// VqArchive_Set.cpp.
#include "file/VqArchive_Reader.h"

#include "file/VqFileWin.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqSystem.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

int UnitOf(const ARCHIVE* a) { return Char_GetUnitSize(a->NameCode); }

int IsSeparator(const uint8_t* p, int code)
{
    if (Archive_NameCharLength(p, code) != Char_GetUnitSize(code)) return 0;
    const uint32_t value = Archive_NameUnit(p, code);
    return value == '\\' || value == '/';
}

void ReadDirectory(const ARCHIVE* a, uint64_t offset, ARCHIVE_DIRECTORY_RECORD* out)
{
    Archive_ReadDirectoryRecord(a->DirectoryTable + offset, a->Header.Version, out);
}

void ReadFileRecordAt(const ARCHIVE* a, uint64_t offset, ARCHIVE_FILE_RECORD* out)
{
    Archive_ReadFileRecord(a->FileTable + offset, a->Header.Version, out);
}

uint64_t RecordOffset(const ARCHIVE* a, const ARCHIVE_DIRECTORY_RECORD* d, uint64_t index)
{
    return d->FirstFileOffset + index * static_cast<uint64_t>(Archive_FileRecordSize(a->Header.Version));
}

// The lookup names "." and "..".
int IsDotEntry(const ARCHIVE* a, const ARCHIVE_NAME_ENTRY* e, const char* dots)
{
    uint8_t text[16];
    Archive_EncodeAscii(dots, a->NameCode, text);
    ARCHIVE_NAME_ENTRY dot;
    Archive_MakeNameEntry(text, a->NameCode, &dot);
    return dot.Length == e->Length && dot.Sum == e->Sum &&
           Memory_Compare(dot.Name, e->Name, static_cast<uint32_t>(dot.Length) * 4) == 0;
}

// Searches a directory for a record with the name entry; directories or files only.
int FindRecord(const ARCHIVE* a, uint64_t directory, const ARCHIVE_NAME_ENTRY* entry, int wantDirectory,
               ARCHIVE_FILE_RECORD* out)
{
    ARCHIVE_DIRECTORY_RECORD d;
    ReadDirectory(a, directory, &d);
    for (uint64_t i = 0; i < d.FileCount; ++i) {
        ARCHIVE_FILE_RECORD r;
        ReadFileRecordAt(a, RecordOffset(a, &d, i), &r);
        const int isDirectory = (r.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
        if (isDirectory != wantDirectory) continue;
        if (Archive_NameRecordEquals(a->NameTable + r.NameOffset, entry)) {
            *out = r;
            return 0;
        }
    }
    return -1;
}

// Moves the cursor into the subdirectory of the cursor's directory whose name record matches the
// entry; -1 when there is none.
int Archive_EnterSubDir(const ARCHIVE* a, uint64_t* cursor, const ARCHIVE_NAME_ENTRY* e)
{
    ARCHIVE_FILE_RECORD r;
    if (FindRecord(a, *cursor, e, 1, &r) != 0) return -1;
    *cursor = r.DataOffset;
    return 0;
}

// Moves the cursor by one directory component: ".", ".." or a subdirectory.
int EnterComponent(const ARCHIVE* a, uint64_t* cursor, const ARCHIVE_NAME_ENTRY* e)
{
    if (IsDotEntry(a, e, ".")) return 0;
    if (IsDotEntry(a, e, "..")) {
        ARCHIVE_DIRECTORY_RECORD d;
        ReadDirectory(a, *cursor, &d);
        if (d.ParentOffset == ARCHIVE_NO_PARENT) return -1;
        *cursor = d.ParentOffset;
        return 0;
    }
    return Archive_EnterSubDir(a, cursor, e);
}

// Walks every directory component of path (all but the last) from the cursor, a leading separator
// starting at the root; *last receives the last component. The cursor is the caller's own. A
// component that is no folder fails the walk: searching the files for it instead would open
// "A\B" for the path "A\B\C.PNG".
int WalkDirectories(const ARCHIVE* a, uint64_t* cursor, const uint8_t* path, const uint8_t** last)
{
    const int code = a->NameCode;
    const int unit = UnitOf(a);
    const uint8_t* p = path;
    if (IsSeparator(p, code)) {
        *cursor = 0;
        while (IsSeparator(p, code)) p += unit;
    }
    for (;;) {
        ARCHIVE_NAME_ENTRY e;
        const int used = Archive_MakeNameEntry(p, code, &e);
        if (used < 0) return -1;
        if (!IsSeparator(p + used, code)) {
            *last = p;
            return 0;
        }
        if (used != 0 && EnterComponent(a, cursor, &e) != 0) return -1;
        p += used + unit;
    }
}

// Changes the cursor to the directory path names (every component a directory); on failure the
// cursor is left as it was.
int Archive_ChangeDir(const ARCHIVE* a, uint64_t* cursor, const uint8_t* path)
{
    uint64_t local = *cursor;
    const uint8_t* last = nullptr;
    if (WalkDirectories(a, &local, path, &last) != 0) return -1;
    ARCHIVE_NAME_ENTRY e;
    if (Archive_MakeNameEntry(last, a->NameCode, &e) < 0) return -1;
    if (Archive_NameCharLength(last, a->NameCode) != 0 && EnterComponent(a, &local, &e) != 0) return -1;
    *cursor = local;
    return 0;
}

// Calls visit(file record) for every member under the directory, subdirectories included. The
// records are read in the archive's own layout, so one walk serves both record widths. The walk
// takes no stack, however deep the tree: a finished directory leads back up through its record's
// links (checked when the archive was opened) to the file record after the one that reached it.
template <class Visit> void ForEachMember(const ARCHIVE* a, uint64_t directory, Visit& visit)
{
    const auto recordSize = static_cast<uint64_t>(Archive_FileRecordSize(a->Header.Version));
    uint64_t offset = directory;
    ARCHIVE_DIRECTORY_RECORD d;
    ReadDirectory(a, offset, &d);
    for (uint64_t i = 0;;) {
        if (i == d.FileCount) {
            if (offset == directory) return;
            const uint64_t reachedBy = d.FileRecordOffset;
            offset = d.ParentOffset;
            ReadDirectory(a, offset, &d);
            i = (reachedBy - d.FirstFileOffset) / recordSize + 1;
            continue;
        }
        ARCHIVE_FILE_RECORD r;
        ReadFileRecordAt(a, RecordOffset(a, &d, i), &r);
        if (r.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY) {
            offset = r.DataOffset;
            ReadDirectory(a, offset, &d);
            i = 0;
            continue;
        }
        visit(r);
        ++i;
    }
}

// XORs the stored bytes of every non-empty member under the directory in the image.
void DescrambleMembers(const ARCHIVE* a, uint8_t* image, uint64_t directory)
{
    auto descramble = [&](const ARCHIVE_FILE_RECORD& r) {
        const uint64_t stored = Archive_StoredBytes(&r);
        if (stored != 0)
            Archive_Descramble(image + a->Header.DataStart + r.DataOffset, stored,
                               Archive_MemberKeyPosition(a->Header.Version, a->Header.DataStart, &r), a->Key);
    };
    ForEachMember(a, directory, descramble);
}

// Whether some member's stored bytes lie inside the head block (a damaged archive: descrambling
// the members in place would change the tables they were found by).
bool MemberOverlapsHead(const ARCHIVE* a)
{
    const uint64_t headStart = a->Header.HeadStart, headEnd = headStart + a->Header.HeadSize;
    bool overlaps = false;
    auto check = [&](const ARCHIVE_FILE_RECORD& r) {
        const uint64_t stored = Archive_StoredBytes(&r);
        const uint64_t start = a->Header.DataStart + r.DataOffset;
        if (stored != 0 && start < headEnd && start + stored > headStart) overlaps = true;
    };
    ForEachMember(a, 0, check);
    return overlaps;
}

// The members of an archive with 32-bit records (version 5).
void Archive_DescrambleMembers32(const ARCHIVE* a, uint8_t* image, uint64_t directory)
{
    DescrambleMembers(a, image, directory);
}

// The members of an archive with 64-bit records (version 6).
void Archive_DescrambleMembers64(const ARCHIVE* a, uint8_t* image, uint64_t directory)
{
    DescrambleMembers(a, image, directory);
}

// Scrambles or descrambles the members of an image in place (versions 5 and 6).
void ToggleMemberScrambling(const ARCHIVE* a, uint8_t* image)
{
    if (a->Format32) Archive_DescrambleMembers32(a, image, 0);
    else Archive_DescrambleMembers64(a, image, 0);
}

// Descrambles an image loaded from an archive file in place: the members (versions 5 and 6), or
// the whole image (versions below 5).
void DescrambleLoadedImage(const ARCHIVE* a, uint8_t* image)
{
    if (a->Header.Version < 5) Archive_Descramble(image, a->ImageSize, 0, a->Key);
    else ToggleMemberScrambling(a, image);
}

// Checks the first 4 bytes (still scrambled) for the magic with the built key, then with the
// second built-in key; leaves the key that fits in the archive. Returns the version or -1.
int ChooseKey(ARCHIVE* a, const uint8_t* first4, const char* keyString)
{
    uint8_t bytes[4];
    Archive_BuildKey(keyString, a->Key);
    Memory_Copy(bytes, first4, 4);
    Archive_Descramble(bytes, 4, 0, a->Key);
    if (!Archive_IsMagic(bytes)) {
        Archive_BuildSecondKey(a->Key);
        Memory_Copy(bytes, first4, 4);
        Archive_Descramble(bytes, 4, 0, a->Key);
        if (!Archive_IsMagic(bytes)) return -1;
    }
    const int version = bytes[2] | (bytes[3] << 8);
    return version > ARCHIVE_MAX_VERSION ? -1 : version;
}

// Decodes the descrambled header bytes and checks the header against the archive's size.
int TakeHeader(ARCHIVE* a, uint64_t size)
{
    Archive_DecodeHeader(a->HeaderBytes, &a->Header);
    const ARCHIVE_HEADER& h = a->Header;
    if (h.HeadStart > size || h.HeadSize > size - h.HeadStart || h.DataStart > size) return -1;
    if (h.HeadSize < static_cast<uint64_t>(Archive_DirectoryRecordSize(h.Version))) return -1;
    a->Format32 = h.Version < 6 ? 1 : 0;
    a->TextCode = Archive_HeaderTextCode(&h);
    a->NameCode = Archive_NameCode(a->TextCode);
    return 0;
}

// Points the tables into a descrambled head block.
void UseHead(ARCHIVE* a, uint8_t* head)
{
    a->Head = head;
    a->NameTable = head;
    a->FileTable = head + a->Header.FileTableOffset;
    a->DirectoryTable = head + a->Header.DirectoryTableOffset;
    a->CurrentDirectory = 0;
}

// Descrambles the head block (already in a->Head) and validates the tables.
int TakeHead(ARCHIVE* a, uint64_t size)
{
    const ARCHIVE_HEADER& h = a->Header;
    Archive_Descramble(a->Head, h.HeadSize, Archive_HeadKeyPosition(h.Version, h.HeadStart), a->Key);
    if (Archive_ValidateTables(&h, a->Head, size - h.DataStart) != 0) return -1;
    UseHead(a, a->Head);
    return 0;
}

int ReadExact(FILE_STREAM_ID file, void* buffer, uint64_t bytes)
{
    return File_Direct_Read(buffer, 1, static_cast<size_t>(bytes), file) == bytes ? 0 : -1;
}

// Reads up to bytes from the file's position and descrambles what was read, its first byte at key
// position keyPosition; returns the bytes read.
uint64_t Archive_ReadDescramble(FILE_STREAM_ID file, void* buffer, uint64_t bytes, uint64_t keyPosition,
                                const uint8_t* key)
{
    const uint64_t read = File_Direct_Read(buffer, 1, static_cast<size_t>(bytes), file);
    Archive_Descramble(buffer, static_cast<size_t>(read), keyPosition, key);
    return read;
}

int ReadArchiveFile(ARCHIVE* a, const char* keyString)
{
    const FILE_STREAM_ID f = a->File;
    if (File_Direct_Seek(f, 0, 2) != 0) return -1;
    const uint64_t size = static_cast<uint64_t>(File_Direct_Tell(f));
    if (File_Direct_Seek(f, 0, 0) != 0) return -1;
    uint8_t first[4];
    if (ReadExact(f, first, 4) != 0) return -1;
    const int version = ChooseKey(a, first, keyString);
    if (version < 0) return -1;
    const int headerSize = Archive_HeaderSize(version);
    if (size < static_cast<uint64_t>(headerSize)) return -1;
    Memory_Copy(a->HeaderBytes, first, 4);
    if (ReadExact(f, a->HeaderBytes + 4, static_cast<uint64_t>(headerSize - 4)) != 0) return -1;
    Archive_Descramble(a->HeaderBytes, 4, 0, a->Key);
    Archive_Descramble(a->HeaderBytes + 4, static_cast<size_t>(headerSize - 4), 4, a->Key);
    if (TakeHeader(a, size) != 0) return -1;
    a->Head = static_cast<uint8_t*>(VQ_ALLOC(a->Header.HeadSize));
    if (a->Head == nullptr) return -1;
    if (File_Direct_Seek(f, static_cast<int64_t>(a->Header.HeadStart), 0) != 0) return -1;
    if (ReadExact(f, a->Head, a->Header.HeadSize) != 0) return -1;
    a->FileSize = size;
    return TakeHead(a, size);
}

int InUse(const ARCHIVE* a) { return a->File != 0 || a->MemoryResident || a->Head != nullptr; }

int DecodeMember(ARCHIVE_MEMBER_STREAM* m, const uint8_t* stored)
{
    const int64_t size = Archive_DecompressChecked(stored, m->Record.StoredSize, m->Unpacked, m->Record.Size);
    return size >= 0 && static_cast<uint64_t>(size) == m->Record.Size ? 0 : -1;
}

uint64_t MemberKey(const ARCHIVE_MEMBER_STREAM* m)
{
    return Archive_MemberKeyPosition(m->Archive->Header.Version, m->Archive->Header.DataStart, &m->Record);
}

void CompletePending(ARCHIVE_MEMBER_STREAM* m)
{
    while (m->Pending != 0 && !Archive_MemberIdleCheck(m)) Sleep(1);
}

// A converted name of at most FILE_FIND_NAME_UNITS - 1 units. The source is copied with zero
// padding first, so that a character cut by the terminator cannot lead the conversion past it.
void ConvertName(const uint8_t* name, size_t bytes, int code, char16_t* out)
{
    uint8_t local[512];
    uint8_t* copy = bytes + 8 <= sizeof local ? local : static_cast<uint8_t*>(VQ_ALLOC(bytes + 8));
    out[0] = 0;
    if (copy == nullptr) return;
    Archive_CopyBytes(copy, name, bytes);
    Memory_Fill(copy + bytes, 0, 8);
    const int needed = Char_ConvertString(copy, static_cast<TEXT_CODE>(code), nullptr, TEXTCODE_UTF16LE);
    char16_t wideLocal[FILE_FIND_NAME_UNITS * 2];
    char16_t* wide = needed > 0 && static_cast<size_t>(needed) <= sizeof wideLocal
                         ? wideLocal
                         : static_cast<char16_t*>(VQ_ALLOC(needed > 0 ? static_cast<size_t>(needed) : 2));
    if (wide != nullptr && needed > 0) {
        Char_ConvertString(copy, static_cast<TEXT_CODE>(code), wide, TEXTCODE_UTF16LE);
        int n = 0;
        for (; n < FILE_FIND_NAME_UNITS - 1 && wide[n] != 0; ++n) out[n] = wide[n];
        out[n] = 0;
    }
    if (wide != wideLocal) VQ_FREE(wide);
    if (copy != local) VQ_FREE(copy);
}

void FileTimeOf(uint64_t value, DATE_TIME* out)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    System_FileTimeToDateTime(&time, out);
}

// Full wildcard match of name (nameBytes) against pattern (patternBytes), with backtracking over
// the last '*': a star tries every place, so "*.PNG" lists "A.B.PNG", which matching on from the
// first "." alone would leave out.
int MatchWithin(const uint8_t* name, size_t nameBytes, const uint8_t* pattern, size_t patternBytes, int code)
{
    const int unit = Char_GetUnitSize(code) > 0 ? Char_GetUnitSize(code) : 1;
    auto isUnit = [&](const uint8_t* p, size_t remaining, uint32_t value) {
        return Archive_NameCharLengthWithin(p, remaining, code) == unit && Archive_NameUnit(p, code) == value;
    };
    size_t n = 0, p = 0;
    size_t starPattern = SIZE_MAX, starName = 0;
    while (n < nameBytes) {
        if (p < patternBytes) {
            const int pl = Archive_NameCharLengthWithin(pattern + p, patternBytes - p, code);
            if (isUnit(pattern + p, patternBytes - p, '*')) {
                starPattern = p + static_cast<size_t>(pl);
                starName = n;
                p += static_cast<size_t>(pl);
                continue;
            }
            const int nl = Archive_NameCharLengthWithin(name + n, nameBytes - n, code);
            if (isUnit(pattern + p, patternBytes - p, '?') ||
                (pl == nl && Memory_Compare(pattern + p, name + n, static_cast<uint32_t>(pl)) == 0)) {
                n += static_cast<size_t>(nl);
                p += static_cast<size_t>(pl);
                continue;
            }
        }
        if (starPattern == SIZE_MAX) return 0;
        starName += static_cast<size_t>(Archive_NameCharLengthWithin(name + starName, nameBytes - starName, code));
        n = starName;
        p = starPattern;
    }
    while (p < patternBytes && isUnit(pattern + p, patternBytes - p, '*')) p += static_cast<size_t>(unit);
    return p >= patternBytes ? 1 : 0;
}

// Walks the directories of the member path from the archive's current directory (which stays as it
// was) and searches the last one's file records for the last component. The records are read in
// the archive's own layout, so one lookup serves both Archive_LookupMember32 and
// Archive_LookupMember64.
int LookupMember(const ARCHIVE* a, const void* path, ARCHIVE_FILE_RECORD* out)
{
    uint64_t cursor = a->CurrentDirectory;
    const uint8_t* last = nullptr;
    if (WalkDirectories(a, &cursor, static_cast<const uint8_t*>(path), &last) != 0) return -1;
    ARCHIVE_NAME_ENTRY e;
    if (Archive_MakeNameEntry(last, a->NameCode, &e) <= 0) return -1;  // the path names a directory
    return FindRecord(a, cursor, &e, 0, out);
}

// Archives with 32-bit records (versions below 6).
int Archive_LookupMember32(const ARCHIVE* a, const void* path, ARCHIVE_FILE_RECORD* out)
{
    return LookupMember(a, path, out);
}

// Archives with 64-bit records (version 6).
int Archive_LookupMember64(const ARCHIVE* a, const void* path, ARCHIVE_FILE_RECORD* out)
{
    return LookupMember(a, path, out);
}

// The offset of the last backslash, slash or colon of a member pattern, or SIZE_MAX when it has
// none.
size_t Archive_SplitPath(const uint8_t* text, int code)
{
    const int unit = Char_GetUnitSize(code);
    size_t split = SIZE_MAX, at = 0;
    for (int length; (length = Archive_NameCharLength(text + at, code)) != 0; at += static_cast<size_t>(length)) {
        if (length == unit) {
            const uint32_t value = Archive_NameUnit(text + at, code);
            if (value == '\\' || value == '/' || value == ':') split = at;
        }
    }
    return split;
}

}  // namespace

// ---- Single archives ------------------------------------------------------------------------------

void Archive_InitRecord(ARCHIVE* archive) { Memory_Fill(archive, 0, sizeof(ARCHIVE)); }

int Archive_OpenFile(ARCHIVE* a, const char16_t* path, const char* keyString)
{
    if (InUse(a) || path == nullptr || Char_WideStrLen(path) >= ARCHIVE_PATH_UNITS) return -1;
    a->File = File_Direct_Open(path, 0, 1, 0);
    if (a->File == 0) return -1;
    Char_WideStrCpy(a->Path, path);
    if (ReadArchiveFile(a, keyString) != 0) {
        File_Direct_Close(a->File);
        VQ_FREE(a->Head);
        Archive_InitRecord(a);
        return -1;
    }
    return 0;
}

int Archive_OpenFileToMemory(ARCHIVE* a, const char16_t* path, const char* keyString, int background)
{
    if (Archive_OpenFile(a, path, keyString) != 0) return -1;
    // The tables are read; the rest of the work is the image.
    File_Direct_Close(a->File);
    a->File = 0;
    a->Image = static_cast<uint8_t*>(VQ_ALLOC(a->FileSize != 0 ? a->FileSize : 1));
    a->BackgroundFile = a->Image != nullptr ? File_Direct_Open(path, 0, 1, 1) : 0;
    if (a->BackgroundFile == 0 ||
        File_Direct_Read(a->Image, 1, static_cast<size_t>(a->FileSize), a->BackgroundFile) != a->FileSize) {
        if (a->BackgroundFile != 0) File_Direct_Close(a->BackgroundFile);
        VQ_FREE(a->Image);
        VQ_FREE(a->Head);
        Archive_InitRecord(a);
        return -1;
    }
    a->MemoryResident = 1;
    a->ImageSize = a->FileSize;
    a->BackgroundPending = 1;
    if (!background) Archive_FinishBackgroundLoad(a);
    return 0;
}

int Archive_FinishBackgroundLoad(ARCHIVE* a)
{
    if (!a->BackgroundPending) return 0;
    while (!File_Direct_IdleCheck(a->BackgroundFile)) Sleep(0);
    File_Direct_Close(a->BackgroundFile);
    a->BackgroundFile = 0;
    DescrambleLoadedImage(a, a->Image);
    a->BackgroundPending = 0;
    return 0;
}

void* Archive_WaitImageLoaded(ARCHIVE* a)
{
    if (!a->MemoryResident) return nullptr;
    Archive_FinishBackgroundLoad(a);
    return a->Image;
}

int Archive_OpenMemoryImage(ARCHIVE* a, void* image, uint64_t size, int copy, int keepScrambled, const char* keyString,
                            const char16_t* path)
{
    if (InUse(a) || image == nullptr || size < 4) return -1;
    if (copy) keepScrambled = 0;
    const auto* bytes = static_cast<const uint8_t*>(image);
    const int version = ChooseKey(a, bytes, keyString);
    const int headerSize = version >= 0 ? Archive_HeaderSize(version) : 0;
    if (version < 0 || size < static_cast<uint64_t>(headerSize)) {
        Archive_InitRecord(a);
        return -1;
    }
    Memory_Copy(a->HeaderBytes, bytes, static_cast<uint32_t>(headerSize));
    Archive_Descramble(a->HeaderBytes, static_cast<size_t>(headerSize), 0, a->Key);
    // The tables are checked on a descrambled copy of the head block before the image is touched.
    if (TakeHeader(a, size) != 0 || (a->Head = static_cast<uint8_t*>(VQ_ALLOC(a->Header.HeadSize))) == nullptr) {
        Archive_InitRecord(a);
        return -1;
    }
    Archive_CopyBytes(a->Head, bytes + a->Header.HeadStart, a->Header.HeadSize);
    if (TakeHead(a, size) != 0 || (!keepScrambled && a->Header.Version >= 5 && MemberOverlapsHead(a))) {
        VQ_FREE(a->Head);
        Archive_InitRecord(a);
        return -1;
    }
    a->ImageSize = size;
    if (copy) {
        a->Image = static_cast<uint8_t*>(VQ_ALLOC(size));
        if (a->Image == nullptr) {
            VQ_FREE(a->Head);
            Archive_InitRecord(a);
            return -1;
        }
        Archive_CopyBytes(a->Image, image, size);
        a->ImageCopied = 1;
        a->CallerImage = image;
    } else {
        a->Image = static_cast<uint8_t*>(image);
    }
    a->CallerOwnsImage = 1;
    a->KeepScrambled = keepScrambled;
    if (!keepScrambled) {
        // The image is descrambled in place and its own head block used from then on (the checked
        // copy goes): versions below 5 as one run from 0, versions 5 and 6 the head block from 0
        // and every member's stored bytes.
        if (a->Header.Version >= 5) Archive_Descramble(a->Image + a->Header.HeadStart, a->Header.HeadSize, 0, a->Key);
        else Archive_Descramble(a->Image, a->ImageSize, 0, a->Key);
        VQ_FREE(a->Head);
        UseHead(a, a->Image + a->Header.HeadStart);
        if (a->Header.Version >= 5) ToggleMemberScrambling(a, a->Image);
    }
    a->MemoryResident = 1;
    if (path != nullptr && Char_WideStrLen(path) < ARCHIVE_PATH_UNITS) Char_WideStrCpy(a->Path, path);
    return 0;
}

int Archive_CloseArchive(ARCHIVE* a)
{
    if (a->BackgroundPending) Archive_FinishBackgroundLoad(a);
    if (a->File != 0) File_Direct_Close(a->File);
    if (a->MemoryResident && a->CallerOwnsImage) {
        if (a->ImageCopied) {
            VQ_FREE(a->Image);  // the head block lies in it
        } else if (a->KeepScrambled) {
            VQ_FREE(a->Head);
        } else {
            // The caller gets its bytes back: the members, then the head block they are found by.
            if (a->Header.Version >= 5) {
                ToggleMemberScrambling(a, a->Image);
                Archive_Descramble(a->Image + a->Header.HeadStart, a->Header.HeadSize, 0, a->Key);
            } else {
                Archive_Descramble(a->Image, a->ImageSize, 0, a->Key);
            }
        }
    } else {
        if (a->MemoryResident) VQ_FREE(a->Image);  // loaded from a file
        VQ_FREE(a->Head);
    }
    Archive_InitRecord(a);
    return 0;
}

int Archive_CloseRecord(ARCHIVE* a) { return Archive_CloseArchive(a); }

int Archive_LookupMember(const ARCHIVE* a, const void* path, ARCHIVE_FILE_RECORD* out)
{
    return a->Format32 ? Archive_LookupMember32(a, path, out) : Archive_LookupMember64(a, path, out);
}

int Archive_FindMember(ARCHIVE* a, int nameCode, const void* name, int* dataOffset, int* size)
{
    Archive_FinishBackgroundLoad(a);
    const void* lookup = name;
    uint8_t* converted = nullptr;
    if (Archive_NameCode(nameCode) != a->NameCode) {
        const int bytes =
            Char_ConvertString(name, static_cast<TEXT_CODE>(nameCode), nullptr, static_cast<TEXT_CODE>(a->NameCode));
        converted = bytes > 0 ? static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(bytes) + 8)) : nullptr;
        if (converted == nullptr) return -1;
        Char_ConvertString(name, static_cast<TEXT_CODE>(nameCode), converted, static_cast<TEXT_CODE>(a->NameCode));
        Memory_Fill(converted + bytes, 0, 8);
        lookup = converted;
    }
    ARCHIVE_FILE_RECORD r;
    const int found = Archive_LookupMember(a, lookup, &r);
    VQ_FREE(converted);
    if (found != 0) return -1;
    const uint64_t offset = a->Header.DataStart + r.DataOffset;
    if (offset > 0x7FFFFFFF || r.Size > 0x7FFFFFFF) return -1;
    if (dataOffset != nullptr) *dataOffset = static_cast<int>(offset);
    if (size != nullptr) *size = static_cast<int>(r.Size);
    return 0;
}

// ---- Members --------------------------------------------------------------------------------------

int Archive_OpenMember(ARCHIVE_MEMBER_STREAM* m, ARCHIVE* a, const void* path, int asyncFlag)
{
    Archive_FinishBackgroundLoad(a);
    Memory_Fill(m, 0, sizeof *m);
    m->Archive = a;
    m->Async = asyncFlag;
    if (!a->MemoryResident) {
        m->File = File_Direct_Open(a->Path, 0, 1, 0);
        if (m->File == 0) return -1;
    }
    if (Archive_LookupMember(a, path, &m->Record) != 0) {
        Archive_CloseMember(m);
        return -1;
    }
    if (!m->Record.Compressed) return 0;

    const ARCHIVE_FILE_RECORD& r = m->Record;
    const uint64_t start = a->Header.DataStart + r.DataOffset;
    m->Unpacked = static_cast<uint8_t*>(VQ_ALLOC(r.Size != 0 ? r.Size : 1));
    int result = m->Unpacked != nullptr ? 0 : -1;
    if (result == 0 && a->MemoryResident && !a->KeepScrambled) {
        result = DecodeMember(m, a->Image + start);
    } else if (result == 0) {
        m->Stored = static_cast<uint8_t*>(VQ_ALLOC(r.StoredSize));
        if (m->Stored == nullptr) {
            result = -1;
        } else if (a->MemoryResident) {
            Archive_CopyBytes(m->Stored, a->Image + start, r.StoredSize);
            Archive_Descramble(m->Stored, r.StoredSize, MemberKey(m), a->Key);
        } else if (File_Direct_Seek(m->File, static_cast<int64_t>(start), 0) != 0) {
            result = -1;
        } else if (asyncFlag) {
            if (ReadExact(m->File, m->Stored, r.StoredSize) != 0) {
                result = -1;
            } else {
                m->Pending = 1;  // descrambled and decoded once the read has finished
                m->ReadOffset = start;
                return 0;
            }
        } else if (Archive_ReadDescramble(m->File, m->Stored, r.StoredSize, MemberKey(m), a->Key) != r.StoredSize) {
            result = -1;
        }
        if (result == 0) result = DecodeMember(m, m->Stored);
        VQ_FREE(m->Stored);
        m->Stored = nullptr;
    }
    if (result != 0) Archive_CloseMember(m);
    return result;
}

int Archive_CloseMember(ARCHIVE_MEMBER_STREAM* m)
{
    CompletePending(m);
    VQ_FREE(m->Unpacked);
    VQ_FREE(m->Stored);
    if (m->File != 0) File_Direct_Close(m->File);
    Memory_Fill(m, 0, sizeof *m);
    return 0;
}

int Archive_MemberIdleCheck(ARCHIVE_MEMBER_STREAM* m)
{
    if (!m->Async || m->Pending == 0) return 1;
    if (m->File != 0 && !File_Direct_IdleCheck(m->File)) return 0;
    if (m->Pending == 1) {
        Archive_Descramble(m->Stored, m->Record.StoredSize, MemberKey(m), m->Archive->Key);
        if (DecodeMember(m, m->Stored) != 0) {
            // A damaged member reads as empty.
            m->Record.Size = 0;
            m->Position = 0;
        }
        VQ_FREE(m->Stored);
        m->Stored = nullptr;
    } else {
        Archive_Descramble(m->PendingDestination, m->PendingCount, MemberKey(m) + m->PendingPosition, m->Archive->Key);
    }
    m->Pending = 0;
    return 1;
}

uint64_t Archive_MemberRead(ARCHIVE_MEMBER_STREAM* m, void* buffer, uint64_t bytes)
{
    CompletePending(m);
    if (m->EndOfFile) return 0;
    if (m->Position >= m->Record.Size) {
        m->EndOfFile = 1;
        return 0;
    }
    if (bytes > m->Record.Size - m->Position) bytes = m->Record.Size - m->Position;
    ARCHIVE* a = m->Archive;
    const uint64_t offset = a->Header.DataStart + m->Record.DataOffset + m->Position;
    if (m->Unpacked != nullptr) {
        Archive_CopyBytes(buffer, m->Unpacked + m->Position, bytes);
    } else if (a->MemoryResident) {
        Archive_CopyBytes(buffer, a->Image + offset, bytes);
        if (a->KeepScrambled) Archive_Descramble(buffer, bytes, MemberKey(m) + m->Position, a->Key);
    } else {
        if (static_cast<uint64_t>(File_Direct_Tell(m->File)) != offset &&
            File_Direct_Seek(m->File, static_cast<int64_t>(offset), 0) != 0)
            return 0;
        if (m->Async) {
            bytes = File_Direct_Read(buffer, 1, static_cast<size_t>(bytes), m->File);
            m->Pending = 2;
            m->ReadOffset = offset;
            m->PendingDestination = buffer;
            m->PendingCount = bytes;
            m->PendingPosition = m->Position;
        } else {
            bytes = Archive_ReadDescramble(m->File, buffer, bytes, MemberKey(m) + m->Position, a->Key);
        }
    }
    m->Position += bytes;
    m->EndOfFile = 0;
    return bytes;
}

int Archive_MemberSeek(ARCHIVE_MEMBER_STREAM* m, int64_t offset, int origin)
{
    CompletePending(m);
    const int64_t size = static_cast<int64_t>(m->Record.Size);
    int64_t target = origin == 1 ? static_cast<int64_t>(m->Position) + offset : origin == 2 ? size + offset : offset;
    if (target < 0) target = 0;
    if (target > size) target = size;
    m->Position = static_cast<uint64_t>(target);
    m->EndOfFile = 0;
    return 0;
}

int64_t Archive_MemberTell(ARCHIVE_MEMBER_STREAM* m)
{
    CompletePending(m);
    return static_cast<int64_t>(m->Position);
}

int Archive_MemberEof(ARCHIVE_MEMBER_STREAM* m)
{
    CompletePending(m);
    return m->EndOfFile ? -1 : 0;
}

// ---- Listing ------------------------------------------------------------------------------------

int Archive_MatchWildcard(const void* name, const void* pattern, int code)
{
    const auto* n = static_cast<const uint8_t*>(name);
    const auto* p = static_cast<const uint8_t*>(pattern);
    return MatchWithin(n, Archive_NameLength(n, SIZE_MAX, code), p, Archive_NameLength(p, SIZE_MAX, code), code);
}

int Archive_FindFirstMember(ARCHIVE_FIND_STATE* state, ARCHIVE* a, const void* pattern, FILE_FIND_RESULT* out)
{
    Archive_FinishBackgroundLoad(a);
    const int code = a->NameCode;
    const int unit = UnitOf(a);
    const auto* text = static_cast<const uint8_t*>(pattern);
    const size_t split = Archive_SplitPath(text, code);
    uint64_t cursor = a->CurrentDirectory;
    const uint8_t* namePart = text;
    if (split != SIZE_MAX) {
        namePart = text + split + static_cast<size_t>(unit);
        if (split != 0) {
            uint8_t local[ARCHIVE_NAME_MAX_BYTES];
            uint8_t* directory = split + 8 <= sizeof local ? local : static_cast<uint8_t*>(VQ_ALLOC(split + 8));
            if (directory == nullptr) return -1;
            Archive_CopyBytes(directory, text, split);
            Memory_Fill(directory + split, 0, 8);
            const int changed = Archive_ChangeDir(a, &cursor, directory);
            if (directory != local) VQ_FREE(directory);
            if (changed != 0) return -1;
        }
    }
    ARCHIVE_NAME_ENTRY e;
    if (Archive_MakeNameEntry(namePart, code, &e) < 0) return -1;
    Memory_Fill(state, 0, sizeof *state);
    state->Archive = a;
    Memory_Copy(state->Pattern, e.Name, static_cast<uint32_t>(e.Length) * 4);
    state->Directory = cursor;
    state->NextIndex = 0;
    return Archive_FindNextMember(state, out);
}

int Archive_FindNextMember(ARCHIVE_FIND_STATE* state, FILE_FIND_RESULT* out)
{
    const ARCHIVE* a = state->Archive;
    const int code = a->NameCode;
    const size_t patternBytes = Archive_NameLength(state->Pattern, sizeof state->Pattern, code);
    ARCHIVE_DIRECTORY_RECORD d;
    ReadDirectory(a, state->Directory, &d);
    for (;;) {
        const uint64_t index = state->NextIndex++;
        if (index < 2) {
            if (index == 1 && d.ParentOffset == ARCHIVE_NO_PARENT) continue;
            const char* dots = index == 0 ? "." : "..";
            uint8_t text[16];
            const int bytes = Archive_EncodeAscii(dots, code, text);
            if (!MatchWithin(text, static_cast<size_t>(bytes), state->Pattern, patternBytes, code)) continue;
            if (out != nullptr) {
                Memory_Fill(out, 0, sizeof *out);
                out->Name[0] = u'.';
                out->Name[1] = index == 0 ? 0 : u'.';
            }
            return 0;
        }
        if (index - 2 >= d.FileCount) {
            state->NextIndex = d.FileCount + 2;
            return -1;
        }
        ARCHIVE_FILE_RECORD r;
        ReadFileRecordAt(a, RecordOffset(a, &d, index - 2), &r);
        const uint8_t* record = a->NameTable + r.NameOffset;
        const size_t upperBytes = static_cast<size_t>(record[0] | (record[1] << 8)) * 4;
        const size_t upperName = Archive_NameLength(record + 4, upperBytes, code);
        if (!MatchWithin(record + 4, upperName, state->Pattern, patternBytes, code)) continue;
        if (out != nullptr) {
            const uint8_t* original = record + 4 + upperBytes;
            const size_t limit = a->Header.HeadSize - (static_cast<size_t>(original - a->Head));
            ConvertName(original, Archive_NameLength(original, limit, code), code, out->Name);
            out->IsDirectory = (r.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
            out->Size = r.Size;
            FileTimeOf(r.Created, &out->Created);
            FileTimeOf(r.Written, &out->LastWrite);
        }
        return 0;
    }
}

}  // namespace ViRez
