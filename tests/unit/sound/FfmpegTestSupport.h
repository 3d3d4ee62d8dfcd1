// A plain libavformat + libavcodec decode of a file in memory to 16-bit interleaved PCM, to
// compare the DirectShow path with.
#pragma once

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace soundtest {

// What both I/O callbacks get as their opaque pointer. It borrows the file's bytes, so the vector
// must outlive the decode.
struct FfmpegMemory {
    const std::vector<unsigned char>* data;
    int64_t position;
};

inline std::vector<unsigned char> FfmpegDecode(const std::vector<unsigned char>& file)
{
    std::vector<unsigned char> out;
    FfmpegMemory memory{&file, 0};
    // libavformat may replace this buffer while probing, so it has to come from av_malloc and is
    // freed through io->buffer at the end, not through this pointer.
    unsigned char* buffer = static_cast<unsigned char*>(av_malloc(32768));
    AVIOContext* io = avio_alloc_context(
        buffer, 32768, 0, &memory,
        [](void* o, uint8_t* b, int n) -> int {
            FfmpegMemory* m = static_cast<FfmpegMemory*>(o);
            const int64_t left = static_cast<int64_t>(m->data->size()) - m->position;
            // The end has to be reported as AVERROR_EOF; a return of 0 isn't a valid end mark for
            // this callback.
            if (left <= 0) return AVERROR_EOF;
            const int take = static_cast<int>(left < n ? left : n);
            std::memcpy(b, m->data->data() + m->position, static_cast<size_t>(take));
            m->position += take;
            return take;
        },
        nullptr,
        [](void* o, int64_t offset, int whence) -> int64_t {
            FfmpegMemory* m = static_cast<FfmpegMemory*>(o);
            const int64_t size = static_cast<int64_t>(m->data->size());
            // AVSEEK_FORCE is a hint that may be added to whence, so it is masked off first.
            // AVSEEK_SIZE asks for the length and must leave the position alone.
            switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return size;
            case SEEK_SET: break;
            case SEEK_CUR: offset += m->position; break;
            case SEEK_END: offset += size; break;
            default: return -1;
            }
            m->position = offset;
            return offset;
        });
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    // Marks the I/O context as the caller's, so closing the input leaves it to be freed below.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    SwrContext* swr = nullptr;
    int stream = -1;
    // The order matters, as each step works on what the one before set up. If one fails, the block
    // is skipped and the result is empty. A failed open frees the format context and sets it to
    // null, which the cleanup accepts.
    if (avformat_open_input(&format, nullptr, nullptr, nullptr) == 0 && avformat_find_stream_info(format, nullptr) >= 0 &&
        (stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0)) >= 0) {
        context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
        avcodec_open2(context, codec, nullptr);
        AVChannelLayout layout;
        av_channel_layout_default(&layout, context->ch_layout.nb_channels);
        // Rate and channel count stay as decoded; the conversion is to interleaved 16-bit samples
        // in the default layout for that count.
        swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, context->sample_rate, &context->ch_layout, context->sample_fmt,
                            context->sample_rate, 0, nullptr);
        swr_init(swr);
        // Bytes per output frame, 4 for stereo.
        const int align = context->ch_layout.nb_channels * 2;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // A null frame flushes what the converter still holds. n is an upper bound, so the block
        // is sized by it but just the got frames that were converted are appended.
        auto put = [&](const AVFrame* f) {
            const int n = swr_get_out_samples(swr, f ? f->nb_samples : 0);
            if (n <= 0) return;
            std::vector<unsigned char> block(static_cast<size_t>(n) * align);
            uint8_t* p = block.data();
            const int got = swr_convert(swr, &p, n, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, f ? f->nb_samples : 0);
            if (got > 0) out.insert(out.end(), block.begin(), block.begin() + got * align);
        };
        auto drain = [&] {
            // One packet can yield no frame or several, so it reads until the decoder has none
            // ready.
            while (avcodec_receive_frame(context, frame) == 0) {
                put(frame);
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(context, packet) == 0) drain();
            av_packet_unref(packet);
        }
        // A null packet tells the decoder that the input is over, and the next drain fetches the
        // frames it held back. The converter is flushed after that, since those frames still pass
        // through it.
        avcodec_send_packet(context, nullptr);
        drain();
        put(nullptr);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    swr_free(&swr);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    // Freed after the format context, which reads through io until it is closed.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return out;
}

} // namespace soundtest
