// The program's dialogs: each command opens its real form, scripted answers
// take the forms' place, and a drawing converts through the real conversion
// dialog.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/text/text.h"
#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/app/importrules.h"
#include "quorin/app/viewpaint.h"
#include "quorin/model/cutcond.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/tap.h"
#include "quorin/ui/PatConvAttr.h"
#include "quorin/ui/PatCutLoad.h"
#include "quorin/ui/SliceProp.h"
#include "quorin/ui/dxfconf.h"
#include "quorin/ui/dxfofs.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/ocdconf.h"
#include "quorin/ui/ocdsel.h"
#include "quorin/ui/plane.h"
#include "quorin/ui/sellayer.h"
#include "quorin/ui/sellayersfc.h"
#include "quorin/ui/slope.h"
#include "quorin/ui/tapform.h"
#include "quorin/ui/tests/mainform_fixture.h"
#include "ui_TForm_DxfConf.h"

namespace {

constexpr int kWaitMs = 60000;  // a safety net only; every wait ends on its event

class Wiring : public MainFormTest {
 protected:
  TForm_Main& WiredForm() {
    TForm_Main& f = StartedForm();
    f.SetDialogs(std::make_unique<TFormDialogs>(f));
    return f;
  }
  static TFormDialogs& Forms(TForm_Main& f) { return dynamic_cast<TFormDialogs&>(f.Dialogs()); }
  // The window shown and its conversion dialog open, on a template of its own.
  TForm_DxfConf* OpenConversion(TForm_Main& f) {
    WriteTemplate("shop");
    f.Settings.templatename = "shop";
    f.show();
    f.Action_ConvExecute();
    TForm_DxfConf* conv = Forms(f).DxfConfForm();
    EXPECT_TRUE(conv->isVisible());
    return conv;
  }
  // The next modal dialog: its title is noted while it shows, then it is
  // cancelled the way Escape would.
  static void CancelWhenShown(QDialog* d, QString& seen) {
    plat::ui::answer_next(d, [d, &seen] {
      seen = d->isVisible() ? d->windowTitle() : QString();
      d->reject();
    });
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A template whose 256 colours convert with cut type automatic.
  void WriteTemplate(const std::string& name, const std::string& colour2 = {}) {
    TCUTCONDITION c = TCUTCONDITION::Defaults();
    c.convert = true;
    c.cuttype = -1;
    c.toolwidth = 1.0;
    std::string text = "[CONF]\r\n";
    for (int n = 0; n < 256; ++n)
      text += "COLOR" + std::to_string(n) + "=" + (n == 2 && !colour2.empty() ? colour2 : ConditionToColourValue(c)) + "\r\n";
    Write("Template/" + name + ".ct", text);
  }
};

TEST_F(Wiring, EachCommandOpensItsRealDialogAndCancelChangesNothing) {
  TForm_Main& f = WiredForm();
  WriteTemplate("shop");
  f.Settings.templatename = "shop";
  struct Case {
    const char* title;
    QDialog* form;
    std::function<bool()> run;  // true: the caller saw OK
  };
  bool ignoreinner = true;
  TTapEntry entry{};
  bool tapauto = false;
  TCUTCONDITION c = TCUTCONDITION::Defaults();
  TCUTCONDITION before = c;
  bool keep = false;
  TFormDialogs& forms = Forms(f);
  TDxfConfPropertyDialogs& prop = forms.DxfConfForm()->PropertyDialogs;
  const Case cases[] = {
      {"タップ設定", forms.TapForm(), [&] { f.Action_TapEditExecute(); return false; }},
      {"雄ネジ設定", forms.TapForm(), [&] { f.Action_TapOEditExecute(); return false; }},
      {"変換設定", forms.DxfConfForm(), [&] { f.Action_DxfConfExecute(); return false; }},
      {"基板切削パラメータ", forms.PatConvAttrForm(), [&] { f.Action_ConfPCBExecute(); return false; }},
      {"変換値の微調整", forms.OcdConfForm(), [&] { return f.Dialogs().OcdConf("shop", c); }},
      {"面切削のプロパティ", forms.PlaneForm(), [&] { return f.Dialogs().PlaneProp(ignoreinner); }},
      {"タップ設定", forms.TapForm(), [&] { return f.Dialogs().TapProp(0, entry); }},
      {"すり割りプロパティー", forms.SlicePropForm(), [&] { return f.Dialogs().SlotProp(c, keep); }},
      {"タップ設定", forms.TapForm(), [&] { return prop.tap(0, entry, tapauto); }},
      {"面切削のプロパティ", forms.PlaneForm(), [&] { return prop.plane(ignoreinner); }},
      {"斜面のプロパティ", forms.SlopeForm(), [&] { return prop.slope(c); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    ASSERT_NE(k.form, nullptr);
    QString seen;
    CancelWhenShown(k.form, seen);
    EXPECT_FALSE(k.run());
    EXPECT_EQ(seen, U(k.title));
    EXPECT_FALSE(k.form->isVisible());
  }
  EXPECT_TRUE(ignoreinner);
  EXPECT_FALSE(keep);
  EXPECT_EQ(ConditionToColourValue(c), ConditionToColourValue(before));
  EXPECT_EQ(f.Settings.templatename, "shop");
}

TEST_F(Wiring, ScriptedAnswersTakeTheFormsPlaceAndTheFormsAreTheDefault) {
  TForm_Main& f = StartedForm();  // scripted dialogs
  int tables = 0, templates = 0, pcb = 0;
  Scripted(f).taptable = [&](int) { return ++tables, false; };
  Scripted(f).templatesettings = [&] { ++templates; };
  Scripted(f).pcbattr = [&](TPCBATTR&) { return ++pcb, false; };
  f.Action_TapEditExecute();
  f.Action_DxfConfExecute();
  f.Action_ConfPCBExecute();
  EXPECT_EQ(tables, 1);
  EXPECT_EQ(templates, 1);
  EXPECT_EQ(pcb, 1);
  EXPECT_TRUE(f.findChildren<QDialog*>().isEmpty());  // no form was made

  // A window given no dialogs opens the program's forms, the conversion
  // dialog's property dialogs among them.
  f.SetDialogs(nullptr);
  TFormDialogs* forms = dynamic_cast<TFormDialogs*>(&f.Dialogs());
  ASSERT_NE(forms, nullptr);
  ASSERT_NE(forms->TapForm(), nullptr);
  EXPECT_EQ(forms->TapForm()->parent(), &f);
  const TDxfConfPropertyDialogs& prop = forms->DxfConfForm()->PropertyDialogs;
  EXPECT_TRUE(prop.tap && prop.plane && prop.slope);
}

// The import dialogs are the real forms under the window: each opens on the
// values the window gives, keeps its other options from its last OK and
// answers them all; a cancel answers nothing.
TEST_F(Wiring, TheImportDialogsOpenOnTheWindowsValuesAndKeepTheirOwn) {
  TForm_Main& f = WiredForm();
  TFormDialogs& forms = Forms(f);

  {
    SCOPED_TRACE("DXF");
    TForm_SelectLayer& d = forms.SelectLayerForm();
    EXPECT_EQ(d.parent(), &f);
    EXPECT_EQ(d.windowTitle(), U("切削レイヤの選択"));
    TLayerImportOptions o;
    o.FileName = Write("a.dxf", "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n8\r\nA\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n");
    o.Angle = 2;
    plat::ui::answer_next(&d, [&d] {
      EXPECT_EQ(d.ComboBox_Angle->currentIndex(), 2);
      EXPECT_FALSE(d.CheckBox_OrgAdjust->isChecked());
      d.Enumerator()->WaitFor();
      d.PullLayers();
      ASSERT_EQ(d.CheckListBox1->count(), 1);
      d.CheckListBox1->item(0)->setCheckState(Qt::Checked);
      d.ComboBox_Angle->setCurrentIndex(1);
      d.CheckBox_OrgAdjust->setChecked(true);
      d.CheckBox_Outline->setChecked(true);
      d.Button1->click();
    });
    ASSERT_TRUE(forms.SelectLayer(o));
    EXPECT_EQ(o.LayerNames, (std::vector<std::string>{"A"}));
    EXPECT_EQ(o.Angle, 1);
    EXPECT_TRUE(o.OrgAdjust);
    EXPECT_TRUE(o.UseOutline);
    EXPECT_FALSE(o.Reverse || o.IgnoreColor);

    TLayerImportOptions again;
    again.FileName = o.FileName;
    plat::ui::answer_next(&d, [&d] {
      EXPECT_EQ(d.ComboBox_Angle->currentIndex(), 0);
      EXPECT_TRUE(d.CheckBox_OrgAdjust->isChecked());
      EXPECT_TRUE(d.CheckBox_Outline->isChecked());
      d.Button2->click();
    });
    EXPECT_FALSE(forms.SelectLayer(again));
    EXPECT_FALSE(again.OrgAdjust || again.UseOutline);
    EXPECT_TRUE(again.LayerNames.empty());
  }
  {
    SCOPED_TRACE("SXF");
    TForm_SelectLayerSFC& d = forms.SelectLayerSFCForm();
    EXPECT_EQ(d.parent(), &f);
    d.Angle = 3;  // kept from a run before
    TLayerImportOptions o;
    o.FileName = Write("a.sfc", "DATA;\r\n/*SXF\r\n#1=layer_feature('A')#2=layer_feature('B')\r\nSXF*/\r\n");
    plat::ui::answer_next(&d, [&d] {
      EXPECT_EQ(d.ComboBox_Angle->currentIndex(), 3);
      ASSERT_EQ(d.CheckListBox1->count(), 2);
      d.CheckListBox1->item(1)->setCheckState(Qt::Checked);
      d.CheckBox_IgnoreColor->setChecked(true);
      d.CheckBox_Reverse->setChecked(true);
      d.Button1->click();
    });
    ASSERT_TRUE(forms.SelectLayerSFC(o));
    EXPECT_EQ(o.LayerNames, (std::vector<std::string>{"B"}));
    EXPECT_EQ(o.Angle, 3);
    EXPECT_TRUE(o.IgnoreColor && o.Reverse);
    EXPECT_FALSE(o.OrgAdjust || o.UseOutline);

    TLayerImportOptions again;
    again.FileName = o.FileName;
    plat::ui::answer_next(&d, [&d] {
      EXPECT_TRUE(d.CheckBox_IgnoreColor->isChecked());
      d.Button2->click();
    });
    EXPECT_FALSE(forms.SelectLayerSFC(again));
    EXPECT_FALSE(again.IgnoreColor);
  }
  {
    SCOPED_TRACE("OCD");
    TForm_OcdSelect& d = forms.OcdSelectForm();
    EXPECT_EQ(d.parent(), &f);
    TOcdImportOptions o;
    o.Angle = 1;
    o.AutoOrigin = true;
    plat::ui::answer_next(&d, [&d] {
      EXPECT_EQ(d.ComboBox1->currentIndex(), 1);
      EXPECT_TRUE(d.CheckBox1->isChecked());
      EXPECT_FALSE(d.CheckBox2->isChecked());
      d.CheckBox1->setChecked(false);
      d.CheckBox2->setChecked(true);
      d.Button1->click();
    });
    ASSERT_TRUE(forms.OcdSelect(o));
    EXPECT_EQ(o.Angle, 1);
    EXPECT_FALSE(o.AutoOrigin);
    EXPECT_TRUE(o.Reverse);

    TOcdImportOptions again;
    again.AutoOrigin = true;
    plat::ui::answer_next(&d, [&d] {
      EXPECT_TRUE(d.CheckBox1->isChecked());  // the window's value, not the last answer
      EXPECT_TRUE(d.CheckBox2->isChecked());
      d.Button2->click();
    });
    EXPECT_FALSE(forms.OcdSelect(again));
    EXPECT_FALSE(again.Reverse);
  }
  {
    SCOPED_TRACE("PCB");
    TForm_PatCutLoad& d = forms.PatCutLoadForm();
    EXPECT_EQ(d.parent(), &f);
    TPcbImportOptions o;
    o.FileName = Write("a.pcb", "[LayerDef]\r\n1:NAME=Solder,\r\n7:NAME=Outline,\r\n8:NAME=Drill,\r\n[DrawItems]\r\n");
    o.LayerPattern = 1, o.LayerHole = 8, o.LayerOuter = 7, o.LayerOther = -1, o.HReverse = true;
    plat::ui::answer_next(&d, [&d] {
      EXPECT_EQ(d.ComboBox_LayerPattern->currentText(), "1:Solder");
      EXPECT_EQ(d.ComboBox_LayerHole->currentText(), "8:Drill");
      EXPECT_EQ(d.ComboBox_LayerOuter->currentText(), "7:Outline");
      EXPECT_TRUE(d.CheckBox_HReverse->isChecked());
      d.ComboBox_LayerOther->setCurrentIndex(2);  // "7:Outline"
      d.CheckBox_HReverse->setChecked(false);
      d.Button1_Ok->click();
    });
    ASSERT_TRUE(forms.PatCutLoad(o));
    EXPECT_EQ(o.LayerPattern, 1);
    EXPECT_EQ(o.LayerHole, 8);
    EXPECT_EQ(o.LayerOuter, 7);
    EXPECT_EQ(o.LayerOther, 7);
    EXPECT_FALSE(o.HReverse);

    plat::ui::answer_next(&d, [&d] { d.Button_Cancel->click(); });
    EXPECT_FALSE(forms.PatCutLoad(o));
    EXPECT_EQ(o.LayerOther, 7);
  }
  // Each is made once, under the window.
  forms.SelectLayerForm();
  EXPECT_EQ(f.findChildren<TForm_SelectLayer*>().size(), 1);
}

// Ctrl+A in a field selects the field's text, so typing replaces the value;
// the main window's select-all command does not take the key.
TEST_F(Wiring, CtrlASelectsTheFieldsText) {
  TForm_Main& f = WiredForm();
  f.show();
  f.Action_DxfOffsetExecute();
  TForm_DxfOffset* d = Forms(f).DxfOffsetForm();
  ASSERT_TRUE(d->isVisible());
  d->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(d));
  d->Edit_X->setFocus();
  d->Edit_X->setText("2.002");
  d->Edit_X->setCursorPosition(0);
  QTest::keyClick(d->Edit_X, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(d->Edit_X->selectedText(), "2.002");
  QTest::keyClicks(d->Edit_X, "-60");
  EXPECT_EQ(d->Edit_X->text(), "-60");
  d->close();

  // A text field inside the main window, where the command lives.
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  auto* line = new QLineEdit(&f);
  line->setText("abc");
  line->show();
  line->setFocus();
  f.Action(Action_SelectAll)->setEnabled(true);
  int selectall = 0;
  QObject::connect(f.Action(Action_SelectAll), &QAction::triggered, [&] { ++selectall; });
  QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(line->selectedText(), "abc");
  EXPECT_EQ(selectall, 0);
}

TEST_F(Wiring, TheOriginDialogFollowsThePickAndSetsTheOffsetOnOk) {
  TForm_Main& f = WiredForm();
  f.Settings.offsetx = 12.5;
  f.Settings.offsety = -3;
  f.Action_DxfOffsetExecute();
  TForm_DxfOffset* d = Forms(f).DxfOffsetForm();
  ASSERT_TRUE(d->isVisible());
  EXPECT_TRUE(f.Session().OriginPickMode);
  EXPECT_TRUE(f.Session().State.Busy);
  EXPECT_EQ(d->Edit_X->text(), "12.500");
  // A pick in the view shows in the dialog; typing moves the drawn origin.
  f.OriginPickOffsetX = 40;
  f.Dialogs().OriginPickChanged();
  EXPECT_EQ(d->Edit_X->text(), "40.000");
  d->Edit_Y->setText("7.25");
  EXPECT_DOUBLE_EQ(f.OriginPickOffsetY, 7.25);
  EXPECT_DOUBLE_EQ(f.Settings.offsety, -3);  // not before OK
  // The view draws the frame where the hit test finds it.
  TViewModel m;
  f.View()->FillModel(m);
  EXPECT_DOUBLE_EQ(m.originx, 40);
  EXPECT_DOUBLE_EQ(m.originy, 7.25);
  EXPECT_TRUE(f.View()->IsOnWorkAreaFrame(m.range[0] + m.originx, (m.range[2] + m.range[3]) / 2 + m.originy));
  d->Button1->click();
  EXPECT_FALSE(d->isVisible());
  EXPECT_DOUBLE_EQ(f.Settings.offsetx, 40);
  EXPECT_DOUBLE_EQ(f.Settings.offsety, 7.25);
  EXPECT_FALSE(f.Session().OriginPickMode);
  EXPECT_FALSE(f.Session().State.Busy);
}

// The program's forms, with the import's file chosen.
class FormsWithFile final : public TFormDialogs {
 public:
  FormsWithFile(TForm_Main& f, std::string path) : TFormDialogs(f), path_(std::move(path)) {}
  std::string ImportFile() override { return path_; }

 private:
  std::string path_;
};

TEST_F(Wiring, ADrawingConvertsThroughTheRealConversionDialog) {
  TForm_Main& f = StartedForm();
  std::string s = "0\r\nSECTION\r\n2\r\nENTITIES\r\n";
  auto line = [&](double x1, double y1, double x2, double y2) {
    s += "0\r\nLINE\r\n8\r\nA\r\n62\r\n1\r\n10\r\n" + plat::format_double(x1) + "\r\n20\r\n" +
         plat::format_double(y1) + "\r\n11\r\n" + plat::format_double(x2) + "\r\n21\r\n" +
         plat::format_double(y2) + "\r\n";
  };
  line(10, 20, 150, 20);
  line(150, 20, 150, 80);
  line(150, 80, 10, 80);
  line(10, 80, 10, 20);
  line(40, 40, 120, 60);
  s += "0\r\nCIRCLE\r\n8\r\nA\r\n62\r\n2\r\n10\r\n130\r\n20\r\n40\r\n40\r\n2\r\n";
  s += "0\r\nENDSEC\r\n0\r\nEOF\r\n";
  const std::string path = Write("plate.dxf", s);
  // Colour 2 taps "M4" by name with its own pitch; the tap table's "M4"
  // replaces it after the conversion.
  TCUTCONDITION tap = TCUTCONDITION::Defaults();
  tap.convert = true;
  tap.cuttype = 7;
  tap.toolwidth = 1.0;
  tap.tapauto = false;
  tap.SetTapEntry(TTapEntry{"M4", 1.0, 100, 4.0, 0.5, 3.3, 0.2});
  WriteTemplate("plate", ConditionToColourValue(tap));
  TTAPCONFIG table(TTAPCONFIG::kTap);
  table.Append(TTapEntry{"M4", 1.5, 120, 4.0, 0.7, 3.4, 0.3});
  ASSERT_TRUE(table.Save());
  f.Settings.templatename = "plate";

  f.resize(1024, 700);
  f.show();  // the view fits the drawing to its laid-out size
  f.SetDialogs(std::make_unique<FormsWithFile>(f, path));
  plat::ui::answer_next(&f, [&f] {
    TForm_SelectLayer& d = Forms(f).SelectLayerForm();
    d.Enumerator()->WaitFor();
    d.PullLayers();
    d.CheckListBox1->item(0)->setCheckState(Qt::Checked);
    d.Button1->click();
  });
  f.Action_OpenExecute();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Session().State.Busy; }, kWaitMs));

