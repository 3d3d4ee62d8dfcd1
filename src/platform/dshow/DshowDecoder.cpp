// The layer's decoder filter: pulls the upstream stream through IAsyncReader into libavformat and
// decodes, on one streaming thread, its audio with libavcodec into 16-bit interleaved PCM
// (libswresample) on the "Output" pin and its video on the "Video" pin: in the decoder's own
// layout when the renderer takes it (yuv420p as YV12, nv12, yuyv422 as YUY2, uyvy422 as UYVY,
// bgr24 as bottom-up RGB24; 4:2:0 only for even sizes), else top-down RGB32 through libswscale.
// Samples are tightly packed (RGB24 rows brought to 4 bytes) and timed in 100-ns units from the
// stream's start. A pin without a stream offers nothing; no stream at all refuses the connection.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "PlatformKernel32.h"
#include "dshow/DshowBase.h"
#include "dshow/DshowFfmpeg.h"

namespace platform::dshow {

namespace {

inline constexpr CLSID CLSID_LayerDecoder = {0x6a08cf80, 0x0e18, 0x11cf, {0xa2, 0x4d, 0x00, 0x20, 0xaf, 0xd7, 0x97, 0x67}};
constexpr int kIoBufferSize = 32768;
// At the largest accepted size the fallback layout needs 16384 * 16384 * 4 = 1073741824 bytes,
// which still fits a signed 32-bit long in PackedSize.
constexpr int kMaxVideoSide = 16384;

// The video layouts a renderer may take, by the decoder's pixel format.
struct VideoLayout {
    AVPixelFormat format;
    GUID subtype;
    // Averaged over the picture: a 4:2:0 layout has 8 bits of luma plus 4 bits of shared chroma
    // per pixel, hence 12.
    WORD bits;
    DWORD compression;  // biCompression: the FOURCC, or BI_RGB
    bool subsampled420;
};
// OfferVideo looks up the codec's pixel format here. The FOURCC values read from the low byte up:
// 0x32315659 is the bytes 59 56 31 32, "YV12".
const VideoLayout kLayouts[] = {
    {AV_PIX_FMT_YUV420P, MEDIASUBTYPE_YV12, 12, 0x32315659, true},
    {AV_PIX_FMT_NV12, MEDIASUBTYPE_NV12, 12, 0x3231564E, true},
    {AV_PIX_FMT_YUYV422, MEDIASUBTYPE_YUY2, 16, 0x32595559, false},
    {AV_PIX_FMT_UYVY422, MEDIASUBTYPE_UYVY, 16, 0x59565955, false},
    {AV_PIX_FMT_BGR24, MEDIASUBTYPE_RGB24, 24, 0, false},
};

// The returned type owns its format block, and whoever keeps the type must release it with
// FreeMediaType. When the block cannot be allocated, the type comes back with pbFormat null and
// cbFormat 0, so callers must test pbFormat before reading through it.
AM_MEDIA_TYPE MakeVideoType(const GUID& subtype, int width, int height, WORD bits, DWORD compression, bool topDown,
                            REFERENCE_TIME frameTime, long sampleSize)
{
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = subtype;
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = static_cast<ULONG>(sampleSize);
    type.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER* info = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (info == nullptr) return type;
    std::memset(info, 0, sizeof *info);
    info->rcSource = {0, 0, width, height};
    info->rcTarget = info->rcSource;
    info->AvgTimePerFrame = frameTime;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    // In a BITMAPINFOHEADER a negative height marks the first row in memory as the top row of the
    // picture.
    info->bmiHeader.biHeight = topDown ? -height : height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = bits;
    info->bmiHeader.biCompression = compression;
    info->bmiHeader.biSizeImage = static_cast<DWORD>(sampleSize);
    type.cbFormat = sizeof(VIDEOINFOHEADER);
    type.pbFormat = reinterpret_cast<BYTE*>(info);
    return type;
}

// Bytes of one picture without row padding, except for RGB24. A subtype not named here is counted
// at 4 bytes per pixel, which is what RGB32 needs. DeliverVideo sizes its samples with this too,
// so the offered sample size and the delivered one agree.
long PackedSize(const GUID& subtype, int width, int height)
{
    const long w = width, h = height;
    // One full luma plane plus two quarter-size chroma planes: 640x480 gives 307200 * 3 / 2 =
    // 460800 bytes.
    if (IsEqualGUID(subtype, MEDIASUBTYPE_YV12) || IsEqualGUID(subtype, MEDIASUBTYPE_NV12)) return w * h * 3 / 2;
    if (IsEqualGUID(subtype, MEDIASUBTYPE_YUY2) || IsEqualGUID(subtype, MEDIASUBTYPE_UYVY)) return w * h * 2;
    // Rows are rounded up to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    if (IsEqualGUID(subtype, MEDIASUBTYPE_RGB24)) return ((w * 3 + 3) & ~3L) * h;
    return w * h * 4;
}

// Tells picture files from real video, so that OpenVideo offers no video pin type for them. A
// missing demuxer or name counts as a still image; the "_pipe" test catches the single-image
// demuxers such as png_pipe.
bool StillImageDemuxer(const AVInputFormat* format)
{
    if (format == nullptr || format->name == nullptr) return true;
    const std::string name = format->name;
    return name == "image2" || name.find("_pipe") != std::string::npos || name == "gif" || name == "apng";
}

// Connecting the input pin opens the demuxer and codecs and fills the offered types; running
// starts a thread that reads packets, decodes them and pushes samples out of the connected output
// pins. The demuxer, codecs, converters and read position have no lock of their own. What keeps
// them consistent is that stopping, seeking, disconnecting and destruction join the thread before
// they touch this state.
class DecoderFilter final : public Filter {
public:
    DecoderFilter() : Filter(CLSID_LayerDecoder)
    {
        in_ = AddPin(PINDIR_INPUT, u"Input");
        // Just the major type is checked here; whether the bytes can be decoded is found out by
        // Open once the pins are connected.
        in_->Accepts = [](const AM_MEDIA_TYPE* t) { return IsEqualGUID(t->majortype, MEDIATYPE_Stream); };
        out_ = AddPin(PINDIR_OUTPUT, u"Output");
        video_ = AddPin(PINDIR_OUTPUT, u"Video");
    }
    ~DecoderFilter() override
    {
        // The thread must be gone before Close frees the codecs and demuxer it works with, and
        // before the spare sample is given up.
        StopThread();
        Close();
        if (spare_ != nullptr) spare_->Release();
    }

