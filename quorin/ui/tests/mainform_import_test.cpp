// The main window's import of files the readers cannot take as they stand:
// a file gone between the options dialog and the reader says so instead of
// showing an empty view, and a DXF drawing on layer "0" alone is read. The
// options dialogs open on the window's values and their origin answers place
// what was read. A part the DXF reader leaves out is named.
#include <QTest>
#include <filesystem>
#include <fstream>

#include "quorin/import/dxfitem.h"
#include "quorin/ui/tests/mainform_fixture.h"
#include "quorin/ui/tests/scripteddialogs.h"

namespace {

constexpr int kWaitMs = 60000;  // a safety net only; every wait ends on its event

class MainFormImport : public MainFormTest {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Opens the file through the import command.
  void Open(TForm_Main& f, const std::string& path) {
    Scripted(f).importfile = [path] { return path; };
    f.Action_OpenExecute();
  }
  static void WaitIdle(TForm_Main& f) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Session().State.Busy; }, kWaitMs));
  }
};

TEST_F(MainFormImport, AFileThatCannotBeReadSaysSo) {
  TForm_Main& f = StartedForm();
  struct Case {
    const char* file;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"gone.dxf", "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n8\r\nA\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n"},
      {"gone.sfc", "#1=layer_feature('A')\r\n"},
      {"gone.ocd", "brd=X&dat=X:1000:1000:1:0:0:0:0:0:0"},
      {"gone.pcb", "[LayerDef]\r\n1:NAME=Solder,\r\n[DrawItems]\r\n"},
  };
  // Each kind's dialog answers OK after the file went.
  std::string path;
  auto gone = [&path] { return std::filesystem::remove(path); };
  TScriptedDialogs& d = Scripted(f);
  d.selectlayer = d.selectlayersfc = [&](TLayerImportOptions& o) {
    o.LayerNames = {"A"};
    return gone();
  };
  d.ocdselect = [&](TOcdImportOptions&) { return gone(); };
  d.patcutload = [&](TPcbImportOptions&) { return gone(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    path = Write(c.file, c.bytes);
    const std::size_t before = boxes_.shown().size();
    Open(f, path);
    WaitIdle(f);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(f.Session().ReaderRunning());
    EXPECT_FALSE(f.Session().DrawingHidden);
    ASSERT_EQ(boxes_.shown().size(), before + 1);  // one message, not a second about a template
    EXPECT_EQ(boxes_.shown().back().text, U("読み込みに失敗しました"));
    EXPECT_EQ(boxes_.shown().back().icon, plat::ui::MsgIcon::Error);
    EXPECT_EQ(f.Drawing().Count(), 0);
  }
}

TEST_F(MainFormImport, ADxfDrawingOnLayer0AloneIsRead) {
  TForm_Main& f = StartedForm();
  const std::string path = Write("zero.dxf",
                                 "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n8\r\n0\r\n10\r\n0\r\n20\r\n0\r\n11\r\n"
                                 "10\r\n21\r\n5\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n");
  // The layer dialog lists no layer and answers OK with none chosen.
  Scripted(f).selectlayer = [](TLayerImportOptions& o) { return o.LayerNames.empty(); };
  Open(f, path);
  WaitIdle(f);
  EXPECT_EQ(f.Drawing().Count(), 1);
  EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(MainFormImport, ADxfInsertionStretchedUnevenlyIsLeftOutAndSaidSo) {
  TForm_Main& f = StartedForm();
  // A ring inserted twice as wide as high, beside a line that is read.
  const std::string path = Write("stretched.dxf",
                                 "0\r\nSECTION\r\n2\r\nBLOCKS\r\n0\r\nBLOCK\r\n8\r\n0\r\n2\r\nRING\r\n10\r\n0\r\n"
                                 "20\r\n0\r\n0\r\nCIRCLE\r\n8\r\n0\r\n10\r\n0\r\n20\r\n0\r\n40\r\n3\r\n0\r\nENDBLK\r\n"
                                 "0\r\nENDSEC\r\n0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nINSERT\r\n8\r\n0\r\n2\r\nRING\r\n"
                                 "10\r\n5\r\n20\r\n5\r\n41\r\n2\r\n42\r\n1\r\n0\r\nLINE\r\n8\r\n0\r\n10\r\n0\r\n20\r\n0\r\n"
                                 "11\r\n10\r\n21\r\n0\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n");
  Scripted(f).selectlayer = [](TLayerImportOptions&) { return true; };
  Open(f, path);
  WaitIdle(f);
  ASSERT_EQ(f.Drawing().Count(), 1);
  EXPECT_EQ(f.Drawing().GetItem(0)->kind, TDXFITEMKIND::Line);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown().back().text,
            U("ブロック(RING)の読み込みに失敗しました\nX尺度とY尺度が異なるため円弧が楕円になります"));
  EXPECT_EQ(boxes_.shown().back().icon, plat::ui::MsgIcon::Error);
}

