// Tests of cutting conditions: colour values, templates, online-data settings
// and the PCB attribute file.
#include <gtest/gtest.h>

#include "platform/framework/convert.h"
#include "platform/text/text.h"
#include "quorin/model/convtemplate.h"
#include "quorin/model/cutcond.h"
#include "testdir.h"

namespace {

// Checks how cutting conditions pass between text and memory: the comma-separated colour value,
// the tap block, and the template, online-data and PCB attribute files. The colour value tests
// work on strings alone, while the ConditionFiles tests write small files through the fixture and
// run the loaders on them. Several tests first put an odd value in a field, so that a later check
// shows whether the reader replaced it or left it alone.
TEST(ColourValue, ShortValueTakesDefaultsForTheRest) {
  TCUTCONDITION c;
  c.displaycolour = 0x123456;
  ColourValueToCondition("-2.5, 1 ,3", c);
  EXPECT_EQ(c.fastzpos, -2.5);
  EXPECT_EQ(c.beginzpos, 1);
  EXPECT_EQ(c.depth, 3);
  TCUTCONDITION d = TCUTCONDITION::Defaults();
  EXPECT_EQ(c.zstep, d.zstep);
  EXPECT_EQ(c.spinspeed, 5000);
  EXPECT_EQ(c.cuttype, -1);
  EXPECT_TRUE(c.convert);
  EXPECT_TRUE(c.slopezbystep);
  EXPECT_TRUE(c.tapauto);
  EXPECT_EQ(c.tappilot, 2.8);
  EXPECT_EQ(c.tapname, "");
  EXPECT_EQ(c.toolname, "dummy");
  EXPECT_EQ(c.toollength, 10.0);
  EXPECT_EQ(c.displaycolour, 0x123456);  // readers leave it alone
}

TEST(ColourValue, OnlyUpperCaseTrueIsTrue) {
  TCUTCONDITION c;
  // fields 12 (convert) and 15 (ignoreinner)
  ColourValueToCondition(",,,,,,,,,,,true,,,TRUE", c);
  // The default of convert is true, so false here proves that the lower-case word was read and not
  // taken as true.
  EXPECT_FALSE(c.convert);
  EXPECT_TRUE(c.ignoreinner);
  ColourValueToCondition(",,,,,,,,,,,FALSE", c);
  EXPECT_FALSE(c.convert);
}

TEST(ColourValue, WritesAndReadsBackAllFields) {
  TCUTCONDITION c = TCUTCONDITION::Defaults();
  c.fastzpos = 5;
  c.depth = 0.25;
  c.spinspeed = 12000;
  c.cuttype = 7;
  c.finishing = true;
  c.convert = false;
  c.slopeshape = -2;
  c.slopearc = true;
  c.tapname = "M3";
  c.tapstep = 0.15;
  c.slotextra = 0.8;
  std::string value = ConditionToColourValue(c);
  // Fixes order and format: reals with three decimals, flags as upper-case words, whole numbers
  // bare. The tap name is field 31 of 34, so a comma inside it would shift the fields behind it.
  EXPECT_EQ(value,
            "5.000,0.000,0.250,0.100,2.000,10.000,10.000,10.000,0.100,10.000,10.000,FALSE,12000,7,"
            "FALSE,TRUE,-2,FALSE,0.100,0.100,TRUE,1.000,TRUE,2.000,60.000,0.000,0.500,2.800,TRUE,"
            "0.150,M3,0.100,1.000,0.800");
  TCUTCONDITION back;
  ColourValueToCondition(value, back);
  EXPECT_EQ(ConditionToColourValue(back), value);
}

TEST(ColourValue, TapNameCannotShiftFields) {
  TCUTCONDITION c = TCUTCONDITION::Defaults();
  c.SetTapName("M3,5*x");
  EXPECT_EQ(c.tapname, "M35x");
  c.tapname = "bad,name";  // set behind the setter's back: the writer still cleans it
  TCUTCONDITION back;
  ColourValueToCondition(ConditionToColourValue(c), back);
  EXPECT_EQ(back.tapname, "badname");
  EXPECT_EQ(back.slotwidth, c.slotwidth);
}

TEST(ColourValue, MalformedNumbersThrow) {
  TCUTCONDITION c;
  // The position selects the rule: twelve commas lead to field 13, spinspeed, which must be whole,
  // and thirteen to field 14, cuttype, which takes no exponent.
  for (const char* bad : {"1,x", "nan", "1,2,inf", ",,,,,,,,,,,,5000.5", ",,,,,,,,,,,,,-1e3"})
    EXPECT_THROW(ColourValueToCondition(bad, c), EConvertError) << bad;
}

TEST(Aperture, NominalSizes) {
  // The samples fit steps of 50 up to 17 and of 100 from 18 on: 100 + 17 * 50 = 950 and 1000 + 237
  // * 100 = 24700.
  EXPECT_EQ(ApertureSize(0), 100);
  EXPECT_EQ(ApertureSize(17), 950);
  EXPECT_EQ(ApertureSize(18), 1000);
  EXPECT_EQ(ApertureSize(255), 24700);
}

TEST(TapEntry, CopiesOverTheTapBlock) {
  // The braces follow the member order of TTapEntry: name, tool, speed, outer, pitch, root, step.
  // The root ends up in tappilot.
  TTapEntry e{"M4*", 1.0, 100, 4.0, 0.7, 3.3, 0.2};
  TCUTCONDITION c;
  c.SetTapEntry(e);
  EXPECT_EQ(c.tapname, "M4");
  EXPECT_EQ(c.taptool, 1.0);
  EXPECT_EQ(c.tapspeed, 100);
  EXPECT_EQ(c.tapouter, 4.0);
  EXPECT_EQ(c.tappitch, 0.7);
  EXPECT_EQ(c.tappilot, 3.3);
  EXPECT_EQ(c.tapstep, 0.2);
  TTapEntry back = c.GetTapEntry();
  EXPECT_EQ(back.name, "M4");
  EXPECT_EQ(back.root, 3.3);
}

using ConditionFiles = ProgramDirFixture;

// Colour n gets n + 0.5 as its first field, so a loaded value tells which line it came from.
std::string TemplateText(int colours) {
  std::string t = "[CONF]\r\n";
  for (int n = 0; n < colours; ++n)
    t += "COLOR" + std::to_string(n) + "=" + std::to_string(n) + ".5,0,1\r\n";
  return t;
}

TEST_F(ConditionFiles, TemplateWithAllColours) {
  WriteFile("Template/std.ct", TemplateText(256));
  TCUTCONDITIONS conds;
  EXPECT_TRUE(LoadConvTemplate(conds, "std"));
  EXPECT_EQ(conds[255].fastzpos, 255.5);
  EXPECT_EQ(conds[0].zstep, 0.1);
}

TEST_F(ConditionFiles, TemplateStopsAtAMissingColour) {
  std::string t = TemplateText(256);
  std::size_t at = t.find("COLOR17=");
  // The + 2 takes the line's CRLF along, so that COLOR18 directly follows COLOR16.
  t.erase(at, t.find("\r\n", at) + 2 - at);
  WriteFile("Template/gap.ct", t);
  TCUTCONDITIONS conds;
  // No generated value is 99, since they all end in .5; a 99 afterwards marks an entry the loader
  // did not touch.
  for (auto& c : conds) c.fastzpos = 99;
  EXPECT_FALSE(LoadConvTemplate(conds, "gap"));
  EXPECT_EQ(conds[16].fastzpos, 16.5);
  EXPECT_EQ(conds[17].fastzpos, 99);
  EXPECT_EQ(conds[255].fastzpos, 99);

  EXPECT_FALSE(LoadConvTemplate(conds, "missing"));
  EXPECT_FALSE(LoadConvTemplate(conds, "../gap"));
}

TEST_F(ConditionFiles, OnlineDataSettings) {
  // The file holds CP932 while the name is expected back as UTF-8, so this covers the conversion
  // too.
  WriteFile("ocdconf/a.ini", *plat::utf8_to_cp932(
                                "[config]\r\nname=板\r\nxyspeed=200\r\ndepth=0.3\r\nspinspeed=8000\r\n"));
  TCUTCONDITION c;
  c.slotwidth = 7;
  std::string name;
  EXPECT_TRUE(LoadOcdConf(c, "a", name));
  EXPECT_EQ(name, "板");
  EXPECT_EQ(c.xyspeed, 200);
  EXPECT_EQ(c.depth, 0.3);
  EXPECT_EQ(c.rspeed, 120);
  EXPECT_EQ(c.lastxyspeed, 60);
  EXPECT_EQ(c.spinspeed, 8000);
  EXPECT_EQ(c.slotwidth, 7);  // not part of these settings

  WriteFile("ocdconf/b.ini", "[config]\r\ndepth=0.4\r\n");
  // Without a name the result is false and the name becomes asterisks, yet the settings are still
  // read: depth is 0.4, and xyspeed returns to its default 120 instead of keeping 200 from the
  // first file.
  EXPECT_FALSE(LoadOcdConf(c, "b", name));
  EXPECT_EQ(name, "****");
  EXPECT_EQ(c.depth, 0.4);
  EXPECT_EQ(c.xyspeed, 120);

  WriteFile("ocdconf/c.ini", "[config]\r\nxyspeed=fast\r\n");
  EXPECT_THROW(LoadOcdConf(c, "c", name), EConvertError);
}

TEST_F(ConditionFiles, PcbAttrMissingFileGivesDefaults) {
  TPCBATTR block;
  // Changed beforehand to show that a missing file resets the block. Aperture 3 then gets 100 + 3
  // * 50 = 250 thousandths, which is 0.25.
  block.aperture[3].apmode = 0;
  block.condition[2].depth = 9;
  EXPECT_TRUE(LoadPcbAttr(block));
  EXPECT_EQ(block.aperture[3].apmode, 1);
  EXPECT_DOUBLE_EQ(block.aperture[3].apsize, 0.25);
  EXPECT_EQ(block.condition[2].depth, 1.0);
}

TEST_F(ConditionFiles, PcbAttrSaveAndLoad) {
  TPCBATTR block;
  block.condition[0].depth = 0.05;
  block.condition[4].SetTapName("M2");
  block.aperture[0].apmode = 2;
  block.aperture[255].apsize = 3.175;
  SavePcbAttr(block);
  std::string text = ReadFile("pcbattr.ini");
  EXPECT_EQ(text.rfind("[CONF]\r\nCOLOR0=", 0), 0u);
  // AP0 had just its mode changed and AP255 just its size, so each line pairs one set value with
  // one default.
  EXPECT_NE(text.find("\r\nAP0=2,0.100\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nAP255=1,3.175\r\n"), std::string::npos);

  TPCBATTR back;
  // Differs from the saved 2, so the mode checked below must come from the file.
  back.aperture[0].apmode = 0;
  EXPECT_TRUE(LoadPcbAttr(back));
  for (int n = 0; n < 5; ++n)
    EXPECT_EQ(ConditionToColourValue(back.condition[n]), ConditionToColourValue(block.condition[n]));
  EXPECT_EQ(back.aperture[0].apmode, 2);
  EXPECT_EQ(back.aperture[255].apsize, 3.175);
}

TEST_F(ConditionFiles, PcbAttrApertureWithModeOnly) {
  // AP20 gives no size and keeps its nominal one, 1000 + 2 * 100 = 1200 thousandths or 1.2; AP21
  // replaces both values.
  WriteFile("pcbattr.ini", "[CONF]\r\nAP20=2\r\nAP21=0,1.5\r\n");
  TPCBATTR block;
  LoadPcbAttr(block);
  EXPECT_EQ(block.aperture[20].apmode, 2);
  EXPECT_DOUBLE_EQ(block.aperture[20].apsize, 1.2);
  EXPECT_EQ(block.aperture[21].apmode, 0);
  EXPECT_EQ(block.aperture[21].apsize, 1.5);
}

}  // namespace
