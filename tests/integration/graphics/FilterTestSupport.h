// What the graph-filter tests of the hardware back ends share: typical cases of every kind and
// blend type, graphs made from and read into pixel lists, the comparison of a run with shaders
// against the same run on the CPU kernels (shaders switched off), the blend graph spread over the
// drawn rectangle, and filtered graphs of every kind of picture through a device restore.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../../unit/graphics/image/ImageFileSupport.h"
#include "../spine/SpineTest.h"
#include "DrawTargetPicture.h"
#include "file/VqArchive_Pack.h"
#include "file/VqArchive_Reader.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/filter/VqGraphFilter.h"
#include "graphics/filter/VqGraphFilterShared.h"
#include "handle/VqHandle.h"
#include "memory/VqMemory.h"

namespace filter_test {

using namespace ViRez;

struct Case {
    const char* name;
    int isBlend;
    int kind;
    std::vector<int> params;
    int tolerance;
};

// Typical parameters of every kind and blend type.
inline std::vector<Case> Cases()
{
    std::vector<Case> cases = {
        {"Mono", 0, GRAPH_FILTER_MONO, {40, -60}, 0},
        {"Gauss8", 0, GRAPH_FILTER_GAUSS, {8, 200}, 3},
        {"Gauss12", 0, GRAPH_FILTER_GAUSS, {12, 300}, 3},
        {"Gauss16", 0, GRAPH_FILTER_GAUSS, {16, 500}, 3},
        {"Gauss32", 0, GRAPH_FILTER_GAUSS, {32, 800}, 3},
        {"DownScale2", 0, GRAPH_FILTER_DOWN_SCALE, {2}, 2},
        {"DownScale4", 0, GRAPH_FILTER_DOWN_SCALE, {4}, 2},
        {"DownScale8", 0, GRAPH_FILTER_DOWN_SCALE, {8}, 2},
        {"BrightClipLess", 0, GRAPH_FILTER_BRIGHT_CLIP, {2, 128, 0}, 0},
        {"BrightClipFillGreater", 0, GRAPH_FILTER_BRIGHT_CLIP, {5, 100, 1, 0x336699, 200}, 0},
        // The shader follows the kernel's integer steps.
        {"Hsb", 0, GRAPH_FILTER_HSB, {0, 60, 50, 20}, 0},
        {"HsbLock", 0, GRAPH_FILTER_HSB, {1, 200, -40, -30}, 0},
        {"Invert", 0, GRAPH_FILTER_INVERT, {}, 0},
        {"Level", 0, GRAPH_FILTER_LEVEL, {30, 220, 150, 10, 240}, 0},
        {"LevelEqual", 0, GRAPH_FILTER_LEVEL, {100, 100, 100, 0, 255}, 0},
        {"TwoColor", 0, GRAPH_FILTER_TWO_COLOR, {128, 0x102030, 255, 0xf0e0d0, 128}, 0},
        {"Premul", 0, GRAPH_FILTER_PREMUL_ALPHA, {}, 0},
        {"Interp", 0, GRAPH_FILTER_INTERP_ALPHA, {}, 0},
    };
    static const char* const kBlendNames[] = {
        "Normal",    "Mix",       "Multiple",      "Difference", "Add",           "Screen",
        "Overlay",   "Dodge",     "Burn",          "Darken",     "Lighten",       "SoftLight",
        "HardLight", "Exclusion", "NormalAlphaCh", "AddAlphaCh", "MultipleAOnly", "PmaMultipleAOnly"};
    for (int type = 0; type < GRAPH_BLEND_TYPE_COUNT; ++type) {
        if (type == GRAPH_BLEND_RGBA_SELECT_MIX) continue;
        // The blend shaders use the kernels' integer arithmetic.
        cases.push_back({kBlendNames[type], 1, type, {}, 0});
    }
    for (const std::vector<int>& s : std::vector<std::vector<int>>{
             {2, 1, 0, 3}, {6, 5, 4, 7}, {0, 0, 0, 7}, {5, 5, 5, 3}, {0, 1, 2, 7}, {4, 5, 6, 1}, {0, 5, 2, 3}})
        cases.push_back({"ChannelMix", 1, GRAPH_BLEND_RGBA_SELECT_MIX, s, 0});
    return cases;
}

// ---- What the shader passes of the blur and the shrink give ---------------------------------------
// Both read past what the CPU kernels read: the blur's first pass reads each row on past the source
// rectangle and its second pass reads the edge fill below the first's result; the shrink spreads
// the whole rectangle over the divided size. Their results are worked out here, in floating point.

inline double Channel(uint32_t pixel, int shift) { return static_cast<double>((pixel >> shift) & 255); }

// The Gaussian blur (the caller's width and strength x 100) of the rectangle r of a picture
// (pw pixels wide, row by row), as r's size in pixels. Each weight after the first falls on the mean
// of two neighbouring texels. The first pass reads along the picture's rows, held at its edges; its
// result (bytes) lies in a work texture taller than it, with the edge fill below: the rectangle's
// last source row on Direct3D 11; on Direct3D 9 the mean of the result's last two rows, drawn without
// transparency (opaque). The second pass reads down the result's columns, held at its top, and on
// below it into the fill.
inline std::vector<uint32_t> ShaderBlur(const std::vector<uint32_t>& picture, int pw, const RECT& r, int width,
                                        int strength)
{
    const int widthClass = Graphics_Filter_GaussWidthClass(width);
    const float* weights = Graphics_Filter_GetGaussWeights(widthClass, static_cast<float>(strength / 100.0));
    const int w = r.right - r.left, h = r.bottom - r.top;
    const bool fillFromResult = g_GraphicsApi == GRAPHICS_API_D3D9;
    const auto blur = [&](const auto& at) {
        double sum = weights[0] * at(0);
        for (int j = 1; j < widthClass / 2; ++j)
            sum += weights[j] * ((at(2 * j - 1) + at(2 * j)) / 2.0 + (at(1 - 2 * j) + at(-2 * j)) / 2.0);
        return std::floor(sum + 0.5);
    };
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    std::vector<double> first(out.size()), fill(static_cast<size_t>(w));
    for (int shift = 0; shift < 32; shift += 8) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t* row = picture.data() + static_cast<size_t>(r.top + y) * pw;
                first[static_cast<size_t>(y * w + x)] =
                    blur([&](int k) { return Channel(row[std::clamp(r.left + x + k, 0, pw - 1)], shift); });
            }
        for (int x = 0; x < w; ++x)
            fill[static_cast<size_t>(x)] =
                !fillFromResult ? Channel(picture[static_cast<size_t>(r.bottom - 1) * pw + r.left + x], shift)
                : shift == 24   ? 255.0
                                : std::floor((first[static_cast<size_t>(std::max(h - 2, 0) * w + x)] +
                                              first[static_cast<size_t>((h - 1) * w + x)]) /
                                                 2.0 +
                                             0.5);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double v = blur([&](int k) {
                    const int row = std::max(y + k, 0);
                    return row < h ? first[static_cast<size_t>(row * w + x)] : fill[static_cast<size_t>(x)];
                });
                out[static_cast<size_t>(y * w + x)] |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << shift;
            }
    }
    return out;
}

