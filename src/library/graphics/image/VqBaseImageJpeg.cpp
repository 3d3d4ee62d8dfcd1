// The JPEG decoder over libjpeg: a source manager reading the library's stream (a memory stream
// in place, without a copy), errors that unwind by long jump, and grey, colour and CMYK pictures into grey-palette or RGB8 images.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "graphics/image/VqBaseImageLoad.h"
#include "graphics/image/VqBaseImageStream.h"
#include "memory/VqMemory.h"

namespace ViRez {

namespace {

// A read stream over a file serves reads of a whole block or more straight from the file, without
// copying them through its own buffer first.
constexpr size_t kJpegBufferBytes = FILE_BUFFERED_STREAM_BLOCK;

struct JpegSource {
    jpeg_source_mgr Manager;  // first: libjpeg sees the record through it
    READ_STREAM* Stream;
    int64_t Length;  // from the position at set-up to the end
    int64_t Start;
    JOCTET* Buffer;
    boolean StartOfFile;
};

struct JpegError {
    jpeg_error_mgr Manager;  // first
    jmp_buf Jump;
};

}  // namespace

void BaseImage_JPEG_InitSource(j_decompress_ptr cinfo)
{
    reinterpret_cast<JpegSource*>(cinfo->src)->StartOfFile = TRUE;
}

namespace {

// The bytes of a memory stream from its position up to count of them, handed to libjpeg where they
// lie instead of copied through the buffer; the stream moves past them. Null for any other stream.
const JOCTET* TakeMemoryInPlace(READ_STREAM* stream, int64_t count, size_t* taken)
{
    if (stream->Ops.Read != File_MemoryStream_Read || count <= 0) return nullptr;
    auto* memory = static_cast<MEMORY_STREAM*>(stream->Data);
    if (memory->Data == nullptr || memory->Position >= memory->Size) return nullptr;
    const size_t left = memory->Size - memory->Position;
    *taken = static_cast<uint64_t>(count) < left ? static_cast<size_t>(count) : left;
    const JOCTET* bytes = static_cast<const JOCTET*>(memory->Data) + memory->Position;
    memory->Position += *taken;
    return bytes;
}

}  // namespace

boolean BaseImage_JPEG_FillInputBuffer(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<JpegSource*>(cinfo->src);
    const int64_t remaining = source->Length - (Stream_Tell(source->Stream) - source->Start);
    size_t n = 0;
    if (const JOCTET* bytes = TakeMemoryInPlace(source->Stream, remaining, &n)) {
        source->Manager.next_input_byte = bytes;
        source->Manager.bytes_in_buffer = n;
        source->StartOfFile = FALSE;
        return TRUE;
    }
    n = remaining >= static_cast<int64_t>(kJpegBufferBytes) ? kJpegBufferBytes
        : remaining > 0                                     ? static_cast<size_t>(remaining)
                                                            : 0;
    // Mend: what was really read counts, so that a stream shorter than it said ends the data.
    // Taken as read, the bytes left in the buffer from before (or never written) would be
    // handed over as the file's again at every refill, and the decode might never end.
    if (n > 0) n = source->Stream->Ops.Read(source->Buffer, 1, n, source->Stream->Data);
    if (n == 0) {
        if (source->StartOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->Buffer[0] = 0xFF;
        source->Buffer[1] = JPEG_EOI;
        n = 2;
    }
    source->Manager.next_input_byte = source->Buffer;
    source->Manager.bytes_in_buffer = n;
    source->StartOfFile = FALSE;
    return TRUE;
}

void BaseImage_JPEG_SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0) return;
    jpeg_source_mgr* manager = cinfo->src;
    while (count > static_cast<long>(manager->bytes_in_buffer)) {
        count -= static_cast<long>(manager->bytes_in_buffer);
        BaseImage_JPEG_FillInputBuffer(cinfo);
    }
    manager->next_input_byte += count;
    manager->bytes_in_buffer -= static_cast<size_t>(count);
}

namespace {
void TermSource(j_decompress_ptr) {}
}  // namespace

