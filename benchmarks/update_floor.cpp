// The floor of an update run: the reads and writes that any implementation
// must do to apply a bundle, done as plainly as the system allows, for the
// whole-run benchmark to measure the updater against.
//
//   update_floor PLAN BUNDLE INSTALL FOLDER_TEXT [--durable] [--log-per-line]
//
// PLAN is the floor plan that tools/synthetic_game.py writes beside the case;
// it says, row by row, which inputs are read and what is written (see the
// comment there). Every input is read once, in pieces of 1 MiB into one
// buffer; archives are opened once and their header, index and names read at
// their first use (neighbouring names in one read, gaps of up to 4 KiB read
// through); every added entry appends its name, its data and a whole
// new index and rewrites the header, and every redirected entry appends its
// data and rewrites its 20-byte record. FOLDER_TEXT is the folder text the
// updater was given, for the install-log lines. The install folder ends up
// byte for byte as the updater leaves it. With --durable everything it wrote
// is on the disk when it ends, in the cheapest way the system offers: on
// Linux one flush of the install folder's whole file system (syncfs) at the
// end; on Windows, which has no such call for a program without
// administrator rights, FlushFileBuffers on each file it wrote before
// closing it. That is the floor of a durable run.
//
// The install log's lines go through one descriptor kept open for the whole
// run. With --log-per-line each line is written the way the updater must
// write it: the log opened for reading and closed (a log that cannot be read
// gets no line), then opened for appending, its last byte read (a final
// Ctrl-Z would give way to the line; the generated logs end with none), the
// line written and the log closed, so that every line is in the file system
// when the next file is made.
//
// The Windows build (update_floor.exe) does the same with Win32 calls
// (floor_files.h), with Windows paths for BUNDLE and INSTALL: the floor of
// the Windows program under Wine.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "benchmarks/floor_files.h"

namespace {

using namespace mirelune::floor_files;

constexpr size_t kPiece = 1 << 20;
std::vector<char> g_buffer(kPiece);
std::string g_bundle;
std::string g_install;

// A path of the plan (slashes) under one of the two folders, as the system spells it.
std::string Under(const std::string& folder, const std::string& path) {
  std::string joined = folder + kSeparator + path;
  std::replace(joined.begin() + static_cast<std::ptrdiff_t>(folder.size()), joined.end(), '/', kSeparator);
  return joined;
}

std::string PathOf(const std::string& spec) {
  if (spec.rfind("B:", 0) == 0) return Under(g_bundle, spec.substr(2));
  if (spec.rfind("I:", 0) == 0) return Under(g_install, spec.substr(2));
  Fail("bad path " + spec);
}

// A source: a loose file of the bundle, or a stretch of a pack (kept open).
struct Source {
  File fd{};
  uint64_t offset = 0;
  uint64_t size = 0;
  bool owned = false;
};

std::map<std::string, File> g_packs;

Source OpenSource(const std::string& spec) {
  Source source;
  if (spec.rfind("P:", 0) == 0) {
    // P:pack:offset:size
    size_t last = spec.rfind(':');
    size_t middle = spec.rfind(':', last - 1);
    const std::string pack = Under(g_bundle, spec.substr(2, middle - 2));
    auto found = g_packs.find(pack);
    if (found == g_packs.end()) found = g_packs.emplace(pack, OpenForReading(pack)).first;
    source.fd = found->second;
    source.offset = std::strtoull(spec.c_str() + middle + 1, nullptr, 10);
    source.size = std::strtoull(spec.c_str() + last + 1, nullptr, 10);
    return source;
  }
  const std::string path = PathOf(spec);
  source.fd = OpenForReading(path);
  source.size = SizeOf(source.fd, path);
  source.owned = true;
  return source;
}

void CloseSource(Source& source) {
  if (source.owned) Close(source.fd);
}

// Reads a source once; with `to` open, writes each piece there from `at` on.
uint64_t Stream(const Source& source, const File* to, uint64_t at, const std::string& what) {
  for (uint64_t done = 0; done < source.size;) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(kPiece, source.size - done));
    ReadExactly(source.fd, g_buffer.data(), piece, source.offset + done, what);
    if (to != nullptr) WriteExactly(*to, g_buffer.data(), piece, at + done, what);
    done += piece;
  }
  return source.size;
}

