// Movies for the DirectShow path made by FFmpeg: lossless FFV1 video (one flat luma per frame,
// neutral chroma) with optional 16-bit PCM sound in Matroska, or sound alone.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace movietest {

// Encodes a small test movie through FFmpeg into a file, from a spec whose defaults give ten 32 x
// 24 frames at 10 a second. MakeFfmpegMovie opens the muxer and up to two encoders and writes the
// header, then sends all sound frames and after them all video frames through one shared drain
// step into the interleaving writer. The order is fixed: the streams must exist before the header
// is written, and each encoder must be flushed before the trailer.
struct FfmpegSpec {
    int width = 32, height = 24;
    int fps = 10;
    int frames = 10;
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    bool video = true;
    double audioSeconds = 0;  // > 0: a PCM stream of that length
    // The value is written with memset, so only its low byte counts: the default gives 40 for
    // frame 0 and 112 for frame 9, and would wrap to 0 at frame 27. A plain function pointer, so a
    // lambda put here cannot capture.
    int (*luma)(int frame) = [](int f) { return 40 + 8 * f; };
    const char* muxer = "matroska";
    AVCodecID codec = AV_CODEC_ID_FFV1;
};

// Writes the movie to path; false when FFmpeg refused something.
inline bool MakeFfmpegMovie(const std::string& path, const FfmpegSpec& s)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, s.muxer, path.c_str()) < 0) return false;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    if (s.video) {
        const AVCodec* codec = avcodec_find_encoder(s.codec);
        video = avcodec_alloc_context3(codec);
        video->width = s.width;
        video->height = s.height;
        video->pix_fmt = s.format;
        // One tick is one frame, so a frame's index serves as its pts.
        video->time_base = AVRational{1, s.fps};
        video->framerate = AVRational{s.fps, 1};
        // Must be set before avcodec_open2: the encoder then puts its headers into extradata,
        // which is copied to the stream for the file header.
        if (out->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(video, codec, nullptr) < 0) return false;
        videoStream = avformat_new_stream(out, nullptr);
        avcodec_parameters_from_context(videoStream->codecpar, video);
        // Only a wish: avformat_write_header may choose another time base, which is why drain
        // rescales.
        videoStream->time_base = video->time_base;
    }
    if (s.audioSeconds > 0) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        audio = avcodec_alloc_context3(codec);
        audio->sample_fmt = AV_SAMPLE_FMT_S16;
        audio->sample_rate = 22050;
        av_channel_layout_default(&audio->ch_layout, 1);
        audio->time_base = AVRational{1, 22050};
        if (avcodec_open2(audio, codec, nullptr) < 0) return false;
        audioStream = avformat_new_stream(out, nullptr);
        avcodec_parameters_from_context(audioStream->codecpar, audio);
        audioStream->time_base = audio->time_base;
    }
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    AVDictionary* options = nullptr;
    // image2 otherwise expects a numbered file name pattern; with update it writes to the one
    // given path, each frame replacing the last.
    if (std::string(s.muxer) == "image2") av_dict_set(&options, "update", "1", 0);
    const int header = avformat_write_header(out, &options);
    av_dict_free(&options);
    if (header < 0) return false;
    AVPacket* packet = av_packet_alloc();
    auto drain = [&](AVCodecContext* codec, AVStream* stream) {
        while (avcodec_receive_packet(codec, packet) == 0) {
            // With a stream time base of 1/1000, frame 3 at 10 fps goes from pts 3 to 300.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, so the loop can use it
            // again without an unref.
            av_interleaved_write_frame(out, packet);
        }
    };
    if (audio) {
        // Half a second gives 11025 samples: ten frames of 1024 and a last one of 785.
        const int total = static_cast<int>(22050 * s.audioSeconds);
        for (int done = 0; done < total;) {
            AVFrame* frame = av_frame_alloc();
            frame->nb_samples = std::min(1024, total - done);
            frame->format = AV_SAMPLE_FMT_S16;
            av_channel_layout_copy(&frame->ch_layout, &audio->ch_layout);
            frame->sample_rate = 22050;
            av_frame_get_buffer(frame, 0);
            int16_t* samples = reinterpret_cast<int16_t*>(frame->data[0]);
            // A sawtooth from -10000 to 9800 with a period of 100 samples. Counting from done
            // keeps it unbroken between frames: the second starts at -5200, as 1024 % 100 is 24.
            for (int i = 0; i < frame->nb_samples; ++i) samples[i] = static_cast<int16_t>(((done + i) % 100) * 200 - 10000);
            frame->pts = done;
            done += frame->nb_samples;
            avcodec_send_frame(audio, frame);
            av_frame_free(&frame);
            drain(audio, audioStream);
        }
        // A null frame ends the input, so that packets the encoder still holds come out in the
        // drain after it.
        avcodec_send_frame(audio, nullptr);
        drain(audio, audioStream);
    }
    if (video) {
        for (int f = 0; f < s.frames; ++f) {
            AVFrame* frame = av_frame_alloc();
            frame->format = s.format;
            frame->width = s.width;
            frame->height = s.height;
            av_frame_get_buffer(frame, 0);
            const int value = s.luma(f);
            if (s.format == AV_PIX_FMT_YUV420P) {
                // Row by row, since linesize may be larger than the picture's width.
                for (int r = 0; r < s.height; ++r) std::memset(frame->data[0] + r * frame->linesize[0], value, s.width);
                for (int p = 1; p < 3; ++p)
                    for (int r = 0; r < (s.height + 1) / 2; ++r)
                        std::memset(frame->data[p] + r * frame->linesize[p], 128, (s.width + 1) / 2);
            } else {
                // Packed RGB formats: a grey of the luma's level.
                const int bytes = av_get_bits_per_pixel(av_pix_fmt_desc_get(s.format)) / 8;
                // All bytes of a pixel are equal, so the order of the channels makes no
                // difference.
                for (int r = 0; r < s.height; ++r) std::memset(frame->data[0] + r * frame->linesize[0], value, s.width * bytes);
            }
            frame->pts = f;
            avcodec_send_frame(video, frame);
            av_frame_free(&frame);
            drain(video, videoStream);
        }
        avcodec_send_frame(video, nullptr);
        drain(video, videoStream);
    }
    // Writes out packets still queued for interleaving, so it must come before the file is closed.
    av_write_trailer(out);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return true;
}

}  // namespace movietest
