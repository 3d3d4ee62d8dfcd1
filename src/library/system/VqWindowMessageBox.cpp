// Message boxes for a game: text and caption in the program's multibyte code, shown with an OK
// button and no owner window.
#include "memory/VqMemory.h"
#include "system/VqWindow.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

constexpr int kStackUnits = 512;

// Narrow text in UTF-16: on the stack when it fits, else in a block of the library's allocator.
class WideText {
public:
    explicit WideText(const char* text)
    {
        const char empty[1] = {0};
        if (text == nullptr) text = empty;
        const TEXT_CODE narrow = Char_GetNarrowCode();
        const int bytes = Char_ConvertString(text, narrow, nullptr, TEXTCODE_UTF16LE);
        const int units = bytes / static_cast<int>(sizeof(char16_t));
        if (units + 16 > kStackUnits) data_ = static_cast<char16_t*>(VQ_ALLOC(static_cast<size_t>(units) * 2 + 32));
        if (data_ == nullptr) return;
        data_[0] = 0;
        if (bytes > 0) Char_ConvertString(text, narrow, data_, TEXTCODE_UTF16LE);
    }
    ~WideText()
    {
        if (data_ != stack_) VQ_FREE(data_);
    }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;
    const char16_t* Data() const { return data_; }

private:
    char16_t stack_[kStackUnits];
    char16_t* data_ = stack_;
};

}  // namespace

int ShowMessageBox(const char* text, const char* caption)
{
    const WideText wideText(text), wideCaption(caption);
    if (wideText.Data() == nullptr || wideCaption.Data() == nullptr) return -1;
    return MessageBoxW(nullptr, wideText.Data(), wideCaption.Data(), MB_OK) != 0 ? 0 : -1;
}

}  // namespace ViRez
