// The file-access layer: the active table of file operations, caller tables in the narrow code,
// read streams over files and memory, and path resolving. File handles: VqFileHandle.cpp.
#include "file/VqFile.h"

#include "file/VqArchive_Reader.h"
#include "file/VqFileWin.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

// Routes file operations through one active table, which serves archives, plain files or a
// caller's own functions, and offers read streams with a common shape over files, memory and other
// streams. The forwarding functions call whatever table is installed at that moment, so a file
// must be closed under the table that opened it, because its id means something only there. A
// caller's narrow table sits behind wrappers that convert text both ways. The buffered stream
// keeps its own position and moves its source only when a read needs it. Path resolving asks the
// active table for the current directory when no base is given.
constexpr FILE_ACCESS_OPS kArchiveOps = {
    Archive_FileOpen,   Archive_FileClose,     Archive_FileTell,      Archive_FileSeek,
    Archive_FileRead,   Archive_FileEof,       Archive_FileIdleCheck, Archive_FileChDir,
    Archive_FileGetDir, Archive_FileFindFirst, Archive_FileFindNext,  Archive_FileFindClose,
};

// Entries are matched to fields by position. Close, Eof and IdleCheck share one signature, so
// swapping them would still compile.
constexpr FILE_ACCESS_OPS kDirectOps = {
    File_Direct_Open,   File_Direct_Close,     File_Direct_Tell,      File_Direct_Seek,
    File_Direct_Read,   File_Direct_Eof,       File_Direct_IdleCheck, File_Direct_ChDir,
    File_Direct_GetDir, File_Direct_FindFirst, File_Direct_FindNext,  File_Direct_FindClose,
};

// These forward to g_userOps, whose pointers are null until a caller table is copied in. They may
// therefore be installed only after that copy.
constexpr FILE_ACCESS_OPS kUserOpsWrappers = {
    File_UserOps_Open,   File_UserOps_Close,     File_UserOps_Tell,      File_UserOps_Seek,
    File_UserOps_Read,   File_UserOps_Eof,       File_UserOps_IdleCheck, File_UserOps_ChDir,
    File_UserOps_GetDir, File_UserOps_FindFirst, File_UserOps_FindNext,  File_UserOps_FindClose,
};

constexpr READ_STREAM_OPS kBufferedStreamOps = {
    File_BufferedStream_Tell, File_BufferedStream_Seek,      File_BufferedStream_Read,
    File_BufferedStream_Eof,  File_BufferedStream_IdleCheck, File_BufferedStream_Close,
};

// A copy rather than a pointer, so an installed table need not outlive the call that installs it.
FILE_ACCESS_OPS g_ops = kArchiveOps;
FILE_ACCESS_OPS_NARROW g_userOps = {};
// Read only when the default table is restored.
int g_archiveOff = 0;

// The file-backed stream operations take the stream id as their data.
FILE_STREAM_ID IdOf(void* data) { return reinterpret_cast<FILE_STREAM_ID>(data); }
int64_t FileStream_Tell(void* data) { return File_Tell(IdOf(data)); }
int FileStream_Seek(void* data, int64_t offset, int origin) { return File_Seek(IdOf(data), offset, origin); }
size_t FileStream_Read(void* buffer, size_t itemSize, size_t count, void* data)
{
    return File_Read(buffer, itemSize, count, IdOf(data));
}
int FileStream_Eof(void* data) { return File_Eof(IdOf(data)); }
int FileStream_IdleCheck(void* data) { return File_IdleCheck(IdOf(data)); }
int FileStream_Close(void* data) { return File_Close(IdOf(data)); }

// The data pointer is the file id itself, cast, so no record is allocated or freed for a file
// stream. Each call goes through File_*, and so through the table active at that time.
constexpr READ_STREAM_OPS kFileStreamOps = {
    FileStream_Tell, FileStream_Seek, FileStream_Read, FileStream_Eof, FileStream_IdleCheck, FileStream_Close,
};

constexpr READ_STREAM_OPS kMemoryStreamOps = {
    File_MemoryStream_Tell, File_MemoryStream_Seek,      File_MemoryStream_Read,
    File_MemoryStream_Eof,  File_MemoryStream_IdleCheck, File_MemoryStream_Close,
};

