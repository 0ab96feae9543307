/*
 * Parses the list line by line into slots that a later load reuses, so g_nCommandCount, not the
 * vector's size, marks the rows in use.
 */
#include "engine/update_list.h"

#include <limits>
#include <new>

#include "engine/list_line.h"
#include "engine/text_file.h"

std::vector<UpdateCommand> UpdateList;

bool LoadUpdateList() {
  mirelune::TextFileReader reader;
  if (!reader.Open(kUpdateListFileName)) return false;

  g_nCommandCount = 0;
  char line[mirelune::kListLineBufferSize];
  while (reader.ReadLine(line, mirelune::kListLineBufferSize)) {
    const size_t n = static_cast<size_t>(g_nCommandCount);
    if (n == static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      // A list this long cannot be counted; refuse it rather than drop rows.
      g_nCommandCount = 0;
      return false;
    }
    try {
      if (UpdateList.capacity() < static_cast<size_t>(kUpdateListInitialRows)) {
        UpdateList.reserve(kUpdateListInitialRows);
      }
      if (UpdateList.size() <= n) UpdateList.resize(n + 1);
    } catch (const std::bad_alloc&) {
      // A zero count keeps the rows already read from passing as a complete list.
      g_nCommandCount = 0;
      return false;
    }
    UpdateCommand& row = UpdateList[n];
    // The slot may still hold an earlier load's text.
    row.strField1.clear();
    row.strField2.clear();
    row.strField3.clear();
    // A line not stored leaves the count alone: at count 2, the next line fills row 2 again.
    if (mirelune::StoreListRow(mirelune::ParseListLine(line), row)) ++g_nCommandCount;
  }
  return g_nCommandCount > 0;
}
