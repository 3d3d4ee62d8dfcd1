// Graph filters and blends: the kernels' exact bytes on small work images, and the engine's
// validation, clipping, passes and work images over the recording back end (as a device without
// usable shaders, so that the CPU kernels run; with shaders, the passes go to the back end).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "FakeD3D11.h"
#include "GraphicsCoreFixture.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/filter/VqGraphFilter.h"

using namespace ViRez;

namespace {

// A w x h ARGB8 image (bytes B, G, R, A) holding the given words.
struct Image {
    // Owned by this object: the constructor creates it and the destructor releases it, so a raster
    // taken from an Image must not outlive it.
    RASTER_IMAGE Raster{};
    Image(int w, int h, uint32_t fill = 0)
    {
        BaseImage_CreateARGB8(w, h, &Raster);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) At(x, y) = fill;
    }
    // Lays the words out as one row, so word i is read back as At(i, 0). A kernel can then be
    // checked on a few chosen colours without setting up a picture.
    explicit Image(std::vector<uint32_t> words) : Image(static_cast<int>(words.size()), 1)
    {
        for (size_t i = 0; i < words.size(); ++i) At(static_cast<int>(i), 0) = words[i];
    }
    ~Image() { BaseImage_Release(&Raster); }
    // Rows are stepped by Pitch, in bytes, before the cast to words, because a row may be longer
    // than its width times 4. Neither coordinate is checked, so callers stay inside the image.
    uint32_t& At(int x, int y)
    {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(Raster.Pixels) + y * Raster.Pitch)[x];
    }
    // Lets the tests write &image where a kernel takes a RASTER_IMAGE pointer. The address of the
    // Image itself is therefore not available through the plain & operator.
    RASTER_IMAGE* operator&() { return &Raster; }
};

// Packs four channels without masking them. Each should lie in 0 to 255, because a larger value
// spills into the channel above it: a red of 256 sets the lowest bit of alpha.
uint32_t Argb(int a, int r, int g, int b)
{
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
           static_cast<uint32_t>(b);
}

}  // namespace

