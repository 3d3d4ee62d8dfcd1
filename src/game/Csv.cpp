// Reading the game's CSV files through the library's File handles.
#include "Csv.h"

#include <cstdlib>
#include <cstring>

#include "GameCalls.h"
#include "ViRez.h"

// Reads until the end of the file or a negative read result, which ends the loop with the rows
// gathered so far. A line longer than the buffer arrives in several reads and so becomes several
// rows.
std::vector<CsvRow> LoadCsvFile(const char* path)
{
    std::vector<CsvRow> rows;
    const int handle = ViRez::OpenFileHandle(path, 0);
    if (handle == 0) g_GameCalls.MessageBox("ファイルが存在していないか名前が間違っています", "読み込みエラー");
    char buffer[1000];
    while (ViRez::IsFileHandleAtEnd(handle) == 0) {
        if (ViRez::ReadFileHandleLine(buffer, sizeof buffer, handle) < 0) break;
        if (buffer[0] != '\0') rows.push_back(SplitString(buffer, ","));
    }
    ViRez::DeleteAnyHandle(handle);
    return rows;
}

// Every character of delimiters separates on its own. Dropped empty fields shift the later ones
// left: "3,,7" gives "3" and "7", so 7 is column 2.
std::vector<std::string> SplitString(const std::string& text, const char* delimiters)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < text.size()) {
        const size_t found = text.find_first_of(delimiters, start);
        if (found == std::string::npos) {
            fields.push_back(text.substr(start));
            break;
        }
        if (found != start) fields.push_back(text.substr(start, found - start));
        start = found + 1;
    }
    return fields;
}

void CheckCsvShape(const std::vector<CsvRow>& rows, size_t fields, const char* caption)
{
    // The empty test must come first, because the shape test reads rows[0].
    if (rows.empty())
        g_GameCalls.MessageBox("中身が空です", caption);
    else if (rows[0].size() != fields)
        g_GameCalls.MessageBox("データの形式が違います", caption);
}

// The column must lie between 1 and the row's size; nothing here checks it.
int CsvInt(const CsvRow& row, size_t column) { return std::atoi(row[column - 1].c_str()); }
