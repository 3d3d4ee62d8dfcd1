// MP3 (or any audio a DirectShow graph decodes) to PCM: the whole file goes through a graph of the
// library's memory reader, the platform's decoders, the sample grabber and the null renderer, and
// the state then serves the collected PCM from memory.
#include <cstring>

#include "memory/VqMemory.h"
#include "movie/VqMovieFilterWin.h"
#include "sound/VqSoundConvertPcm.h"
#include "system/VqLog.h"
#include "system/VqSystemWin.h"
#include "system/VqSystemWinFunctions.h"

namespace ViRez {

namespace {

// The PCM block grows by this much when a sample does not fit.
constexpr size_t kGrowth = 0x100000;
// Mend: the most PCM a state can describe, its size being an int (a longer decode would wrap it
// and have its reader take a size the block does not hold).
constexpr size_t kPcmLimit = 0x7FFFFFFF;

template <class T> void ReleaseInterface(T** p)
{
    if (*p) (*p)->Release();
    *p = nullptr;
}

// Everything the graph build holds, released together.
struct MP3_GRAPH {
    unsigned char* File = nullptr;
    D_CMemStream* Stream = nullptr;
    D_CMemReader* Reader = nullptr;
    IBaseFilter* NullRenderer = nullptr;
    IGraphBuilder* Graph = nullptr;
    D_CSampleGrabber* Grabber = nullptr;
    IMediaFilter* Filter = nullptr;
    IMediaControl* Control = nullptr;
    IMediaEvent* Event = nullptr;

    ~MP3_GRAPH()
    {
        if (Control) Control->Stop();
        ReleaseInterface(&Event);
        ReleaseInterface(&Control);
        ReleaseInterface(&Filter);
        ReleaseInterface(&Graph);
        if (NullRenderer) NullRenderer->Release();
        if (Grabber) StrmBaseFilter_SampleGrabberFilter(Grabber)->Release();
        StrmBaseFilter_DeleteMemReader(Reader);
        StrmBaseFilter_DeleteMemStream(Stream);
        Memory_Free(File);
    }
};

// The step's message, written to the log as the text it is.
int Fail(const char* message)
{
    Log_WriteTextCp932(message);
    return -1;
}

// Swaps the graph's renderer (the first filter with an input pin but no output pin, whose input
// is connected) for the null renderer.
int SwapRenderer(MP3_GRAPH& g)
{
    IPin* nullInput = DirectShow_FindPin(g.NullRenderer, PINDIR_INPUT);
    if (nullInput == nullptr) return -1;
    IEnumFilters* filters = nullptr;
    IPin* upstream = nullptr;
    if (SUCCEEDED(g.Graph->EnumFilters(&filters)) && filters) {
        IBaseFilter* filter = nullptr;
        while (upstream == nullptr && filters->Next(1, &filter, nullptr) == S_OK) {
            IPin* in = DirectShow_FindPin(filter, PINDIR_INPUT);
            IPin* out = DirectShow_FindPin(filter, PINDIR_OUTPUT);
            if (in && out == nullptr && filter != g.NullRenderer && SUCCEEDED(in->ConnectedTo(&upstream)) && upstream) {
                g.Graph->Disconnect(upstream);
                g.Graph->Disconnect(in);
            }
            if (in) in->Release();
            if (out) out->Release();
            filter->Release();
        }
        filters->Release();
    }
    const HRESULT result = upstream ? g.Graph->Connect(upstream, nullInput) : E_FAIL;
    if (upstream) upstream->Release();
    nullInput->Release();
    return SUCCEEDED(result) ? 0 : -1;
}

}  // namespace

HRESULT SoundConvert_DirectShowMp3_OnSample(IMediaSample* sample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL,
                                            void* userData);

HRESULT SoundConvert_DirectShowMp3_OnSample(IMediaSample* sample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL,
                                            void* userData)
{
    SOUND_CONVERT_STATE* state = static_cast<SOUND_CONVERT_STATE*>(userData);
    SOUND_CONVERT_PCM* pcm = SoundConvert_Pcm_Area(state);
    if (pcm->Data == nullptr || sample == nullptr) return 0;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) return 0;
    const long length = sample->GetActualDataLength();
    if (length <= 0) return 0;
    if (pcm->Capacity < pcm->Size + static_cast<size_t>(length)) {
        size_t capacity = pcm->Capacity;
        while (capacity < pcm->Size + static_cast<size_t>(length)) capacity += kGrowth;
        // Mend: the PCM stays within what its int size can describe.
        unsigned char* grown = capacity <= kPcmLimit ? static_cast<unsigned char*>(VQ_ALLOC(capacity)) : nullptr;
        if (grown == nullptr) {
            Memory_Free(pcm->Data);
            pcm->Data = nullptr;
            return 0;
        }
        std::memcpy(grown, pcm->Data, pcm->Size);
        Memory_Free(pcm->Data);
        pcm->Data = grown;
        pcm->Capacity = capacity;
    }
    std::memcpy(pcm->Data + pcm->Size, data, static_cast<size_t>(length));
    pcm->Size += static_cast<size_t>(length);
    return 0;
}

