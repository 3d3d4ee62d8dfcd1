// The asset generator's shared pieces: an RGBA canvas with a few drawing helpers, and the writers
// of PNG, WAV and Ogg Vorbis files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

struct Rgba {
    uint8_t R = 0, G = 0, B = 0, A = 255;
};

class Canvas {
public:
    Canvas(int width, int height, Rgba fill = {0, 0, 0, 0});
    int Width() const { return width_; }
    int Height() const { return height_; }
    Rgba& At(int x, int y) { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
    const std::vector<Rgba>& Pixels() const { return pixels_; }

    void Put(int x, int y, Rgba colour);  // clipped
    void FillRect(int x0, int y0, int x1, int y1, Rgba colour);  // [x0, x1) x [y0, y1)
    void FrameRect(int x0, int y0, int x1, int y1, Rgba colour);
    void FillCircle(double cx, double cy, double r, Rgba colour);
    // Text in the generator's 5x7 capitals and digits, each dot scale x scale pixels.
    void Text(int x, int y, const std::string& text, int scale, Rgba colour);
    static int TextWidth(const std::string& text, int scale);

private:
    int width_, height_;
    std::vector<Rgba> pixels_;
};

// Writes an 8-bit RGBA (alpha 1) or RGB (alpha 0) PNG. Returns false on failure.
bool WritePng(const std::string& path, const Canvas& canvas, bool alpha);
// Writes 16-bit PCM mono WAV.
bool WriteWav(const std::string& path, int rate, const std::vector<float>& samples);
// Writes stereo Ogg Vorbis (left and right the same) with a fixed stream serial.
bool WriteOgg(const std::string& path, int rate, const std::vector<float>& samples, int serial);

// Everything, below the game's folder; enemyData is the game's "EnemyData.csv" (for the enemy
// sizes). Returns false when a file could not be written.
bool MakePictures(const std::string& folder, const std::string& enemyData);
bool MakeSounds(const std::string& folder);

}  // namespace assetgen
