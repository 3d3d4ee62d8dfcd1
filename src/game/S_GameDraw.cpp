// The play scene's picture: the scrolling grid, the sprites, the top bar with its gauges and the
// elapsed time.
#include <climits>

#include "GameCalls.h"
#include "S_Game.h"

namespace {

// A coordinate truncated toward zero; beyond the int range (a data file's far-off spawn point),
// its nearest end.
int Truncate(double v) { return v <= INT_MIN ? INT_MIN : v >= INT_MAX ? INT_MAX : int(v); }

// Centred at the object's centre truncated toward zero, unscaled, unrotated, with transparency.
void DrawSprite(double x, double y, int image)
{
    // Truncation toward zero makes 10.9 draw at 10 and -10.9 at -10.
    g_GameCalls.DrawGraphRotated(Truncate(x), Truncate(y), 1.0, 0.0, image, 1, 0);
}

}  // namespace

// Later drawing covers earlier drawing, so the bar and gauges come after the sprites and hide
// those that reach the top of the screen. Draw also advances the clocks, so it must run once per
// frame.
void S_Game::Draw()
{
    const GAME_CALLS& g = g_GameCalls;
    DrawGrid();
    if (player.life > 0) DrawPlayer();
    g.DrawGraphAt(0, 0, baseImage, 0);
    DrawEnemies();
    DrawItems();
    g.SetDrawTint(185, 80, 185);
    DrawEnemyShots();
    // The tint stays in force until changed; without this reset the bar and the text would be
    // tinted too.
    g.SetDrawTint(255, 255, 255);
    g.DrawRectangle(0, 0, 640, 50, g.PackScreenColor(85, 115, 205), 1);
    g.DrawRectangle(2, 2, 638, 48, g.PackScreenColor(85, 195, 245), 1);
    g.DrawGraphAt(0, 0, barImage, 0);
    DrawGauges();
    // Shows seconds at 60 frames each, zero-padded to nine characters: frame 90 gives
    // "time00001.500". The clock runs on after the player's death, while FramesAlive stops.
    g.DrawFormattedTextToHandle(420, 10, g.PackScreenColor(255, 255, 255), timeFont, "time%09.3f", frameCount / 60.0);
    if (player.life > 0) ++FramesAlive;
    ++frameCount;
}

void S_Game::DrawGrid()
{
    const GAME_CALLS& g = g_GameCalls;
    GridBackground& grid = this->grid;
    const int cell = grid.cellSize;
    const int d = grid.scrollCounter / grid.scrollDivisor;
    // With 24-pixel cells this gives 28 columns and 21 rows. The spare column covers the right
    // edge while the grid is shifted: at shift 23 the last cell ends at 649.
    for (int a = 0; (a - 1) * cell <= 640; ++a) {
        for (int b = 0; b * cell <= 480; ++b) {
            unsigned int fill = g.PackScreenColor(0, 40, 20);
            const unsigned int line = g.PackScreenColor(0, 80, 60);
            // The left side is 0 to 6, so a threshold above 6 leaves the grid plain and 0 tints it
            // all. Cell a = 1, b = 1 gives 5 and is tinted at threshold 5 or less.
            if ((a * b * (b + 1) + b + 2 * a) % 7 >= grid.tintThreshold)
                fill = g.PackScreenColor(((grid.tintSeed + a) % 3) * 7, ((grid.tintSeed + a + b) % 3) * 7 + 30,
                                         ((grid.tintSeed + b) % 3) * 7 + 20);
            const int x1 = a * cell - d, y1 = b * cell, x2 = (a + 1) * cell - d, y2 = (b + 1) * cell;
            g.DrawRectangle(x1, y1, x2, y2, fill, 1);
            g.DrawRectangle(x1, y1, x2, y2, line, 0);
        }
    }
    ++grid.scrollCounter;
    // Within one scroll cycle the pattern changes when the counter reaches 18 and 36.
    if (grid.scrollCounter % 18 == 0) {
        grid.tintSeed = g.GetRandomNumber(20);
        grid.tintThreshold = g.GetRandomNumber(7);
    }
    // At 48 the shift would be 24, one whole cell, so restarting at 0 keeps the grid lines
    // continuous.
    if (grid.scrollCounter / grid.scrollDivisor == cell) grid.scrollCounter = 0;
}

void S_Game::DrawPlayer()
{
    DrawSprite(player.x, player.y, player.image);
    for (const Shot& shot : player.shots) DrawSprite(shot.x, shot.y, shot.image);
}

void S_Game::DrawEnemies()
{
    for (const Enemy& enemy : enemies) DrawSprite(enemy.x, enemy.y, enemy.image);
}

void S_Game::DrawItems()
{
    for (const Item& item : items) DrawSprite(item.x, item.y, item.image);
}

void S_Game::DrawEnemyShots()
{
    for (const Shot& shot : enemyShots) DrawSprite(shot.x, shot.y, shot.image);
}

void S_Game::DrawGauges()
{
    const GAME_CALLS& g = g_GameCalls;
    const int e = player.energy, l = player.life;
    g.DrawRectangle(17, 7, 123, 43, player.panelColor, 1);
    // The frame is two pixels larger than the life bar on each side, so at life 0 it would still
    // be 4 pixels wide; hence the test.
    if (l != 0) g.DrawRectangle(18, 8, l + 22, 42, player.fullColor, 0);
    g.DrawRectangle(20, 10, l + 20, 40, player.lifeColor, 1);
    // Drawn over the life bar, so the part between energy and life stays in the life colour:
    // energy 60 and life 100 show it from x = 80 to 120.
    g.DrawRectangle(20, 10, e + 20, 40, e == l ? player.fullColor : player.energyColor, 1);
}