int SoundConvert_DirectShowMp3_Open(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_PCM* pcm = SoundConvert_Pcm_Area(state);
    std::memset(pcm, 0, sizeof *pcm);
    const int64_t size = SoundConvert_StreamSize(state);
    // An empty stream has nothing to copy (the allocator gives no block of 0 bytes, and the open
    // fails there). Mend: one that cannot be measured (-1) is refused here; its size taken as a
    // count of bytes would ask for a block of 16 EiB.
    if (size <= 0) return -1;
    MP3_GRAPH g;
    g.File = static_cast<unsigned char*>(VQ_ALLOC(static_cast<size_t>(size)));
    if (g.File == nullptr || SoundConvert_StreamRead(state, g.File, size) != 0) return -1;

    g.Stream = StrmBaseFilter_NewMemStream(g.File, static_cast<DWORD>(size), static_cast<DWORD>(size >> 32), INFINITE);
    if (g.Stream == nullptr) return Fail("MP3変換用 D_CMemStream の作成に失敗しました");
    D_CMediaType readerType;
    readerType.majortype = MEDIATYPE_Stream;
    readerType.subtype = MEDIASUBTYPE_MPEG1Audio;
    HRESULT hr = S_OK;
    g.Reader = StrmBaseFilter_NewMemReader(g.Stream, &readerType, &hr);
    if (g.Reader == nullptr || FAILED(hr)) return Fail("MP3変換用 D_CMemReader の作成に失敗しました");
    if (FAILED(WinAPI_CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                       reinterpret_cast<void**>(&g.NullRenderer), 0)))
        return Fail("MP3変換用 NullRender の作成に失敗しました");
    if (FAILED(WinAPI_CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                       reinterpret_cast<void**>(&g.Graph), 0)))
        return Fail("MP3変換用 IGraphBuilder の作成に失敗しました");
    g.Grabber = StrmBaseFilter_NewSampleGrabber(nullptr, &hr);
    if (g.Grabber == nullptr || FAILED(hr)) return Fail("MP3変換用 D_CSampleGrabber の作成に失敗しました");
    D_IGrabberSample* grabber = StrmBaseFilter_SampleGrabberInterface(g.Grabber);
    D_CMediaType grabType;
    grabType.majortype = MEDIATYPE_Audio;
    grabType.subtype = MEDIASUBTYPE_PCM;
    if (FAILED(grabber->SetAcceptedMediaType(&grabType)))
        return Fail("サンプルグラバフィルタのメディアタイプの設定に失敗しました");
    if (FAILED(g.Graph->AddFilter(StrmBaseFilter_SampleGrabberFilter(g.Grabber), u"SampleGrabber")))
        return Fail("サンプルグラバフィルタのグラフへの追加に失敗しました");
    if (FAILED(g.Graph->AddFilter(StrmBaseFilter_MemReaderFilter(g.Reader), u"MemFile")))
        return Fail("メモリファイルフィルタのグラフへの追加に失敗しました");
    IPin* readerOut = DirectShow_FindPin(StrmBaseFilter_MemReaderFilter(g.Reader), PINDIR_OUTPUT);
    hr = readerOut ? g.Graph->Render(readerOut) : E_FAIL;
    if (readerOut) readerOut->Release();
    if (FAILED(hr)) return Fail("グラフの構築に失敗しました");
    if (FAILED(g.Graph->AddFilter(g.NullRenderer, u"File Renderer")))
        return Fail("ヌルレンダラーフィルタのグラフへの追加に失敗しました");
    if (SwapRenderer(g) != 0) return Fail("既存レンダラーをNullレンダラーと交換する処理が失敗しました");

    D_CMediaType connected;
    if (FAILED(grabber->GetConnectedMediaType(&connected)))
        return Fail("音声が含まれていないか、オーディオフォーマットの取得に失敗しました。");
    // Mend: a format block too short for its record is not read, and a format of no channels, no
    // block or no rate (each a divisor further on) is refused as unsupported.
    if (!IsEqualGUID(connected.formattype, FORMAT_WaveFormatEx) || connected.pbFormat == nullptr ||
        connected.cbFormat < sizeof(PCMWAVEFORMAT))
        return Fail("サポート外のストリームフォーマットです。");
    WAVEFORMATEX source{};
    std::memcpy(&source, connected.pbFormat, connected.cbFormat < sizeof source ? connected.cbFormat : sizeof source);
    if (source.wFormatTag != WAVE_FORMAT_PCM || source.nChannels == 0 || source.nBlockAlign == 0 ||
        source.nSamplesPerSec == 0)
        return Fail("サポート外のオーディオフォーマットです。");
    std::memset(&state->Format, 0, sizeof state->Format);
    state->Format.wFormatTag = WAVE_FORMAT_PCM;
    state->Format.nChannels = source.nChannels;
    state->Format.nSamplesPerSec = source.nSamplesPerSec;
    state->Format.nBlockAlign = source.nBlockAlign;
    state->Format.nAvgBytesPerSec = source.nBlockAlign * source.nSamplesPerSec;
    state->Format.wBitsPerSample = static_cast<WORD>(source.nBlockAlign * 8 / source.nChannels);

    if (FAILED(grabber->SetCallback(SoundConvert_DirectShowMp3_OnSample, state)))
        return Fail("コールバック関数を設定できません");
    // Mend: the PCM's size is an int, so the block holds at most that much however large ten
    // times the file is; a sample that would go past it fails as a failed growth.
    pcm->Capacity = static_cast<uint64_t>(size) * 10 < kPcmLimit ? static_cast<size_t>(size) * 10 : kPcmLimit;
    pcm->Data = static_cast<unsigned char*>(VQ_ALLOC(pcm->Capacity));
    if (pcm->Data == nullptr) {
        pcm->Capacity = 0;
        return Fail("PCMデータを格納するメモリ領域の確保に失敗しました");
    }
    pcm->Size = 0;
    auto failWithPcm = [pcm](const char* message) {
        Memory_Free(pcm->Data);
        std::memset(pcm, 0, sizeof *pcm);
        return Fail(message);
    };
    if (FAILED(g.Graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&g.Filter))))
        return failWithPcm("IMediaFilter の取得に失敗しました");
    g.Filter->SetSyncSource(nullptr);
    if (FAILED(g.Graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&g.Control))))
        return failWithPcm("IMediaControl の取得に失敗しました");
    if (FAILED(g.Graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&g.Event))))
        return failWithPcm("IMediaEvent の取得に失敗しました");

    g.Control->Run();
    for (;;) {
        if (System_ProcessMessages() != 0) {
            g.Control->Stop();  // the streaming thread ends before the block is freed
            return failWithPcm("MP3変換の途中でソフトが終了しました");
        }
        long code = 0;
        hr = g.Event->WaitForCompletion(100, &code);
        if (hr == S_OK && code == EC_ERRORABORT) {
            g.Control->Stop();
            return failWithPcm("MP3変換の途中でエラーが発生しました");
        }
        if (hr == S_OK && code == EC_COMPLETE) break;
    }
    g.Control->Stop();
    if (pcm->Data == nullptr) return failWithPcm("PCMデータを格納するメモリ領域の再確保に失敗しました");

    state->DecoderType = SOUND_CONVERT_DECODER_PCM;
    state->BlockSize = static_cast<int>(state->Format.nAvgBytesPerSec);
    pcm->ReadPosition = 0;
    return 0;
}

}  // namespace ViRez
