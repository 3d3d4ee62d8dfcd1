// The layer's decoder filter: pulls the upstream stream through IAsyncReader into libavformat,
// decodes its audio with libavcodec and delivers 16-bit interleaved PCM (libswresample) from a
// streaming thread; no audio stream refuses the connection.
#include <atomic>
#include <mutex>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "dshow/DshowBase.h"

namespace platform::dshow {

namespace {

inline constexpr CLSID CLSID_LayerDecoder = {0x6a08cf80, 0x0e18, 0x11cf, {0xa2, 0x4d, 0x00, 0x20, 0xaf, 0xd7, 0x97, 0x67}};
constexpr int kIoBufferSize = 32768;

class DecoderFilter final : public Filter {
public:
    DecoderFilter() : Filter(CLSID_LayerDecoder)
    {
        in_ = AddPin(PINDIR_INPUT, u"Input");
        in_->Accepts = [](const AM_MEDIA_TYPE* t) { return IsEqualGUID(t->majortype, MEDIATYPE_Stream); };
        out_ = AddPin(PINDIR_OUTPUT, u"Output");
    }
    ~DecoderFilter() override
    {
        StopThread();
        Close();
    }

    HRESULT OnConnected(Pin* pin) override
    {
        if (pin != in_) return S_OK;
        IPin* peer = in_->Peer();
        if (peer == nullptr || FAILED(peer->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader_))) || reader_ == nullptr)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (!Open()) {
            Close();
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        AM_MEDIA_TYPE type;
        MakePcmType(&type, pcm_);
        for (AM_MEDIA_TYPE& t : out_->Offered) FreeMediaType(&t);
        out_->Offered.assign(1, type);
        return S_OK;
    }
    void OnDisconnected(Pin* pin) override
    {
        if (pin != in_) return;
        StopThread();
        Close();
    }
    void OnRun() override
    {
        if (thread_.joinable() || format_ == nullptr) return;
        stop_ = false;
        thread_ = std::thread([this] { Stream(); });
    }
    void OnStop() override { StopThread(); }

private:
    static int ReadPacket(void* opaque, uint8_t* buffer, int size)
    {
        DecoderFilter* self = static_cast<DecoderFilter*>(opaque);
        LONGLONG total = 0, available = 0;
        if (FAILED(self->reader_->Length(&total, &available))) return AVERROR(EIO);
        const LONGLONG left = total - self->position_;
        if (left <= 0) return AVERROR_EOF;
        const LONG n = static_cast<LONG>(left < size ? left : size);
        if (FAILED(self->reader_->SyncRead(self->position_, n, buffer))) return AVERROR(EIO);
        self->position_ += n;
        return n;
    }
    static int64_t SeekStream(void* opaque, int64_t offset, int whence)
    {
        DecoderFilter* self = static_cast<DecoderFilter*>(opaque);
        LONGLONG total = 0, available = 0;
        if (FAILED(self->reader_->Length(&total, &available))) return -1;
        switch (whence & ~AVSEEK_FORCE) {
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

    bool Open()
    {
        position_ = 0;
        unsigned char* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
        if (buffer == nullptr) return false;
        io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, ReadPacket, nullptr, SeekStream);
        if (io_ == nullptr) {
            av_free(buffer);
            return false;
        }
        format_ = avformat_alloc_context();
        if (format_ == nullptr) return false;
        format_->pb = io_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) return false;  // frees format_
        if (avformat_find_stream_info(format_, nullptr) < 0) return false;
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream_ < 0 || codec == nullptr) return false;
        codec_ = avcodec_alloc_context3(codec);
        if (codec_ == nullptr || avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar) < 0 ||
            avcodec_open2(codec_, codec, nullptr) < 0)
            return false;
        const int channels = codec_->ch_layout.nb_channels;
        if (channels < 1 || channels > 8 || codec_->sample_rate <= 0) return false;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, channels);
        if (swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, codec_->sample_rate, &codec_->ch_layout, codec_->sample_fmt,
                                codec_->sample_rate, 0, nullptr) < 0 ||
            swr_init(swr_) < 0)
            return false;
        pcm_ = WAVEFORMATEX{};
        pcm_.wFormatTag = WAVE_FORMAT_PCM;
        pcm_.nChannels = static_cast<WORD>(channels);
        pcm_.nSamplesPerSec = static_cast<DWORD>(codec_->sample_rate);
        pcm_.wBitsPerSample = 16;
        pcm_.nBlockAlign = static_cast<WORD>(channels * 2);
        pcm_.nAvgBytesPerSec = pcm_.nSamplesPerSec * pcm_.nBlockAlign;
        return true;
    }
    void Close()
    {
        swr_free(&swr_);
        avcodec_free_context(&codec_);
        if (format_) avformat_close_input(&format_);
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
        if (reader_) reader_->Release();
        reader_ = nullptr;
    }
    void StopThread()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Converts (or with frame null, drains) and delivers; false when downstream refused.
    bool DeliverFrame(const AVFrame* frame)
    {
        const int inSamples = frame ? frame->nb_samples : 0;
        const int outSamples = swr_get_out_samples(swr_, inSamples);
        if (outSamples <= 0) return true;
        Sample* sample = new Sample(outSamples * pcm_.nBlockAlign);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const int got = swr_convert(swr_, &data, outSamples, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inSamples);
        bool ok = true;
        if (got > 0) {
            sample->SetActualDataLength(got * pcm_.nBlockAlign);
            ok = out_->Deliver(sample) == S_OK;
        }
        sample->Release();
        return ok;
    }
    bool ReceiveFrames(AVFrame* frame)
    {
        while (avcodec_receive_frame(codec_, frame) == 0) {
            const bool ok = DeliverFrame(frame);
            av_frame_unref(frame);
            if (!ok || stop_) return false;
        }
        return true;
    }
    void Stream()
    {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool ok = packet && frame;
        while (ok && !stop_ && av_read_frame(format_, packet) >= 0) {
            if (packet->stream_index == stream_) {
                // A packet the decoder refuses is skipped.
                if (avcodec_send_packet(codec_, packet) == 0) ok = ReceiveFrames(frame);
            }
            av_packet_unref(packet);
        }
        if (ok && !stop_) {
            avcodec_send_packet(codec_, nullptr);
            ok = ReceiveFrames(frame) && DeliverFrame(nullptr);
        }
        if (ok && !stop_) out_->DeliverEndOfStream();
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    Pin* in_;
    Pin* out_;
    IAsyncReader* reader_ = nullptr;
    LONGLONG position_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr;
    int stream_ = -1;
    WAVEFORMATEX pcm_{};
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

} // namespace

IBaseFilter* CreateDecoderFilter()
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });  // damaged input is reported by results, not on the console
    return new DecoderFilter();
}

} // namespace platform::dshow