// Pins exact bytes, including the truncations. White comes out of several kernels as 254 rather
// than 255, and premultiplying 255, 100 and 2 by alpha 128 gives 127, 50 and 1, which matches c *
// a / 256 rounded down. A change of rounding or scale in a kernel shows here first.
TEST(FilterKernelTest, ColourKernelsGiveTheExactBytes)
{
    struct Case {
        const char* Name;
        uint32_t In;
        uint32_t Out;
        // A plain function pointer is enough because the lambdas capture nothing. Each one fixes
        // the kernel's parameters and takes only the source and destination.
        void (*Run)(RASTER_IMAGE*, RASTER_IMAGE*);
    };
    const Case cases[] = {
        {"mono grey of white", Argb(255, 255, 255, 255), Argb(255, 254, 254, 254),
         [](RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_MonotonePixels(s, d, 0.0f, 0.0f); }},
        {"mono Cb 0.5 on black", Argb(7, 0, 0, 0), Argb(7, 0, 43, 225),
         [](RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_MonotonePixels(s, d, 0.5f, 0.0f); }},
        {"hsb grey 255 at brightness 0", Argb(9, 255, 255, 255), Argb(9, 254, 254, 254),
         [](RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_HueSatBrightPixels(s, d, 0, 2.0f, 0.5f, 0.0f); }},
        {"invert keeps alpha", Argb(10, 1, 2, 3), Argb(10, 254, 253, 252),
         [](RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_NegatePixels(s, d); }},
        {"level gamma 1: 255 -> 254", Argb(3, 255, 0, 255), Argb(3, 254, 0, 254),
         [](RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_LevelsPixels(s, d, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f); }},
        {"level min = max is a step", Argb(3, 99, 100, 101), Argb(3, 0, 254, 254),
         [](RASTER_IMAGE* s, RASTER_IMAGE* d) {
             // Equal limits leave a range of zero width. The result expected is a step that
             // includes the limit itself: 99 goes to 0, while 100 and 101 both go to 254.
             Graphics_Filter_LevelsPixels(s, d, 100 / 255.0f, 100 / 255.0f, 1.0f, 0.0f, 1.0f);
         }},
        {"two colours at threshold 0", Argb(1, 0, 0, 0), Argb(4, 5, 6, 7),
         [](RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_TwoColorPixels(s, d, 0.0f, 0x01020304, 0x04050607); }},
        {"premultiply", Argb(128, 255, 100, 2), Argb(128, 127, 50, 1),
         [](RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_ToPremultipliedPixels(s, d); }},
        {"un-premultiply blue 128 alpha 128", Argb(128, 0, 64, 128), Argb(128, 0, 127, 255),
         [](RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_FromPremultipliedPixels(s, d); }},
        {"un-premultiply alpha 0", Argb(0, 9, 9, 9), 0,
         [](RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_FromPremultipliedPixels(s, d); }},
        {"clip greater: at the threshold the source stays", Argb(1, 0, 0, 0), Argb(1, 0, 0, 0),
         [](RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_BrightnessClipPixels(s, d, 5, 0.0f, 1, 0xffffffff); }},
        {"clip greater: above it the fill", Argb(1, 1, 1, 1), 0xffffffff,
         [](RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_BrightnessClipPixels(s, d, 5, 0.0f, 1, 0xffffffff); }},
        {"clip without fill leaves the destination", Argb(1, 1, 1, 1), 0x55555555,
         [](RASTER_IMAGE* s, RASTER_IMAGE* d) { Graphics_Filter_BrightnessClipPixels(s, d, 5, 0.0f, 0, 0); }},
    };
    for (const Case& c : cases) {
        // The destination starts as 0x55555555, a word that differs from the other expected
        // results, so a kernel that skips a pixel can be told from one that writes it. The case of
        // clipping without a fill depends on this.
        Image in(std::vector<uint32_t>{c.In}), out(1, 1, 0x55555555);
        c.Run(&in, &out);
        EXPECT_EQ(out.At(0, 0), c.Out) << c.Name;
    }
    // A hue replaced by hue 360 (= 0 after the wrap) is red for any colour.
    Image in(std::vector<uint32_t>{Argb(255, 40, 200, 90), Argb(255, 10, 20, 240)}), out(2, 1);
    // The hue is given in sixths of a circle, so 6.0 stands for 360 degrees. Saturation and
    // brightness still come from each source pixel, which is why the loop checks only that red
    // leads and that green equals blue, not exact bytes.
    Graphics_Filter_HueSatBrightPixels(&in, &out, 1, 6.0f, 0.0f, 0.0f);
    for (int x = 0; x < 2; ++x) {
        const uint32_t p = out.At(x, 0);
        EXPECT_GT((p >> 16) & 0xff, (p >> 8) & 0xff) << x;
        EXPECT_EQ((p >> 8) & 0xff, p & 0xff) << x;
    }
    // A 1-pixel-wide gradient maps everything to its pixel; the table is indexed by luminance.
    uint32_t table[256];
    // Entry i repeats i in all four bytes, so the mapped word shows which index the kernel used.
    // White must land on entry 254, the same luminance that the grey cases above give.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint32_t>(i) * 0x01010101u;
    Image grey(std::vector<uint32_t>{Argb(0, 0, 0, 0), Argb(0, 255, 255, 255)}), mapped(2, 1);
    Graphics_Filter_GradientMapPixels(&grey, &mapped, table);
    EXPECT_EQ(mapped.At(0, 0), 0u);
    EXPECT_EQ(mapped.At(1, 0), 254u * 0x01010101u);
    // Covers both clamps and the truncation: 1.5 becomes 255, 0.5 becomes 127 (from 127.5) and
    // -1.0 becomes 0. The members are in the order red, green, blue, alpha, while the packed word
    // has alpha on top.
    const FLOAT_COLOR colour{1.5f, 0.5f, -1.0f, 1.0f};
    EXPECT_EQ(Graphics_Filter_PackFloatColor(&colour), Argb(255, 255, 127, 0));
}

