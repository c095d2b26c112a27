// The main window's import of files the readers cannot take as they stand:
// a file gone between the options dialog and the reader says so instead of
// showing an empty view, and a DXF drawing on layer "0" alone is read.
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "platform/ui/testing/answer.h"
#include "quorin/import/dxfitem.h"
#include "quorin/ui/PatCutLoad.h"
#include "quorin/ui/ocdsel.h"
#include "quorin/ui/sellayer.h"
#include "quorin/ui/sellayersfc.h"
#include "quorin/ui/tests/mainform_fixture.h"
#include "quorin/ui/tests/scripteddialogs.h"

namespace {

constexpr int kWaitMs = 60000;  // a safety net only; every wait ends on its event

QString U(const char* s) { return QString::fromUtf8(s); }

class MainFormImport : public MainFormTest {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Opens the file through the import command; `dialog` runs inside the
  // options dialog and closes it.
  void Open(TForm_Main& f, const std::string& path, std::function<void()> dialog) {
    Scripted(f).importfile = [path] { return path; };
    plat::ui::answer_next(&f, std::move(dialog));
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
    // Takes the kind's dialog to OK, calling `gone` once the dialog has read
    // the file and before OK starts the reader.
    std::function<void(TForm_Main&, const std::function<void()>& gone)> ok;
  };
  const std::vector<Case> cases = {
      {"gone.dxf", "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n8\r\nA\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n",
       [](TForm_Main& m, const std::function<void()>& gone) {
         TForm_SelectLayer& d = m.SelectLayerForm();
         d.Enumerator()->WaitFor();
         d.PullLayers();
         ASSERT_EQ(d.CheckListBox1->count(), 1);
         d.CheckListBox1->item(0)->setCheckState(Qt::Checked);
         gone();
         d.Button1->click();
       }},
      {"gone.sfc", "#1=layer_feature('A')\r\n", [](TForm_Main& m, const std::function<void()>& gone) {
         gone();
         m.SelectLayerSFCForm().Button1->click();
       }},
      {"gone.ocd", "brd=X&dat=X:1000:1000:1:0:0:0:0:0:0", [](TForm_Main& m, const std::function<void()>& gone) {
         gone();
         m.OcdSelectForm().Button1->click();
       }},
      {"gone.pcb", "[LayerDef]\r\n1:NAME=Solder,\r\n[DrawItems]\r\n",
       [](TForm_Main& m, const std::function<void()>& gone) {
         gone();
         m.PatCutLoadForm().Button1_Ok->click();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Write(c.file, c.bytes);
    const std::size_t before = boxes_.shown().size();
    Open(f, path, [&] { c.ok(f, [&] { std::filesystem::remove(path); }); });
    WaitIdle(f);
    EXPECT_FALSE(f.ReaderRunning());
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
  Open(f, path, [&f] {
    TForm_SelectLayer& d = f.SelectLayerForm();
    d.Enumerator()->WaitFor();
    d.PullLayers();
    EXPECT_EQ(d.CheckListBox1->count(), 0);
    d.Button1->click();  // a click on a disabled button does nothing
    if (d.isVisible()) d.Button2->click();
  });
  WaitIdle(f);
  EXPECT_EQ(f.Drawing().Count(), 1);
  EXPECT_TRUE(boxes_.shown().empty());
}

}  // namespace