#pragma pack(push, 1)
struct Header {
  char magic[6];
  uint8_t reserved[10];
  uint32_t indexOffset;
  uint32_t indexSize;
};
struct Record {
  uint32_t nameOffset, nameLength, dataOffset, dataSize, reserved;
};
#pragma pack(pop)

struct Archive {
  File fd{};
  Header header{};
  std::vector<Record> records;
  uint64_t length = 0;
  bool written = false;
};

std::map<std::string, Archive> g_archives;

// Opens an archive at its first use and reads what any lookup needs: the
// header, the index and every name.
Archive& ArchiveOf(const std::string& spec) {
  const std::string path = PathOf(spec);
  auto found = g_archives.find(path);
  if (found != g_archives.end()) return found->second;
  Archive archive;
  archive.fd = OpenForChanging(path);
  archive.length = SizeOf(archive.fd, path);
  ReadExactly(archive.fd, reinterpret_cast<char*>(&archive.header), sizeof archive.header, 0, path);
  archive.records.resize(archive.header.indexSize / sizeof(Record));
  ReadExactly(archive.fd, reinterpret_cast<char*>(archive.records.data()), archive.records.size() * sizeof(Record),
              archive.header.indexOffset, path);
  std::vector<std::pair<uint64_t, uint64_t>> names;
  for (const Record& record : archive.records) names.emplace_back(record.nameOffset, record.nameLength);
  std::sort(names.begin(), names.end());
  std::vector<char> run;
  for (size_t first = 0; first < names.size();) {
    uint64_t start = names[first].first;
    uint64_t end = start + names[first].second;
    size_t last = first + 1;
    // Gaps of up to 4 KiB are read through: one read of a few kilobytes
    // costs less than another call, and with names beside small entries
    // this is what keeps the reads few.
    while (last < names.size() && names[last].first <= end + 4096) {
      end = std::max(end, names[last].first + names[last].second);
      ++last;
    }
    run.resize(end - start);
    ReadExactly(archive.fd, run.data(), run.size(), start, path);
    first = last;
  }
  return g_archives.emplace(path, std::move(archive)).first->second;
}

