// The file source of RenderFile: a filter with one output pin of MEDIATYPE_Stream whose pin reads
// the file (a Linux path) through IAsyncReader; and the graph's reference clock, on the monotonic
// clock or, for tests, on a manual clock.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "PlatformTest.h"
#include "dshow/DshowBase.h"

namespace platform::dshow {

namespace {

// Serves a file's bytes to a graph and supplies the time the graph runs on. CreateFileSource opens
// and measures the file, then hands descriptor and length to a filter whose one output pin answers
// reads at a given position; the asynchronous half of the reader interface is refused.
// GraphClockNow reads the monotonic clock unless the manual switch is set, and then time moves
// only through the test functions at the end. Atomics hold the switch and the manual time, so
// reading the time needs no lock.
inline constexpr CLSID CLSID_LayerFileSource = {0xe436ebb5, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};

class SourcePin final : public Pin, public IAsyncReader {
public:
    SourcePin(Filter* filter, int fd, LONGLONG length) : Pin(filter, PINDIR_OUTPUT, u"Output"), fd_(fd), length_(length)
    {
        AM_MEDIA_TYPE type{};
        type.majortype = MEDIATYPE_Stream;
        Offered.push_back(type);
    }
    // The pin owns the descriptor from its construction, so reads work for as long as the pin
    // exists.
    ~SourcePin() override { close(fd_); }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && IsEqualGUID(iid, IID_IAsyncReader)) {
            *object = static_cast<IAsyncReader*>(this);
            AddRef();
            return S_OK;
        }
        return Pin::QueryInterface(iid, object);
    }
    // Both bases declare the counting methods; sending them to Pin keeps a single count whichever
    // interface the caller holds.
    ULONG AddRef() override { return Pin::AddRef(); }
    ULONG Release() override { return Pin::Release(); }
    HRESULT RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator** actual) override
    {
        if (actual) *actual = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
    HRESULT WaitForNext(DWORD, IMediaSample** sample, DWORD_PTR*) override
    {
        if (sample) *sample = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override
    {
        if (buffer == nullptr && length > 0) return E_POINTER;
        if (position < 0 || length < 0) return E_INVALIDARG;
        LONG done = 0;
        // pread may give fewer bytes than asked, so the loop continues after the last one. Reading
        // 100 bytes at 950 of a 1000-byte file copies 50, meets the end and returns S_FALSE.
        while (done < length) {
            const ssize_t n = pread(fd_, buffer + done, static_cast<size_t>(length - done), position + done);
            if (n < 0) return E_FAIL;
            if (n == 0) break;
            done += static_cast<LONG>(n);
        }
        return done == length ? S_OK : S_FALSE;
    }
    HRESULT Length(LONGLONG* total, LONGLONG* available) override
    {
        if (total) *total = length_;
        if (available) *available = length_;
        return S_OK;
    }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

private:
    int fd_;
    LONGLONG length_;
};

class FileSource final : public Filter {
public:
    FileSource(int fd, LONGLONG length) : Filter(CLSID_LayerFileSource) { pins_.push_back(new SourcePin(this, fd, length)); }
};

std::atomic<bool> g_manual{false};
std::atomic<bool> g_manualSoundClock{false};
std::atomic<REFERENCE_TIME> g_manualTime{0};

class GraphClock final : public ReferenceClock {
public:
    HRESULT GetTime(REFERENCE_TIME* time) override
    {
        if (time == nullptr) return E_POINTER;
        *time = GraphClockNow();
        return S_OK;
    }
};

} // namespace

REFERENCE_TIME GraphClockNow()
{
    if (g_manual.load()) return g_manualTime.load();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Units of 100 ns: 2 s and 500 ns give 20000005.
    return static_cast<REFERENCE_TIME>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

bool GraphClockOverridesSound() { return g_manual.load() && !g_manualSoundClock.load(); }

IReferenceClock* CreateGraphClock() { return new GraphClock(); }

IBaseFilter* CreateFileSource(const std::string& linuxPath)
{
    const int fd = open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const off_t length = lseek(fd, 0, SEEK_END);
    if (length < 0) {
        close(fd);
        return nullptr;
    }
    // The seek left the file offset at the end, which does no harm because pread names its own
    // position.
    return new FileSource(fd, static_cast<LONGLONG>(length));
}

} // namespace platform::dshow

void PlatformTest::SetGraphManualClock(bool manual, bool soundClock)
{
    // The switch is stored last, so a thread that sees manual mode come on finds the time already
    // at 0.
    platform::dshow::g_manualTime = 0;
    platform::dshow::g_manualSoundClock = manual && soundClock;
    platform::dshow::g_manual = manual;
}

void PlatformTest::AdvanceGraphClock(long long units) { platform::dshow::g_manualTime += units; }
