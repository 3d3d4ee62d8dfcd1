// The generated game files: the same bytes on every run, pictures of the sizes the game needs,
// sounds the library decodes, and the title music looping seamlessly into its body at 6 s.
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "SoundFixture.h"
#include "sound/VqSoundConvert.h"

using namespace ViRez;

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged on any platform. A file that cannot be opened gives an
// empty string rather than an error, so a caller notices it only by the contents.
std::string Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The keys are paths relative to root, so two trees in different folders compare equal when their
// file names and contents match. Folders are walked but not entered in the map, so an empty one
// leaves no trace.
std::map<std::string, std::string> Tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = Bytes(entry.path());
    return files;
}

// The return type needs its namespace, because plain Bytes is the reading function above.
soundtest::Bytes FileData(const std::string& file)
{
    const std::string bytes = Bytes(file);
    return soundtest::Bytes(bytes.begin(), bytes.end());
}

// Passes the output folder and then the enemy table to the generator through the shell. The single
// quotes keep paths with spaces in one piece. Only exit status 0 counts as success.
bool Generate(const std::string& folder)
{
    const std::string command = std::string("'") + VQ_ASSETGEN + "' '" + folder + "' '" + VQ_GAME_DATA + "/EnemyData.csv'";
    return std::system(command.c_str()) == 0;
}

// Pixels are four bytes each, row after row without padding, so pixel (x, y) starts at (y * width
// + x) * 4. A width of 0 marks a picture that could not be read.
struct Picture {
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<uint8_t> rgba;
};

Picture ReadPng(const fs::path& file)
{
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0) return p;
    // Must be read before the next line: asking for RGBA output overwrites the format, and from
    // then on an opaque picture would seem to have alpha too.
    p.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    // The size macro works from the format in the image record, so the buffer is sized only after
    // RGBA has been chosen.
    p.rgba.resize(PNG_IMAGE_SIZE(image));
    // A fresh Picture is returned here, since p already holds a sized buffer and perhaps some
    // rows.
    if (png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr) == 0) return Picture();
    p.width = int(image.width);
    p.height = int(image.height);
    return p;
}

class AssetsTest : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a
        // half-made tree.
        ASSERT_TRUE(Generate(root_ + "/a"));
    }
};

}  // namespace

TEST_F(AssetsTest, TwoRunsGiveTheSameBytes)
{
    ASSERT_TRUE(Generate(root_ + "/b"));
    const auto a = Tree(root_ + "/a"), b = Tree(root_ + "/b");
    // The count also catches a generator that writes nothing: two empty trees would pass the
    // comparison below.
    EXPECT_EQ(a.size(), 33u);
    EXPECT_TRUE(a == b);
}

TEST_F(AssetsTest, PicturesHaveTheSizesTheGameNeeds)
{
    const struct {
        const char* file;
        int width, height;
        bool alpha;
    } cases[] = {
        {"img/title/title.png", 640, 480, false}, {"img/bar.png", 640, 50, false},     {"img/Player.png", 32, 32, true},
        {"img/bullet.png", 20, 20, true},         {"img/BadItem/kda.png", 20, 20, true}, {"img/item/wmv.png", 40, 40, true},
        {"img/enemy/cyber.png", 40, 40, true},    {"img/enemy/head.png", 48, 48, true}, {"img/title/start2.png", 240, 40, true},
        {"img/end/result1.png", 640, 480, true},  {"img/end/back.png", 160, 40, true},
    };
    for (const auto& c : cases) {
        const Picture p = ReadPng(root_ + "/a/" + c.file);
        EXPECT_EQ(p.width, c.width) << c.file;
        EXPECT_EQ(p.height, c.height) << c.file;
        EXPECT_EQ(p.alpha, c.alpha) << c.file;
    }
    const Picture bar = ReadPng(root_ + "/a/img/bar.png");
    // Fatal, because a failed read leaves rgba empty and the indexing below would run past it.
    ASSERT_EQ(bar.width, 640);
    EXPECT_EQ(bar.rgba[0], 250);  // row 0 orange
    EXPECT_EQ(bar.rgba[1], 170);
    EXPECT_EQ(bar.rgba[2], 80);
    const Picture result = ReadPng(root_ + "/a/img/end/result1.png");
    ASSERT_EQ(result.width, 640);
    // The + 3 picks the alpha byte of pixel (150, y); for y = 100 that is byte (64000 + 150) * 4 +
    // 3 = 256603.
    for (int y : {100, 139, 250, 400})  // clear where the scores are written
        EXPECT_EQ(result.rgba[(size_t(y) * 640 + 150) * 4 + 3], 0) << y;
}