// One install-log line as the updater writes it, opening the log anew.
void AppendLogLine(const std::string& log, const std::string& line) {
  Close(OpenForReading(log));
  File file = OpenForReadingAndAppending(log);
  const uint64_t size = SizeOf(file, log);
  char last = 0;
  if (size > 0) ReadExactly(file, &last, 1, size - 1, log);
  if (last == '\x1a') Fail("a Ctrl-Z at the end of " + log);
  if (!Append(file, line.data(), line.size())) Fail("log");
  Close(file);
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool durable = false;
  bool logPerLine = false;
  bool usage = argc < 5;
  for (int i = 5; i < argc; ++i) {
    if (std::strcmp(argv[i], "--durable") == 0) {
      durable = true;
    } else if (std::strcmp(argv[i], "--log-per-line") == 0) {
      logPerLine = true;
    } else {
      usage = true;
    }
  }
  if (usage) {
    std::fprintf(stderr, "usage: %s PLAN BUNDLE INSTALL FOLDER_TEXT [--durable] [--log-per-line]\n", argv[0]);
    return 2;
  }
  g_bundle = argv[2];
  g_install = argv[3];
  const std::string folder = argv[4];

  FILE* plan = std::fopen(argv[1], "rb");
  if (plan == nullptr) Fail(argv[1]);
  std::string text;
  for (size_t got; (got = std::fread(g_buffer.data(), 1, g_buffer.size(), plan)) > 0;)
    text.append(g_buffer.data(), got);
  std::fclose(plan);
  std::vector<std::vector<std::string>> steps;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) steps.push_back(Fields(text.substr(start, end - start)));
    start = end + 1;
  }

  const std::string logPath = Under(g_install, "Setup.log");
  File log{};
  bool logOpen = false;
  bool logged = false;
  for (const std::vector<std::string>& step : steps) {
    const std::string& op = step[0];
    if (op == "read") {
      Source source = OpenSource(step[1]);
      Stream(source, nullptr, 0, step[1]);
      CloseSource(source);
    } else if (op == "copy") {
      Source source = OpenSource(step[1]);
      const std::string to = PathOf(step[2]);
      File file = CreateEmpty(to);
      Stream(source, &file, 0, to);
      if (durable) FlushEach(file, to);
      Close(file);
      CloseSource(source);
    } else if (op == "log") {
      const std::string line = "F\t" + folder + step[1] + "\r\n";
      logged = true;
      if (logPerLine) {
        AppendLogLine(logPath, line);
        continue;
      }
      if (!logOpen) {
        log = OpenForAppending(logPath);
        logOpen = true;
      }
      if (!Append(log, line.data(), line.size())) Fail("log");
    } else if (op == "entry") {
      Archive& archive = ArchiveOf(step[1]);
      const Record& record = archive.records.at(std::stoul(step[2]));
      Source data{archive.fd, record.dataOffset, record.dataSize, false};
      Stream(data, nullptr, 0, step[1]);
    } else if (op == "redirect") {
      Archive& archive = ArchiveOf(step[1]);
      archive.written = true;
      const size_t row = std::stoul(step[2]);
      Source source = OpenSource(step[3]);
      Record& record = archive.records.at(row);
      record.dataOffset = static_cast<uint32_t>(archive.length);
      record.dataSize = static_cast<uint32_t>(Stream(source, &archive.fd, archive.length, step[1]));
      archive.length += record.dataSize;
      CloseSource(source);
      WriteExactly(archive.fd, reinterpret_cast<const char*>(&record), sizeof record,
                   archive.header.indexOffset + row * sizeof(Record), step[1]);
    } else if (op == "add") {
      Archive& archive = ArchiveOf(step[1]);
      archive.written = true;
      const std::string& name = step[2];
      Record record{};
      record.nameOffset = static_cast<uint32_t>(archive.length);
      record.nameLength = static_cast<uint32_t>(name.size() + 1);
      WriteExactly(archive.fd, name.c_str(), name.size() + 1, archive.length, step[1]);
      archive.length += name.size() + 1;
      Source source = OpenSource(step[3]);
      record.dataOffset = static_cast<uint32_t>(archive.length);
      record.dataSize = static_cast<uint32_t>(Stream(source, &archive.fd, archive.length, step[1]));
      archive.length += record.dataSize;
      CloseSource(source);
      archive.records.push_back(record);
      const size_t indexBytes = archive.records.size() * sizeof(Record);
      WriteExactly(archive.fd, reinterpret_cast<const char*>(archive.records.data()), indexBytes, archive.length,
                   step[1]);
      archive.header.indexOffset = static_cast<uint32_t>(archive.length);
      archive.header.indexSize = static_cast<uint32_t>(indexBytes);
      archive.length += indexBytes;
      WriteExactly(archive.fd, reinterpret_cast<const char*>(&archive.header.indexOffset), 8,
                   offsetof(Header, indexOffset), step[1]);
    } else {
      Fail("unknown step " + op);
    }
  }
  if (logOpen) {
    if (durable) FlushEach(log, "Setup.log");
    Close(log);
  } else if (logged && durable && kFlushesEachFile) {
    // Written line by line: the log is flushed once, as the updater does.
    log = OpenForAppending(logPath);
    FlushEach(log, "Setup.log");
    Close(log);
  }
  for (auto& [path, archive] : g_archives) {
    if (durable && archive.written) FlushEach(archive.fd, path);
    Close(archive.fd);
  }
  for (auto& [path, fd] : g_packs) Close(fd);
  if (durable) FlushAtEnd(g_install);
  return 0;
}
