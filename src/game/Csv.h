// The game's comma-separated data files: reading a file into rows of fields, and the shape check
// the loaders make with its message boxes.
#pragma once

#include <string>
#include <vector>

using CsvRow = std::vector<std::string>;

// The file's non-empty lines (CR LF ends a line, at most 999 bytes a read), each split at ",".
// A file that cannot be opened shows "ファイルが存在していないか名前が間違っています" and gives no rows.
std::vector<CsvRow> LoadCsvFile(const char* path);
// The fields of the text between delimiter characters; empty fields are dropped.
std::vector<std::string> SplitString(const std::string& text, const char* delimiters);
// The loaders' check of what was read: "中身が空です" for no rows, "データの形式が違います" when the first
// row does not have `fields` fields; shown with the caption. The rows are used either way.
void CheckCsvShape(const std::vector<CsvRow>& rows, size_t fields, const char* caption);
// atoi of a row's column (1-based).
int CsvInt(const CsvRow& row, size_t column);
