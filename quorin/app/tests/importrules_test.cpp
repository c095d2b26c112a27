// The import rules: the reader an extension picks, the fitted view and the
// progress texts.
#include "quorin/app/importrules.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quorin/app/viewgeom.h"

namespace {

TEST(ImportRules, TheReaderFollowsTheExtensionInUpperCase) {
  EXPECT_EQ(ImportKindOf("/a/b.dxf"), TImportKind::Dxf);
  EXPECT_EQ(ImportKindOf("B.SFC"), TImportKind::Sfc);
  EXPECT_EQ(ImportKindOf("x.Pcb"), TImportKind::Pcb);
  EXPECT_EQ(ImportKindOf("job.ocd"), TImportKind::Ocd);
  EXPECT_EQ(ImportKindOf("notes.TXT"), TImportKind::None);
  EXPECT_EQ(ImportKindOf("/dir.dxf/file"), TImportKind::None);
}

TEST(ImportRules, ADrawingIsFittedAndCentred) {
  // 380 × 100 mm in 800 × 600 pixels needs 0.475 mm per pixel: step 0.5.
  const TFitView v = FitDrawing(10, 390, 0, 100, 200, 50, 800, 600);
  EXPECT_EQ(v.zoomindex, 31);
  EXPECT_DOUBLE_EQ(ZoomStep(31), 0.5);
  EXPECT_DOUBLE_EQ(v.originx, 200 - 400 * 0.5);
  EXPECT_DOUBLE_EQ(v.originy, 50 - 300 * 0.5);
  EXPECT_EQ(FitDrawing(0, 1e12, 0, 1, 0, 0, 800, 600).zoomindex, kZoomCount - 1);
  EXPECT_EQ(FitDrawing(0, 0, 0, 0, 0, 0, 800, 600).zoomindex, 0);
}

// A reader that took nothing leaves its box empty (minimum above maximum):
// the view goes to the start step, not to the finest one around (0,0).
TEST(ImportRules, AnEmptyDrawingGivesTheStartView) {
  const struct {
    const char* name;
    double minx, maxx, miny, maxy;
  } boxes[] = {
      {"as a reader leaves it", 999999999.0, -999999999.0, 999999999.0, -999999999.0},
      {"empty in x only", 5, 4, 0, 10},
      {"empty in y only", 0, 10, 5, 4},
      {"not a number", std::nan(""), 1, 0, 1},
  };
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.name);
    const TFitView v = FitDrawing(b.minx, b.maxx, b.miny, b.maxy, b.minx * 0.5 + b.maxx * 0.5,
                                  b.miny * 0.5 + b.maxy * 0.5, 800, 600);
    EXPECT_EQ(v.zoomindex, kZoomStartIndex);
    EXPECT_DOUBLE_EQ(v.originx, 0.0);
    EXPECT_DOUBLE_EQ(v.originy, 0.0);
  }
}

TEST(ImportRules, ProgressTexts) {
  EXPECT_STREQ(ReaderPhaseText(1), "図面を回転中");
  EXPECT_EQ(ReaderPhaseText(3), nullptr);
  EXPECT_STREQ(ConvertPhaseText(6), "孔の切削順序を再構成中");
  EXPECT_EQ(ConvertPhaseText(-1), nullptr);
  EXPECT_EQ(ProgressText("ファイルを読み込み中", 42), "ファイルを読み込み中(42%)");
}

TEST(ImportRules, UnevenlyScaledBlocksAreNamed) {
  const std::string why = "の読み込みに失敗しました\nX尺度とY尺度が異なるため円弧が楕円になります";
  EXPECT_EQ(UnevenScaleText({"PART"}, false), "ブロック(PART)" + why);
  EXPECT_EQ(UnevenScaleText({"PART", "部品"}, true), "ブロック(PART, 部品, ...)" + why);
}

}  // namespace