// The shrink by d (2, 4 or 8) of the rectangle r of a picture (pw x ph, row by row), as (w / d) x
// (h / d) pixels: the whole rectangle spread over them; each pixel the mean of bilinear samples
// around its centre (1, 4 or 16, two texels apart), truncated to the byte below.
inline std::vector<uint32_t> ShaderShrink(const std::vector<uint32_t>& picture, int pw, int ph, const RECT& r, int d)
{
    const int w = r.right - r.left, h = r.bottom - r.top, ow = w / d, oh = h / d;
    const double sx = static_cast<double>(w) / ow, sy = static_cast<double>(h) / oh;
    const std::vector<int> offsets = d == 2 ? std::vector<int>{0} : d == 4 ? std::vector<int>{-1, 1}
                                                                           : std::vector<int>{-3, -1, 1, 3};
    const auto texel = [&](int x, int y, int shift) {
        return Channel(picture[static_cast<size_t>(std::clamp(y, 0, ph - 1)) * pw + std::clamp(x, 0, pw - 1)], shift);
    };
    const auto sample = [&](double x, double y, int shift) {
        const double tx = x - 0.5, ty = y - 0.5;
        const int x0 = static_cast<int>(std::floor(tx)), y0 = static_cast<int>(std::floor(ty));
        const double fx = tx - x0, fy = ty - y0;
        return (1 - fy) * ((1 - fx) * texel(x0, y0, shift) + fx * texel(x0 + 1, y0, shift)) +
               fy * ((1 - fx) * texel(x0, y0 + 1, shift) + fx * texel(x0 + 1, y0 + 1, shift));
    };
    std::vector<uint32_t> out(static_cast<size_t>(ow) * oh);
    for (int j = 0; j < oh; ++j)
        for (int i = 0; i < ow; ++i)
            for (int shift = 0; shift < 32; shift += 8) {
                double sum = 0;
                for (const int oy : offsets)
                    for (const int ox : offsets)
                        sum += sample(r.left + (i + 0.5) * sx + ox, r.top + (j + 0.5) * sy + oy, shift);
                const double mean = sum / static_cast<double>(offsets.size() * offsets.size());
                out[static_cast<size_t>(j * ow + i)] |= static_cast<uint32_t>(std::floor(mean + 0.01)) << shift;
            }
    return out;
}

// Whether a case's shader passes differ from its CPU kernel by design (the blur and the shrink).
inline bool ReadsPastTheKernel(const Case& c)
{
    return c.isBlend == 0 && (c.kind == GRAPH_FILTER_GAUSS || c.kind == GRAPH_FILTER_DOWN_SCALE);
}

// The destination (destW pixels wide) after the shader passes of such a case wrote the rectangle r
// of the picture (pw x ph) at (dx, dy).
inline std::vector<uint32_t> ShaderPassResult(const Case& c, const std::vector<uint32_t>& picture, int pw, int ph,
                                              const RECT& r, std::vector<uint32_t> dest, int destW, int dx, int dy)
{
    const int asked = c.params.empty() ? 0 : c.params[0];
    const int d = c.kind == GRAPH_FILTER_GAUSS ? 1 : asked <= 2 ? 2 : asked <= 4 ? 4 : 8;
    const std::vector<uint32_t> result = c.kind == GRAPH_FILTER_GAUSS
                                             ? ShaderBlur(picture, pw, r, asked, c.params.at(1))
                                             : ShaderShrink(picture, pw, ph, r, d);
    const int ow = (r.right - r.left) / d, oh = (r.bottom - r.top) / d;
    for (int y = 0; y < oh; ++y)
        std::copy_n(result.data() + static_cast<size_t>(y) * ow, ow,
                    dest.data() + static_cast<size_t>(dy + y) * destW + dx);
    return dest;
}

// A graph's pixels (0xAARRGGBB, row by row); empty when it cannot be read.
inline std::vector<uint32_t> ReadGraphPixels(int graph)
{
    RASTER_IMAGE image{};
    std::vector<uint32_t> out;
    if (Graphics_Filter_ReadGraph(graph, &image, nullptr) != 0) return out;
    for (int y = 0; y < image.Height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch);
        out.insert(out.end(), row, row + image.Width);
    }
    BaseImage_Release(&image);
    return out;
}

// ---- Graphs a device restore reloads from their pictures -----------------------------------------

// The pictures' colours, with scattered pixels of the transparent colour (magenta), and the alphas
// of their separate alpha pictures.
inline uint32_t PictureColour(int x, int y)
{
    if ((x + 2 * y) % 7 == 3) return 0xFF00FF;
    return static_cast<uint32_t>((x * 37 & 255) << 16 | (y * 53 & 255) << 8 | (((x + y) * 11 & 255) | 0x10));
}
inline uint8_t PictureAlpha(int x, int y) { return static_cast<uint8_t>(x * 29 + y * 17); }

