#include "tests/apps/mirelune-bundle/version_pair.h"

#include <random>

#include "tests/support/pack_builder.h"

namespace mirelune::testing {

namespace {

std::string Bytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

}  // namespace

VersionPairFiles GeneratedVersionPair(uint32_t seed) {
  std::mt19937 random(seed);
  VersionPairFiles pair;
  FileTree& o = pair.oldFiles;
  FileTree& n = pair.newFiles;

  // Loose files: unchanged, changed (other size, same size, to empty), new
  // (also empty, also in a folder with a Japanese name).
  o["readme.txt"] = n["readme.txt"] = "Mirelune\r\n";
  o["data\\Config.INI"] = "volume=3\r\n";
  n["data\\Config.INI"] = "volume=5\r\nvoice=on\r\n";
  o["data\\same_size.bin"] = Bytes(random, 4096);
  n["data\\same_size.bin"] = o["data\\same_size.bin"];
  n["data\\same_size.bin"][2048] ^= 0x5A;
  o["data\\was_full.dat"] = Bytes(random, 300);
  n["data\\was_full.dat"] = "";
  n["empty.dat"] = "";
  o["docs\\manual.txt"] = n["docs\\manual.txt"] = "manual\r\n";
  n["docs\\" + kSjisKoshin + ".txt"] = "1.1\r\n";
  o[kSjisHyo + "\\" + kSjisA + ".txt"] = "a";
  n[kSjisHyo + "\\" + kSjisA + ".txt"] = "b";
  // Larger than the pieces files are compared and copied in, changed in the last byte.
  o["data\\bgm\\track01.ogg"] = Bytes(random, 3 * 1024 * 1024 + 17);
  n["data\\bgm\\track01.ogg"] = o["data\\bgm\\track01.ogg"];
  n["data\\bgm\\track01.ogg"].back() ^= 0x01;
  // The install's own log is never compared.
  o["Setup.log"] = "F\tC:\\Games\\readme.txt\r\n";
  n["Setup.log"] = "";

  // A folder of generated files, some changed, some new.
  for (int i = 0; i < 24; ++i) {
    const std::string name = "data\\gen\\File" + std::to_string(i) + (i % 3 == 0 ? ".DAT" : ".dat");
    const std::string content = Bytes(random, random() % 2000);
    o[name] = content;
    switch (random() % 3) {
      case 0: n[name] = content; break;
      case 1: n[name] = Bytes(random, random() % 2000 + 1); break;
      default: n[name] = content + "+"; break;
    }
  }
  for (int i = 0; i < 5; ++i) n["data\\gen\\Added" + std::to_string(i) + ".bin"] = Bytes(random, random() % 500);

  // An archive compared entry by entry: unchanged, changed (same and other
  // size), added, a mixed-case name, a Japanese name, an empty entry, a large
  // entry, and a shadowed duplicate that both versions hold.
  const std::string big = Bytes(random, 2 * 1024 * 1024 + 5);
  std::string bigChanged = big;
  bigChanged[1024 * 1024 + 3] ^= 0x10;
  const std::string common = Bytes(random, 700);
  std::string commonChanged = common;
  commonChanged[0] ^= 1;
  o["data\\script.hrv"] = PackBuilder()
                             .Add("scene01.txt", "one")
                             .Add("SCENE01.TXT", "dead entry")
                             .Add("Scene02.TXT", "two")
                             .Add(kSjisA + ".txt", "katakana")
                             .Add("common.bin", common)
                             .Add("movie.bin", big)
                             .Add("blank.txt", "")
                             .Build()
                             .bytes;
  n["data\\script.hrv"] = PackBuilder()
                             .SetLayout(PackLayout::kIndexFirst)
                             .Add("scene01.txt", "one")
                             .Add("SCENE01.TXT", "dead entry")
                             .Add("Scene02.TXT", "two, longer now")
                             .Add(kSjisA + ".txt", "katakana")
                             .Add("common.bin", commonChanged)
                             .Add("movie.bin", bigChanged)
                             .Add("blank.txt", "no longer empty")
                             .Add("new01.txt", "added")
                             .Add("scene\\" + kSjisKoshin + ".txt", "added in a folder")
                             .Build()
                             .bytes;
  // An archive that changes nothing, and one that only NEW has (a new file).
  o["data\\graphic.hrv"] = n["data\\graphic.hrv"] = PackBuilder().Add("title.bmp", "BM").Build().bytes;
  n["data\\voice.hrv"] = PackBuilder().Add("v001.wav", "RIFF").Build().bytes;
  return pair;
}

}  // namespace mirelune::testing
