// The layer lists of the import dialogs: the DXF layer scan, against the
// reader too, and the PCB [LayerDef] entries.
#include "quorin/import/layerlist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "quorin/import/dxfread.h"

namespace {

// A DXF text from (code, value) pairs.
std::string Dxf(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  std::string s;
  for (const auto& [c, v] : pairs) s += std::string(c) + "\r\n" + v + "\r\n";
  return s;
}

// Returns the names in the order the scan reports them, repeats included, so a layer reported
// twice would show. The empty second argument means that nothing asks the scan to stop.
std::vector<std::string> Scan(const std::string& text) {
  std::vector<std::string> names;
  ScanDxfLayers(text, {}, [&](const std::string& n) { names.push_back(n); });
  return names;
}

TEST(DxfLayerScan, ListsTheLayersEntitiesUseOnceInOrderOfFirstUse) {
  const std::string text = Dxf({{"0", "SECTION"}, {"2", "TABLES"},
                                {"0", "LAYER"},   {"8", "Unused"},     // defined only
                                {"0", "ENDSEC"},  {"0", "SECTION"},    {"2", "BLOCKS"},
                                {"0", "LINE"},    {"8", "B"},          {"0", "ENDSEC"},
                                {"0", "SECTION"}, {"2", "ENTITIES"},   {"0", "LINE"},
                                {"8", "0"},       {"0", "LINE"},       {"8", "A"},
                                {"0", "POLYLINE"}, {"8", "P"},         {"0", "VERTEX"},
                                {"8", "V"},       {"0", "SEQEND"},     {"8", "P"},
                                {"0", "CIRCLE"},  {"8", "B"},          {"0", "TEXT"},
                                {"8", "a"},       {"0", "ENDSEC"},     {"0", "EOF"}});
  // B comes first because the LINE in BLOCKS counts as use, and its later CIRCLE doesn't list it
  // again. "Unused" is only defined in TABLES, "0" is never listed, V is on a VERTEX and so
  // belongs to its POLYLINE, and "a" is a different layer from "A".
  EXPECT_EQ(Scan(text), (std::vector<std::string>{"B", "A", "P", "a"}));
}

TEST(DxfLayerScan, EndsQuietlyOnABadCodeAndIgnoresAnOddLastLine) {
  const std::string head = Dxf({{"0", "SECTION"}, {"  2", "ENTITIES"}, {"0", "LINE"}, {"8", "A"}});
  // The code "x8" ends the scan, so the well-formed LINE on C after it is not seen, and A, found
  // earlier, stays listed. The padded code "  2" in head is accepted.
  EXPECT_EQ(Scan(head + "x8\r\nB\r\n0\r\nLINE\r\n8\r\nC\r\n"), (std::vector<std::string>{"A"}));
  EXPECT_EQ(Scan(head + "8"), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(Scan("").empty());
  bool asked = false;
  std::vector<std::string> names;
  // exchange returns the old value, so the first question is answered false and each later one
  // true. The scan therefore starts, then stops at its second look.
  ScanDxfLayers(head, [&] { return std::exchange(asked, true); },
                [&](const std::string& n) { names.push_back(n); });
  EXPECT_TRUE(names.empty());  // stopped before the first entity's layer
}

TEST(DxfLayerScan, OkNeedsACheckedLayerOrADrawingOnLayer0Alone) {
  struct Case {
    int listed, checked;
    bool done, layer0, ok;
  };
  const Case cases[] = {
      {2, 1, false, false, true},  {2, 0, true, true, false},  // other layers: one must be checked
      {0, 0, true, true, true},                                // layer "0" is all there is
      {0, 0, false, true, false},                              // the scan may still list more
      {0, 0, true, false, false},                              // nothing to read at all
  };
  // Once a layer is listed, the OK button depends on a checked one alone, even while the scan
  // runs. With none listed it needs a finished scan that met layer "0".
  for (const Case& c : cases)
    EXPECT_EQ(DxfLayerOkEnabled(c.listed, c.checked, c.done, c.layer0), c.ok)
        << c.listed << " " << c.checked << " " << c.done << " " << c.layer0;
  // The return value says whether an entity lies on layer "0", the fourth argument above. A LINE
  // inside BLOCKS counts; a definition in TABLES does not.
  EXPECT_TRUE(ScanDxfLayers(Dxf({{"0", "SECTION"}, {"2", "BLOCKS"}, {"0", "LINE"}, {"8", "0"}}), {},
                            [](const std::string&) {}));
  EXPECT_FALSE(ScanDxfLayers(Dxf({{"0", "SECTION"}, {"2", "TABLES"}, {"0", "LAYER"}, {"8", "0"}}), {},
                             [](const std::string&) {}));
}

// A name runs from NAME= to the next comma. Without that comma, or without NAME=, the entry is
// just the number and a colon, as "3:" for NAME=Silk. Section heads match by exact case and allow
// blanks after the bracket but not inside it. A number that can't be read returns false and ends
// the list, keeping the entries before it.
TEST(PcbLayerList, ReadsTheLayerDefSectionOnly) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"[LayerDef]\r\n1:NAME=Solder,1\r\n8:NAME=Drill,\r\n[Other]\r\n2:NAME=X,\r\n", true,
       {"1:Solder", "8:Drill"}},
      {"[LayerDef]\n3:NAME=Silk\n", true, {"3:"}},
      {"[LayerDef]\n4:COLOR=1\n\n5:NAME=Top,C=2\n", true, {"4:", "5:Top"}},
      {"[LayerDef ]\n1:NAME=A,\n[layerdef]\n2:NAME=B,\n", true, {}},
      {"[LayerDef] \t\r\n1:NAME=A,\r\n[Other]\t\r\n2:NAME=B,\r\n", true, {"1:A"}},  // as the reader's heads
      {"[Header]\nVERSION=2\n", true, {}},
      {"[LayerDef]\n1:NAME=A,\nx:NAME=B,\n2:NAME=C,\n", false, {"1:A"}},
      // A line without ':' is layer -1 and the list goes on past it.
      {"[LayerDef]\n1:NAME=A,\nNAME=B,\n2:NAME=C,\n", true, {"1:A", "-1:B", "2:C"}},
      {"[LayerDef]\nCOLOR=1\nNAME=Silk\n", true, {"-1:", "-1:"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> entries;
    EXPECT_EQ(PcbLayerEntries(c.text, entries), c.ok) << c.text;
    EXPECT_EQ(entries, c.entries) << c.text;
  }
}

// An entry's number is the text before its first colon, so "12:x:y" gives 12, and an entry without
// a colon gives -1. That is how looking for layer -1 finds "なし" at index 0, while a result of -1
// means no entry matches. Of two entries for layer 7 the first wins, index 2 and not 4.
TEST(PcbLayerList, EntryNumbersAndTheIndexOfALayer) {
  const std::vector<std::string> list{"なし", "1:Solder", "7:Outline", "8:Drill", "7:Again"};
  EXPECT_EQ(LayerEntryNumber("なし"), -1);
  EXPECT_EQ(LayerEntryNumber("12:x:y"), 12);
  EXPECT_EQ(FindLayerIndex(list, -1), 0);
  EXPECT_EQ(FindLayerIndex(list, 7), 2);
  EXPECT_EQ(FindLayerIndex(list, 8), 3);
  EXPECT_EQ(FindLayerIndex(list, 2), -1);
}

// ---- the layer scan against the reader ------------------------------------------------

// The same files through the dialog's scan thread and the reader: the listed
// layers are exactly those the reader takes more from, and with them all
// chosen it reads what it reads with every layer the file names.
TEST(DxfLayerScan, ListsWhatTheReaderTakesWhateverTheBlanks) {
  // Makes a horizontal entity from x 0 to x 5 at height y. Giving each a different y keeps the
  // lines of one file from lying on top of each other.
  auto entity = [](const char* kind, const char* layer, double y) {
    return std::string("0\r\n") + kind + "\r\n8\r\n" + layer + "\r\n10\r\n0\r\n20\r\n" + std::to_string(y) +
           "\r\n11\r\n5\r\n21\r\n" + std::to_string(y) + "\r\n";
  };
  // everylayer also holds names the scan must leave out, such as V of the vertices and X outside
  // any section. Layer "0" is not in it, because the reader takes that layer without being asked.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> everylayer;  // every layer name the file uses
  };
  const std::string lines = entity("LINE", "A", 0) + entity("LINE", "B", 1) + entity("LINE", "0", 2);
  const std::vector<Case> cases = {
      {"plain", "0\r\nSECTION\r\n2\r\nENTITIES\r\n" + lines + "0\r\nENDSEC\r\n0\r\nEOF\r\n", {"A", "B"}},
      {"blanks after names", "0\r\nSECTION \r\n2\r\nENTITIES \r\n" + lines + "0\r\nENDSEC \r\n0\r\nEOF \r\n",
       {"A", "B"}},
      {"tabs and padded codes",
       "  0\r\n\tSECTION\r\n  2\r\nENTITIES\t\r\n" + lines + "  0\r\nENDSEC\r\n  0\r\nEOF\r\n", {"A", "B"}},
      {"padded entity names",
       "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nPOLYLINE \r\n8\r\nP\r\n0\r\nVERTEX \r\n8\r\nV\r\n10\r\n0\r\n20\r\n0\r\n"
       "0\r\nVERTEX \r\n8\r\nV\r\n10\r\n1\r\n20\r\n0\r\n0\r\nSEQEND \r\n8\r\nP\r\n" +
           entity("LINE ", "A", 3) + "0\r\nENDSEC\r\n0\r\nEOF\r\n",
       {"P", "V", "A"}},
      {"blocks with blanks",
       "0\r\nSECTION\r\n2\r\nBLOCKS \r\n0\r\nBLOCK\r\n8\r\n0\r\n2\r\nK\r\n10\r\n0\r\n20\r\n0\r\n" + entity("LINE", "0", 0) +
           "0\r\nENDBLK\r\n8\r\n0\r\n0\r\nENDSEC\r\n0\r\nSECTION\r\n2\r\nENTITIES \r\n0\r\nINSERT\r\n8\r\n0\r\n2\r\nK\r\n"
           "10\r\n50\r\n20\r\n0\r\n" + entity("LINE", "C", 4) + "0\r\nENDSEC\r\n0\r\nEOF\r\n",
       {"C"}},
      {"entities outside any section",
       "0\r\nSECTION\r\n2\r\nENTITIES\r\n" + entity("LINE", "A", 0) + "0\r\nENDSEC\r\n" + entity("LINE", "X", 1) +
           "0\r\nEOF\r\n",
       {"A", "X"}},
  };
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/qlayscanXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/d.dxf";
    // Binary mode keeps the line ends as given. The stream is a temporary, so the file is flushed
    // and closed at the end of this statement, before the scan opens it.
    std::ofstream(path, std::ios::binary) << c.text;
    TDXFLAYERENUM scan(path);
    scan.Start();
    scan.WaitFor();
    // Taken after WaitFor, so the list is complete.
    const std::vector<std::string> listed = scan.TakeNames();
    // Runs the reader's body directly on this thread with a fresh reader and item list, so each
    // count depends on the chosen layers alone.
    auto read = [&](const std::vector<std::string>& layers) {
      TDXFITEMS items;
      TDXFREAD r;
      r.filename = path;
      r.items = &items;
      r.layers = layers;
      r.Execute();
      EXPECT_EQ(r.error, 0);
      return items.Count();
    };
    // With no layer chosen the reader still takes layer "0", so this count is what each listed
    // layer has to add to.
    const int base = read({});
    // Equal counts show that the names the scan left out, V or X, bring nothing more. The loop
    // below checks the other direction: each listed layer alone has to raise the count above base.
    EXPECT_EQ(read(listed), read(c.everylayer)) << "a layer the reader takes is missing from the list";
    for (const std::string& l : listed) EXPECT_GT(read({l}), base) << "listed but never read: " << l;
    EXPECT_EQ(scan.UsesLayer0(), base > 0);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