// Converts UTF-16 text to the narrow code into a buffer of FILE_DIR_UNITS bytes; -1 when it does
// not fit.
int ToNarrow(const char16_t* text, char* out)
{
    const TEXT_CODE code = Char_GetNarrowCode();
    // With a null output the call only measures. The size is checked before the second call
    // writes, so a text that is too long leaves out untouched.
    const int bytes = Char_ConvertString(text, TEXTCODE_UTF16LE, nullptr, code);
    if (bytes <= 0 || bytes > FILE_DIR_UNITS) return -1;
    Char_ConvertString(text, TEXTCODE_UTF16LE, out, code);
    return 0;
}

// Converts narrow text to UTF-16 into units units, cutting it when it does not fit.
void ToWide(const char* text, char16_t* out, int units)
{
    const TEXT_CODE code = Char_GetNarrowCode();
    const int bytes = Char_ConvertString(text, code, nullptr, TEXTCODE_UTF16LE);
    // Set first, so that a failed conversion or allocation leaves an empty string rather than old
    // contents.
    out[0] = 0;
    if (bytes <= 0) return;
    // The size is in bytes and the room in units: with units = 8, up to 16 bytes are converted in
    // place. A longer text is converted whole into a temporary block and its first 7 units are
    // kept, with the terminator in the eighth.
    if (bytes <= units * 2) {
        Char_ConvertString(text, code, out, TEXTCODE_UTF16LE);
        return;
    }
    auto* whole = static_cast<char16_t*>(VQ_ALLOC(static_cast<size_t>(bytes)));
    if (whole == nullptr) return;
    Char_ConvertString(text, code, whole, TEXTCODE_UTF16LE);
    Char_WideStrNCpy(out, whole, units - 1);
    out[units - 1] = 0;
    VQ_FREE(whole);
}

int IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The result of File_ResolveFullPath under construction.
struct PathBuilder {
    char16_t* Out;
    int Capacity;
    int Length;
    // Once set it stays set, even if a later, shorter Append fits, so checking it at the end is
    // enough.
    int Overflow;
    void Append(const char16_t* text, int units)
    {
        // Keeps one unit for the terminator and writes all of the text or none. With Capacity 8
        // and Length 5, 2 units fit and the terminator lands at index 7; 3 units overflow.
        if (Length + units >= Capacity) {
            Overflow = 1;
            return;
        }
        for (int i = 0; i < units; ++i) Out[Length + i] = text[i];
        Length += units;
        Out[Length] = 0;
    }
    // ".." : back to the previous separator (removed too); a colon stays.
    void Up()
    {
        while (Length > 0 && Out[Length - 1] != u'\\' && Out[Length - 1] != u':') --Length;
        // From "X:\a\b" the loop stops at "X:\a\" and this leaves "X:\a". From "X:\a" the result
        // is "X:", and a further ".." changes nothing, so a path cannot climb above its drive.
        if (Length > 0 && Out[Length - 1] == u'\\') --Length;
        Out[Length] = 0;
    }
};

// Length of a drive prefix ("X:", or any run of ASCII letters, digits and surrogate pairs followed
// by a colon), colon included; 0 when there is none.
int DrivePrefix(const char16_t* path)
{
    // "X:" gives 2 and "ab12:" gives 5, while "data/x" gives 0 because the run ends at the slash.
    // Reading path[n + 1] stays within the string, since path[n] is then a surrogate and not the
    // terminator.
    int n = 0;
    for (;;) {
        const char16_t c = path[n];
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
            ++n;
        } else if (c >= 0xD800 && c <= 0xDBFF && path[n + 1] >= 0xDC00 && path[n + 1] <= 0xDFFF) {
            // A surrogate pair is one character but two units, and the returned length counts
            // units.
            n += 2;
        } else {
            break;
        }
    }
    return n > 0 && path[n] == u':' ? n + 1 : 0;
}

}  // namespace

// ---- Table installation ----------------------------------------------------------------------------

int File_SetAccessOps(const FILE_ACCESS_OPS_NARROW* table)
{
    // Null restores the default, chosen by the archive-off setting as it stands now.
    if (table == nullptr) {
        g_ops = g_archiveOff ? kDirectOps : kArchiveOps;
        return 0;
    }
    // Filled before the wrappers become active, because they call through it.
    g_userOps = *table;
    g_ops = kUserOpsWrappers;
    return 0;
}

int File_SetAccessOpsWide(const FILE_ACCESS_OPS* table)
{
    if (table == nullptr) return File_SetAccessOps(nullptr);
    g_ops = *table;
    return 0;
}

// Points at the live table: what it shows changes with the next installation.
const FILE_ACCESS_OPS* File_GetAccessOps() { return &g_ops; }

