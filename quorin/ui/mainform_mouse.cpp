// mainform_mouse - the mouse in the drawing view and the layer selector.
#include "quorin/ui/mainform.h"

#include <QPainter>

void TForm_Main::PaintBox_DataMouseDown(QMouseEvent*) {}
void TForm_Main::PaintBox_DataMouseMove(QMouseEvent*) {}
void TForm_Main::PaintBox_DataMouseUp(QMouseEvent*) {}
void TForm_Main::PaintBox_LayerSelectPaint(QPainter& p) { p.fillRect(p.window(), Qt::white); }
