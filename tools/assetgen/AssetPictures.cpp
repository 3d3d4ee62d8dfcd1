// The game's pictures, drawn in code: the title and result screens, the prompts, the top bar, the
// player, its shot, the enemies (sized from the enemy data), the items and the bad items.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "AssetGen.h"

namespace assetgen {

namespace {

// 5x7 dot glyphs, '#' lit.
const std::map<char, const char*>& Glyphs()
{
    // Each string holds seven rows of five dots, top row first, so the dot in column gx of row gy
    // is at gy * 5 + gx. In 'T' the stem starts at index 7, row 1 and column 2. Only the
    // characters listed can be drawn; F, Q and the digits other than 2 and 4 have no glyph, so a
    // new label may need one added.
    static const std::map<char, const char*> glyphs = {
        {'A', ".###.#...##...#######...##...##...#"}, {'B', "####.#...#####.#...##...##...#####."},
        {'C', ".####.#...#....#....#....#.....####"}, {'D', "####.#...##...##...##...##...#####."},
        {'E', "######....####.#....#....#....#####"}, {'G', ".#####....#....#.####...##...#.###."},
        {'H', "#...##...##...#######...##...##...#"}, {'I', ".###...#....#....#....#....#...###."},
        {'J', "..###...#....#....#....##...#.###.."}, {'K', "#...##..#.#.#..##...#.#..#..#.#...#"},
        {'L', "#....#....#....#....#....#....#####"}, {'M', "#...###.###.#.##...##...##...##...#"},
        {'N', "#...###..##.#.##..###...##...##...#"}, {'O', ".###.#...##...##...##...##...#.###."},
        {'P', "####.#...##...#####.#....#....#...."}, {'R', "####.#...##...#####.#.#..#..#.#...#"},
        {'S', ".#####....#.....###.....#....#####."}, {'T', "#####..#....#....#....#....#....#.."},
        {'U', "#...##...##...##...##...##...#.###."}, {'V', "#...##...##...##...##...#.#.#...#.."},
        {'W', "#...##...##...##.#.##.#.###.###...#"}, {'X', "#...##...#.#.#...#...#.#.#...##...#"},
        {'Y', "#...##...#.#.#...#....#....#....#.."}, {'Z', "#####....#...#...#...#...#....#####"},
        {'4', "...#...##..#.#.#..#.#####...#....#."}, {'2', ".###.#...#....#...#...#...#...#####"},
        {' ', "..................................."}, {'-', "...............###................."},
    };
    return glyphs;
}

const Rgba kClear{0, 0, 0, 0};

Rgba Mix(Rgba a, Rgba b, double t)
{
    // The channels are promoted to int, so a falling channel gives a negative difference without
    // wrapping. t has to stay within 0 to 1, or the result may not fit a byte: from 20 to 90, 0.5
    // gives 55.
    auto m = [t](uint8_t x, uint8_t y) { return uint8_t(std::lrint(x + (y - x) * t)); };
    return {m(a.R, b.R), m(a.G, b.G), m(a.B, b.B), m(a.A, b.A)};
}

void TextCentred(Canvas& c, int cx, int y, const std::string& text, int scale, Rgba colour)
{
    // "TOLVAN" at scale 10 is 350 wide, so centring it on 320 starts it at 145.
    c.Text(cx - Canvas::TextWidth(text, scale) / 2, y, text, scale, colour);
}

// A prompt: rounded dark box with light text, clear around it.
Canvas Prompt(int width, int height, const std::string& text, Rgba box, Rgba ink)
{
    Canvas c(width, height, kClear);
    // The two overlapping boxes each leave out 4 pixels on one axis, which keeps the 4x4 corners
    // clear.
    c.FillRect(4, 0, width - 4, height, box);
    c.FillRect(0, 4, width, height - 4, box);
    c.FrameRect(2, 2, width - 2, height - 2, ink);
    // 14 is the text height, seven dots at scale 2; a box 40 high puts the text at y 13.
    TextCentred(c, width / 2, (height - 14) / 2, text, 2, ink);
    return c;
}

Canvas Title()
{
    Canvas c(640, 480);
    // Dividing by 479.0 gives the last row exactly the second colour, and keeps the division from
    // being done in whole numbers.
    for (int y = 0; y < 480; ++y)  // night sky to green field
        c.FillRect(0, y, 640, y + 1, Mix({10, 20, 60, 255}, {0, 90, 60, 255}, y / 479.0));
    // Multiples taken modulo the size scatter the stars the same way on every run, in the upper
    // half only: i = 4 lands on (52, 148).
    for (int i = 0; i < 60; ++i) c.Put((i * 173) % 640, (i * 97) % 240, {230, 230, 255, 255});
    // Drawn after the stars, so it hides those that fall inside it, such as the one at (346, 194).
    c.FillRect(60, 120, 580, 230, {20, 30, 80, 255});
    c.FrameRect(60, 120, 580, 230, {250, 170, 80, 255});
    TextCentred(c, 320, 140, "TOLVAN", 10, {250, 170, 80, 255});
    return c;
}

Canvas Bar()
{
    Canvas c(640, 50, {85, 195, 245, 255});
    c.FillRect(0, 0, 640, 2, {250, 170, 80, 255});  // an orange rim on top
    c.FillRect(0, 48, 640, 50, {85, 115, 205, 255});
    // The last stripe starts at 396 and ends at 404, short of the plain area from 410.
    for (int x = 140; x < 400; x += 16) c.FillRect(x, 12, x + 8, 38, {70, 160, 220, 255});
    // Plain under the gauges (17-123 x 7-43) and the time (420-640 x 10-40).
    c.FillRect(14, 4, 126, 46, {85, 195, 245, 255});
    c.FillRect(410, 4, 638, 46, {85, 195, 245, 255});
    return c;
}

Canvas Player()
{
    Canvas c(32, 32, kClear);
    // Pixels run from 0 to 31, so 15.5 is the true middle. The smaller circle drawn over this one
    // leaves a rim 3 pixels wide.
    c.FillCircle(15.5, 15.5, 15, {40, 60, 160, 255});
    c.FillCircle(15.5, 15.5, 12, {90, 150, 250, 255});
    c.FillRect(12, 6, 20, 26, {240, 240, 255, 255});
    c.FillRect(20, 13, 30, 19, {250, 170, 80, 255});
    return c;
}

Canvas Bullet()
{
    Canvas c(20, 20, kClear);
    c.FillCircle(9.5, 9.5, 9, {255, 250, 200, 255});
    c.FillCircle(9.5, 9.5, 5, {255, 255, 255, 255});
    return c;
}

// Light pictures, so that the enemies' purple tint shows.
Canvas BadItem(int index)
{
    Canvas c(20, 20, kClear);
    const Rgba light{240, 240, 240, 255}, mark{200, 200, 200, 255};
    // The cases follow the order of the file names in MakePictures, so reordering one means
    // reordering the other. Any index above 3 gives the coin.
    switch (index) {
    case 0:  // error: a cross in a circle
        c.FillCircle(9.5, 9.5, 9.5, light);
        for (int i = 5; i < 15; ++i) {
            c.Put(i, i, mark);
            // 19 - i mirrors the first stroke: at i = 5 the two dots are at x 5 and x 14.
            c.Put(19 - i, i, mark);
        }
        break;
    case 1:  // exe: a window
        c.FillRect(1, 3, 19, 17, light);
        c.FillRect(1, 3, 19, 6, mark);
        break;
    case 2:  // hdd: a box with a light
        c.FillRect(0, 5, 20, 15, light);
        c.FillRect(14, 9, 17, 11, mark);
        break;
    case 3:  // a diamond
        for (int y = 0; y < 20; ++y) {
            // w rises from 0 to 9 and falls back to 0, so the first row covers x 9 and 10, and the
            // two middle rows span all 20 pixels.
            const int w = y < 10 ? y : 19 - y;
            c.FillRect(10 - w - 1, y, 10 + w + 1, y + 1, light);
        }
        break;
    default:  // a coin
        c.FillCircle(9.5, 9.5, 9.5, light);
        c.FillCircle(9.5, 9.5, 6, mark);
        break;
    }
    return c;
}

Canvas Item(const std::string& label, Rgba colour)
{
    Canvas c(40, 40, kClear);
    c.FillRect(4, 0, 30, 40, {250, 250, 250, 255});  // a document with a folded corner
    c.FillRect(30, 10, 36, 40, {250, 250, 250, 255});
    for (int i = 0; i < 10; ++i) c.FillRect(30, i, 30 + i + 1, i + 1, {200, 200, 200, 255});
    c.FrameRect(4, 0, 36, 40, {60, 60, 60, 255});
    // The band comes after the frame and runs the full 40 pixels, so it covers the frame's sides
    // in rows 20 to 33 and sticks out past the page.
    c.FillRect(0, 20, 40, 34, colour);
    TextCentred(c, 20, 24, label, 1, {255, 255, 255, 255});
    return c;
}

Canvas Enemy(int kind, int radius)
{
    // The radius comes straight from the data file; the lower limit keeps the canvas at 2x2 or
    // more when it is zero or negative.
    const int size = std::max(2, 2 * radius);
    Canvas c(size, size, kClear);
    const double r = size / 2.0;
    static const Rgba body[] = {{200, 40, 40, 255},  {60, 180, 60, 255},  {40, 120, 220, 255},
                                {230, 180, 60, 255}, {170, 90, 170, 255}, {240, 80, 120, 255}};
    // Kinds count from 1, so kind 1 takes entry 0 and kind 6 entry 5. Adding 6 before the
    // remainder keeps kind 0 from giving a negative index.
    const Rgba colour = body[(kind - 1 + 6) % 6];
    // For a size of 32 the centre is 15.5, the middle of pixels 0 to 31. The coloured circle drawn
    // next is 2 smaller in radius, which leaves this one as a dark outline.
    c.FillCircle(r - 0.5, r - 0.5, r, {20, 20, 20, 255});
    c.FillCircle(r - 0.5, r - 0.5, r - 2, colour);
    // At size 32 each eye is 4 pixels, starting at x 8 and x 16, so the pair lies left of the
    // middle. The minimum of 1 keeps the eyes visible on small enemies.
    const int eye = std::max(1, size / 8);  // eyes looking left, where they walk
    c.FillRect(size / 4, size / 3, size / 4 + eye, size / 3 + eye, {255, 255, 255, 255});
    c.FillRect(size / 2, size / 3, size / 2 + eye, size / 3 + eye, {255, 255, 255, 255});
    return c;
}

Canvas EndBack()
{
    Canvas c(640, 480);
    for (int y = 0; y < 480; ++y) c.FillRect(0, y, 640, y + 1, Mix({30, 10, 40, 255}, {10, 10, 20, 255}, y / 479.0));
    return c;
}

// The result banner; clear where the scores go (the last score at 100, 100, the table below 250).
Canvas Result()
{
    Canvas c(640, 480, kClear);
    // The alpha of 220 is stored in the picture, not blended here, so the banner stays slightly
    // see-through while the opaque letters over it do not.
    c.FillRect(360, 40, 620, 110, {250, 170, 80, 220});
    TextCentred(c, 490, 54, "RESULT", 6, {40, 20, 60, 255});
    c.FillRect(90, 230, 96, 420, {250, 170, 80, 200});
    return c;
}

// Enemy radii by kind from the enemy data (kind, pattern, -, radius, fire), every row a record.
std::map<int, int> EnemyRadii(const std::string& path)
{
    std::map<int, int> radii;
    // A file that cannot be opened gives no lines and so an empty map; MakePictures then falls
    // back to its default radius.
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // Empty fields are dropped, so positions count only the filled ones. The row "1,2,0,24,60"
        // gives kind 1 the radius 24.
        std::vector<int> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            if (!field.empty()) fields.push_back(std::atoi(field.c_str()));
        // The first row of a kind wins and later ones are ignored. A heading in words reads as 0
        // through atoi and fails the range test.
        if (fields.size() >= 4 && fields[0] >= 1 && fields[0] <= 6 && radii.count(fields[0]) == 0)
            radii[fields[0]] = fields[3];
    }
    return radii;
}

}  // namespace