// Only records the choice. The active table stays as it is until File_SetAccessOps or
// File_SetAccessOpsWide is called with null.
void File_SetArchiveOffSetting(int flag) { g_archiveOff = flag != 0; }

// ---- Forwarding --------------------------------------------------------------------------------------

FILE_STREAM_ID File_Open(const char16_t* path, int cacheFlag, int thirdFlag, int asyncFlag)
{
    return g_ops.Open(path, cacheFlag, thirdFlag, asyncFlag);
}
int File_Close(FILE_STREAM_ID id) { return g_ops.Close(id); }
int64_t File_Tell(FILE_STREAM_ID id) { return g_ops.Tell(id); }
int File_Seek(FILE_STREAM_ID id, int64_t offset, int origin) { return g_ops.Seek(id, offset, origin); }
size_t File_Read(void* buffer, size_t itemSize, size_t count, FILE_STREAM_ID id)
{
    return g_ops.Read(buffer, itemSize, count, id);
}
int File_Eof(FILE_STREAM_ID id) { return g_ops.Eof(id); }
int File_IdleCheck(FILE_STREAM_ID id) { return g_ops.IdleCheck(id); }
int File_ChDir(const char16_t* path) { return g_ops.ChDir(path); }
int File_GetDir(char16_t* buffer) { return g_ops.GetDir(buffer); }

// ---- Narrow caller tables ------------------------------------------------------------------------------

FILE_STREAM_ID File_UserOps_Open(const char16_t* path, int cacheFlag, int thirdFlag, int asyncFlag)
{
    char narrow[FILE_DIR_UNITS];
    // A path that does not fit the narrow buffer fails here, without reaching the caller's
    // function.
    if (ToNarrow(path, narrow) != 0) return 0;
    return g_userOps.Open(narrow, cacheFlag, thirdFlag, asyncFlag);
}
int File_UserOps_Close(FILE_STREAM_ID id) { return g_userOps.Close(id); }
int64_t File_UserOps_Tell(FILE_STREAM_ID id) { return g_userOps.Tell(id); }
int File_UserOps_Seek(FILE_STREAM_ID id, int64_t offset, int origin) { return g_userOps.Seek(id, offset, origin); }
size_t File_UserOps_Read(void* buffer, size_t itemSize, size_t count, FILE_STREAM_ID id)
{
    return g_userOps.Read(buffer, itemSize, count, id);
}
int File_UserOps_Eof(FILE_STREAM_ID id) { return g_userOps.Eof(id); }
int File_UserOps_IdleCheck(FILE_STREAM_ID id) { return g_userOps.IdleCheck(id); }

int File_UserOps_ChDir(const char16_t* path)
{
    char narrow[FILE_DIR_UNITS];
    if (ToNarrow(path, narrow) != 0) return -1;
    return g_userOps.ChDir(narrow);
}

int File_UserOps_GetDir(char16_t* buffer)
{
    char narrow[FILE_DIR_UNITS];
    // Covers a caller function that writes nothing; the terminator forced after the call covers
    // one that fills the whole buffer.
    narrow[0] = 0;
    const int result = g_userOps.GetDir(narrow);
    narrow[FILE_DIR_UNITS - 1] = 0;
    ToWide(narrow, buffer, FILE_DIR_UNITS);
    return result;
}

void File_ConvertNarrowFindResult(const FILE_FIND_RESULT_NARROW* in, FILE_FIND_RESULT* out)
{
    char name[FILE_FIND_NAME_UNITS];
    // The name is copied so that it can be terminated without changing the caller's record. ToWide
    // needs a terminated text.
    Memory_Copy(name, in->Name, sizeof name);
    name[FILE_FIND_NAME_UNITS - 1] = 0;
    ToWide(name, out->Name, FILE_FIND_NAME_UNITS);
    out->IsDirectory = in->IsDirectory;
    out->Size = in->Size;
    out->Created = in->Created;
    out->LastWrite = in->LastWrite;
}

FILE_FIND_ID File_UserOps_FindFirst(const char16_t* pattern, FILE_FIND_RESULT* out)
{
    char narrow[FILE_DIR_UNITS];
    if (ToNarrow(pattern, narrow) != 0) return -1;
    FILE_FIND_RESULT_NARROW result;
    // Zeroed because out is filled even when the search fails: if the caller's function writes
    // nothing, out gets an empty name and zero values.
    Memory_Fill(&result, 0, sizeof result);
    const FILE_FIND_ID find = g_userOps.FindFirst(narrow, &result);
    if (out != nullptr) File_ConvertNarrowFindResult(&result, out);
    return find;
}