  f.Action_ConvExecute();
  TForm_DxfConf* d = Forms(f).DxfConfForm();
  ASSERT_TRUE(d->isVisible());
  EXPECT_EQ(d->ui()->ComboBox1->currentText(), "plate");
  EXPECT_EQ(f.StatusText(0), U("変換属性を設定してください"));
  d->ui()->Button1->click();  // "変換"
  EXPECT_FALSE(d->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Session().State.Busy; }, kWaitMs));
  EXPECT_EQ(f.StatusText(0), U("変換完了"));
  EXPECT_EQ(f.StatusText(2), U("ﾃﾝﾌﾟﾚｰﾄ:plate"));
  ASSERT_EQ(f.Job().Count(), 3);
  int taps = 0;
  for (const TPOLYITEM* item : f.Job()) {
    if (item->condition.tapname != "M4") continue;
    ++taps;
    EXPECT_DOUBLE_EQ(item->condition.tappitch, 0.7);
    EXPECT_DOUBLE_EQ(item->condition.taptool, 1.5);
  }
  EXPECT_EQ(taps, 1);
  plat::ui::save_form_png(&f, "TForm_Main_Converted");
}

}  // namespace

namespace {

// The real message boxes for a while, the scripted ones back afterwards.
class RealBoxes {
 public:
  explicit RealBoxes(plat::ui::MessageBoxService& back) : back_(back) { plat::ui::set_message_boxes(nullptr); }
  ~RealBoxes() { plat::ui::set_message_boxes(&back_); }