void BaseImage_JPEG_SetStreamSource(j_decompress_ptr cinfo, READ_STREAM* stream)
{
    if (cinfo->src == nullptr) {
        auto* source = static_cast<JpegSource*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
        source->Buffer = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kJpegBufferBytes));
        cinfo->src = &source->Manager;
    }
    auto* source = reinterpret_cast<JpegSource*>(cinfo->src);
    source->Manager.init_source = BaseImage_JPEG_InitSource;
    source->Manager.fill_input_buffer = BaseImage_JPEG_FillInputBuffer;
    source->Manager.skip_input_data = BaseImage_JPEG_SkipInputData;
    source->Manager.resync_to_restart = jpeg_resync_to_restart;
    source->Manager.term_source = TermSource;
    source->Manager.next_input_byte = nullptr;
    source->Manager.bytes_in_buffer = 0;
    source->Stream = stream;
    source->Start = Stream_Tell(stream);
    source->Length = Stream_Length(stream) - source->Start;
}

void BaseImage_JPEG_ErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->Jump, 1);
}

int BaseImage_DecodeJPEG(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly)
{
    uint8_t first = 0;
    if (!Stream_ReadExact(stream, &first, 1) || first != 0xFF) return -1;
    Stream_Seek(stream, 0, 0);

    jpeg_decompress_struct cinfo;
    JpegError error;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = BaseImage_JPEG_ErrorExit;
    uint8_t* volatile pixels = nullptr;
    if (setjmp(error.Jump) != 0) {
        if (pixels != nullptr) VQ_FREE(pixels);
        jpeg_destroy_decompress(&cinfo);
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    jpeg_create_decompress(&cinfo);
    BaseImage_JPEG_SetStreamSource(&cinfo, stream);
    jpeg_read_header(&cinfo, TRUE);

    // libjpeg turns colour into blue, green, red itself.
    if (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB) cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_calc_output_dimensions(&cinfo);
    const int components = cinfo.out_color_components;
    if (components != 1 && components != 3 && components != 4) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    const int e = components == 4 ? 3 : components;
    const int64_t width = cinfo.output_width, height = cinfo.output_height;
    const int64_t pitch = width * e;
    if (BaseImage_CheckDecodeSize(width, height, pitch) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    if (e == 1) BaseImage_SetFormatGreyPalette(&image->Format);
    else BaseImage_SetFormatRGB8(&image->Format);
    if (sizeOnly) {
        image->Width = static_cast<int>(cinfo.image_width);
        image->Height = static_cast<int>(cinfo.image_height);
        image->Pitch = 0;
        image->Pixels = nullptr;
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }

    // Mend: a picture far beyond what the file's bytes could give is refused before it is set
    // aside (complete Huffman-coded data gives at most about 512 bytes a byte). A tiny file that
    // claims gigabytes would otherwise have them allocated and filled with grey; a small picture
    // whose scan is cut short, or holds nothing at all, still decodes what there is.
    const int64_t fileBytes = reinterpret_cast<JpegSource*>(cinfo.src)->Length;
    if (BaseImage_CheckPictureFitsData(fileBytes, pitch * height) != 0) {
        jpeg_destroy_decompress(&cinfo);
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    jpeg_start_decompress(&cinfo);
    pixels = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(pitch * height)));
    if (pixels == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    if (components == 4) {
        JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                     static_cast<JDIMENSION>(width * 4), 1);
        while (cinfo.output_scanline < cinfo.output_height) {
            uint8_t* out = pixels + static_cast<int64_t>(cinfo.output_scanline) * pitch;
            if (jpeg_read_scanlines(&cinfo, line, 1) != 1) break;
            const JSAMPLE* in = line[0];
            for (int64_t x = 0; x < width; ++x, in += 4, out += 3) {
                const unsigned c = in[0], m = in[1], y = in[2], k = in[3];
                out[0] = static_cast<uint8_t>(k * y / 255);
                out[1] = static_cast<uint8_t>(k * m / 255);
                out[2] = static_cast<uint8_t>(k * c / 255);
            }
        }
    } else {
        JSAMPROW rows[16];
        while (cinfo.output_scanline < cinfo.output_height) {
            const JDIMENSION at = cinfo.output_scanline;
            const JDIMENSION want = cinfo.output_height - at < 16 ? cinfo.output_height - at : 16;
            for (JDIMENSION i = 0; i < want; ++i) rows[i] = pixels + static_cast<int64_t>(at + i) * pitch;
            if (jpeg_read_scanlines(&cinfo, rows, want) == 0) break;
        }
    }
    jpeg_finish_decompress(&cinfo);
    image->Width = static_cast<int>(width);
    image->Height = static_cast<int>(height);
    image->Pitch = static_cast<int>(pitch);
    image->Pixels = pixels;
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

}  // namespace ViRez
