#pragma once
// The command list "UpDate.lst": one command a line, a letter in the first
// column and up to three whitespace-separated fields. The rows keep the file's
// bytes unchanged (Shift-JIS on the target systems).

#include <cstdint>
#include <string>
#include <vector>

struct UpdateCommand {
  char chLetter = 0;      // C, R, I, P, E or N
  std::string strField1;  // empty when the line gave none or the letter keeps none
  std::string strField2;  // I rows only
  std::string strField3;  // I rows only
};

// The rows of the list in file order; rows 0 .. g_nCommandCount - 1 are in use.
// It grows as a list is read, with room for 5000 rows from the first one on
// and more for a longer list, so that no row of a list is ever dropped. (Made
// at program start, 5000 empty rows cost a run's start more than reading a
// list of that length does.)
extern std::vector<UpdateCommand> UpdateList;
extern int32_t g_nCommandCount;

inline constexpr int kUpdateListInitialRows = 5000;
inline constexpr const char* kUpdateListFileName = "UpDate.lst";

// Reads "UpDate.lst" from the current directory into UpdateList and sets
// g_nCommandCount. True when at least one row was stored. When the file cannot
// be opened, the list and the count are left as they were.
bool LoadUpdateList();