// The result moves from the source S toward the type's own value X by k / 65,536, where k is the
// ratio scaled to 256 times the blend pixel's alpha. Full ratio and alpha give 256 * 255 = 65,280,
// so X is not quite reached: lighten with 100 and 200 gives 100 + 99.6, cut to 199.
TEST(FilterKernelTest, BlendTypesMixByTheRatioAndTheBlendAlpha)
{
    struct Case {
        int Type;
        int S, B;      // one colour byte of source and blend (all three channels)
        float Ratio;
        int Out;
    };
    const Case cases[] = {
        {GRAPH_BLEND_NORMAL, 0, 255, 1.0f, 254},   // k = 65,280, not 65,536
        {GRAPH_BLEND_NORMAL, 77, 255, 0.0f, 77},   // ratio 0 leaves the source
        {GRAPH_BLEND_MULTIPLE, 77, 3, 0.0f, 77},
        {GRAPH_BLEND_DIFFERENCE, 10, 20, 1.0f, 0},  // X = 0, not 10
        {GRAPH_BLEND_DODGE, 1, 254, 1.0f, 254},     // X = 256 capped to 255
        {GRAPH_BLEND_DODGE, 0, 255, 1.0f, 254},
        {GRAPH_BLEND_BURN, 0, 0, 1.0f, 0},
        {GRAPH_BLEND_BURN, 255, 17, 1.0f, 255},
        {GRAPH_BLEND_OVERLAY, 255, 0, 1.0f, 255},
        {GRAPH_BLEND_HARD_LIGHT, 255, 0, 1.0f, 0},
        {GRAPH_BLEND_DARKEN, 200, 100, 1.0f, 100},
        {GRAPH_BLEND_LIGHTEN, 100, 200, 1.0f, 199},
        {GRAPH_BLEND_SCREEN, 0, 0, 1.0f, 0},
        {GRAPH_BLEND_SOFT_LIGHT, 128, 200, 1.0f, 163},
    };
    for (const Case& c : cases) {
        // The source alpha of 200 differs from the blend alpha of 255, so the expected word also
        // proves that these types keep the source's alpha.
        Image s(std::vector<uint32_t>{Argb(200, c.S, c.S, c.S)}), b(std::vector<uint32_t>{Argb(255, c.B, c.B, c.B)}), d(1, 1);
        Graphics_Filter_BlendPixels(&s, &b, &d, c.Type, c.Ratio);
        EXPECT_EQ(d.At(0, 0), Argb(200, c.Out, c.Out, c.Out)) << "type " << c.Type << " s " << c.S << " b " << c.B;
    }
    // Alpha-only multiply with ratio 255 and a clear blend: alpha 0, colours unchanged.
    Image s(std::vector<uint32_t>{Argb(200, 1, 2, 3), Argb(0, 9, 9, 9)}), clear(std::vector<uint32_t>{0u, 0u}), d(2, 1);
    // The colours must survive although the alpha drops to 0, since this type works on straight
    // alpha. The premultiplied variant further down scales them as well.
    Graphics_Filter_BlendPixels(&s, &clear, &d, GRAPH_BLEND_MULTIPLE_A_ONLY, 1.0f);
    EXPECT_EQ(d.At(0, 0), Argb(0, 1, 2, 3));
    // The alpha-channel types give a clear pixel where both alphas are 0.
    for (const int type : {GRAPH_BLEND_NORMAL_ALPHACH, GRAPH_BLEND_ADD_ALPHACH}) {
        Graphics_Filter_BlendPixels(&s, &clear, &d, type, 1.0f);
        EXPECT_EQ(d.At(1, 0), 0u) << type;
        EXPECT_EQ(d.At(0, 0), Argb(200, 1, 2, 3)) << type;
    }
    // Premultiplied alpha-only multiply: colours follow the new alpha.
    Image pma(std::vector<uint32_t>{Argb(128, 64, 64, 64)}), half(std::vector<uint32_t>{Argb(128, 0, 0, 0)}), out(1, 1);
    // Alpha is 128 * 128 / 256 = 64, and the colours are halved with it, from 64 to 32. Without
    // that they would no longer be premultiplied by the new alpha.
    Graphics_Filter_BlendPixels(&pma, &half, &out, GRAPH_BLEND_PMA_MULTIPLE_A_ONLY, 1.0f);
    EXPECT_EQ(out.At(0, 0), Argb(64, 32, 32, 32));
    // Channel mix (4, 5, 6, 3): the blend graph's colour with the source's alpha.
    Image src(std::vector<uint32_t>{Argb(11, 1, 2, 3)}), blend(std::vector<uint32_t>{Argb(99, 4, 5, 6)}), mix(1, 1);
    // The four selectors name the origin of the result's red, green, blue and alpha in that order.
    // Here 4, 5 and 6 pick the blend's colours and 3 picks the source's alpha.
    Graphics_Filter_ChannelMixPixels(&src, &blend, &mix, 4, 5, 6, 3);
    EXPECT_EQ(mix.At(0, 0), Argb(11, 4, 5, 6));
}