int File_UserOps_FindNext(FILE_FIND_ID find, FILE_FIND_RESULT* out)
{
    FILE_FIND_RESULT_NARROW result;
    Memory_Fill(&result, 0, sizeof result);
    const int found = g_userOps.FindNext(find, &result);
    if (out != nullptr) File_ConvertNarrowFindResult(&result, out);
    return found;
}

int File_UserOps_FindClose(FILE_FIND_ID find) { return g_userOps.FindClose(find); }

// ---- Read streams ------------------------------------------------------------------------------------

const READ_STREAM_OPS* File_GetStreamOps() { return &kFileStreamOps; }
const READ_STREAM_OPS* File_GetMemoryStreamOps() { return &kMemoryStreamOps; }

// The bytes are not copied. They must stay valid until the stream is closed, and closing frees
// only the stream record.
MEMORY_STREAM* File_OpenMemoryStream(const void* data, size_t size)
{
    auto* stream = static_cast<MEMORY_STREAM*>(VQ_ALLOC_ZEROED(sizeof(MEMORY_STREAM)));
    if (stream == nullptr) return nullptr;
    stream->Data = data;
    stream->Size = size;
    return stream;
}

int64_t File_MemoryStream_Tell(void* data) { return static_cast<int64_t>(static_cast<MEMORY_STREAM*>(data)->Position); }

int File_MemoryStream_Seek(void* data, int64_t offset, int origin)
{
    auto* s = static_cast<MEMORY_STREAM*>(data);
    const auto size = static_cast<int64_t>(s->Size);
    // An unknown origin goes to the start here, whereas the buffered stream refuses it. The target
    // is then held within 0 and Size: with Size 100 and Position 90, moving 20 from the current
    // position ends at 100.
    int64_t target = origin == 0   ? offset
                     : origin == 1 ? static_cast<int64_t>(s->Position) + offset
                     : origin == 2 ? size + offset
                                   : 0;
    if (target < 0) target = 0;
    if (target > size) target = size;
    s->Position = static_cast<size_t>(target);
    s->EndOfFile = 0;
    return 0;
}

size_t File_MemoryStream_Read(void* buffer, size_t itemSize, size_t count, void* data)
{
    auto* s = static_cast<MEMORY_STREAM*>(data);
    if (itemSize == 0) return 0;
    // The end is flagged only by a read that starts there. A read that takes the last byte leaves
    // the flag at 0, and the next one sets it.
    if (s->Position >= s->Size) {
        s->EndOfFile = 1;
        return 0;
    }
    // A read of no items copies nothing: the tail rule below would otherwise write the rest of
    // the stream into a buffer meant for none.
    if (count == 0) return 0;
    const size_t left = s->Size - s->Position;
    // Dividing instead of multiplying keeps a huge count from overflowing. With 10 bytes left and
    // items of 4, a count of 3 becomes 2 and 8 bytes are copied. The next read finds 2 bytes left,
    // copies them, moves Position to 10 and returns 0.
    if (count > left / itemSize) count = left / itemSize;
    // A tail shorter than one item is still copied, but reported as no whole item: counting it as
    // one would report bytes that were never there as read.
    const size_t bytes = count != 0 ? count * itemSize : left;
    const auto* from = static_cast<const uint8_t*>(s->Data) + s->Position;
    auto* to = static_cast<uint8_t*>(buffer);
    Archive_CopyBytes(to, from, bytes);
    s->Position += bytes;
    s->EndOfFile = 0;
    return count;
}

int File_MemoryStream_Eof(void* data) { return static_cast<MEMORY_STREAM*>(data)->EndOfFile; }
int File_MemoryStream_IdleCheck(void*) { return 1; }
int File_MemoryStream_Close(void* data)
{
    VQ_FREE(data);
    return 0;
}

const READ_STREAM_OPS* File_GetBufferedStreamOps() { return &kBufferedStreamOps; }

