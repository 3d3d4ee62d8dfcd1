// The high-score table: the five best scores (frames survived), best first, kept in
// "ハイスコア.dat" in the current directory as five little-endian 32-bit ints.
#pragma once

extern int HighScores[5];
extern int HighScoreRank;                   // where the last inserted score entered (0-4), or 5
extern int LastScore;                       // the last score given to InsertHighScore
extern int ScoreFontSmall, ScoreFontLarge;  // sizes 24 and 40, kept for the whole run

// Reads the file: whole entries only, the rest 0 (all 0 when it is missing); an entry below 0 (a
// damaged file) reads as 0, and the table is put best first. Rank 5. Creates the two score fonts.
void LoadHighScores();
// Enters the score (below equal ones) and rewrites the file through the library, which writes a
// temporary file beside it and then replaces it (in place where no temporary can be made); when
// that fails the old file stays, the library logs the failure and the table in memory keeps the
// score.
void InsertHighScore(int score);
// The last entered score in the large font, then the table in the small one, the row where the
// last score entered in orange.
void DrawHighScores();