TEST_F(AssetsTest, SoundsDecodeWithTheirLengths)
{
    const struct {
        const char* file;
        double minSeconds, maxSeconds;
    } cases[] = {
        {"sound/Title.ogg", 6.5, 181},       {"sound/no2(mastered).ogg", 11.5, 181}, {"sound/Result.ogg", 1, 181},
        {"sound/endSE.ogg", 0.5, 5},         {"sound/ItemGet.wav", 0.05, 2},         {"sound/Beep.wav", 0.05, 2},
        {"sound/Shot4(Short).wav", 0.05, 2}, {"sound/Shot2(Long).wav", 0.05, 2},
    };
    for (const auto& c : cases) {
        soundtest::MemorySound s(FileData(root_ + "/a/" + c.file));
        // Fatal, as the length below divides by the byte rate of the format that Setup has found.
        ASSERT_EQ(s.Setup(), 0) << c.file;
        // Decoded bytes over bytes per second: at 44,100 Hz, 16-bit stereo, 1,058,400 bytes /
        // 176,400 are 6 s.
        const double seconds =
            double(SoundConvert_GetTotalBytes(&s.State)) / double(s.State.Format.nAvgBytesPerSec);
        EXPECT_GT(seconds, c.minSeconds) << c.file;
        EXPECT_LT(seconds, c.maxSeconds) << c.file;
        EXPECT_FALSE(s.ReadAll().empty()) << c.file;
    }
}

TEST_F(AssetsTest, TheTitleMusicContinuesAtSixSecondsAfterItsEnd)
{
    const std::string path = root_ + "/a/sound/Title.ogg";
    soundtest::MemorySound decoded(FileData(path));
    ASSERT_EQ(decoded.Setup(), 0);
    // Decoded once outside the player, as the reference that the played samples must match one for
    // one.
    const soundtest::Bytes pcmBytes = decoded.ReadAll();
    std::vector<int16_t> pcm(pcmBytes.size() / 2);
    std::memcpy(pcm.data(), pcmBytes.data(), pcm.size() * 2);
    // Counts frames, not samples: pcm holds left and right in turn, hence the * 2 wherever a frame
    // position indexes it.
    const size_t total = pcm.size() / 2;

    ASSERT_EQ(Sound_Initialize(), 0);
    const int handle = LoadSoundFromFile(path.c_str(), 3, -1);
    ASSERT_NE(handle, -1);
    // The comparison is exact, so the volume must leave the samples unscaled.
    SetSoundVolumeToHandle(255, handle);
    // The position is in milliseconds: 6000 ms at 44,100 Hz is frame 264,600, where the second
    // comparison starts.
    ASSERT_EQ(SetSoundLoopPosToHandle(6000, handle), 0);
    ASSERT_EQ(PlaySoundToHandle(handle, 3, 1), 0);
    std::vector<int16_t> out;
    // Renders the whole piece and one second more, so that the output runs across the loop point.
    for (size_t frames = total + 44100; frames > 0;) {
        // The stream is topped up before each step of at most 441 frames (10 ms), so that playback
        // does not run out of decoded data.
        Sound_RefillAllStreams();
        const size_t step = std::min<size_t>(frames, 441);
        const std::vector<int16_t> part = PlatformTest::RenderAudio(int(step));
        out.insert(out.end(), part.begin(), part.end());
        frames -= step;
    }
    // Fatal, because both comparisons take their ranges from this length.
    ASSERT_EQ(out.size(), (total + 44100) * 2);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(total * 2), pcm.begin())) << "the first pass";
    EXPECT_TRUE(std::equal(out.begin() + long(total * 2), out.end(), pcm.begin() + 264600 * 2)) << "from 6.000 s";
    EXPECT_EQ(DeleteGraphOrSoundHandle(handle, 0), 0);
}