 private:
  plat::ui::MessageBoxService& back_;
};

}  // namespace

// The conversion dialog stays on top of the main window: a box the window
// raises while it is open (a close refused, a template that cannot be read)
// opens over it, not hidden behind it.
TEST_F(Wiring, ABoxOpensOverTheConversionDialogNotBehindIt) {
  TForm_Main& f = WiredForm();
  TForm_DxfConf* conv = OpenConversion(f);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(conv->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  ASSERT_TRUE(f.Session().State.Busy);

  RealBoxes real(boxes_);
  QString text;
  QWidget* owner = nullptr;
  bool ontop = false;
  plat::ui::answer_next(&f, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
    owner = box->parentWidget();
    ontop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    QTest::keyClick(box, Qt::Key_Return);
  });
  f.close();  // the window's close button
  EXPECT_EQ(text, U("実行中のスレッドがあるので終了できません"));
  EXPECT_EQ(owner, conv);
  EXPECT_TRUE(ontop);
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(conv->isVisible());
}

// The property dialogs behind the conversion dialog's "..." belong to it and
// open over it, as its boxes do: owned by the main window they opened under
// the dialog that stays on top, holding the keyboard unseen. Afterwards each
// goes back to the main window, whose figure property command opens it too.
TEST_F(Wiring, APropertyDialogOpensOverTheConversionDialogNotBehindIt) {
  TForm_Main& f = WiredForm();
  TForm_DxfConf* conv = OpenConversion(f);
  ASSERT_FALSE(HasFailure());
  conv->ui()->Button3->click();  // 詳細(P)>>
  QTableView* grid = conv->ui()->StringGrid_Color;
  QComboBox* type = conv->ui()->ComboBox_CutType;

  const struct {
    int cuttype;
    QDialog* form;
  } cases[] = {{7, Forms(f).TapForm()},  {8, Forms(f).TapForm()},   {6, Forms(f).SlopeForm()},
               {4, Forms(f).PlaneForm()}, {5, Forms(f).PlaneForm()}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.cuttype);
    grid->setCurrentIndex(grid->model()->index(1, 13));  // colour 1's 切削ﾀｲﾌﾟ
    type->setCurrentIndex(k.cuttype + 1);
    emit type->activated(k.cuttype + 1);
    ASSERT_TRUE(conv->ui()->Button_Prop->isEnabled());
    QWidget *shown = nullptr, *owner = nullptr;
    bool ontop = false;
    plat::ui::answer_next(k.form, [&, form = k.form] {
      shown = QApplication::activeModalWidget();
      owner = form->parentWidget();
      ontop = form->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      form->reject();
    });
    QTest::mouseClick(conv->ui()->Button_Prop, Qt::LeftButton);
    EXPECT_EQ(shown, k.form);
    EXPECT_EQ(owner, conv);
    EXPECT_TRUE(ontop);
    EXPECT_EQ(k.form->parentWidget(), &f);
    EXPECT_FALSE(k.form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(k.form->windowFlags().testFlag(Qt::Dialog));
  }
  EXPECT_TRUE(conv->isVisible());
  conv->ui()->Button2->click();  // ｷｬﾝｾﾙ
  EXPECT_FALSE(conv->isVisible());
}

