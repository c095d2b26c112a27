// stkgen - writes the stroke-font file at build time from a LibreCAD stroke font.
//
//   stkgen <font.lff> <out.stk> [<coverage.txt>]
//
// The metrics are those of the KST32B font (a 32-unit cell of 10 LFF units,
// baseline 3 units up, capitals 25 units tall), so the text height of a
// drawing is the height of its capitals, as in DXF.
#include <cstdio>
#include <string>

#include "platform/text/text.h"
#include "quorin/import/stkgen/lff.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: stkgen font.lff out.stk [coverage.txt]\n");
    return 2;
  }
  std::string text;
  if (!plat::read_file(argv[1], text)) {
    std::fprintf(stderr, "stkgen: cannot read %s\n", argv[1]);
    return 1;
  }
  stkgen::LffFont font = stkgen::ParseLff(text);
  stkgen::Coverage cov;
  std::string stk = stkgen::BuildStk(font, {0.9375, 7.8125, 10.0}, &cov);
  if (!plat::write_file_atomic(argv[2], stk)) {
    std::fprintf(stderr, "stkgen: cannot write %s\n", argv[2]);
    return 1;
  }
  std::string report = "single-byte codes: " + std::to_string(cov.single_byte) +
                       "\nJIS rows 1-8 (symbols, kana, Latin, Greek, Cyrillic): " + std::to_string(cov.symbols) +
                       "\nJIS level-1 kanji: " + std::to_string(cov.kanji1) +
                       "\nJIS level-2 kanji: " + std::to_string(cov.kanji2) +
                       "\nother two-byte codes: " + std::to_string(cov.other) + "\nASCII without a glyph:";
  for (const auto& s : cov.missing_ascii) report += " " + s;
  report += "\n";
  if (argc > 3) plat::write_file_atomic(argv[3], report);
  std::printf("stkgen: %s (%zu bytes)\n%s", argv[2], stk.size(), report.c_str());
  return 0;
}