    HRESULT OnConnected(Pin* pin) override
    {
        if (pin != in_) return S_OK;
        IPin* peer = in_->Peer();
        // The reference obtained here stays in reader_ until Close releases it, because the
        // demuxer reads through it for as long as it is open.
        if (peer == nullptr || FAILED(peer->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader_))) || reader_ == nullptr)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (!Open()) {
            // Open may fail halfway and leaves its partial state behind; Close clears that
            // together with the reader reference.
            Close();
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        // The vector holds plain structs, so clear() alone would leak the format blocks left from
        // an earlier connection.
        for (AM_MEDIA_TYPE& t : out_->Offered) FreeMediaType(&t);
        out_->Offered.clear();
        if (audioCodec_ != nullptr) {
            AM_MEDIA_TYPE type;
            MakePcmType(&type, pcm_);
            // The copied struct takes over the format block, which is why the local type is not
            // freed.
            out_->Offered.push_back(type);
        }
        for (AM_MEDIA_TYPE& t : video_->Offered) FreeMediaType(&t);
        video_->Offered.clear();
        if (videoCodec_ != nullptr) OfferVideo();
        return S_OK;
    }
    void OnDisconnected(Pin* pin) override
    {
        // Losing an output pin's peer leaves the source open; the streaming thread looks at the
        // output connections when it starts.
        if (pin != in_) return;
        StopThread();
        Close();
    }
    void OnRun() override
    {
        // A thread that has finished stays joinable until StopThread joins it, so a second run
        // without a stop or seek starts nothing. Assigning over a joinable std::thread would
        // terminate the process.
        if (thread_.joinable() || format_ == nullptr) return;
        // StopThread leaves the flag set, so it must be cleared before the new thread exists, or
        // that thread would end at its first check.
        stop_ = false;
        thread_ = std::thread([this] { Stream(); });
    }
    // The demuxer keeps its place, so a later run reads on from there unless Seek has moved it.
    void OnStop() override { StopThread(); }