TEST(FilterKernelTest, GaussianWeightsAndTheBlurAndDownScale)
{
    // A requested width is rounded up to a class of 8, 16 or 32. Widths of 0 and 1 take the
    // smallest class and 100 is held at the largest.
    for (const auto& [width, cls] : std::vector<std::pair<int, int>>{{1, 8}, {8, 8}, {0, 8}, {9, 16}, {100, 32}})
        EXPECT_EQ(Graphics_Filter_GaussWidthClass(width), cls) << width;
    const float* w = Graphics_Filter_GetGaussWeights(8, 1.0f);
    const double e[4] = {1.0, std::exp(-0.5), std::exp(-2.0), std::exp(-4.5)};
    // Class 8 has four weights: the centre, used once, and three distances, each used on both
    // sides. The sum therefore counts the last three twice, which makes the centre weight about
    // 0.399 for a deviation of 1.
    const double total = e[0] + 2 * (e[1] + e[2] + e[3]);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(w[i], e[i] / total, 1e-6) << i;
    EXPECT_EQ(Graphics_Filter_GetGaussWeights(8, 1.0001f), w) << "the cache is reused within 0.0002";

    // A solid picture loses at most one step per pass to the truncated weights; a one-pixel-wide column blurs horizontally to itself.
    Image solid(9, 7, Argb(200, 100, 150, 250)), temp(9, 7), blurred(9, 7);
    // The blur runs in two passes with temp between them, hence the allowed loss of 2 per channel.
    // Class 32 reaches beyond every edge of a 9 x 7 picture, so this also shows that samples
    // outside the picture do not darken it.
    Graphics_Filter_GaussBlurPixels(&solid, &temp, &blurred, 32, Graphics_Filter_GetGaussWeights(32, 3.0f));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            for (int shift = 0; shift < 32; shift += 8) {
                const int got = static_cast<int>((blurred.At(x, y) >> shift) & 0xff);
                const int want = static_cast<int>((solid.At(x, y) >> shift) & 0xff);
                EXPECT_TRUE(got <= want && got >= want - 2) << x << "," << y;
            }
    Image column(1, 5), t1(1, 5), c1(1, 5);
    // Blue rises by 60 per row, from 0 to 240, so neighbouring rows lie far enough apart for a
    // narrow blur to keep them strictly ordered.
    for (int y = 0; y < 5; ++y) column.At(0, y) = Argb(255, 0, 0, 0) | static_cast<uint32_t>(y * 60);
    Graphics_Filter_GaussBlurPixels(&column, &t1, &c1, 8, Graphics_Filter_GetGaussWeights(8, 0.5f));
    // Only the vertical pass changes it: the ends move toward their neighbours, the order stays.
    for (int y = 1; y < 5; ++y) EXPECT_GT(c1.At(0, y) & 0xff, c1.At(0, y - 1) & 0xff);

    // Down-scale by 2 of 5 x 5: a 2 x 2 result from the 2 x 2 blocks; the fifth row and column unused.
    Image big(5, 5, 0xffffffff), small(2, 2);
    // Two of the four pixels in the first block are cleared, so each byte sums to 510 and 510 / 4
    // is cut to 127, or 0x7f. The block at (1, 1) stays full and must not lose anything.
    big.At(0, 0) = 0;
    big.At(1, 1) = 0;
    Graphics_Filter_ShrinkPixels(&big, &small, 2);
    EXPECT_EQ(small.At(0, 0), 0x7f7f7f7fu);
    EXPECT_EQ(small.At(1, 1), 0xffffffffu);
    // Every divisor on noise, against the block sums byte by byte (the wide rows included).
    Image noise(75, 17);
    // A fixed seed and wrapping 32-bit arithmetic give the same noise on each run, so a failure
    // can be repeated.
    uint32_t seed = 12345;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 75; ++x) noise.At(x, y) = seed = seed * 1664525u + 1013904223u;
    for (const int d : {2, 4, 8}) {
        // The division drops the incomplete blocks. At divisor 8 the 75 x 17 picture gives 9 x 2
        // pixels, leaving three columns and one row unread.
        Image out(75 / d, 17 / d);
        Graphics_Filter_ShrinkPixels(&noise, &out, d);
        for (int y = 0; y < 17 / d; ++y)
            for (int x = 0; x < 75 / d; ++x) {
                uint32_t want = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    uint32_t sum = 0;
                    for (int j = 0; j < d; ++j)
                        for (int i = 0; i < d; ++i) sum += (noise.At(x * d + i, y * d + j) >> shift) & 0xff;
                    // The reference truncates the average just as the kernel must; rounding to
                    // nearest would differ on much of the noise.
                    want |= (sum / (d * d)) << shift;
                }
                ASSERT_EQ(out.At(x, y), want) << d << ": " << x << "," << y;
            }
    }
}