// Qt's file dialog names each listed file's type by reading its first
// bytes, and /proc/kmsg never answers a read: typed into the program's file
// dialogs, "/proc/" froze the window for good. The dialog now lists /proc
// and still answers. (The trap needs the right to read /proc/kmsg, which
// root has; for others the read fails at once.)
TEST_F(Wiring, TypingProcIntoAFileDialogLeavesTheWindowAnswering) {
  TForm_Main& f = WiredForm();
  f.show();
  // A window thread that never comes back fails the program rather than hanging it.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lk(m);
    if (cv.wait_for(lk, std::chrono::seconds(60), [&] { return done; })) return;
    std::fprintf(stderr, "FAILED: the window thread is stuck in the file dialog after /proc/ was typed\n");
    std::_Exit(1);
  });
  QString title;
  bool listed = false;
  QFileDialog* seen = nullptr;
  plat::ui::answer_next(&f, [&] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    seen = d;
    d->activateWindow();
    QWidget* edit = QTest::qWaitForWindowActive(d) ? QApplication::focusWidget() : nullptr;
    if (!edit) {
      d->reject();
      FAIL() << "the file dialog has no field with the focus";
    }
    QTest::keyClicks(edit, QStringLiteral("/proc/"));
    // Listed as the dialog lists it: the type is what used to be read.
    auto* model = d->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    listed = QTest::qWaitFor([&] { return !model->type(model->index(QStringLiteral("/proc/kmsg"))).isEmpty(); },
                             kWaitMs);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    if (d->isVisible()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  });
  const std::string chosen = Forms(f).OpenJobFile();
  {
    std::lock_guard<std::mutex> lk(m);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  ASSERT_NE(seen, nullptr);
  EXPECT_TRUE(listed);
  EXPECT_TRUE(chosen.empty());
}

// A chosen file that is no plain file gets the import's failure message at
// once; no layer dialog reads it first.
TEST_F(Wiring, ImportingAKernelFileSaysItCannotBeRead) {
  TForm_Main& f = StartedForm();
  const std::string link = dir_ + "/status.dxf";
  std::filesystem::create_symlink("/proc/self/status", link);
  f.SetDialogs(std::make_unique<FormsWithFile>(f, link));
  QString layerdialog;
  plat::ui::answer_next(&f, [&] {
    if (QWidget* d = QApplication::activeModalWidget()) {
      layerdialog = d->windowTitle();
      static_cast<QDialog*>(d)->reject();
    }
  });
  f.Action_OpenExecute();
  EXPECT_TRUE(layerdialog.isEmpty()) << layerdialog.toStdString();
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, U("読み込みに失敗しました"));
  EXPECT_FALSE(f.Session().State.Busy);
  QCoreApplication::processEvents();  // the answer, unused, goes with its turn
}
