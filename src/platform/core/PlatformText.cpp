// Text conversions between UTF-16, UTF-8 (names on disk keep lone surrogates) and code page 932,
// and the comparison of wide text without regard to case.
#include "core/PlatformText.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>

namespace platform {

// Converts UTF-8 with hand-written code and code page 932 through iconv, and compares text by
// folding one unit at a time. The UTF-8 functions share one encoder and one decoder, whose flag
// decides whether a lone surrogate survives or becomes U+FFFD. The code page functions each run a
// per-thread converter whose callback supplies the replacement for what iconv rejects; if the
// converter cannot be opened, only ASCII is carried over.
size_t WideLength(const char16_t* text)
{
    size_t length = 0;
    if (text != nullptr)
        while (text[length] != 0) ++length;
    return length;
}

std::u16string_view WideView(const char16_t* text)
{
    return text == nullptr ? std::u16string_view() : std::u16string_view(text, WideLength(text));
}

// Picks the shortest form that holds the value, six bits in each continuation byte: U+20AC gives
// E2 82 AC. Surrogate values are not refused here, so the caller must replace them first if they
// are unwanted.
static void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// keepSurrogates: an unpaired surrogate is written in the three-byte form of its value.
static std::string FromUtf16(std::u16string_view text, bool keepSurrogates)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The bound is tested before the next unit is read. A pair joins into one code point: D83D
        // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF && !keepSurrogates) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) { return FromUtf16(text, false); }

std::string Utf16ToDiskName(std::u16string_view text) { return FromUtf16(text, true); }

static void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c >= 0x10000) {
        // What remains fits in 20 bits, ten for each surrogate.
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
        out += char16_t(c);
    }
}

// keepSurrogates: the three-byte form of a surrogate gives that unit.
static std::u16string ToUtf16(std::string_view text, bool keepSurrogates)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = text[i];
        int extra;
        char32_t c;
        // The lead byte gives the number of continuation bytes and the top bits of the value.
        // Stray continuation bytes, C0, C1 and F5 upwards cannot start a sequence and fall through
        // to the last branch.
        if (b < 0x80) { c = b; extra = 0; }
        else if (b >= 0xC2 && b <= 0xDF) { c = b & 0x1F; extra = 1; }
        else if (b >= 0xE0 && b <= 0xEF) { c = b & 0x0F; extra = 2; }
        else if (b >= 0xF0 && b <= 0xF4) { c = b & 0x07; extra = 3; }
        else { out += u'\xFFFD'; ++i; continue; }
        if (i + extra >= text.size()) {  // the sequence is cut short by the end
            out += u'\xFFFD';
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char t = text[i + k];
            if ((t & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (t & 0x3F);
        }
        // Indexed by the number of continuation bytes: the smallest value that needs that many. It
        // rejects overlong forms, such as E0 80 AF, which decodes to 0x2F, below 0x800.
        static const char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (!ok || c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF && !keepSurrogates)) {
            out += u'\xFFFD';
            // Stepping over one byte lets the following ones be tried as starts of their own, so a
            // valid character after a broken lead is kept. E0 80 AF therefore gives three U+FFFD.
            ++i;
            continue;
        }
        AppendUtf16(out, c);
        i += extra + 1;
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) { return ToUtf16(text, false); }

std::u16string DiskNameToUtf16(std::string_view text) { return ToUtf16(text, true); }