// Pixels lie row by row, the order that At and WritePng rely on when they compute an index.
Canvas::Canvas(int width, int height, Rgba fill) : width_(width), height_(height), pixels_(size_t(width * height), fill) {}

void Canvas::Put(int x, int y, Rgba colour)
{
    // At does no range check, so this test is what lets shapes run over the edge. The pixel is
    // replaced, alpha included; nothing is blended.
    if (x >= 0 && y >= 0 && x < width_ && y < height_) At(x, y) = colour;
}

void Canvas::FillRect(int x0, int y0, int x1, int y1, Rgba colour)
{
    // The end coordinates are excluded, so neighbouring boxes can share an edge value without
    // overlapping, and a box whose end is not beyond its start draws nothing.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) Put(x, y, colour);
}

void Canvas::FrameRect(int x0, int y0, int x1, int y1, Rgba colour)
{
    // Each side is one pixel thick and lies inside the box. The corners are painted twice, which
    // changes nothing because painting replaces.
    FillRect(x0, y0, x1, y0 + 1, colour);
    FillRect(x0, y1 - 1, x1, y1, colour);
    FillRect(x0, y0, x0 + 1, y1, colour);
    FillRect(x1 - 1, y0, x1, y1, colour);
}

void Canvas::FillCircle(double cx, double cy, double r, Rgba colour)
{
    // Testing every canvas pixel keeps the indexes in range, so At can be used directly. With
    // centre 9.5 and radius 9, pixel (1, 9) gives 72.5 against 81 and is drawn, while (0, 9) gives
    // 90.5 and is not.
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) At(x, y) = colour;
}