// The w x h picture as a 24-bit BMP file's bytes (its alpha picture: the alphas as grey).
inline ImageFiles::Bytes PictureBmp(int w, int h, bool alphaPicture)
{
    std::vector<ImageFiles::Bytes> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = alphaPicture ? PictureAlpha(x, y) * 0x010101u : PictureColour(x, y);
            rows[static_cast<size_t>(y)].insert(rows[static_cast<size_t>(y)].end(),
                                                {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        }
    ImageFiles::BmpSpec spec;
    spec.Width = w;
    spec.Height = -h;
    spec.Pixels = ImageFiles::BmpRows(rows);
    return ImageFiles::Bmp(spec);
}

inline void WriteFile(const char* name, const ImageFiles::Bytes& bytes)
{
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One kind of picture a graph of kPictureWidth x kPictureHeight is made from: the graph, and the
// graph it was cut from (-1 when none).
struct PictureSource {
    const char* name;
    std::function<std::pair<int, int>()> make;
    bool subGraph = false;
};
constexpr int kPictureWidth = 16, kPictureHeight = 12;

inline std::vector<PictureSource> PictureSources()
{
    const int w = kPictureWidth, h = kPictureHeight;
    const auto decoded = [](const ImageFiles::Bytes& bytes, RASTER_IMAGE* image) {
        return BaseImage_LoadFromFileOrMemory(nullptr, bytes.data(), bytes.size(), 1, image, 0);
    };
    const auto fromImages = [=](bool alphaPicture) {
        RASTER_IMAGE color{}, alpha{};
        if (decoded(PictureBmp(w, h, false), &color) != 0) return std::pair{-1, -1};
        if (alphaPicture && decoded(PictureBmp(w, h, true), &alpha) != 0) alphaPicture = false;
        const int graph = NewGraphFromBaseImage(&color, alphaPicture ? &alpha : nullptr, 0, nullptr);
        BaseImage_Release(&color);
        if (alphaPicture) BaseImage_Release(&alpha);
        return std::pair{graph, -1};
    };
    const auto fromBytes = [=](bool alphaPicture) {
        const ImageFiles::Bytes color = PictureBmp(w, h, false), alpha = PictureBmp(w, h, true);
        GRAPH_LOAD_REQUEST request;
        Graphics_InitGraphLoadRequest(&request);
        return std::pair{
            NewGraphFromImageSourceWithSettings(&request.Setup, 0, -1, color.data(), static_cast<int>(color.size()),
                                                alphaPicture ? alpha.data() : nullptr,
                                                alphaPicture ? static_cast<int>(alpha.size()) : 0, 0, 0, 0),
            -1};
    };
    return {
        {"an image", [=] { return fromImages(false); }},
        {"an image with an alpha image", [=] { return fromImages(true); }},
        {"a file",
         [=] {
             WriteFile("picture.bmp", PictureBmp(w, h, false));
             return std::pair{LoadGraphFile("picture.bmp", 0), -1};
         }},
        {"a file with an alpha file",
         [=] {
             WriteFile("alpha.bmp", PictureBmp(w, h, false));
             WriteFile("alpha_a.bmp", PictureBmp(w, h, true));
             return std::pair{LoadGraphFile("alpha.bmp", 0), -1};
         }},
        {"encoded bytes", [=] { return fromBytes(false); }},
        {"encoded bytes with alpha bytes", [=] { return fromBytes(true); }},
        {"a part of a divided file",
         [=] {
             WriteFile("divided.bmp", PictureBmp(3 * w, 3 * h, false));
             const int whole = LoadGraphFile("divided.bmp", 0);
             return std::pair{whole >= 0 ? CreateSubGraph(w / 2, h, w, h, whole) : -1, whole};
         },
         true},
    };
}

// A graph of each kind of picture, filtered by each of a few kinds (the down-scale writes only the
// top-left quarter, the others the whole graph), then lost and restored by `restore` (which leaves
// the back screen the draw target): the graph drawn with its alpha, and its pixels where the back end
// reads a graph's texture (of a part of a divided file: the whole file's graph), are what they were
// before, again after a second filter and restore.
struct RestoreTestBackEnd {
    bool readsGraphs;       // a plain graph's texture can be read back
    bool filtersSubGraphs;  // a filter runs on a graph cut from another
};
inline void ExpectFilteredGraphsComeBackFromARestore(RestoreTestBackEnd backEnd, const std::function<void()>& restore)
{
    struct Kind {
        const char* name;
        int kind, a, b, c, d;
    };
    const int w = kPictureWidth, h = kPictureHeight;
    // The graph drawn with its alpha over black, then its pixels (when read).
    const auto seen = [&](int graph, int parent) {
        ClearDrawTarget(nullptr);
        EXPECT_EQ(DrawGraphAt(10, 20, graph, 1), 0);
        const DrawTargetPicture screen = DrawTargetPicture::ReadBackScreen();
        std::vector<uint32_t> out;
        for (int y = 0; y < h && screen.width > 0; ++y)
            for (int x = 0; x < w; ++x) out.push_back(screen.At(10 + x, 20 + y));
        if (!backEnd.readsGraphs) return out;
        const std::vector<uint32_t> pixels = ReadGraphPixels(parent >= 0 ? parent : graph);
        EXPECT_FALSE(pixels.empty()) << "the graph could not be read";
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    };
    // Every picture under every filter, all restored together: a restore rebuilds the device, the
    // slow step, so there are two (a graph filtered again after one restore must survive the next).
    struct Filtered {
        std::string name;
        Kind k;
        int graph, parent;
        std::vector<uint32_t> before;
    };
    std::vector<Filtered> graphs;
    for (const PictureSource& source : PictureSources()) {
        if (source.subGraph && !backEnd.filtersSubGraphs) continue;
        for (const Kind& k :
             {Kind{"invert", GRAPH_FILTER_INVERT, 0, 0, 0, 0}, Kind{"monotone", GRAPH_FILTER_MONO, 40, -30, 0, 0},
              Kind{"down-scale", GRAPH_FILTER_DOWN_SCALE, 2, 0, 0, 0},
              Kind{"hue, saturation, brightness", GRAPH_FILTER_HSB, 0, 90, 60, -40}}) {
            const auto [graph, parent] = source.make();
            ASSERT_GE(graph, 0) << source.name;
            graphs.push_back({std::string(source.name) + ", " + k.name, k, graph, parent, {}});
        }
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (Filtered& g : graphs) {
            SCOPED_TRACE(g.name);
            const std::vector<uint32_t> picture = seen(g.graph, g.parent);
            ASSERT_FALSE(picture.empty());
            ASSERT_EQ(ApplyGraphFilter(g.graph, g.k.kind, g.k.a, g.k.b, g.k.c, g.k.d), 0);
            g.before = seen(g.graph, g.parent);
            if (round == 0) {
                EXPECT_NE(g.before, picture) << "the filter changed nothing";
            }
        }
        ASSERT_NO_FATAL_FAILURE(restore());
        for (const Filtered& g : graphs) {
            SCOPED_TRACE(g.name);
            const std::vector<uint32_t> after = seen(g.graph, g.parent);
            ASSERT_EQ(after.size(), g.before.size());
            const auto differs = std::mismatch(g.before.begin(), g.before.end(), after.begin());
            if (differs.first == g.before.end()) continue;
            const size_t i = static_cast<size_t>(differs.first - g.before.begin());
            const bool drawn = i < static_cast<size_t>(w * h);
            const size_t j = drawn ? i : i - static_cast<size_t>(w * h);
            const size_t width = drawn || g.parent < 0 ? w : 3 * w;
            ADD_FAILURE() << (drawn ? "drawn" : "graph") << " pixel " << j % width << "," << j / width << " was "
                          << std::hex << g.before[i] << ", is " << after[i];
        }
    }
    for (const Filtered& g : graphs) {
        EXPECT_EQ(DeleteAnyHandle(g.graph), 0);
        if (g.parent >= 0) {
            EXPECT_EQ(DeleteAnyHandle(g.parent), 0);
        }
    }
}

// Puts the pixels (0xAARRGGBB, row by row) into a graph of their size.
inline void FillGraph(int graph, int w, int h, const std::vector<uint32_t>& pixels)
{
    RASTER_IMAGE image{};
    ASSERT_EQ(BaseImage_CreateARGB8(w, h, &image), 0);
    for (int y = 0; y < h; ++y)
        std::copy_n(pixels.data() + static_cast<size_t>(y) * w, w,
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch));
    const RECT whole{0, 0, w, h};
    EXPECT_EQ(BltBmpOrBaseImageToGraph3(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0, nullptr), 0);
    BaseImage_Release(&image);
}

class FilterTestBase : public SpineTest {
protected:
    // The back end's count of draw calls, when the fixture can read it: Compare then fails a GPU run
    // that drew nothing (a quiet fall-back to the CPU kernels would match them exactly).
    std::function<long()> gpuDrawCount_;

    // A draw-valid graph holding the pixels (0xAARRGGBB, row by row).
    static int MakeGraph(int w, int h, const std::vector<uint32_t>& pixels, int maxPiece = 0)
    {
        GRAPH_CREATE_SETTINGS settings;
        Graphics_InitDrawableGraphSettings(&settings, 32, 1);
        settings.MaxPieceSize = maxPiece;
        if (maxPiece != 0) settings.DrawValid = 0;  // pieces are for plain textures
        const int graph = CreateBlankGraph(&settings, w, h, 0, 0, nullptr);
        EXPECT_GE(graph, 0);
        Fill(graph, w, h, pixels);
        return graph;
    }

    static void Fill(int graph, int w, int h, const std::vector<uint32_t>& pixels) { FillGraph(graph, w, h, pixels); }

    static std::vector<uint32_t> Random(int w, int h, unsigned seed)
    {
        std::mt19937 random(seed);
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        for (uint32_t& p : pixels) p = random();
        return pixels;
    }

    static std::vector<uint32_t> Read(int graph) { return ReadGraphPixels(graph); }

    static int Run(const Case& c, int source, int blend, int dest, int x1, int y1, int x2, int y2, int dx, int dy,
                   int gradient)
    {
        std::vector<int> p = c.params;
        if (c.isBlend == 0 && c.kind == GRAPH_FILTER_GRADIENT_MAP) p = {gradient, p.empty() ? 0 : p[0]};
        p.resize(5, 0);
        return Graphics_Filter_Run(c.isBlend, source, blend, dest, 170, c.kind, x1, y1, x2, y2, 0, 0, 0, dx, dy, p[0],
                                   p[1], p[2], p[3], p[4]);
    }

    // The largest difference of one channel between two pictures, and where.
    static int MaxDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, size_t* where)
    {
        if (a.size() != b.size()) return 1000;
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8) {
                const int d =
                    std::abs(static_cast<int>((a[i] >> shift) & 255) - static_cast<int>((b[i] >> shift) & 255));
                if (d > worst) {
                    worst = d;
                    *where = i;
                }
            }
        return worst;
    }

    // Expects every channel of the result within the tolerance of the expectation (pictures of the
    // given width), naming the worst pixel.
    static void ExpectWithin(const std::vector<uint32_t>& result, const std::vector<uint32_t>& expected, int width,
                             int tolerance)
    {
        size_t where = 0;
        const int difference = MaxDifference(result, expected, &where);
        if (difference <= tolerance) return;
        ADD_FAILURE() << "difference " << difference << " at " << where % width << "," << where / width << " result "
                      << std::hex << result[where] << " expected " << expected[where];
    }

    // Shadow maps hold depths: a grey picture of random bytes as a map's content, and the depths a
    // picture read back from a map carries (only its red channel).
    static std::vector<uint32_t> DepthPicture(int w, int h, unsigned seed)
    {
        std::vector<uint32_t> pixels = Random(w, h, seed);
        for (uint32_t& p : pixels) p = 0xff000000u | (p & 255) * 0x010101u;
        return pixels;
    }
    static std::vector<uint32_t> Depths(std::vector<uint32_t> picture)
    {
        for (uint32_t& p : picture) p = 0xff000000u | (p >> 16 & 255) * 0x010101u;
        return picture;
    }
    // The map formats: bit depth, float flag and the colour-format index the back end chooses.
    struct DepthFormat {
        int bitDepth, floatFormat, formatIndex;
    };
    static constexpr DepthFormat kDepthFormats[] = {{32, 0, 20}, {16, 0, 18}, {16, 1, 19}};
    // What a map of the picture filtered whole in place with the shaders holds, as depths: what the
    // passes of the blur and the shrink give, or what the CPU path gives for a graph of the picture.
    static std::vector<uint32_t> ExpectedDepths(int w, int h, const std::vector<uint32_t>& pixels, int kind,
                                                int param1, int param2)
    {
        const Case run{"", 0, kind, {param1, param2}, 0};
        if (ReadsPastTheKernel(run))
            return Depths(ShaderPassResult(run, pixels, w, h, RECT{0, 0, w, h}, pixels, w, 0, 0));
        const int shaders = g_GraphicsSettings.ProgrammableShaders;
        g_GraphicsSettings.ProgrammableShaders = 0;
        const int reference = MakeGraph(w, h, pixels);
        EXPECT_EQ(ApplyGraphFilter(reference, kind, param1, param2), 0);
        std::vector<uint32_t> expected = Depths(Read(reference));
        Handle_Delete(reference);
        g_GraphicsSettings.ProgrammableShaders = shaders;
        return expected;
    }
    // A new shadow-map handle of w x h whose device objects are not made yet; -1 on failure.
    static int NewShadowMap(int w, int h, SHADOWMAP_HANDLE_DATA** record)
    {
        const int handle = Handle_Create(HANDLE_TYPE_SHADOW_MAP, 0, -1);
        *record = handle >= 0 ? Graphics_GetShadowMapRecord(handle, 0) : nullptr;
        if (*record == nullptr) return -1;
        (*record)->Width = w;
        (*record)->Height = h;
        return handle;
    }

    // Runs the case on the GPU and on the CPU over fresh copies and compares the two results; for
    // the blur and the shrink the GPU's result is compared with what their shader passes give.
    void Compare(const Case& c, int w, int h, int destW, int destH, int x1, int y1, int x2, int y2, int dx, int dy,
                 bool inPlace, int maxPiece, const char* what, int secondPiece = 0)
    {
        SCOPED_TRACE(std::string(c.name) + " " + what);
        const std::vector<uint32_t> src = Random(w, h, 7), blendPixels = Random(w, h, 11),
                                    destPixels = Random(destW, destH, 13), gradientPixels = Random(97, 3, 17);
        const int gradient = MakeGraph(97, 3, gradientPixels, secondPiece);
        // The CPU kernels read the blend graph at the source rectangle; the shaders spread the whole
        // blend graph over the drawn rectangle, so theirs is the rectangle's part of the CPU's.
        const int blendW = std::min(x2, w) - std::max(x1, 0), blendH = std::min(y2, h) - std::max(y1, 0);
        const int cpuBlend = MakeGraph(w, h, blendPixels);
        const int blend = MakeGraph(blendW, blendH,
                                    Cut(blendPixels, w, std::max(x1, 0), std::max(y1, 0), blendW, blendH), secondPiece);
        if (secondPiece != 0) {
            const GRAPH_HANDLE_DATA* blendRecord = Graphics_GetGraphRecord(blend, 0);
            const GRAPH_HANDLE_DATA* gradientRecord = Graphics_GetGraphRecord(gradient, 0);
            ASSERT_NE(blendRecord, nullptr);
            ASSERT_NE(gradientRecord, nullptr);
            EXPECT_GT(blendRecord->DrawInfoCount, 1);     // the rectangle's size in 32-pixel pieces
            EXPECT_EQ(gradientRecord->DrawInfoCount, 4);  // 97 x 3: three full columns and one of 1
        }
        std::vector<uint32_t> results[2];
        if (ReadsPastTheKernel(c))
            results[0] = ShaderPassResult(c, src, w, h, RECT{x1, y1, x2, y2}, inPlace ? src : destPixels,
                                          inPlace ? w : destW, dx, dy);
        for (int gpu = 1; gpu >= (ReadsPastTheKernel(c) ? 1 : 0); --gpu) {
            g_GraphicsSettings.ProgrammableShaders = gpu;
            const int source = MakeGraph(w, h, src, maxPiece);
            if (maxPiece != 0) {
                const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(source, 0);
                ASSERT_NE(record, nullptr);
                EXPECT_EQ(record->DrawInfoCount, 4);  // 61 x 47 in 32-pixel pieces
            }
            const int dest = inPlace ? source : MakeGraph(destW, destH, destPixels);
            const long drawsBefore = gpu != 0 && gpuDrawCount_ ? gpuDrawCount_() : 0;
            EXPECT_EQ(Run(c, source, gpu != 0 ? blend : cpuBlend, dest, x1, y1, x2, y2, dx, dy, gradient), 0);
            if (gpu != 0 && gpuDrawCount_) {
                EXPECT_GT(gpuDrawCount_() - drawsBefore, 0) << "the GPU run drew nothing";
            }
            results[gpu] = Read(dest);
            Handle_Delete(source);
            if (!inPlace) Handle_Delete(dest);
        }
        g_GraphicsSettings.ProgrammableShaders = 1;
        size_t where = 0;
        const int difference = MaxDifference(results[1], results[0], &where);
        EXPECT_LE(difference, c.tolerance) << "at " << where % destW << "," << where / destW << " gpu " << std::hex
                                           << results[1][where] << " cpu " << results[0][where];
        Handle_Delete(blend);
        Handle_Delete(cpuBlend);
        Handle_Delete(gradient);
    }

    // A graph of one colour (sw x sh) whose rectangle r is blurred (width 8) into a white dw x dh
    // graph at (dx, dy): the white graph's pixels afterwards.
    static std::vector<uint32_t> BlurredSolid(uint32_t colour, int sw, int sh, const RECT& r, int dw, int dh, int dx,
                                              int dy)
    {
        const int source = MakeGraph(sw, sh, std::vector<uint32_t>(static_cast<size_t>(sw) * sh, colour));
        const int dest = MakeGraph(dw, dh, std::vector<uint32_t>(static_cast<size_t>(dw) * dh, 0xFFFFFFFFu));
        EXPECT_EQ(Graphics_Filter_Run(0, source, -1, dest, 255, GRAPH_FILTER_GAUSS, r.left, r.top, r.right, r.bottom, 0,
                                      0, 0, dx, dy, 8, 300),
                  0);
        std::vector<uint32_t> pixels = Read(dest);
        Handle_Delete(source);
        Handle_Delete(dest);
        return pixels;
    }
    // Whether an opaque pixel is red, within a blur's rounding.
    static bool Red(uint32_t p)
    {
        return (p >> 24) == 255 && (p >> 16 & 255) >= 252 && (p >> 8 & 255) <= 2 && (p & 255) <= 2;
    }

    // The blur reads each row on past the source rectangle, inside the picture: of a graph red on
    // its left half and blue on its right, the left half blurred has blue in its last column. It
    // reads nothing beyond the picture: a sub-graph at the corner of a larger graph keeps its own
    // edge colour, whatever lies beside it in the texture; and the second pass reads nothing of the
    // work texture above the first pass's result, where an earlier run left its picture.
    void ExpectTheBlurReadsOnPastTheRectangleButNotPastThePicture()
    {
        constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;
        const auto halves = [&](int w, int h, int split) {
            std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
            for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<int>(i % w) < split ? kRed : kBlue;
            return pixels;
        };
        const int graph = MakeGraph(100, 100, halves(100, 100, 50));
        ASSERT_EQ(Graphics_Filter_Run(0, graph, -1, graph, 255, GRAPH_FILTER_GAUSS, 0, 0, 50, 100, 0, 0, 0, 0, 0, 8,
                                      300),
                  0);
        const std::vector<uint32_t> blurred = Read(graph);
        ASSERT_EQ(blurred.size(), 100u * 100u);
        const uint32_t last = blurred[50 * 100 + 49];
        EXPECT_GT(static_cast<int>(last & 255), 40) << "the last column took in no blue: " << std::hex << last;
        EXPECT_LT(static_cast<int>(last >> 16 & 255), 215) << std::hex << last;
        EXPECT_TRUE(Red(blurred[50 * 100 + 2])) << "blue reached the left edge";
        EXPECT_EQ(blurred[50 * 100 + 50], kBlue) << "a pixel right of the rectangle changed";
        Handle_Delete(graph);

        const int parent = MakeGraph(64, 16, halves(64, 16, 32));
        const int corner = CreateSubGraph(0, 0, 32, 16, parent);
        ASSERT_GE(corner, 0);
        ASSERT_EQ(ApplyGraphFilter(corner, GRAPH_FILTER_GAUSS, 8, 300), 0);
        const std::vector<uint32_t> own = Read(corner);
        ASSERT_EQ(own.size(), 32u * 16u);
        EXPECT_TRUE(Red(own[8 * 32 + 31])) << "the sub-graph took in its parent's pixels: " << std::hex
                                           << own[8 * 32 + 31];
        Handle_Delete(corner);
        Handle_Delete(parent);

        // A run that leaves a blue picture in the 64 x 64 work texture, then a red one whose result
        // lies 30 rows down in it.
        const int earlier = MakeGraph(61, 47, std::vector<uint32_t>(61 * 47, kBlue));
        ASSERT_EQ(ApplyGraphFilter(earlier, GRAPH_FILTER_GAUSS, 8, 300), 0);
        Handle_Delete(earlier);
        const std::vector<uint32_t> result = BlurredSolid(kRed, 61, 47, RECT{0, 0, 40, 10}, 61, 47, 0, 30);
        ASSERT_EQ(result.size(), 61u * 47u);
        for (int x : {0, 20, 39})
            EXPECT_TRUE(Red(result[30 * 61 + x])) << x << ": the top row took in the earlier picture: " << std::hex
                                                  << result[30 * 61 + x];
    }

    // A pass through a work texture keeps a result placed beyond the source's own texture: a red
    // 16 x 16 graph blurred into a larger one at (40, 40) arrives there red.
    void ExpectAResultBeyondTheSourcesTextureToArrive()
    {
        const std::vector<uint32_t> placed = BlurredSolid(0xFFFF0000u, 16, 16, RECT{0, 0, 16, 16}, 64, 64, 40, 40);
        ASSERT_EQ(placed.size(), 64u * 64u);
        for (const auto& [x, y] : {std::pair{40, 40}, std::pair{47, 52}, std::pair{55, 55}})
            EXPECT_TRUE(Red(placed[static_cast<size_t>(y * 64 + x)]))
                << x << "," << y << " " << std::hex << placed[static_cast<size_t>(y * 64 + x)];
        EXPECT_EQ(placed[39 * 64 + 39], 0xFFFFFFFFu);
        EXPECT_EQ(placed[56 * 64 + 56], 0xFFFFFFFFu);
    }

    // The shrink spreads the whole source rectangle over the divided size, also where the divisor
    // does not divide it: by 4, ten columns red up to column 7 and blue from column 8 make two
    // pixels, the second half red and half blue (samples at columns 6 and 8).
    void ExpectTheShrinkSpreadsTheWholeRectangle()
    {
        std::vector<uint32_t> pixels(16 * 4);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 16 < 8 ? 0xFFFF0000u : 0xFF0000FFu;
        const int source = MakeGraph(16, 4, pixels);
        const int dest = MakeGraph(16, 4, std::vector<uint32_t>(16 * 4, 0xFFFFFFFFu));
        ASSERT_EQ(Graphics_Filter_Run(0, source, -1, dest, 255, GRAPH_FILTER_DOWN_SCALE, 0, 0, 10, 4, 0, 0, 0, 0, 0, 4),
                  0);
        const std::vector<uint32_t> result = Read(dest);
        ASSERT_EQ(result.size(), 16u * 4u);
        EXPECT_EQ(result[0], 0xFFFF0000u);
        const uint32_t second = result[1];
        EXPECT_NEAR(static_cast<int>(second >> 16 & 255), 127, 2) << std::hex << second;
        EXPECT_NEAR(static_cast<int>(second & 255), 127, 2) << std::hex << second;
        EXPECT_EQ(second >> 24, 255u);
        EXPECT_EQ(result[2], 0xFFFFFFFFu) << "the result is wider than 10 / 4";
        EXPECT_EQ(result[16], 0xFFFFFFFFu) << "the result is taller than 4 / 4";
        Handle_Delete(source);
        Handle_Delete(dest);
    }

    // A member of the filter package that holds no code goes to the device as any other code: the
    // device's failure line, then the filter's, and the graph stays as it was. `package` is the back
    // end's filter package, replaced for one run by one whose "Invert.pso" is empty.
    void ExpectAnEmptyShaderMemberToReachTheDevice(ARCHIVE& package)
    {
        const std::vector<uint32_t> pixels = Random(16, 16, 61);
        const int graph = MakeGraph(16, 16, pixels);
        ARCHIVE_PACK_FILE member{};
        member.Path = "Invert.pso";
        member.Data = "";
        ARCHIVE_PACK_OPTIONS options{};
        options.Version = 6;
        uint8_t* image = nullptr;
        uint64_t size = 0;
        ASSERT_EQ(Archive_PackFiles(&member, 1, &options, &image, &size), 0);
        ASSERT_EQ(Graphics_Filter_ReleaseShaders(), 0);
        const ARCHIVE saved = package;
        Archive_InitRecord(&package);
        const int opened = Archive_OpenMemoryImage(&package, image, size, 1, 0, nullptr, nullptr);
        if (opened == 0)
            Graphics_Filter_Run(0, graph, -1, graph, 255, GRAPH_FILTER_INVERT, 0, 0, 16, 16, 0, 0, 0, 0, 0);
        Archive_CloseRecord(&package);
        package = saved;
        Memory_Free(image);
        ASSERT_EQ(opened, 0);
        EXPECT_EQ(g_GraphFilterShaderHandle.Shaders[GRAPH_FILTER_SLOT_INVERT], -1);
        const std::u16string log = LogText();
        const size_t refused = log.find(u"ピクセルシェーダーの作成に失敗しました\r\n");
        ASSERT_NE(refused, std::u16string::npos) << "the device never saw the empty member";
        EXPECT_NE(log.find(u"フィルター用シェーダーの作成に失敗しました Invert.pso\r\n", refused), std::u16string::npos);
        EXPECT_EQ(Read(graph), pixels);
        Handle_Delete(graph);
    }

    // The w x h part at (x, y) of a picture `width` pixels wide.
    static std::vector<uint32_t> Cut(const std::vector<uint32_t>& pixels, int width, int x, int y, int w, int h)
    {
        std::vector<uint32_t> out;
        for (int row = y; row < y + h; ++row)
            out.insert(out.end(), pixels.begin() + row * width + x, pixels.begin() + row * width + x + w);
        return out;
    }

    // A blend without its position spreads the whole blend graph over the drawn rectangle. A blend
    // graph of the rectangle's size lies on it pixel for pixel; one of half its size covers two
    // pixels each way with each of its own (away from where its two colours meet and from its far
    // edges, where the sampling reaches past it). The CPU kernels read the blend graph at the source
    // rectangle, so their reference is the blend graph laid out there at the rectangle's size.
    void ExpectTheBlendGraphSpreadOverTheDrawnRectangle()
    {
        const int w = 61, h = 47, x1 = 5, y1 = 3, rw = 40, rh = 30, dx = 9, dy = 11;
        const std::vector<uint32_t> src = Random(w, h, 41), destPixels = Random(w, h, 43);
        const int source = MakeGraph(w, h, src);
        for (const int scale : {1, 2}) {
            const int bw = rw / scale, bh = rh / scale;
            std::vector<uint32_t> blendPixels = Random(bw, bh, 47);
            if (scale == 2)
                for (int i = 0; i < bw * bh; ++i) blendPixels[i] = i % bw < bw / 2 ? 0xC0204080u : 0xFFE0A010u;
            std::vector<uint32_t> laidOut = Random(w, h, 53);
            for (int y = 0; y < rh; ++y)
                for (int x = 0; x < rw; ++x) laidOut[(y1 + y) * w + x1 + x] = blendPixels[y / scale * bw + x / scale];
            for (const int type : {GRAPH_BLEND_NORMAL, GRAPH_BLEND_MULTIPLE, GRAPH_BLEND_NORMAL_ALPHACH}) {
                std::vector<uint32_t> results[2];
                for (int gpu = 1; gpu >= 0; --gpu) {
                    g_GraphicsSettings.ProgrammableShaders = gpu;
                    const int blend = gpu != 0 ? MakeGraph(bw, bh, blendPixels) : MakeGraph(w, h, laidOut);
                    const int dest = MakeGraph(w, h, destPixels);
                    EXPECT_EQ(Graphics_Filter_Run(1, source, blend, dest, 200, type, x1, y1, x1 + rw, y1 + rh, 0, 0, 0,
                                                  dx, dy),
                              0);
                    results[gpu] = Read(dest);
                    Handle_Delete(dest);
                    Handle_Delete(blend);
                }
                g_GraphicsSettings.ProgrammableShaders = 1;
                ASSERT_EQ(results[1].size(), results[0].size());
                int differing = 0, firstX = -1, firstY = -1;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const int rx = x - dx, ry = y - dy;
                        const bool blended = rx >= 0 && rx < rw && ry >= 0 && ry < rh;
                        if (scale == 2 && blended &&
                            (rx == 0 || ry == 0 || rx >= rw - 1 || ry >= rh - 1 || rx == rw / 2 - 1 || rx == rw / 2))
                            continue;
                        if (results[1][y * w + x] == results[0][y * w + x]) continue;
                        if (differing++ == 0) firstX = x, firstY = y;
                    }
                const size_t first = differing > 0 ? static_cast<size_t>(firstY * w + firstX) : 0;
                EXPECT_EQ(differing, 0) << "scale " << scale << " type " << type << ", first at " << firstX << ","
                                        << firstY << " gpu " << std::hex << results[1][first] << " cpu "
                                        << results[0][first];
            }
        }
        Handle_Delete(source);
    }
};

