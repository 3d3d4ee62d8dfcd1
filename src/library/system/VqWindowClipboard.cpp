// Clipboard text for the main window and the names of files dropped on it.
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqWindow.h"

namespace ViRez {

namespace {

WINDOW_RUN_STATE& Run() { return g_Window.Run; }

// The mask keeps the top six bits, so 0xD800 to 0xDBFF match.
bool IsHighSurrogate(char16_t unit) { return (unit & 0xFC00) == 0xD800; }

}  // namespace

// With a null buffer the result is the size needed in UTF-16 units, terminator included: "abc"
// gives 4. With a buffer the text is cut to fit and the result is 0. Failure gives -1.
int Window_GetClipboardText(char16_t* buffer, int capacity)
{
    if (buffer != nullptr && capacity < 1) return -1;
    if (!OpenClipboard(Run().MainWindow)) return -1;
    int result = -1;
    const HANDLE data = IsClipboardFormatAvailable(CF_UNICODETEXT) ? GetClipboardData(CF_UNICODETEXT) : nullptr;
    const auto* text = data != nullptr ? static_cast<const char16_t*>(GlobalLock(data)) : nullptr;
    if (text != nullptr) {
        // The block's size bounds the text should its terminator be missing.
        const size_t limit = GlobalSize(data) / sizeof(char16_t);
        size_t length = 0;
        while (length < limit && text[length] != 0) ++length;
        if (buffer == nullptr) {
            // The clamp keeps the cast within int however long the text is.
            result = static_cast<int>(length < 0x7FFFFFFE ? length + 1 : 0x7FFFFFFF);
        } else {
            size_t copied = length < static_cast<size_t>(capacity - 1) ? length : static_cast<size_t>(capacity - 1);
            // A cut must not split a surrogate pair. For 'a', 0xD83D, 0xDE00 and a capacity of 3,
            // copied starts at 2, ends on the high half and drops to 1.
            if (copied < length && copied > 0 && IsHighSurrogate(text[copied - 1])) --copied;
            Memory_Copy(buffer, text, static_cast<uint32_t>(copied * sizeof(char16_t)));
            buffer[copied] = 0;
            result = 0;
        }
        GlobalUnlock(data);
    }
    CloseClipboard();
    return result;
}

int Window_SetClipboardText(const char16_t* text)
{
    if (text == nullptr) text = u"";
    size_t length = 0;
    while (text[length] != 0) ++length;
    // The block is filled before the clipboard is opened, so a failed allocation leaves the old
    // contents in place.
    const HGLOBAL block = GlobalAlloc(GMEM_FIXED, length * 2 + 2);
    if (block == nullptr) return -1;
    auto* copy = static_cast<char16_t*>(GlobalLock(block));
    Memory_Copy(copy, text, static_cast<uint32_t>(length * 2 + 2));
    GlobalUnlock(block);
    if (!OpenClipboard(Run().MainWindow)) {
        GlobalFree(block);
        return -1;
    }
    EmptyClipboard();
    // The clipboard owns the block once it takes it.
    const bool taken = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
    if (!taken) {
        GlobalFree(block);
        return -1;
    }
    return 0;
}

// Without a window this does nothing and still returns 0.
int Window_ApplyDragAcceptFiles()
{
    if (Run().MainWindow != nullptr) DragAcceptFiles(Run().MainWindow, g_Window.Settings.Extras.AcceptDroppedFiles);
    return 0;
}

// Zeroing the count makes a second call harmless.
int Window_FreeDroppedFiles()
{
    WINDOW_RUN_STATE& r = Run();
    for (int i = 0; i < r.DroppedFileCount; ++i) {
        VQ_FREE(r.DroppedFiles[i]);
        r.DroppedFiles[i] = nullptr;
    }
    r.DroppedFileCount = 0;
    return 0;
}

// Names are appended to those already stored: with 998 held, a drop of five adds two.
void Window_StoreDroppedFiles(HDROP drop)
{
    WINDOW_RUN_STATE& r = Run();
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count && r.DroppedFileCount < DROPPED_FILE_MAX; ++i) {
        // Sized in UTF-16 units: a narrow count would lose names the char code cannot hold.
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        auto* name = static_cast<char16_t*>(VQ_ALLOC(static_cast<size_t>(length) * 2 + 2));
        // Names stored so far are kept, and DragFinish is still reached.
        if (name == nullptr) break;
        name[0] = 0;
        // The queried length leaves out the terminator, but the size passed here must count it.
        DragQueryFileW(drop, i, name, length + 1);
        r.DroppedFiles[r.DroppedFileCount++] = name;
    }
    // This releases the drop handle, so the caller must not use it afterwards.
    DragFinish(drop);
}

}  // namespace ViRez