namespace {

// Each test calls Graphics_Initialize itself, so it can still change the capabilities in g_Caps
// beforehand. The helpers need an initialised engine.
class FilterTest : public GraphicsCoreTest {
protected:
    void SetUp() override
    {
        GraphicsCoreTest::SetUp();
        // Takes effect at the next Graphics_Initialize, which reads the capabilities. A test that
        // wants the shader path sets this back to 1 before that call.
        FakeD3D11::g_Caps.Shaders = 0;
    }
    // A device graph (32-bit, alpha) filled with f(x, y) as 0xAARRGGBB words.
    template <class F> int Graph(int w, int h, F f)
    {
        GRAPH_CREATE_SETTINGS settings;
        Graphics_InitGraphCreateSettings(&settings, 32, 1, 0);
        const int graph = CreateBlankGraph(&settings, w, h, 0, 0, nullptr);
        Image image(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.At(x, y) = f(x, y);
        const RECT all{0, 0, w, h};
        // An EXPECT is used because the ASSERT macros return without a value and so do not compile
        // in a function that returns int. The handle is returned even if the transfer failed.
        EXPECT_EQ(BltBmpOrBaseImageToGraph3(&all, 0, 0, graph, &image, nullptr, 0, 0, 0, nullptr), 0);
        return graph;
    }
    // Reads the graph row by row, top to bottom. A handle without a record gives an empty vector.
    static std::vector<uint32_t> Words(int graph)
    {
        std::vector<uint32_t> out;
        const GRAPH_HANDLE_DATA* r = Graphics_GetGraphRecord(graph, 1);
        for (int y = 0; r != nullptr && y < r->Height; ++y)
            for (int x = 0; x < r->Width; ++x) out.push_back(FakeD3D11::GraphPixel(graph, x, y));
        return out;
    }
    // Neighbouring pixels differ, so a shifted or swapped copy is noticed. In the 100-wide graph
    // the red value passes 255 from x = 86 on: 99 * 3 = 297 leaves red 41, and the carried bit
    // vanishes into an alpha that is already 255.
    static uint32_t Pattern(int x, int y) { return Argb(255, x * 3, y * 5, (x + y) & 0xff); }
};

}  // namespace

TEST_F(FilterTest, BadInputAndClippingTouchNothing)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    const int source = Graph(20, 10, Pattern);
    const int dest = Graph(20, 10, [](int, int) { return 0x11223344u; });
    const int blend = Graph(20, 10, [](int, int) { return 0xffffffffu; });
    const int shadow = Handle_Create(HANDLE_TYPE_SHADOW_MAP, 0, -1);
    ASSERT_GE(shadow, 0);
    auto* map = reinterpret_cast<SHADOWMAP_HANDLE_DATA*>(Handle_GetTypedData(shadow, HANDLE_TYPE_SHADOW_MAP, 0));
    map->Width = map->Height = 8;
    // One snapshot serves all the cases, because none of them may write. A stray write would also
    // make the cases after it fail, so the first failure reported is the one to look at.
    const std::vector<uint32_t> before = Words(dest);
    struct Case {
        const char* Name;
        // A wrong kind, a bad handle or an inverted rectangle gives -1. A request that is well
        // formed but leaves nothing to write gives 0.
        int Expected;
        int (*Run)(int source, int blend, int dest, int shadow);
    };
    // As used here, the arguments of Graphics_Filter_Run are the blend flag, source, blend graph,
    // destination, ratio, kind, the rectangle x1, y1, x2, y2, three values left at 0, the
    // destination point, and then the parameters of the kind.
    const Case cases[] = {
        {"kind 11", -1, [](int s, int, int d, int) { return Graphics_Filter_Run(0, s, -1, d, 0, 11, 0, 0, 5, 5, 0, 0, 0, 0, 0); }},
        {"kind -1", -1, [](int s, int, int d, int) { return Graphics_Filter_Run(0, s, -1, d, 0, -1, 0, 0, 5, 5, 0, 0, 0, 0, 0); }},
        {"type 18", -1, [](int s, int b, int d, int) { return Graphics_Filter_Run(1, s, b, d, 255, 18, 0, 0, 5, 5, 0, 0, 0, 0, 0); }},
        {"shadow map as blend graph", -1,
         [](int s, int, int d, int m) { return Graphics_Filter_Run(1, s, m, d, 255, 0, 0, 0, 5, 5, 0, 0, 0, 0, 0); }},
        {"channel selector 8 writes nothing", 0,
         [](int s, int b, int d, int) { return Graphics_Filter_Run(1, s, b, d, 255, 1, 0, 0, 5, 5, 0, 0, 0, 0, 0, 4, 5, 6, 8); }},
        {"stale source", -1, [](int, int, int d, int) { return Graphics_Filter_Run(0, 12345, -1, d, 0, 5, 0, 0, 5, 5, 0, 0, 0, 0, 0); }},
        {"inverted rectangle", -1, [](int s, int, int d, int) { return Graphics_Filter_Run(0, s, -1, d, 0, 5, 5, 0, 5, 5, 0, 0, 0, 0, 0); }},
        {"destination point at the right edge", 0,
         [](int s, int, int d, int) { return Graphics_Filter_Run(0, s, -1, d, 0, 5, 0, 0, 5, 5, 0, 0, 0, 20, 0); }},
        {"destination point below", 0,
         [](int s, int, int d, int) { return Graphics_Filter_Run(0, s, -1, d, 0, 5, 0, 0, 5, 5, 0, 0, 0, 0, 10); }},
        {"rectangle left of the source", 0,
         [](int s, int, int d, int) { return Graphics_Filter_Run(0, s, -1, d, 0, 5, -30, 0, -20, 5, 0, 0, 0, 0, 0); }},
        {"huge coordinates", 0,
         [](int s, int, int d, int) {
             // The width of this rectangle is 4,294,967,295, and clipping its left edge to 0 would
             // move the destination point by a further 2,147,483,648. Neither fits a 32-bit int,
             // so the clipping must not wrap around into a rectangle that looks valid.
             return Graphics_Filter_Run(0, s, -1, d, 0, 5, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, 0, INT32_MAX, 0);
         }},
        {"gradient map without a gradient", 0,
         [](int s, int, int d, int) { return Graphics_Filter_Run(0, s, -1, d, 0, 8, 0, 0, 5, 5, 0, 0, 0, 0, 0, 777, 0); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Run(source, blend, dest, shadow), c.Expected) << c.Name;
        EXPECT_EQ(Words(dest), before) << c.Name;
    }
    EXPECT_EQ(ApplyGraphFilter(shadow, 5), 0) << "a shadow map's work images cannot be read: nothing changes";
    // No pass announced by the back end: nothing ran, -1.
    FakeD3D11::g_FilterPasses = 0;
    // Stays after the table, since the pass count of 0 remains set and would make the earlier runs
    // fail too.
    EXPECT_EQ(ApplyGraphFilter(dest, 5), -1);
    EXPECT_EQ(Words(dest), before);
}

TEST_F(FilterTest, ClippingMovesTheDestinationAndTheDivisorCutsTheWidth)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    const int source = Graph(30, 4, Pattern);
    const int dest = Graph(30, 4, [](int, int) { return 0u; });
    // x1 = -10: source column 0 lands on destination column 10.
    ASSERT_EQ(Graphics_Filter_Run(0, source, -1, dest, 0, 5, -10, 0, 5, 4, 0, 0, 0, 0, 0), 0);
    // The rectangle from -10 to 5 keeps source columns 0 to 4, which land on columns 10 to 14. The
    // XOR is the expected invert with alpha kept; columns 9 and 15 guard both ends.
    EXPECT_EQ(FakeD3D11::GraphPixel(dest, 10, 1), Pattern(0, 1) ^ 0x00ffffffu);
    EXPECT_EQ(FakeD3D11::GraphPixel(dest, 9, 1), 0u);
    EXPECT_EQ(FakeD3D11::GraphPixel(dest, 15, 1), 0u);
    // destX = -10: source column 10 lands on destination column 0.
    ASSERT_EQ(Graphics_Filter_Run(0, source, -1, dest, 0, 5, 0, 0, 12, 4, 0, 0, 0, -10, 0), 0);
    EXPECT_EQ(FakeD3D11::GraphPixel(dest, 0, 2), Pattern(10, 2) ^ 0x00ffffffu);
    EXPECT_EQ(FakeD3D11::GraphPixel(dest, 1, 2), Pattern(11, 2) ^ 0x00ffffffu);
    // Only source columns 10 and 11 remain of the twelve, so column 2 is the first one outside the
    // run.
    EXPECT_EQ(FakeD3D11::GraphPixel(dest, 2, 2), 0u);