// A parent and a sub-graph cut from it share one texture; each filtered keeps its own picture. In
// each case some of them are filtered (the parent inverted, the sub-graph made monotone, or either
// down-scaled, which writes only its top-left quarter and leaves the rest of it showing what the
// shared texture showed), in the order given, the sub-graph made in a slot below its parent's or
// above it; after one restore by
// `restore` the parent and the sub-graph drawn, and the parent's pixels where the back end reads a
// graph's texture, are what they were before.
inline void ExpectGraphsSharingATextureComeBackFromARestore(RestoreTestBackEnd backEnd,
                                                            const std::function<void()>& restore)
{
    const int w = kPictureWidth, h = kPictureHeight;
    struct Shared {
        const char* name;
        bool lowerSlot;
        const char* filters;  // 'p' the parent, 's' the sub-graph, 'q' / 't' a quarter of either, in order
        int parent = -1, sub = -1;
        std::vector<uint32_t> before;
    };
    std::vector<Shared> cases = {
        {"the parent filtered after the sub-graph was cut", false, "p", -1, -1, {}},
        {"the parent, then the sub-graph filtered", false, "ps", -1, -1, {}},
        {"the sub-graph, then the parent filtered", false, "sp", -1, -1, {}},
        {"a sub-graph below its parent, filtered", true, "s", -1, -1, {}},
        {"a sub-graph below its parent, the parent filtered after it", true, "p", -1, -1, {}},
        {"a sub-graph below its parent, filtered after the parent", true, "ps", -1, -1, {}},
        {"the sub-graph, then a quarter of the parent filtered", false, "sq", -1, -1, {}},
        {"a sub-graph below its parent, filtered, then a quarter of the parent", true, "sq", -1, -1, {}},
        {"a quarter of the parent, then of the sub-graph filtered", false, "qt", -1, -1, {}},
        {"a sub-graph below its parent: a quarter of the parent, then of the sub-graph", true, "qt", -1, -1, {}},
        {"the sub-graph, a quarter of the parent, the parent", false, "sqp", -1, -1, {}},
    };
    // The parent drawn at (10, 20) and the sub-graph at (100, 20) with their alphas over black, then
    // the parent's pixels (when read).
    const auto seen = [&](const Shared& c) {
        ClearDrawTarget(nullptr);
        EXPECT_EQ(DrawGraphAt(10, 20, c.parent, 1), 0);
        EXPECT_EQ(DrawGraphAt(100, 20, c.sub, 1), 0);
        const DrawTargetPicture screen = DrawTargetPicture::ReadBackScreen();
        std::vector<uint32_t> out;
        for (int y = 0; y < 3 * h && screen.width > 0; ++y)
            for (int x = 0; x < 3 * w; ++x) out.push_back(screen.At(10 + x, 20 + y));
        for (int y = 0; y < h && screen.width > 0; ++y)
            for (int x = 0; x < w; ++x) out.push_back(screen.At(100 + x, 20 + y));
        if (!backEnd.readsGraphs) return out;
        const std::vector<uint32_t> pixels = ReadGraphPixels(c.parent);
        EXPECT_FALSE(pixels.empty()) << "the graph could not be read";
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    };
    WriteFile("shared.bmp", PictureBmp(3 * w, 3 * h, false));
    for (Shared& c : cases) {
        SCOPED_TRACE(c.name);
        if (!backEnd.filtersSubGraphs && std::strpbrk(c.filters, "st") != nullptr) continue;
        // A graph deleted before the sub-graph is made frees a slot below the parent's.
        const int low = c.lowerSlot ? LoadGraphFile("shared.bmp", 0) : -1;
        c.parent = LoadGraphFile("shared.bmp", 0);
        ASSERT_GE(c.parent, 0);
        if (c.lowerSlot) {
            ASSERT_GE(low, 0);
            ASSERT_EQ(DeleteAnyHandle(low), 0);
            c.sub = Handle_Create(HANDLE_TYPE_GRAPH, 0, low);
            ASSERT_GE(c.sub, 0);
            ASSERT_EQ(Graphics_SetupSubGraph(c.sub, w / 2, h, w, h, c.parent, nullptr), 0);
            ASSERT_LT(c.sub & HANDLE_SLOT_MASK, c.parent & HANDLE_SLOT_MASK);
        } else {
            c.sub = CreateSubGraph(w / 2, h, w, h, c.parent);
            ASSERT_GE(c.sub, 0);
        }
        const std::vector<uint32_t> picture = seen(c);
        for (const char* f = c.filters; *f != 0; ++f) {
            const int graph = *f == 'p' || *f == 'q' ? c.parent : c.sub;
            if (*f == 'p') {
                ASSERT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_INVERT, 0, 0, 0, 0), 0);
            } else if (*f == 's') {
                ASSERT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_MONO, 40, -30, 0, 0), 0);
            } else {
                ASSERT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_DOWN_SCALE, 2), 0);
            }
        }
        c.before = seen(c);
        EXPECT_NE(c.before, picture) << "the filters changed nothing";
    }
    ASSERT_NO_FATAL_FAILURE(restore());
    for (const Shared& c : cases) {
        if (c.parent < 0) continue;
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> after = seen(c);
        ASSERT_EQ(after.size(), c.before.size());
        const auto differs = std::mismatch(c.before.begin(), c.before.end(), after.begin());
        if (differs.first != c.before.end()) {
            const size_t i = static_cast<size_t>(differs.first - c.before.begin());
            const size_t parentDrawn = static_cast<size_t>(9 * w * h), drawn = parentDrawn + static_cast<size_t>(w * h);
            const char* where = i < parentDrawn ? "the parent drawn" : i < drawn ? "the sub-graph drawn" : "the parent";
            const size_t j = i < parentDrawn ? i : i < drawn ? i - parentDrawn : i - drawn;
            const size_t width = i >= parentDrawn && i < drawn ? w : 3 * w;
            ADD_FAILURE() << where << ", pixel " << j % width << "," << j / width << " was " << std::hex << c.before[i]
                          << ", is " << after[i];
        }
        EXPECT_EQ(DeleteAnyHandle(c.sub), 0);
        EXPECT_EQ(DeleteAnyHandle(c.parent), 0);
    }
}