namespace {

// iconv descriptors are not shareable between threads: one per thread and direction.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() { if (cd_ != iconv_t(-1)) iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much as possible; a sequence the source or target cannot handle is passed to
    // onError, which returns the number of source bytes to skip and appends a replacement.
    template <class Out, class OnError>
    bool Run(const char* in, size_t inSize, Out& out, OnError onError)
    {
        if (cd_ == iconv_t(-1)) return false;
        // The descriptor outlives a single call, so any shift state from an earlier text is
        // cleared first.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buffer[1024];
        char* src = const_cast<char*>(in);
        size_t left = inSize;
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            // iconv advances src and dst even when it fails, so the part converted before a bad
            // sequence is appended before onError adds its replacement, which keeps the output in
            // order.
            size_t result = iconv(cd_, &src, &left, &dst, &room);
            out.append(reinterpret_cast<const typename Out::value_type*>(buffer),
                       (dst - buffer) / sizeof(typename Out::value_type));
            // E2BIG only means that the buffer is full; the next round continues with it emptied.
            if (result == size_t(-1) && errno != E2BIG) {
                // The callback must return at least 1 and at most left: 0 would repeat the same
                // error forever, and too much would wrap left around.
                size_t skip = onError(out, src, left);
                src += skip;
                left -= skip;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return true;
    }

private:
    iconv_t cd_;
};

} // namespace

namespace {

// The single bytes that iconv leaves out of code page 932, as the Windows code page maps them.
constexpr struct {
    unsigned char byte;
    char16_t unit;
} kCp932Singles[] = {{0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};

// What the code page reads where it finds no character: the middle dot.
constexpr char16_t kCp932NoCharacter = 0x30FB;

bool IsCp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsCp932Trail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

} // namespace

std::u16string Cp932ToUtf16(std::string_view text)
{
    // The output bytes are taken over as char16_t just as they lie in memory, so naming UTF-16LE
    // relies on a little-endian machine.
    thread_local Converter converter("UTF-16LE", "CP932");
    std::u16string out;
    auto onError = [](std::u16string& o, const char* src, size_t left) -> size_t {
        const unsigned char b = static_cast<unsigned char>(*src);
        for (const auto& single : kCp932Singles) {
            if (single.byte == b) {
                o += single.unit;
                return 1;
            }
        }
        // A two-byte value with no character, or a lead byte without its second byte.
        o += kCp932NoCharacter;
        // Both bytes go only when the second could belong to the character. Otherwise just the
        // lead is dropped: 81 20 gives U+30FB and then the space.
        return IsCp932Lead(b) && left >= 2 && IsCp932Trail(static_cast<unsigned char>(src[1])) ? 2 : 1;
    };
    // Run fails only when the descriptor could not be opened, before anything is written to out,
    // so the fallback starts from an empty string.
    if (!converter.Run(text.data(), text.size(), out, onError)) {
        for (unsigned char b : text) out += b < 0x80 ? char16_t(b) : u'\xFFFD';
    }
    return out;
}

std::string Utf16ToCp932(std::u16string_view text)
{
    thread_local Converter converter("CP932", "UTF-16LE");
    std::string out;
    auto onError = [](std::string& o, const char* src, size_t left) -> size_t {
        // The source is UTF-16LE, so the low byte comes first.
        char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(src[0]) |
                                              (left > 1 ? static_cast<unsigned char>(src[1]) << 8 : 0));
        for (const auto& single : kCp932Singles) {
            if (single.unit == unit && left >= 2) {
                o += static_cast<char>(single.byte);
                return 2;
            }
        }
        o += '?';
        // A high surrogate is skipped together with the unit after it, so a pair yields a single
        // '?'.
        bool pair = unit >= 0xD800 && unit <= 0xDBFF && left >= 4;
        return left < 2 ? left : (pair ? 4 : 2);
    };
    if (!converter.Run(reinterpret_cast<const char*>(text.data()), text.size() * 2, out, onError)) {
        for (char16_t u : text) out += u < 0x80 ? char(u) : '?';
    }
    return out;
}

char16_t UpperUnit(char16_t unit)
{
    if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? char16_t(unit - 32) : unit;
    // Half of a pair has no case of its own.
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
    // Created once and kept for the life of the process. Naming the locale keeps the result
    // independent of the one the process has set; if it cannot be created, units beyond ASCII stay
    // as they are.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (utf8 == locale_t(0)) return unit;
    wint_t upper = towupper_l(wint_t(unit), utf8);
    return upper < 0x10000 ? char16_t(upper) : unit;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    // Folding maps one unit to one unit, so texts of different length can never be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && UpperUnit(a[i]) != UpperUnit(b[i])) return false;
    return true;
}

} // namespace platform