    REFERENCE_TIME Duration() const
    {
        if (format_ == nullptr || format_->duration == AV_NOPTS_VALUE || format_->duration < 0) return 0;
        // Microseconds to 100-ns units: 2.5 s is 2500000 here and 25000000 in the result.
        return format_->duration * 10;  // AV_TIME_BASE is microseconds
    }
    bool HasVideo() const { return videoCodec_ != nullptr; }
    // Back to a position: the streaming thread is stopped, the demuxer sought and the decoders
    // flushed; the thread starts again when the filter runs (the graph runs it again after the
    // flush: a thread started during the flush would have its first samples refused and end).
    HRESULT Seek(REFERENCE_TIME position)
    {
        // The streaming thread uses the same demuxer and codecs, so it must have ended before they
        // are moved and flushed.
        StopThread();
        if (format_ == nullptr) return E_UNEXPECTED;
        // Stream index -1 makes libavformat take the time in microseconds: a position of 25000000
        // (2.5 s) becomes 2500000.
        const int64_t target = position / 10;
        // The target is also the upper bound, so the demuxer lands at or before it, where decoding
        // can begin; the older call is tried when this one fails.
        if (Ffmpeg().avformat_seek_file(format_, -1, INT64_MIN, target, target, 0) < 0) Ffmpeg().av_seek_frame(format_, -1, target, AVSEEK_FLAG_BACKWARD);
        // Flushing drops frames from the old position and also ends the drained state a decoder is
        // in after the end of the stream; without it no new packets would be accepted.
        if (audioCodec_) Ffmpeg().avcodec_flush_buffers(audioCodec_);
        if (videoCodec_) Ffmpeg().avcodec_flush_buffers(videoCodec_);
        // Initialising again discards the samples the resampler still holds from before the seek.
        if (swr_) Ffmpeg().swr_init(swr_);
        return S_OK;
    }

private:
    // libavformat's read callback; opaque is the filter passed to avio_alloc_context. It reads at
    // position_, cut to what is left: with 100000 bytes in total and position 98304, a request for
    // 32768 returns 1696.
    static int ReadPacket(void* opaque, uint8_t* buffer, int size)
    {
        DecoderFilter* self = static_cast<DecoderFilter*>(opaque);
        LONGLONG total = 0, available = 0;
        if (FAILED(self->reader_->Length(&total, &available))) return AVERROR(EIO);
        const LONGLONG left = total - self->position_;
        // This also covers a position beyond the end, which SeekStream allows.
        if (left <= 0) return AVERROR_EOF;
        const LONG n = static_cast<LONG>(left < size ? left : size);
        if (FAILED(self->reader_->SyncRead(self->position_, n, buffer))) return AVERROR(EIO);
        self->position_ += n;
        return n;
    }
    // libavformat's seek callback. It just moves position_; the next ReadPacket does the reading.
    // A refused seek leaves the position as it was.
    static int64_t SeekStream(void* opaque, int64_t offset, int whence)
    {
        DecoderFilter* self = static_cast<DecoderFilter*>(opaque);
        LONGLONG total = 0, available = 0;
        if (FAILED(self->reader_->Length(&total, &available))) return -1;
        switch (whence & ~AVSEEK_FORCE) {
        // A question about the stream's size, not a move, so position_ stays unchanged.
        case AVSEEK_SIZE: return total;
        case SEEK_SET: break;
        case SEEK_CUR: offset += self->position_; break;
        case SEEK_END: offset += total; break;
        default: return -1;
        }
        if (offset < 0) return -1;
        self->position_ = offset;
        return offset;
    }

    // Returns an opened decoder that the caller must free, or null when there is no decoder or it
    // cannot be opened.
    static AVCodecContext* OpenCodec(AVFormatContext* format, int stream)
    {
        const AVCodec* codec = Ffmpeg().avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
        if (codec == nullptr) return nullptr;
        AVCodecContext* context = Ffmpeg().avcodec_alloc_context3(codec);
        if (context == nullptr) return nullptr;
        if (Ffmpeg().avcodec_parameters_to_context(context, format->streams[stream]->codecpar) < 0 ||
            Ffmpeg().avcodec_open2(context, codec, nullptr) < 0)
            Ffmpeg().avcodec_free_context(&context);
        // Null after a failure above, since avcodec_free_context clears the pointer it is given.
        return context;
    }