// ---- Sub-graphs filtered in place --------------------------------------------------------------

// A sub-graph cut at an offset from a loaded picture, filtered in place by a few kinds with the
// shaders and on the CPU kernels: the sub-graph's pixels are what the CPU kernel (for the blur and the
// shrink with the shaders: their passes) makes of a graph of its own holding the same pixels, and the
// parent's pixels outside the sub-graph are unchanged.
// drawValidParent: the picture is loaded into a draw-valid graph, else into a plain texture.
// A graph of the settings loaded from an encoded picture in memory; its handle or -1.
inline int LoadEncodedPicture(const GRAPH_CREATE_SETTINGS& settings, const ImageFiles::Bytes& picture)
{
    GRAPH_LOAD_REQUEST request;
    Graphics_InitGraphLoadRequest(&request);
    request.Setup.Settings = settings;
    return NewGraphFromImageSourceWithSettings(&request.Setup, 0, -1, picture.data(), static_cast<int>(picture.size()),
                                               nullptr, 0, 0, 0, 0);
}

// Runs a sub-graph check (one of the two below) with a plain parent picture, then a draw-valid one.
inline void ForBothParentKinds(void (*expect)(bool drawValidParent))
{
    for (const bool drawValid : {false, true}) {
        SCOPED_TRACE(drawValid ? "draw-valid picture" : "plain picture");
        expect(drawValid);
    }
}

