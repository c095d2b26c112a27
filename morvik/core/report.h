// report - the engine's configuration report: the selected back end's
// hardware block, one block per axis and the line and arc speed sets.
//
// The operator program writes its own settings report first and then asks
// the engine (command OR) to append this section to the same file, so the
// append path must leave what is already there untouched. Lines are Windows
// text lines (CR LF), written through the back ends' ReportPrintf.
#pragma once

#include <cstdio>

#include "morvik/core/axisconfig.h"

// Writes the report to path, appending when append is set, else replacing
// the file. False (nothing written) when the file cannot be opened.
bool WriteReportFile(const char* path, bool append, const StageAttribute& stage,
                     const LinkedAxisAttribute& linked);
// WriteReportFile with the engine's live records.
bool ReportFileAppend(const char* path);
bool ReportFileCreate(const char* path);

// One block each; axis 0..3 picks the title from the axis-name table.
void ReportAxis(std::FILE* stream, int axis, const AxisAttribute& record);
void ReportLinkedSpeed(std::FILE* stream, const char* title, const LinkedSpeedSet& speeds);
