// File handles (type 17): opened at once or through the loading queue, read line by line.
#include "file/VqFile.h"
#include "handle/VqASyncLoad.h"
#include "handle/VqHandle.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqSystemWin.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

// Opens files as handles and reads them as raw bytes or text lines through the active file table.
// File_OpenHandle creates a handle, then either opens its stream at once or queues a request whose
// callback later runs the same File_OpenHandle_Sync. The record keeps the stream id, and the
// readers fetch it through StreamHandle, which accepts only a record with an open stream. Reads
// wait until the stream is idle before their buffer is used. The handle type must be registered
// first, which opening a handle does on demand.
struct FILE_HANDLE_DATA {
    HANDLE_HEADER Header;
    int Kind;               // FILE_HANDLE_KIND
    FILE_STREAM_ID Stream;  // kind 0
    void* Image;            // kind 1, owned
};

// Stream is still 0 when the open failed or never ran, so there is nothing to close then.
int File_HandleDeleteCallback(HANDLE_HEADER* record)
{
    auto* file = reinterpret_cast<FILE_HANDLE_DATA*>(record);
    if (file->Kind == FILE_HANDLE_KIND_STREAM) {
        if (file->Stream != 0) File_Close(file->Stream);
        file->Stream = 0;
    } else {
        VQ_FREE(file->Image);
        file->Image = nullptr;
    }
    return 0;
}

int IsRegistered() { return g_HandleTypeManagers[FILE_HANDLE_TYPE].Initialised; }

// A ready stream handle's record, or null.
FILE_HANDLE_DATA* StreamHandle(int handle)
{
    auto* file = reinterpret_cast<FILE_HANDLE_DATA*>(Handle_GetTypedData(handle, FILE_HANDLE_TYPE, 1));
    return file != nullptr && file->Kind == FILE_HANDLE_KIND_STREAM && file->Stream != 0 ? file : nullptr;
}

// A stream opened for asynchronous reading may return from File_Read before the buffer is filled,
// so the buffer must not be used or released until this returns.
void WaitIdle(FILE_STREAM_ID stream)
{
    while (File_IdleCheck(stream) == 0) Sleep(0);
}

int File_OpenHandle_AsyncCallback(ASYNC_REQUEST* request)
{
    int offset = 0;
    // The values must be unpacked in the order PackOpen wrote them: handle, path, asyncRead.
    const int handle = ASyncLoad_UnpackInt(request->Payload, &offset);
    const char16_t* path = ASyncLoad_UnpackString(request->Payload, &offset);
    const int asyncRead = ASyncLoad_UnpackInt(request->Payload, &offset);
    const int result = File_OpenHandle_Sync(handle, path, asyncRead, 1);
    Handle_FinishAsyncLoadStep(handle);
    // The caller already holds the handle number, so a failed open shows only when later calls on
    // it return -1.
    if (result != 0) Handle_Delete(handle);
    return 0;
}

void PackOpen(uint8_t* payload, int* offset, int handle, const char16_t* path, int asyncRead)
{
    ASyncLoad_PackInt(payload, offset, handle);
    ASyncLoad_PackString(payload, offset, path);
    ASyncLoad_PackInt(payload, offset, asyncRead);
}

}  // namespace

int File_Initialize()
{
    if (IsRegistered()) return -1;
    return Handle_RegisterType(FILE_HANDLE_TYPE, sizeof(FILE_HANDLE_DATA), FILE_HANDLE_MAX, nullptr,
                               File_HandleDeleteCallback, u"File");
}

int File_Terminate()
{
    if (!IsRegistered()) return -1;
    return Handle_UnregisterType(FILE_HANDLE_TYPE);
}

int File_OpenHandle_Sync(int handle, const char16_t* path, int asyncRead, int calledFromAsync)
{
    // The queued open runs while the handle is still loading, so it asks for the record without
    // the check that the direct open makes.
    auto* file = reinterpret_cast<FILE_HANDLE_DATA*>(Handle_GetTypedData(handle, FILE_HANDLE_TYPE, !calledFromAsync));
    if (file == nullptr || file->Kind != FILE_HANDLE_KIND_STREAM || path == nullptr) return -1;
    const FILE_STREAM_ID stream = File_Open(path, 0, 1, asyncRead != 0 ? 1 : 0);
    if (stream == 0) return -1;
    file->Stream = stream;
    return 0;
}