TEST_F(MainFormImport, TheOptionsOpenOnTheWindowsValuesAndTheOriginAnswersPlaceTheDrawing) {
  TForm_Main& f = StartedForm();
  f.PcbImportDefaults = {2, 3, 4, 5, false};
  const std::string dxf = Write("o.dxf",
                                "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n8\r\nA\r\n10\r\n3\r\n20\r\n4\r\n11\r\n"
                                "13\r\n21\r\n9\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n");
  const std::string sfc =
      Write("o.sfc", "DATA;\r\n/*SXF\r\n#1=layer_feature('A')\r\n#2=line_feature('1','1','1','1','3','4','13','9')\r\n"
                     "SXF*/\r\nENDSEC;\r\n");
  const std::string ocd = Write("o.ocd",
                                "cnt=1&brd=PLATE&dat=BOARD:100000:80000:1:1:500:3000:0:0:0,"
                                "0:50000:40000:0:1500:4000:2000:500");
  Write("ocdconf/PLATE.ini", "[config]\r\nname=Plate\r\nxyspeed=300\r\ntoolwidth=3\r\n");
  TScriptedDialogs& d = Scripted(f);
  bool origin = false;  // the answer of the case that runs
  int asked = 0;
  d.selectlayer = [&](TLayerImportOptions& o) {
    ++asked;
    EXPECT_EQ(o.FileName, dxf);
    EXPECT_EQ(o.Angle, 0);
    o.LayerNames = {"A"};
    o.OrgAdjust = origin;
    return true;
  };
  d.selectlayersfc = [&](TLayerImportOptions& o) {
    ++asked;
    EXPECT_EQ(o.FileName, sfc);
    o.LayerNames = {"A"};
    o.OrgAdjust = origin;
    return true;
  };
  d.ocdselect = [&](TOcdImportOptions& o) {
    ++asked;
    EXPECT_EQ(o.Angle, 0);
    EXPECT_TRUE(o.AutoOrigin);
    o.AutoOrigin = origin;
    return true;
  };
  struct Case {
    const std::string* file;
    bool origin;
    double x, y;  // the offset after the read; (7, 7) is the one before it
  };
  const Case cases[] = {
      {&dxf, true, 3, 4}, {&dxf, false, 7, 7}, {&sfc, true, 3, 4},
      {&sfc, false, 7, 7}, {&ocd, true, -5, -5}, {&ocd, false, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.file + (c.origin ? " origin" : " as drawn"));
    f.Settings.offsetx = f.Settings.offsety = 7;
    origin = c.origin;
    asked = 0;
    Open(f, *c.file);
    WaitIdle(f);
    EXPECT_EQ(asked, 1);
    EXPECT_GT(f.Drawing().Count(), 0);
    EXPECT_DOUBLE_EQ(f.Settings.offsetx, c.x);
    EXPECT_DOUBLE_EQ(f.Settings.offsety, c.y);
  }

  // The board's layers open as the window's defaults give them.
  const std::string pcb = Write("o.pcb", "[LayerDef]\r\n2:NAME=Solder,\r\n[DrawItems]\r\n");
  std::vector<int> layers;
  bool mirror = true;
  d.patcutload = [&](TPcbImportOptions& o) {
    EXPECT_EQ(o.FileName, pcb);
    layers = {o.LayerPattern, o.LayerHole, o.LayerOuter, o.LayerOther};
    mirror = o.HReverse;
    return false;
  };
  Open(f, pcb);
  EXPECT_EQ(layers, (std::vector<int>{2, 3, 4, 5}));
  EXPECT_FALSE(mirror);
  EXPECT_FALSE(f.Session().State.Busy);
}

}  // namespace
