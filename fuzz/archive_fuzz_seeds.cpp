// Writes a small seed corpus for archive_fuzzer into the folder given as the
// only argument: well-formed archives in both layouts and a few damaged ones.

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/pack_builder.h"

using mirelune::testing::PackBuilder;
using mirelune::testing::PackLayout;

// Holds every seed in memory before writing the first, then writes one file per seed and stops at
// the first that fails, leaving the earlier ones in place. The folder must already exist, since
// fopen creates none. Exits with 2 for wrong usage, 1 for a failed write and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  // A base for several seeds below, which change copies of it, so the plain one keeps these three
  // entries.
  PackBuilder three;
  three.Add("bg\\title.bmp", "title").Add("SE\\OK.WAV", "ok").Add("empty", "");
  PackBuilder shiftJis;
  // The second bytes 0x41 and 0x61 are ASCII A and a, so folding case byte by byte makes the first
  // and third names equal although their characters differ.
  shiftJis.Add("\x83\x41.txt", "katakana").Add("\x82\xA0.txt", "hiragana").Add("\x83\x61.TXT", "shadowed");
  // The first of each pair becomes the file name, so it must be unique or a later seed overwrites
  // an earlier one. In index-size-45, two 20-byte records and the five bytes of the tail make 45.
  const std::vector<std::pair<std::string, PackBuilder>> seeds = {
      {"empty-index", PackBuilder()},
      {"one-entry", PackBuilder().Add("a", "alpha")},
      {"three-index-last", three},
      {"three-index-first", PackBuilder(three).SetLayout(PackLayout::kIndexFirst)},
      {"shift-jis-names", shiftJis},
      {"index-size-45", PackBuilder().Add("one", "1").Add("two", "22").SetIndexTail("TAIL!")},
      {"duplicate-names", PackBuilder().Add("same", "first").Add("SAME", "second")},
      {"name-without-nul", PackBuilder().AddStored("bare", "data").Add("next", "n")},
      {"data-beyond-file", PackBuilder(three).Override(1, {.dataSize = 0x7FFFFFFF})},
      {"name-beyond-file", PackBuilder(three).Override(0, {.nameOffset = 0xFFFFFF00})},
      {"index-beyond-file", PackBuilder(three).OverrideIndexSize(0xFFFF)},
      {"other-magic", PackBuilder(three).SetMagic("XXXXXX")},
      // For extract_fuzzer: names that meet the links it plants, and names
      // that climb, end in a dot or name devices.
      {"through-links", PackBuilder()
                            .Add("link\\x.txt", "via a folder link")
                            .Add("real\\deeper\\new\\y.txt", "via a deeper link")
                            .Add("victim.txt", "over a file link")
                            .Add("real\\ok.txt", "fine")},
      {"hostile-names", PackBuilder()
                            .Add("..\\up.txt", "climbs")
                            .Add("a.", "dot")
                            .Add("b \\c.txt", "blank")
                            .Add("CON.txt", "device")
                            .Add("real/../../up2.txt", "climbs")
                            .Add("\x1b[2J", "escape")},
  };
  for (const auto& [name, builder] : seeds) {
    const std::string bytes = builder.Build().bytes;
    // Binary mode keeps Windows from expanding newline bytes within the archive.
    FILE* file = fopen((folder + name).c_str(), "wb");
    // The null test must come first, as fwrite needs an open file. With an element size of 1 the
    // result counts bytes, so a short write shows.
    if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      fprintf(stderr, "cannot write %s%s\n", folder.c_str(), name.c_str());
      return 1;
    }
    fclose(file);
  }
  return 0;
}