    // Picks the audio stream, opens its codec and fixes the PCM format for the whole connection.
    // On false the codec and stream index may be left set; Open resets them.
    bool OpenAudio()
    {
        audioStream_ = Ffmpeg().av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audioStream_ < 0) return false;
        audioCodec_ = OpenCodec(format_, audioStream_);
        if (audioCodec_ == nullptr) return false;
        const int channels = audioCodec_->ch_layout.nb_channels;
        if (channels < 1 || channels > 8 || audioCodec_->sample_rate <= 0) return false;
        pcm_ = WAVEFORMATEX{};
        pcm_.wFormatTag = WAVE_FORMAT_PCM;
        pcm_.nChannels = static_cast<WORD>(channels);
        pcm_.nSamplesPerSec = static_cast<DWORD>(audioCodec_->sample_rate);
        pcm_.wBitsPerSample = 16;
        pcm_.nBlockAlign = static_cast<WORD>(channels * 2);
        // For 48000 Hz stereo the block is 2 * 2 = 4 bytes, giving 192000 bytes per second.
        pcm_.nAvgBytesPerSec = pcm_.nSamplesPerSec * pcm_.nBlockAlign;
        // pcm_ must be complete by now, because SetUpConverter takes its output rate and channel
        // count from it.
        return SetUpConverter(audioCodec_->sample_rate, &audioCodec_->ch_layout, audioCodec_->sample_fmt);
    }

