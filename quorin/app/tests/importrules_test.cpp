// The import rules: the reader an extension picks, the fitted view and the
// progress texts.
#include "quorin/app/importrules.h"

#include <gtest/gtest.h>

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

TEST(ImportRules, ProgressTexts) {
  EXPECT_STREQ(ReaderPhaseText(1), "図面を回転中");
  EXPECT_EQ(ReaderPhaseText(3), nullptr);
  EXPECT_STREQ(ConvertPhaseText(6), "孔の切削順序を再構成中");
  EXPECT_EQ(ConvertPhaseText(-1), nullptr);
  EXPECT_EQ(ProgressText("ファイルを読み込み中", 42), "ファイルを読み込み中(42%)");
}

}  // namespace