    const int wide = Graph(100, 8, Pattern);
    const int narrow = Graph(20, 8, [](int, int) { return 0u; });
    // The divisor asked for is rounded up to 2, 4 or 8. It also sets how much source fits a
    // destination 20 wide: 40 columns at 2, 80 at 4, and all 100 at 8. The pair with divisor 4
    // must stay last, because the pixel check below reads its result.
    for (const auto& [asked, divisor] : std::vector<std::pair<int, int>>{{3, 4}, {1, 2}, {100, 8}, {4, 4}}) {
        ASSERT_EQ(Graphics_Filter_Run(0, wide, -1, narrow, 0, 2, 0, 0, 100, 8, 0, 0, 0, 0, 0, asked), 0) << asked;
        EXPECT_EQ(FakeD3D11::g_LastFilterContext.SrcDivNum, divisor) << asked;
        EXPECT_EQ(FakeD3D11::g_LastFilterContext.SrcX2, std::min(100, 20 * divisor)) << asked;
    }
    // The last run (divisor 4) averaged 4 x 4 blocks of the source into 20 x 2 pixels.
    uint32_t average = 0;
    // Pixel (19, 1) covers source columns 76 to 79 and rows 4 to 7. The shift by 4 divides the sum
    // of its 16 pixels.
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = 0;
        for (int y = 4; y < 8; ++y)
            for (int x = 76; x < 80; ++x) sum += (Pattern(x, y) >> shift) & 0xff;
        average |= (sum >> 4) << shift;
    }
    EXPECT_EQ(FakeD3D11::GraphPixel(narrow, 19, 1), average);
    EXPECT_EQ(FakeD3D11::GraphPixel(narrow, 19, 4), 0u) << "no run wrote more than 8 / 2 rows";
}

