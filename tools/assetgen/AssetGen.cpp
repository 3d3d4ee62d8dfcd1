// The asset generator's entry and its file writers (PNG through libpng, WAV, Ogg Vorbis through
// libvorbisenc). Output is the same bytes on every run: no time stamps, fixed stream serials.
//   assetgen OUTPUT_FOLDER ENEMY_DATA_CSV
#include "AssetGen.h"

#include <png.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace assetgen {

namespace {

// Runs the asset generator: main checks the arguments, has the pictures made and then the sounds,
// and turns a failure into an exit code. WritePng streams rows to its file through libpng, while
// WriteWav and WriteOgg build the whole file in memory and pass it to WriteAll. This holder owns
// the open file in both paths and closes it on every return, so the early exits need no close of
// their own.
struct FileCloser {
    FILE* File;
    ~FileCloser()
    {
        if (File != nullptr) std::fclose(File);
    }
};

// Shifting puts the low byte first whatever the host's byte order: 0x0102 in 2 bytes gives 02 01.
// bytes must not exceed 4, as a larger shift of a 32-bit value is undefined.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

int16_t ToPcm(float v)
{
    // Clamping comes before scaling so that a loud sample flattens instead of overflowing 16 bits:
    // 1.5 becomes 32767 and -1.5 becomes -32767.
    const float c = std::fmax(-1.0f, std::fmin(1.0f, v));
    return int16_t(std::lrint(c * 32767.0f));
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // fopen creates the file but not its folders, so they have to exist first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FileCloser f{std::fopen(path.c_str(), "wb")};
    if (f.File == nullptr) return false;
    return std::fwrite(bytes.data(), 1, bytes.size(), f.File) == bytes.size();
}

// The page points into memory owned by the ogg stream, which later calls on the stream may reuse,
// so the bytes are copied at once.
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

bool WritePng(const std::string& path, const Canvas& canvas, bool alpha)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FileCloser f{std::fopen(path.c_str(), "wb")};
    if (f.File == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // One test covers both failed creations, because info is also null when png is.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // An error in a later libpng call jumps back to here. png and info are not changed after this
    // point, so they are still valid for the clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f.File);
    png_set_IHDR(png, info, png_uint_32(canvas.Width()), png_uint_32(canvas.Height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    const int channels = alpha ? 4 : 3;
    std::vector<uint8_t> row(size_t(canvas.Width()) * size_t(channels));
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            const Rgba& p = canvas.Pixels()[size_t(y) * size_t(canvas.Width()) + size_t(x)];
            uint8_t* o = &row[size_t(x) * size_t(channels)];
            o[0] = p.R;
            o[1] = p.G;
            o[2] = p.B;
            // Without alpha the colour is written as it stands, not blended, so a canvas saved as
            // RGB should be opaque.
            if (alpha) o[3] = p.A;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WriteWav(const std::string& path, int rate, const std::vector<float>& samples)
{
    std::vector<uint8_t> out;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36. With 100 samples the data is 200 bytes and this field 236.
    PutLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);  // PCM
    PutLe(out, 1, 2);  // mono
    PutLe(out, uint32_t(rate), 4);
    // Bytes per second, at two bytes a sample: a rate of 44100 gives 88200.
    PutLe(out, uint32_t(rate) * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, dataBytes, 4);
    for (float s : samples) PutLe(out, uint16_t(ToPcm(s)), 2);
    return WriteAll(path, out);
}

bool WriteOgg(const std::string& path, int rate, const std::vector<float>& samples, int serial)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    // On failure only the info struct has been set up, so it is all that needs clearing.
    if (vorbis_encode_init_vbr(&vi, 2, rate, 0.4f) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    std::vector<uint8_t> out;
    ogg_packet header, comments, code;
    // The decoder needs these three packets first and in this order.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    // Flushing closes the header page, so that audio starts on a fresh page as Vorbis in Ogg
    // requires.
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);

    constexpr size_t kChunk = 1024;
    size_t done = 0;
    bool end = false;
    while (!end) {
        // done never passes the sample count, so the subtraction cannot wrap. 2500 samples go in
        // as 1024, 1024, 452 and then 0.
        const size_t n = std::min(kChunk, samples.size() - done);
        if (n == 0) {
            // Writing 0 samples tells the encoder that the input has ended, which lets it release
            // its remaining blocks.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i) buffer[0][i] = buffer[1][i] = samples[done + i];
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            // No packet is taken here; packets come out through the bitrate calls below.
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                // This yields a page only once enough data has gathered, so many packets produce
                // none.
                while (ogg_stream_pageout(&os, &page) != 0) {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page) != 0) end = true;
                }
            }
        }
        // Setting end here also guarantees that the loop stops when no end-of-stream page was
        // seen.
        if (n == 0 && !end) {  // the last packets may still sit in the stream
            while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);
            end = true;
        }
    }
    // The info struct is cleared last because the encoder state refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return WriteAll(path, out);
}

}  // namespace assetgen

int main(int argc, char** argv)
{
    // The program name counts as one, so two arguments are expected. Wrong usage exits with 2, a
    // failed write with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: assetgen OUTPUT_FOLDER ENEMY_DATA_CSV\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (!assetgen::MakePictures(folder, argv[2])) {
        std::fprintf(stderr, "assetgen: cannot write the pictures below %s\n", folder.c_str());
        return 1;
    }
    if (!assetgen::MakeSounds(folder)) {
        std::fprintf(stderr, "assetgen: cannot write the sounds below %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