void Canvas::Text(int x, int y, const std::string& text, int scale, Rgba colour)
{
    for (char ch : text) {
        const auto found = Glyphs().find(ch);
        // The length test keeps the index below within the string; a character that is unknown or
        // has a glyph of another length is left blank.
        if (found != Glyphs().end() && std::strlen(found->second) == 35)
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx)
                    if (found->second[gy * 5 + gx] == '#')
                        FillRect(x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale, colour);
        // Five dots and a gap of one, added for characters without a glyph too, so that the drawn
        // text agrees with TextWidth.
        x += 6 * scale;
    }
}

// The gap after the last character is taken off: "BACK" at scale 2 is 4 * 12 - 2 = 46. An empty
// text gives a negative width.
int Canvas::TextWidth(const std::string& text, int scale) { return int(text.size()) * 6 * scale - scale; }

bool MakePictures(const std::string& folder, const std::string& enemyData)
{
    const std::string img = folder + "/img/";
    // After the first failure the && chain skips drawing and writing the rest, while files already
    // written stay. The title can go without alpha because its gradient fills the whole canvas
    // with opaque pixels.
    bool ok = WritePng(img + "title/title.png", Title(), false);
    ok = ok && WritePng(img + "title/start2.png", Prompt(240, 40, "PRESS Z", {20, 30, 80, 230}, {255, 255, 255, 255}), true);
    ok = ok && WritePng(img + "end/endback.png", EndBack(), true);
    ok = ok && WritePng(img + "end/result1.png", Result(), true);
    ok = ok && WritePng(img + "end/back.png", Prompt(160, 40, "BACK", {60, 20, 80, 230}, {255, 255, 255, 255}), true);
    ok = ok && WritePng(img + "bar.png", Bar(), false);
    ok = ok && WritePng(img + "Player.png", Player(), true);
    ok = ok && WritePng(img + "bullet.png", Bullet(), true);
    // The position in this list is the index passed to BadItem, which picks the shape.
    static const char* const badItems[] = {"error", "exe", "hdd", "kda", "nensyu"};
    for (int i = 0; i < 5; ++i) ok = ok && WritePng(img + "BadItem/" + badItems[i] + ".png", BadItem(i), true);
    static const struct {
        const char* File;
        const char* Label;
        Rgba Colour;
    } items[] = {{"png", "PNG", {40, 140, 60, 255}}, {"bmp", "BMP", {40, 90, 170, 255}},
                 {"jpg", "JPG", {180, 120, 30, 255}}, {"mp4", "MP4", {170, 40, 40, 255}},
                 {"avi", "AVI", {120, 40, 150, 255}}, {"wmv", "WMV", {30, 130, 140, 255}}};
    for (const auto& item : items) ok = ok && WritePng(img + "item/" + item.File + ".png", Item(item.Label, item.Colour), true);
    // Listed by kind from 1 to 6, the same order as the body colours in Enemy.
    static const char* const enemies[] = {"cyber", "elf", "fish", "head", "worm", "cyber2"};
    const std::map<int, int> radii = EnemyRadii(enemyData);
    for (int kind = 1; kind <= 6; ++kind) {
        const auto found = radii.find(kind);
        // A kind missing from the data still gets a picture, 32x32 from the radius 16, so the set
        // of files is the same with any data.
        const int radius = found != radii.end() ? found->second : 16;
        ok = ok && WritePng(img + "enemy/" + enemies[kind - 1] + ".png", Enemy(kind, radius), true);
    }
    return ok;
}

}  // namespace assetgen