// A blend graph narrower than the source rectangle cuts nothing: where it has no pixel the blend
// reads a clear one, which leaves the source as it is.
TEST_F(FilterTest, ABlendGraphsSizeBoundsNothing)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    const int source = Graph(20, 4, Pattern);
    const int blend = Graph(8, 4, [](int, int) { return 0xff102030u; });
    const int dest = Graph(20, 4, [](int, int) { return 0x11223344u; });
    ASSERT_EQ(Graphics_Filter_Run(1, source, blend, dest, 255, GRAPH_BLEND_NORMAL, 0, 0, 20, 4, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(FakeD3D11::g_LastFilterContext.SrcX2, 20);
    for (int y = 0; y < 4; ++y) {
        // Under the blend graph: its colour, mixed by 255 x 255 / 65,536 of the way.
        const uint32_t s = Pattern(3, y);
        uint32_t mixed = s & 0xff000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            // Signed values are needed because the blend colour can be the darker one. For red at
            // (3, 0), 9 moves toward 16: (9 * 65,536 + 7 * 65,280) / 65,536 is 15.97, cut to 15.
            const int sc = static_cast<int>((s >> shift) & 0xff), bc = static_cast<int>((0xff102030u >> shift) & 0xff);
            mixed |= static_cast<uint32_t>(((sc << 16) + (bc - sc) * 256 * 255) >> 16) << shift;
        }
        EXPECT_EQ(FakeD3D11::GraphPixel(dest, 3, y), mixed) << y;
        for (int x = 8; x < 20; ++x) EXPECT_EQ(FakeD3D11::GraphPixel(dest, x, y), Pattern(x, y)) << x << "," << y;
    }
}

TEST_F(FilterTest, WorkImagesSpanTexturePiecesAndRunsWorkInPlace)
{
    // The size limits must be in place before Graphics_Initialize. A 61 x 47 graph then exceeds 32
    // in both directions and is split into several pieces.
    FakeD3D11::g_Caps.MaxWidth = 32;
    FakeD3D11::g_Caps.MaxHeight = 32;
    ASSERT_EQ(Graphics_Initialize(), 0);
    const int graph = Graph(61, 47, Pattern);
    ASSERT_GE(Graphics_GetGraphRecord(graph, 1)->DrawInfoCount, 3);
    RASTER_IMAGE image{};
    // The area starts off the piece borders and crosses them, so the 56 x 40 work image must be
    // joined from several pieces. Its pixel (0, 0) is the graph's (5, 7).
    const RECT area{5, 7, 61, 47};
    ASSERT_EQ(Graphics_Filter_ReadGraph(graph, &image, &area), 0);
    bool same = true;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 56; ++x)
            same = same && reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x] ==
                               Pattern(x + 5, y + 7);
    EXPECT_TRUE(same);
    // A successful read hands the work image to the caller, who must release it.
    BaseImage_Release(&image);
    EXPECT_EQ(Graphics_Filter_ReadGraph(12345, &image, nullptr), -1);

    // In place: the invert of the whole graph, through every piece.
    ASSERT_EQ(ApplyGraphFilter(graph, 5), 0);
    std::vector<uint32_t> want;
    for (int y = 0; y < 47; ++y)
        for (int x = 0; x < 61; ++x) want.push_back(Pattern(x, y) ^ 0x00ffffffu);
    EXPECT_EQ(Words(graph), want);
    // A blend run reads the blend graph at the source coordinates.
    const int white = Graph(61, 47, [](int, int) { return 0xffffffffu; });
    // The graph is both blend and destination. Its own colours are selected, and the white source
    // supplies alpha 255, which the graph has already, so the picture must come out unchanged.
    // Reading the blend at other coordinates would shift it.
    ASSERT_EQ(Graphics_Filter_Run(1, white, graph, graph, 255, GRAPH_BLEND_RGBA_SELECT_MIX, 0, 0, 61, 47, 0, 0, 0, 0, 0,
                                  4, 5, 6, 3),
              0);
    EXPECT_EQ(Words(graph), want);
}