inline void ExpectSubGraphsFilterOnlyTheirArea(bool drawValidParent)
{
    constexpr int kParentW = 40, kParentH = 30, kSubX = 9, kSubY = 7, kSubW = 21, kSubH = 17;
    const ImageFiles::Bytes picture = PictureBmp(kParentW, kParentH, false);
    // The parent and the reference graph of 32-bit colour with alpha, so that neither loses bits.
    GRAPH_CREATE_SETTINGS settings;
    Graphics_InitDrawableGraphSettings(&settings, 32, 1);
    settings.DrawValid = drawValidParent ? 1 : 0;
    const auto load = [&] { return LoadEncodedPicture(settings, picture); };
    const auto standalone = [&](const std::vector<uint32_t>& pixels) {
        const int graph = CreateBlankGraph(&settings, kSubW, kSubH, 0, 0, nullptr);
        if (graph >= 0) FillGraph(graph, kSubW, kSubH, pixels);
        return graph;
    };
    const int shaders = g_GraphicsSettings.ProgrammableShaders;
    for (const Case& c : Cases()) {
        const std::string name = c.name;
        if (c.isBlend != 0 || (name != "Invert" && name != "Mono" && name != "Gauss8" && name != "Hsb" &&
                               name != "DownScale2" && name != "Level"))
            continue;
        for (int gpu = shaders; gpu >= 0; --gpu) {
            SCOPED_TRACE(name + (gpu != 0 ? " with shaders" : " on the CPU"));
            const int parent = load();
            ASSERT_GE(parent, 0);
            const int sub = CreateSubGraph(kSubX, kSubY, kSubW, kSubH, parent);
            ASSERT_GE(sub, 0);
            const std::vector<uint32_t> parentBefore = ReadGraphPixels(parent), subBefore = ReadGraphPixels(sub);
            ASSERT_EQ(parentBefore.size(), static_cast<size_t>(kParentW * kParentH));
            ASSERT_EQ(subBefore.size(), static_cast<size_t>(kSubW * kSubH));
            for (int y = 0; y < kSubH; ++y)
                for (int x = 0; x < kSubW; ++x)
                    ASSERT_EQ(subBefore[y * kSubW + x], parentBefore[(kSubY + y) * kParentW + kSubX + x]);

            g_GraphicsSettings.ProgrammableShaders = 0;
            const int reference = standalone(subBefore);
            ASSERT_GE(reference, 0);
            std::vector<int> p = c.params;
            p.resize(5, 0);
            EXPECT_EQ(ApplyGraphFilter(reference, c.kind, p[0], p[1], p[2], p[3], p[4]), 0);
            std::vector<uint32_t> expected = ReadGraphPixels(reference);
            Handle_Delete(reference);
            if (gpu != 0 && ReadsPastTheKernel(c))
                expected =
                    ShaderPassResult(c, subBefore, kSubW, kSubH, RECT{0, 0, kSubW, kSubH}, subBefore, kSubW, 0, 0);

            g_GraphicsSettings.ProgrammableShaders = gpu;
            EXPECT_EQ(ApplyGraphFilter(sub, c.kind, p[0], p[1], p[2], p[3], p[4]), 0);
            g_GraphicsSettings.ProgrammableShaders = shaders;
            const std::vector<uint32_t> parentAfter = ReadGraphPixels(parent), subAfter = ReadGraphPixels(sub);
            ASSERT_EQ(parentAfter.size(), parentBefore.size());
            ASSERT_EQ(subAfter.size(), expected.size());
            EXPECT_NE(subAfter, subBefore) << "the filter changed nothing";
            int worst = 0, outside = 0;
            for (int y = 0; y < kParentH; ++y)
                for (int x = 0; x < kParentW; ++x) {
                    const size_t i = static_cast<size_t>(y * kParentW + x);
                    const int sx = x - kSubX, sy = y - kSubY;
                    if (sx < 0 || sy < 0 || sx >= kSubW || sy >= kSubH) {
                        outside += parentAfter[i] != parentBefore[i] ? 1 : 0;
                        continue;
                    }
                    const uint32_t a = parentAfter[i], b = expected[static_cast<size_t>(sy * kSubW + sx)];
                    EXPECT_EQ(subAfter[static_cast<size_t>(sy * kSubW + sx)], a);
                    for (int shift = 0; shift < 32; shift += 8)
                        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 255) -
                                                         static_cast<int>((b >> shift) & 255)));
                }
            EXPECT_LE(worst, c.tolerance) << "the sub-graph differs from a graph of its own filtered alike";
            EXPECT_EQ(outside, 0) << "pixels of the parent outside the sub-graph changed";
            EXPECT_EQ(Handle_Delete(sub), 0);
            EXPECT_EQ(Handle_Delete(parent), 0);
        }
    }
    g_GraphicsSettings.ProgrammableShaders = shaders;
}