int File_OpenHandle(const char16_t* path, int asyncRead, int asyncLoad)
{
    if (!IsRegistered()) File_Initialize();
    // Nothing here sets Kind or Stream, so the code relies on a zeroed record: kind 0 is a stream,
    // and Stream 0 means not open.
    const int handle = Handle_Create(FILE_HANDLE_TYPE, 0, -1);
    if (handle == -1) return -1;
    if (!asyncLoad) {
        if (File_OpenHandle_Sync(handle, path, asyncRead, 0) != 0) {
            Handle_Delete(handle);
            return 0;
        }
        return handle;
    }
    // The path is made absolute before queueing, since the current directory may change before the
    // callback runs.
    char16_t full[FILE_PATH_UNITS];
    if (path == nullptr || File_ResolveFullPath(path, full, nullptr, FILE_PATH_UNITS) != 0) {
        Handle_Delete(handle);
        return 0;
    }
    int size = 0;
    // The first pass, with a null payload, only measures the size; the second writes the same
    // values into the allocated request.
    PackOpen(nullptr, &size, handle, full, asyncRead);
    ASYNC_REQUEST* request = ASyncLoad_AllocRequest(size);
    if (request == nullptr) {
        Handle_Delete(handle);
        return 0;
    }
    request->Callback = File_OpenHandle_AsyncCallback;
    int offset = 0;
    PackOpen(request->Payload, &offset, handle, full, asyncRead);
    if (Handle_QueueAsyncLoad(handle, request) < 0) {
        ASyncLoad_FreeRequest(request);
        Handle_Delete(handle);
        return 0;
    }
    return handle;
}

int64_t File_ReadHandle(int handle, void* buffer, size_t bytes)
{
    FILE_HANDLE_DATA* file = StreamHandle(handle);
    if (file == nullptr) return -1;
    const size_t read = File_Read(buffer, 1, bytes, file->Stream);
    WaitIdle(file->Stream);
    return static_cast<int64_t>(read);
}

// ---- Public functions -------------------------------------------------------------------------

int OpenFileHandle(const char* name, int asyncRead)
{
    if (name == nullptr) return -1;
    const TEXT_CODE code = Char_GetNarrowCode();
    const int bytes = Char_ConvertString(name, code, nullptr, TEXTCODE_UTF16LE);
    if (bytes <= 0) return -1;
    const int units = (bytes / 2 - 1) + 16;  // the name's length with room to spare
    char16_t local[512];
    char16_t* path = units <= 512 ? local : static_cast<char16_t*>(VQ_ALLOC(static_cast<size_t>(units) * 2));
    if (path == nullptr) return -1;
    Char_ConvertString(name, code, path, TEXTCODE_UTF16LE);
    const int handle = File_OpenHandle(path, asyncRead, System_GetAsyncLoadFlag());
    // A queued open does not need this buffer, because File_OpenHandle packs its own resolved
    // path.
    if (path != local) VQ_FREE(path);
    return handle;
}

int IsFileHandleAtEnd(int handle)
{
    FILE_HANDLE_DATA* file = StreamHandle(handle);
    if (file == nullptr) return -1;
    // Compares positions instead of asking File_Eof, because the plain-file set raises that flag
    // only when a read can return no item. The old position is then restored.
    const int64_t position = File_Tell(file->Stream);
    File_Seek(file->Stream, 0, 2);
    const int64_t end = File_Tell(file->Stream);
    File_Seek(file->Stream, position, 0);
    return position == end ? 1 : 0;
}

// Size counts code units, not bytes, so the buffer must hold size times unit bytes. Returns the
// line's length in bytes without the terminator: 0 for an empty line, -1 when nothing could be
// read.
int ReadFileHandleLine(char* buffer, int size, int handle)
{
    FILE_HANDLE_DATA* file = StreamHandle(handle);
    if (file == nullptr || buffer == nullptr) return -1;
    const FILE_STREAM_ID stream = file->Stream;
    if (File_Eof(stream) != 0) return -1;
    const int code = Char_GetNarrowCode();
    const int unit = Char_GetUnitSize(code) > 0 ? Char_GetUnitSize(code) : 1;
    const int64_t start = File_Tell(stream);
    const size_t items =
        size > 1 ? File_Read(buffer, static_cast<size_t>(unit), static_cast<size_t>(size - 1), stream) : 0;
    WaitIdle(stream);
    if (items == 0) return -1;
    const int bytes = static_cast<int>(items) * unit;
    const auto* text = reinterpret_cast<const uint8_t*>(buffer);
    int at = 0;
    while (at < bytes) {
        int length = Char_GetCharBytes(text + at, code);
        if (length < unit) length = unit;
        if (length > bytes - at) length = bytes - at;
        // Characters longer than one unit get a value that matches neither the terminator nor a
        // line break, and are stepped over whole.
        const unsigned value = length == unit ? Char_DecodeChar(text + at, code, nullptr) : 0xFFFFFFFFu;
        if (length == unit && value == 0) break;
        if (length == unit && value == '\r' && at + unit < bytes && Char_GetCharBytes(text + at + unit, code) <= unit &&
            Char_DecodeChar(text + at + unit, code, nullptr) == '\n') {
            // The read usually runs past the line, so the stream goes back to just after the CR
            // LF. With start 100, one-byte units and "ab" before the break, at is 2 and the next
            // line starts at 104.
            File_Seek(stream, start + at + 2 * unit, 0);
            break;
        }
        at += length;
    }
    // At most size - 1 units were read, so the terminating unit still fits; it also overwrites the
    // CR of a found line break.
    Memory_Fill(buffer + at, 0, static_cast<uint32_t>(unit));
    return at;
}

}  // namespace ViRez