// Measures the source by seeking to its end, so the source must support seeking. It is copied by
// its operations and data pointer only and stays the caller's: it must outlive this stream, and
// closing this stream does not close it. Nobody else should move it meanwhile, because
// SourcePosition records where it is believed to stand.
BUFFERED_STREAM* File_OpenBufferedStream(const READ_STREAM* source)
{
    if (source == nullptr) return nullptr;
    const int64_t start = source->Ops.Tell(source->Data);
    if (start < 0 || source->Ops.Seek(source->Data, 0, 2) != 0) return nullptr;
    const int64_t length = source->Ops.Tell(source->Data);
    if (length < start) {
        // Puts the source back where the caller had it, since no stream takes it over.
        source->Ops.Seek(source->Data, start, 0);
        return nullptr;
    }
    // The block is not zeroed, so each field is set below. Buffer may stay unset because
    // BufferHeld is 0 and nothing is served from it.
    auto* stream = static_cast<BUFFERED_STREAM*>(VQ_ALLOC(sizeof(BUFFERED_STREAM)));
    if (stream == nullptr) {
        source->Ops.Seek(source->Data, start, 0);
        return nullptr;
    }
    stream->Source = *source;
    stream->Length = static_cast<uint64_t>(length);
    stream->Position = static_cast<uint64_t>(start);
    stream->SourcePosition = static_cast<uint64_t>(length);  // the first read seeks back
    stream->BufferStart = 0;
    stream->BufferHeld = 0;
    stream->EndOfFile = 0;
    return stream;
}

int64_t File_BufferedStream_Tell(void* data)
{
    return static_cast<int64_t>(static_cast<BUFFERED_STREAM*>(data)->Position);
}

int File_BufferedStream_Seek(void* data, int64_t offset, int origin)
{
    auto* s = static_cast<BUFFERED_STREAM*>(data);
    const auto length = static_cast<int64_t>(s->Length);
    int64_t target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(s->Position) + offset; break;
    case 2: target = length + offset; break;
    default: return -1;
    }
    if (target < 0) target = 0;
    if (target > length) target = length;
    // The held block is kept, so a seek that lands inside it costs no source access.
    s->Position = static_cast<uint64_t>(target);  // the source follows when a read needs it
    s->EndOfFile = 0;
    return 0;
}

size_t File_BufferedStream_Read(void* buffer, size_t itemSize, size_t count, void* data)
{
    auto* s = static_cast<BUFFERED_STREAM*>(data);
    if (itemSize == 0) return 0;
    if (s->Position >= s->Length) {
        s->EndOfFile = 1;
        return 0;
    }
    const uint64_t itemsLeft = (s->Length - s->Position) / itemSize;
    if (count > itemsLeft) count = static_cast<size_t>(itemsLeft);  // a tail shorter than one item is never read
    // Unlike the memory stream, a short tail is left in place and flags the end at once. With
    // Length 10 and items of 4, two items are read; the next call returns 0 with Position still 8,
    // and a read with items of 1 can still fetch the last 2 bytes.
    if (count == 0) {
        s->EndOfFile = 1;
        return 0;
    }
    const uint64_t wanted = static_cast<uint64_t>(count) * itemSize;
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    // Each pass either copies from the held block, or reads from the source. A small request fills
    // the block and is then served from it by the next pass.
    while (done < wanted) {
        if (s->Position >= s->BufferStart && s->Position < s->BufferStart + s->BufferHeld) {
            const uint64_t held = s->BufferStart + s->BufferHeld - s->Position;
            const uint64_t n = wanted - done < held ? wanted - done : held;
            // The cast loses nothing: n is at most BufferHeld, which is itself 32 bits wide.
            Memory_Copy(out + done, s->Buffer + (s->Position - s->BufferStart), static_cast<uint32_t>(n));
            s->Position += n;
            done += n;
            continue;
        }
        // Consecutive source reads need no seek, because SourcePosition advances with each of
        // them.
        if (s->SourcePosition != s->Position) {
            if (s->Source.Ops.Seek(s->Source.Data, static_cast<int64_t>(s->Position), 0) != 0) break;
            s->SourcePosition = s->Position;
        }
        // A read of a block or more goes straight to the caller's buffer.
        const bool direct = wanted - done >= FILE_BUFFERED_STREAM_BLOCK;
        // A small request still asks for a full block, so that the reads after it can be served
        // from memory. Items of size 1 make the source's result a byte count.
        const uint64_t ask = direct ? wanted - done : FILE_BUFFERED_STREAM_BLOCK;
        const size_t got =
            s->Source.Ops.Read(direct ? out + done : s->Buffer, 1, static_cast<size_t>(ask), s->Source.Data);
        s->SourcePosition += got;
        if (direct) {
            s->Position += got;
            done += got;
        } else {
            // Position does not move here: the bytes are held but not yet delivered. A direct read
            // leaves the held block alone, and it stays valid for its own range.
            s->BufferStart = s->Position;
            s->BufferHeld = static_cast<uint32_t>(got);
        }
        // The source gave nothing although Length promised more. Without this the loop would not
        // end.
        if (got == 0) break;
    }
    // Only whole items count; the bytes of a part item are read again by the next call.
    const uint64_t whole = done / itemSize * itemSize;
    // With items of 4 and 10 bytes delivered before the source stopped, whole is 8 and Position
    // goes back by 2.
    s->Position -= done - whole;
    return static_cast<size_t>(whole / itemSize);
}