// A sub-graph at an offset in its parent's texture handed to the reads that take a graph's pixels
// in its own coordinates: a copy into a graph that cannot be drawn to (through a read-back image),
// and a filter's pixels kept as a graph's picture for a device restore. Both take the sub-graph's
// pixels, not those of the parent's corner. drawValidParent as above.
inline void ExpectSubGraphsAreReadAtTheirPlace(bool drawValidParent)
{
    constexpr int kSubX = 9, kSubY = 7, kSubW = 21, kSubH = 17;
    GRAPH_CREATE_SETTINGS settings;
    Graphics_InitDrawableGraphSettings(&settings, 32, 1);
    settings.DrawValid = drawValidParent ? 1 : 0;
    const int parent = LoadEncodedPicture(settings, PictureBmp(40, 30, false));
    ASSERT_GE(parent, 0);
    const int sub = CreateSubGraph(kSubX, kSubY, kSubW, kSubH, parent);
    ASSERT_GE(sub, 0);
    const std::vector<uint32_t> pixels = ReadGraphPixels(sub);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kSubW * kSubH));
    // The sub-graph's rectangle r read into a picture of `width` at r's place moved by (dx, dy).
    const RECT r{3, 2, 19, 15};
    const auto expectRect = [&](const std::vector<uint32_t>& got, int width, int dx, int dy, const char* what) {
        int wrong = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const size_t at = static_cast<size_t>((y + dy) * width + x + dx);
                wrong += at >= got.size() || got[at] != pixels[static_cast<size_t>(y * kSubW + x)] ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0) << what << ": pixels that are not the sub-graph's";
    };
    settings.DrawValid = 0;
    const int copy = CreateBlankGraph(&settings, kSubW, kSubH, 0, 0, nullptr);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(Graphics_CopyTargetRectThroughImage(Graphics_GetGraphRecord(copy, 0), Graphics_GetGraphRecord(sub, 0),
                                                  sub, 0, r.left, r.top, r.right, r.bottom, r.left - 2, r.top - 1),
              0);
    expectRect(ReadGraphPixels(copy), kSubW, -2, -1, "the copy");
    // A graph loaded from a picture of its own keeps the sub-graph's pixels over r.
    const int kept = LoadEncodedPicture(settings, PictureBmp(kSubW, kSubH, false));
    ASSERT_GE(kept, 0);
    Graphics_Filter_KeepPixels(kept, sub, r);
    const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(kept, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->Source, nullptr);
    ASSERT_NE(record->Source->Color, nullptr) << "the picture was not kept";
    const RASTER_IMAGE& picture = *record->Source->Color;
    std::vector<uint32_t> keptPixels;
    for (int y = 0; y < picture.Height; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(picture.Pixels) + y * picture.Pitch);
        keptPixels.insert(keptPixels.end(), row, row + picture.Width);
    }
    expectRect(keptPixels, picture.Width, 0, 0, "the kept picture");
    for (const int graph : {kept, copy, sub, parent}) EXPECT_EQ(Handle_Delete(graph), 0);
}

}  // namespace filter_test