    // The converter from (rate, layout, format) to the output pin's PCM, made anew; false when
    // libswresample cannot convert from there.
    bool SetUpConverter(int rate, const AVChannelLayout* layout, int format)
    {
        // The old converter goes first, together with the samples in it; DeliverAudio drains it
        // beforehand for that reason.
        Ffmpeg().swr_free(&swr_);
        Ffmpeg().av_channel_layout_uninit(&swrLayout_);
        swrRate_ = 0;
        if (rate <= 0 || layout == nullptr || layout->nb_channels < 1 || format < 0 || format >= AV_SAMPLE_FMT_NB)
            return false;
        AVChannelLayout outLayout;
        Ffmpeg().av_channel_layout_default(&outLayout, pcm_.nChannels);
        if (Ffmpeg().swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(pcm_.nSamplesPerSec), const_cast<AVChannelLayout*>(layout),
                                static_cast<AVSampleFormat>(format), rate, 0, nullptr) < 0 ||
            Ffmpeg().swr_init(swr_) < 0 || Ffmpeg().av_channel_layout_copy(&swrLayout_, layout) < 0) {
            // Allocation may have succeeded before a later step failed. Freeing makes swr_ null
            // again, which ConverterFits and DeliverAudio read as "no converter".
            Ffmpeg().swr_free(&swr_);
            Ffmpeg().av_channel_layout_uninit(&swrLayout_);
            return false;
        }
        swrRate_ = rate;
        swrFormat_ = format;
        return true;
    }

    // Whether the converter was set up for the frame's rate, channels, layout and sample format.
    bool ConverterFits(const AVFrame* frame) const
    {
        return swr_ != nullptr && frame->sample_rate == swrRate_ && frame->format == swrFormat_ &&
               Ffmpeg().av_channel_layout_compare(&frame->ch_layout, &swrLayout_) == 0;
    }

    // A frame whose every plane is there for its channels and samples.
    static bool FrameComplete(const AVFrame* frame)
    {
        if (frame->nb_samples <= 0 || frame->extended_data == nullptr) return false;
        const int channels = frame->ch_layout.nb_channels;
        if (channels < 1 || frame->format < 0 || frame->format >= AV_SAMPLE_FMT_NB) return false;
        // Planar formats keep one plane per channel, interleaved ones a single plane: stereo
        // planar float needs two pointers, interleaved 16-bit one.
        const int planes = Ffmpeg().av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format)) ? channels : 1;
        for (int i = 0; i < planes; ++i)
            if (frame->extended_data[i] == nullptr) return false;
        return true;
    }

    bool OpenVideo()
    {
        if (StillImageDemuxer(format_->iformat)) return false;
        videoStream_ = Ffmpeg().av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (videoStream_ < 0) return false;
        // An attached picture is cover art stored as a video stream, one image rather than
        // something to play.
        if (format_->streams[videoStream_]->disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
        videoCodec_ = OpenCodec(format_, videoStream_);
        if (videoCodec_ == nullptr) return false;
        if (videoCodec_->width <= 0 || videoCodec_->height <= 0 || videoCodec_->width > kMaxVideoSide ||
            videoCodec_->height > kMaxVideoSide || videoCodec_->pix_fmt == AV_PIX_FMT_NONE)
            return false;
        return true;
    }

    // Builds the chain from the reader through the I/O context and demuxer to the codecs; reader_
    // must already be set, since opening the input calls ReadPacket. After false the caller has to
    // run Close.
    bool Open()
    {
        if (LoadFfmpeg() == nullptr) return false;  // no decoder without FFmpeg: the connection is refused
        position_ = 0;
        unsigned char* buffer = static_cast<unsigned char*>(Ffmpeg().av_malloc(kIoBufferSize));
        if (buffer == nullptr) return false;
        io_ = Ffmpeg().avio_alloc_context(buffer, kIoBufferSize, 0, this, ReadPacket, nullptr, SeekStream);
        if (io_ == nullptr) {
            // Until the I/O context exists the buffer belongs to this function; afterwards it is
            // freed through io_.
            Ffmpeg().av_free(buffer);
            return false;
        }
        format_ = Ffmpeg().avformat_alloc_context();
        if (format_ == nullptr) return false;
        format_->pb = io_;
        // Custom I/O keeps avformat_close_input from closing io_, which Close frees itself.
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (Ffmpeg().avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) return false;  // frees format_
        if (Ffmpeg().avformat_find_stream_info(format_, nullptr) < 0) return false;
        // Missing or unusable audio is not fatal. Clearing the codec makes a null audioCodec_ the
        // one sign for "no audio" in the rest of the class; the video below is treated alike.
        if (!OpenAudio()) {
            Ffmpeg().avcodec_free_context(&audioCodec_);
            Ffmpeg().swr_free(&swr_);
            audioStream_ = -1;
        }
        if (!OpenVideo()) {
            Ffmpeg().avcodec_free_context(&videoCodec_);
            videoStream_ = -1;
        }
        return audioCodec_ != nullptr || videoCodec_ != nullptr;
    }
    // Works on a half-opened or already closed filter, as the pointers are null when there is
    // nothing to free. The streaming thread must have been joined.
    void Close()
    {
        if (LoadFfmpeg() == nullptr) return;  // nothing can have been opened
        Ffmpeg().swr_free(&swr_);
        Ffmpeg().av_channel_layout_uninit(&swrLayout_);
        swrRate_ = 0;
        Ffmpeg().sws_freeContext(sws_);
        sws_ = nullptr;
        Ffmpeg().avcodec_free_context(&audioCodec_);
        Ffmpeg().avcodec_free_context(&videoCodec_);
        // The demuxer goes before the I/O context it reads from, and the reader under both goes
        // last.
        if (format_) Ffmpeg().avformat_close_input(&format_);
        if (io_) {
            // Freed through the context, because libavformat may have replaced the buffer
            // allocated in Open; avio_context_free does not free it.
            Ffmpeg().av_freep(&io_->buffer);
            Ffmpeg().avio_context_free(&io_);
        }
        if (reader_) reader_->Release();
        reader_ = nullptr;
    }
    // The flag is polled between packets and frames, so the join waits for a read or delivery in
    // progress to return. Must not be called on the streaming thread, which cannot join itself.
    void StopThread()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Lists the codec's own layout first, if there is one, and RGB32 last. A 641x480 yuv420p
    // stream offers RGB32 alone, because its chroma planes cannot be halved evenly.
    void OfferVideo()
    {
        const int w = videoCodec_->width, h = videoCodec_->height;
        const AVRational rate = Ffmpeg().av_guess_frame_rate(format_, format_->streams[videoStream_], nullptr);
        // 25/1 frames per second gives 400000 units and 30000/1001 gives 333666, cut off; an
        // unknown rate is taken as about 30 per second.
        frameTime_ = rate.num > 0 && rate.den > 0 ? static_cast<REFERENCE_TIME>(10000000.0 * rate.den / rate.num) : 333333;
        const bool even = w % 2 == 0 && h % 2 == 0;
        for (const VideoLayout& layout : kLayouts) {
            if (layout.format != videoCodec_->pix_fmt || (layout.subsampled420 && !even)) continue;
            const bool rgb = IsEqualGUID(layout.subtype, MEDIASUBTYPE_RGB24);
            video_->Offered.push_back(MakeVideoType(layout.subtype, w, h, layout.bits, layout.compression, !rgb ? true : false,
                                                    frameTime_, PackedSize(layout.subtype, w, h)));
            if (rgb) {
                // Bottom-up, as RGB24 frames are described.
                VIDEOINFOHEADER* info = reinterpret_cast<VIDEOINFOHEADER*>(video_->Offered.back().pbFormat);
                if (info) info->bmiHeader.biHeight = h;
            }
        }
        video_->Offered.push_back(MakeVideoType(MEDIASUBTYPE_RGB32, w, h, 32, 0, true, frameTime_, PackedSize(MEDIASUBTYPE_RGB32, w, h)));
    }

    // Converts (or with frame null, drains) and delivers; false when downstream refused. A frame
    // whose rate, channels, layout or sample format differ from the converter's set-up (a stream
    // that changes from stereo to mono, say) gets a converter of its own, after what the old one
    // still holds has gone out; a frame that cannot be converted is dropped and logged.
    bool DeliverAudio(const AVFrame* frame)
    {
        if (frame != nullptr) {
            if (!FrameComplete(frame)) {
                OutputDebugStringA("dshow decoder: an incomplete audio frame is dropped\n");
                return true;
            }
            if (!ConverterFits(frame)) {
                // What the old converter holds has to go out before SetUpConverter frees it, or
                // the end of the previous format's sound would be lost.
                if (swr_ != nullptr && !Convert(nullptr)) return false;
                // After a failure swr_ is null, so the next complete frame tries a set-up again.
                if (!SetUpConverter(frame->sample_rate, &frame->ch_layout, frame->format)) {
                    OutputDebugStringA("dshow decoder: an audio frame in a format that cannot be converted is dropped\n");
                    return true;
                }
            }
        } else if (swr_ == nullptr) {
            // Nothing to drain: the last set-up failed and left no converter.
            return true;
        }
        return Convert(frame);
    }

    // One pass of the converter over the frame (null: what it still holds); false when
    // downstream refused the sample.
    bool Convert(const AVFrame* frame)
    {
        const int inSamples = frame ? frame->nb_samples : 0;
        // An upper bound that includes samples held from earlier calls, so the buffer cannot be
        // too small: a bound of 1024 in stereo allocates 4096 bytes.
        const int outSamples = Ffmpeg().swr_get_out_samples(swr_, inSamples);
        if (outSamples <= 0) return true;
        Sample* sample = new Sample(outSamples * pcm_.nBlockAlign);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const int got = Ffmpeg().swr_convert(swr_, &data, outSamples, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inSamples);
        bool ok = true;
        if (got > 0) {
            // The converter may write fewer samples than the bound, so the length comes from its
            // own count.
            sample->SetActualDataLength(got * pcm_.nBlockAlign);
            // Success codes other than S_OK count as a refusal as well, since a receiver answers
            // S_FALSE when it wants no more data.
            ok = out_->Deliver(sample) == S_OK;
        }
        sample->Release();
        return ok;
    }

    // The picture in the connected layout, timed; false when downstream refused it.
    bool DeliverVideo(const AVFrame* frame)
    {
        IPin* peer = video_->Peer();
        if (peer == nullptr) return true;
        const AM_MEDIA_TYPE& type = video_->Type();
        const int w = frame->width, h = frame->height;
        if (w != videoCodec_->width || h != videoCodec_->height) return true;  // a size change is not followed
        const long size = PackedSize(type.subtype, w, h);
        // The last sample is used again once downstream has let it go (its only reference ours).
        Sample* sample = nullptr;
        // Release returns the count that is left, so the pair reads the count without changing it.
        // A result of 1 means spare_ holds the sole reference; at 2 or more downstream still uses
        // the picture and a new sample takes its place.
        if (spare_ != nullptr && spare_->GetSize() == size && (spare_->AddRef(), spare_->Release()) == 1) {
            sample = spare_;
            // Gives this call a reference of its own, so that the Release at the end is right for
            // a reused sample and a new one alike.
            sample->AddRef();
        } else {
            sample = new Sample(size);
            if (spare_ != nullptr) spare_->Release();
            spare_ = sample;
            spare_->AddRef();
        }
        BYTE* out = nullptr;
        sample->GetPointer(&out);
        const GUID& s = type.subtype;
        if (IsEqualGUID(s, MEDIASUBTYPE_YV12) && frame->format == AV_PIX_FMT_YUV420P) {
            Ffmpeg().av_image_copy_plane(out, w, frame->data[0], frame->linesize[0], w, h);
            // YV12 stores V before U while the frame has U in plane 1, so the planes are swapped.
            // At 640x480 V starts at byte 307200 and U at 384000.
            Ffmpeg().av_image_copy_plane(out + w * h, w / 2, frame->data[2], frame->linesize[2], w / 2, h / 2);
            Ffmpeg().av_image_copy_plane(out + w * h + (w / 2) * (h / 2), w / 2, frame->data[1], frame->linesize[1], w / 2, h / 2);
        } else if (IsEqualGUID(s, MEDIASUBTYPE_NV12) && frame->format == AV_PIX_FMT_NV12) {
            Ffmpeg().av_image_copy_plane(out, w, frame->data[0], frame->linesize[0], w, h);
            // The chroma plane interleaves U and V, so its rows are as wide as the luma rows but
            // half as many.
            Ffmpeg().av_image_copy_plane(out + w * h, w, frame->data[1], frame->linesize[1], w, h / 2);
        } else if ((IsEqualGUID(s, MEDIASUBTYPE_YUY2) && frame->format == AV_PIX_FMT_YUYV422) ||
                   (IsEqualGUID(s, MEDIASUBTYPE_UYVY) && frame->format == AV_PIX_FMT_UYVY422)) {
            Ffmpeg().av_image_copy_plane(out, w * 2, frame->data[0], frame->linesize[0], w * 2, h);
        } else if (IsEqualGUID(s, MEDIASUBTYPE_RGB24) && frame->format == AV_PIX_FMT_BGR24) {
            const int pitch = (w * 3 + 3) & ~3;
            for (int r = 0; r < h; ++r) {
                // Bottom-up order: for a height of 480 the frame's row 0 goes to row 479 of the
                // sample.
                BYTE* row = out + static_cast<size_t>(h - 1 - r) * pitch;
                std::memcpy(row, frame->data[0] + static_cast<size_t>(r) * frame->linesize[0], static_cast<size_t>(w) * 3);
                std::memset(row + w * 3, 0, static_cast<size_t>(pitch - w * 3));
            }
        } else {
            // BGRA is the byte order of RGB32. The context is reused while size and format stay
            // the same and replaced otherwise; the size does not change, so point sampling is
            // enough.
            sws_ = Ffmpeg().sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_BGRA, SWS_POINT,
                                        nullptr, nullptr, nullptr);
            if (sws_ == nullptr) {
                sample->Release();
                // The picture is dropped but the stream goes on; false would end it.
                return true;
            }
            uint8_t* planes[1] = {out};
            const int strides[1] = {w * 4};
            Ffmpeg().sws_scale(sws_, frame->data, frame->linesize, 0, h, planes, strides);
        }
        sample->SetActualDataLength(size);
        const AVRational base = format_->streams[videoStream_]->time_base;
        const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        // Times count from the stream's own start. With a time base of 1/90000, start 9000 and
        // timestamp 99000, the difference 90000 becomes 10000000, one second. A picture without a
        // timestamp begins where the previous one ended.
        REFERENCE_TIME start = pts != AV_NOPTS_VALUE ? Ffmpeg().av_rescale_q(pts - startPts(), base, AVRational{1, 10000000}) : lastVideoEnd_;
        if (start < 0) start = 0;
        REFERENCE_TIME end = start + frameTime_;
        lastVideoEnd_ = end;
        sample->SetTime(&start, &end);
        const bool ok = video_->Deliver(sample) == S_OK;
        sample->Release();
        return ok;
    }
    int64_t startPts() const
    {
        const int64_t s = format_->streams[videoStream_]->start_time;
        return s == AV_NOPTS_VALUE ? 0 : s;
    }

    // Takes frames until the decoder wants more input or is drained; one packet may yield none or
    // several. False means downstream refused or a stop was asked for, and ends the streaming
    // loop.
    bool ReceiveFrames(AVCodecContext* codec, AVFrame* frame)
    {
        while (Ffmpeg().avcodec_receive_frame(codec, frame) == 0) {
            const bool ok = codec == audioCodec_ ? DeliverAudio(frame) : DeliverVideo(frame);
            Ffmpeg().av_frame_unref(frame);
            if (!ok || stop_) return false;
        }
        return true;
    }
    static bool Connected(Pin* pin) { return pin->Peer() != nullptr; }  // Peer() takes no reference
    // The streaming thread's body: read, decode and deliver until the input ends, then drain the
    // codecs and signal the end of the stream. A stop or a refused sample skips the draining and
    // the end-of-stream call.
    void Stream()
    {
        AVPacket* packet = Ffmpeg().av_packet_alloc();
        AVFrame* frame = Ffmpeg().av_frame_alloc();
        bool ok = packet && frame;
        // Connections are looked at once, here; packets of a stream whose pin has no peer are read
        // and discarded.
        const bool audio = audioCodec_ != nullptr && Connected(out_);
        const bool video = videoCodec_ != nullptr && Connected(video_);
        while (ok && !stop_ && Ffmpeg().av_read_frame(format_, packet) >= 0) {
            // A packet the decoder refuses is skipped.
            if (audio && packet->stream_index == audioStream_) {
                if (Ffmpeg().avcodec_send_packet(audioCodec_, packet) == 0) ok = ReceiveFrames(audioCodec_, frame);
            } else if (video && packet->stream_index == videoStream_) {
                if (Ffmpeg().avcodec_send_packet(videoCodec_, packet) == 0) ok = ReceiveFrames(videoCodec_, frame);
            }
            Ffmpeg().av_packet_unref(packet);
        }
        if (ok && !stop_ && video) {
            // A null packet puts the decoder into draining, which releases the pictures it was
            // holding back for reordering.
            Ffmpeg().avcodec_send_packet(videoCodec_, nullptr);
            ok = ReceiveFrames(videoCodec_, frame);
        }
        if (ok && !stop_ && audio) {
            Ffmpeg().avcodec_send_packet(audioCodec_, nullptr);
            // Two stages hold sound back: the decoder is emptied first, then the converter, whose
            // remainder includes what the decoder just gave.
            ok = ReceiveFrames(audioCodec_, frame) && DeliverAudio(nullptr);
        }
        if (ok && !stop_) {
            if (audio) out_->DeliverEndOfStream();
            if (video) video_->DeliverEndOfStream();
        }
        Ffmpeg().av_frame_free(&frame);
        Ffmpeg().av_packet_free(&packet);
    }

    Pin* in_;
    Pin* out_;
    Pin* video_;
    IAsyncReader* reader_ = nullptr;
    // Byte offset in the upstream stream for the next ReadPacket, advanced by reads and moved by
    // SeekStream.
    LONGLONG position_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* audioCodec_ = nullptr;
    AVCodecContext* videoCodec_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVChannelLayout swrLayout_{};  // the input the converter was set up for
    int swrRate_ = 0;
    int swrFormat_ = -1;
    SwsContext* sws_ = nullptr;
    int audioStream_ = -1;
    int videoStream_ = -1;
    REFERENCE_TIME frameTime_ = 333333;
    REFERENCE_TIME lastVideoEnd_ = 0;
    // The last video sample, kept with one reference so that DeliverVideo can use its memory
    // again.
    Sample* spare_ = nullptr;
    // The format offered at connection; later changes in the stream are converted to it.
    WAVEFORMATEX pcm_{};
    std::thread thread_;
    // Atomic because the controlling thread sets it while the streaming thread polls it.
    std::atomic<bool> stop_{false};
};

} // namespace

// The new filter starts with one reference, which belongs to the caller.
IBaseFilter* CreateDecoderFilter()
{
    return new DecoderFilter();
}

REFERENCE_TIME DecoderDuration(IBaseFilter* decoder)
{
    // A null pointer or another kind of filter fails the cast and yields 0, the same answer as an
    // unknown duration.
    DecoderFilter* d = dynamic_cast<DecoderFilter*>(decoder);
    return d != nullptr ? d->Duration() : 0;
}

bool DecoderHasVideo(IBaseFilter* decoder)
{
    DecoderFilter* d = dynamic_cast<DecoderFilter*>(decoder);
    return d != nullptr && d->HasVideo();
}

HRESULT DecoderSeek(IBaseFilter* decoder, REFERENCE_TIME position)
{
    DecoderFilter* d = dynamic_cast<DecoderFilter*>(decoder);
    // E_NOINTERFACE means this is not the layer's decoder; a decoder with nothing open answers
    // E_UNEXPECTED from Seek.
    return d != nullptr ? d->Seek(position) : E_NOINTERFACE;
}

} // namespace platform::dshow