TEST_F(FilterTest, TheShaderPathGoesToTheBackEndAndTheSoftwarePathRunsNoPass)
{
    FakeD3D11::g_Caps.Shaders = 1;
    ASSERT_EQ(Graphics_Initialize(), 0);
    Graphics_Filter_ResetCache();
    EXPECT_EQ(g_GraphFilterShaderHandle.GammaTex, -1);
    EXPECT_EQ(g_GraphFilterShaderHandle.Shaders[0], -1);
    const int graph = Graph(8, 8, Pattern);
    const std::vector<uint32_t> before = Words(graph);
    // Drops the calls made while the engine and the graph were set up, leaving those of the filter
    // run.
    FakeD3D11::g_Log.clear();
    ASSERT_EQ(ApplyGraphFilter(graph, 1, 8, 150), 0);
    EXPECT_EQ(Only({"Filter_Begin", "Filter_PreparePass", "Filter_GaussBlur", "Filter_End", "Filter_Finish"}),
              (std::vector<std::string>{"Filter_Begin", "Filter_PreparePass", "Filter_GaussBlur", "Filter_End",
                                        "Filter_Finish"}));
    EXPECT_EQ(Last("Filter_GaussBlur")->Args[1], "8");
    // The deviation is passed in hundredths: 150 reaches the back end as 1.5.
    EXPECT_EQ(Last("Filter_GaussBlur")->Args[2], "1.5");
    EXPECT_EQ(Last("Filter_Finish")->Args[2], "0");
    // Levels keep a gamma-table graph, rebuilt for a new gamma and forgotten when deleted.
    ASSERT_EQ(ApplyGraphFilter(graph, 6, 0, 255, 200, 0, 255), 0);
    const int table = g_GraphFilterShaderHandle.GammaTex;
    ASSERT_GE(table, 0);
    EXPECT_FLOAT_EQ(g_GraphFilterShaderHandle.PrevGamma, 2.0f);
    EXPECT_EQ(FakeD3D11::GraphPixel(table, 255, 0) & 0xff, 255u);
    EXPECT_EQ(FakeD3D11::GraphPixel(table, 64, 0) & 0xff, static_cast<unsigned>(std::pow(64 / 255.0, 0.5) * 255.0));
    Handle_Delete(table);
    // Deleting the table must clear the cached handle, or a later levels run would use a graph
    // that no longer exists.
    EXPECT_EQ(g_GraphFilterShaderHandle.GammaTex, -1);
    // The recording back end logs the shader passes without drawing, so the pixels stay as they
    // were even though the runs returned 0.
    EXPECT_EQ(Words(graph), before);
    Graphics_Terminate();

    // The software path: no pass, -1, nothing changed.
    g_GraphicsSettings.SoftwareOnly = 1;
    ASSERT_EQ(Graphics_Initialize(), 0);
    GRAPH_CREATE_SETTINGS settings;
    Graphics_InitGraphCreateSettings(&settings, 32, 1, 0);
    const int soft = CreateBlankGraph(&settings, 4, 4, 0, 0, nullptr);
    ASSERT_GE(soft, 0);
    // Kind 5 is valid and works on a device without shaders, so this -1 comes from the software
    // path and not from the kind.
    EXPECT_EQ(ApplyGraphFilter(soft, 5), -1);
    EXPECT_EQ(ApplyGraphFilter(soft, 11), -1);
}