int File_BufferedStream_Eof(void* data) { return static_cast<BUFFERED_STREAM*>(data)->EndOfFile ? -1 : 0; }

int File_BufferedStream_IdleCheck(void* data)
{
    auto* s = static_cast<BUFFERED_STREAM*>(data);
    return s->Source.Ops.IdleCheck(s->Source.Data);
}

int File_BufferedStream_Close(void* data)
{
    VQ_FREE(data);
    return 0;
}

// ---- Paths -----------------------------------------------------------------------------------------------

int File_ResolveFullPath(const char16_t* path, char16_t* out, const char16_t* base, int outUnits)
{
    char16_t directory[FILE_DIR_UNITS];
    // Without a base the directory comes from the active table, so a caller's table decides what
    // relative paths refer to.
    if (base == nullptr) {
        directory[0] = 0;
        g_ops.GetDir(directory);
        directory[FILE_DIR_UNITS - 1] = 0;
        base = directory;
    }
    PathBuilder b{out, outUnits, 0, 0};
    out[0] = 0;
    if (path == nullptr) {
        // No path means the base itself, copied as it stands: its separators and dots are not
        // processed.
        b.Append(base, Char_WideStrLen(base));
        if (b.Overflow) out[0] = 0;
        return b.Overflow ? -1 : 0;
    }
    int i = 0;
    const int drive = DrivePrefix(path);
    if (IsSeparator(path[0]) && IsSeparator(path[1])) {
        // Only one backslash is written, because the first component brings its own: "\\a\b"
        // becomes "\" and then "\\a\b".
        b.Append(u"\\", 1);
        i = 2;
    } else if (IsSeparator(path[0])) {
        const int baseLength = Char_WideStrLen(base);
        // A path from the root takes just the first two units of the base: "\a" against "X:\d"
        // gives "X:\a".
        b.Append(base, baseLength < 2 ? baseLength : 2);
        i = 1;
    } else if (drive != 0) {
        // A path with a drive ignores the base, and "Y:a" and "Y:\a" both become "Y:\a".
        b.Append(path, drive);
        i = drive;
        if (IsSeparator(path[i])) ++i;
    } else {
        int baseLength = Char_WideStrLen(base);
        while (baseLength > 0 && IsSeparator(base[baseLength - 1])) --baseLength;
        // Trailing separators were dropped because each component adds one in front: "X:\" and "a"
        // give "X:\a", not a doubled backslash.
        b.Append(base, baseLength);
        if (b.Length != 0) {
            // The base is written with backslashes like the rest.
            for (int k = 0; k < b.Length; ++k)
                if (out[k] == u'/') out[k] = u'\\';
        }
    }
    // Against "X:\d", the path "a/./../b" adds "\a", drops the dot, removes "\a" again and adds
    // "\b", giving "X:\d\b". Empty components add nothing, so repeated separators collapse, and a
    // trailing one is not kept: "X:\" comes out as "X:".
    while (path[i] != 0 && !b.Overflow) {
        int end = i;
        while (path[end] != 0 && !IsSeparator(path[end])) ++end;
        const int length = end - i;
        // A single component is limited by FILE_DIR_UNITS even when out has more room.
        if (length > FILE_DIR_UNITS - 1) {
            b.Overflow = 1;
            break;
        }
        if (length == 1 && path[i] == u'.') {
            // dropped
        } else if (length == 2 && path[i] == u'.' && path[i + 1] == u'.') {
            b.Up();
        } else if (length != 0) {
            b.Append(u"\\", 1);
            b.Append(path + i, length);
        }
        // Steps over one separator, but stays on the terminator so that the loop ends there.
        i = path[end] != 0 ? end + 1 : end;
    }
    if (b.Overflow) {
        // A path that was cut short could name another file, so the caller gets an empty string
        // with the failure.
        out[0] = 0;
        return -1;
    }
    return 0;
}

}  // namespace ViRez
