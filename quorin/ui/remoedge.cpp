// remoedge - the wizard window reacts to its worker's step messages.
#include "quorin/ui/remoedge.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "quorin/app/remoedgerules.h"
#include "quorin/import/dxfread.h"
#include "quorin/machining/postedum.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/utils.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/remotesocket.h"
#include "ui_TForm_RemoEdge.h"

namespace {

// Far beyond any screen.
constexpr QPoint kOutOfSight(-32000, -32000);

}  // namespace

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// The picture of a choice: the work (a board, a hole in it, or a round boss)
// and the point measured on it in red.
QPixmap ChoicePicture(int n, bool enabled) {
  QPixmap pm(60, 60);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor work = enabled ? QColor(150, 170, 200) : QColor(215, 215, 215);
  const QColor edge = enabled ? QColor(60, 70, 90) : QColor(170, 170, 170);
  const QColor mark = enabled ? QColor(220, 30, 30) : QColor(190, 160, 160);
  p.setPen(QPen(edge, 1));
  p.setBrush(work);
  // QRectF puts its corners on the true edges, here x 10 to 50 and y 12 to 48, where an integer
  // QRect would report right and bottom one less. The centre is (30, 30), the same point the hole
  // and the boss use.
  const QRectF board(10, 12, 40, 36);
  QPointF point;
  switch (n) {
    case kChoiceHole:
      p.drawRect(board);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(30, 30), 11, 11);
      point = {30, 30};
      break;
    case kChoiceCircle:
      p.drawEllipse(QPointF(30, 30), 17, 17);
      point = {30, 30};
      break;
    default: {
      p.drawRect(board);
      switch (n) {
        case kChoiceUpperRight: case kChoiceTopRight: point = board.topRight(); break;
        case kChoiceUpperLeft: case kChoiceTopLeft: point = board.topLeft(); break;
        case kChoiceLowerLeft: case kChoiceBottomLeft: point = board.bottomLeft(); break;
        case kChoiceLowerRight: case kChoiceBottomRight: point = board.bottomRight(); break;
        default: point = board.center(); break;
      }
      break;
    }
  }
  // Drawn last so the cross lies over the work. Its 4 px arms stay inside the 60 px picture even
  // at a corner: 50 + 4 = 54.
  p.setPen(QPen(mark, 2));
  p.drawLine(point + QPointF(-4, 0), point + QPointF(4, 0));
  p.drawLine(point + QPointF(0, -4), point + QPointF(0, 4));
  return pm;
}

}  // namespace

TForm_RemoEdge::TForm_RemoEdge(QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TForm_RemoEdge>()),
      rx_(this, [this](const plat::PostedMessage& m) { OnNotify(m); }) {
  ui_->setupUi(this);
  // Both arrays are in choice order and start at 0, so choice n is entry n - 1. Choice,
  // PaintImages and eventFilter rely on that order.
  radios_ = {ui_->RadioButton1, ui_->RadioButton2, ui_->RadioButton3, ui_->RadioButton4,
             ui_->RadioButton5, ui_->RadioButton6, ui_->RadioButton7, ui_->RadioButton8,
             ui_->RadioButton9, ui_->RadioButton10, ui_->RadioButton11};
  images_ = {ui_->Image1, ui_->Image2, ui_->Image3, ui_->Image4, ui_->Image5, ui_->Image6,
             ui_->Image7, ui_->Image8, ui_->Image9, ui_->Image10, ui_->Image11};
  // A QLabel has no clicked signal, so the presses on the pictures are caught in eventFilter.
  for (QLabel* l : images_) l->installEventFilter(this);
  connect(ui_->Button_Next, &QPushButton::clicked, this, &TForm_RemoEdge::Button_NextClick);
  connect(ui_->Button_Cancel, &QPushButton::clicked, this, &TForm_RemoEdge::Button_CancelClick);
  connect(ui_->Button_Ok, &QPushButton::clicked, this, &TForm_RemoEdge::Button_OkClick);
  PaintImages();
}

TForm_RemoEdge::~TForm_RemoEdge() = default;

// The enabled state is baked into the pixmaps' colours, so this has to run again whenever choices
// are enabled or disabled.
void TForm_RemoEdge::PaintImages() {
  for (int n = 1; n <= kEdgeChoiceCount; ++n)
    images_[static_cast<std::size_t>(n - 1)]->setPixmap(ChoicePicture(n, Choice(n)->isEnabled()));
}

// Returns 0 when no choice is checked.
int TForm_RemoEdge::CheckedChoice() const {
  for (int n = 1; n <= kEdgeChoiceCount; ++n)
    if (Choice(n)->isChecked()) return n;
  return 0;
}

// Sets up a fresh worker and resets the pages, starts the worker, then stays in the modal loop
// while OnNotify drives the window. pendantmode_ is not reset, so the mode last chosen carries
// over to the next run.
bool TForm_RemoEdge::Execute() {
  CenterOverMainForm(this);
  round_ = Item && IsRoundFigure(Item->working);
  TEdgeInputs in;
  // This points into the caller's item, which therefore has to stay alive until the worker has
  // been waited for below.
  in.figure = Item ? &Item->working : nullptr;
  in.toolwidth = Item ? Item->condition.toolwidth : 0;
  in.round = round_;
  in.touchxy = TouchXY;
  in.zdiff = EdgeZDiff;
  in.xydepth = EdgeXYDepth;
  thread_ = std::make_unique<TEdgeThread>(rx_.handle(), in, Factory);
  lastkind_ = 0;
  ended_ = false;
  ui_->RadioButton_Manual->setChecked(true);
  for (int n = 1; n <= kEdgeChoiceCount; ++n) Choice(n)->setEnabled(EdgeChoiceEnabled(n, round_));
  ui_->RadioButton1->setChecked(true);
  PaintImages();
  for (QLabel* l : {ui_->Label_Left, ui_->Label_Right, ui_->Label_Up, ui_->Label_Down, ui_->Label_CenterX,
                    ui_->Label_CenterY})
    l->setText(QStringLiteral("---"));
  ui_->Label_SearchCaption->clear();
  ui_->PageControl1->setCurrentWidget(ui_->TabSheet_SelectType);
  ui_->Button_Next->setVisible(true);
  ui_->Button_Next->setEnabled(false);  // until the worker asks
  ui_->Button_Cancel->setVisible(true);
  ui_->Button_Cancel->setEnabled(true);
  ui_->Button_Ok->setVisible(false);
  InSight();
  thread_->Start();
  int r;
  {
    // The scope limits the hot key ownership to the modal loop; it ends before the wait for the
    // worker.
    THotKeyOwnerScope keys(this, 1);
    r = exec();
  }
  // Needed however the loop ended: the results are read and the thread object destroyed only after
  // the worker has stopped. With thread_ empty, OnNotify drops a message that still arrives late.
  thread_->Cancel();
  thread_->Wait();
  const bool ok = r == QDialog::Accepted;
  if (ok) Results = thread_->GetResults();
  thread_.reset();
  return ok;
}

void TForm_RemoEdge::OutOfSight() {
  // Without this check a second call would store the far-off position in sight_, and InSight could
  // no longer bring the window back.
  if (away_) return;
  sight_ = pos();
  away_ = true;
  move(kOutOfSight);
}

void TForm_RemoEdge::InSight() {
  if (!away_) return;
  away_ = false;
  move(sight_);
}

// Turns each worker message into a page or an action. The high-level kind selects the step and the
// code details it; messages of other types, or without a worker, are ignored.
void TForm_RemoEdge::OnNotify(const plat::PostedMessage& m) {
  if (m.message != WM_NOTIFY_READER || !thread_) return;
  const int kind = EdgeKindOf(m.wparam), code = EdgeCodeOf(m.wparam);
  // Button_NextClick needs to know which question is being answered, so a status message in
  // between must not overwrite it.
  if (kind != kEdgeKindStatus) lastkind_ = kind;
  switch (kind) {
    case kEdgeKindSelectType:
      InSight();
      ui_->PageControl1->setCurrentWidget(ui_->TabSheet_SelectType);
      ui_->Button_Next->setEnabled(true);
      break;
    case kEdgeKindSelectManual:
      InSight();
      ui_->PageControl1->setCurrentWidget(ui_->TabSheet_SelectManual);
      ui_->Button_Next->setEnabled(true);
      break;
    case kEdgeKindPrompt:
      // Returns only when the pendant session is over, so OnStep below is told of a prompt after
      // it has been answered.
      RunPrompt(code);
      break;
    case kEdgeKindStatus:
      InSight();
      ui_->PageControl1->setCurrentWidget(ui_->TabSheet_Search);
      ShowStatus(code, m.lparam);
      break;
    case kEdgeKindFinished:
      // Set before done, so that from here on Cancel, Escape and closing end the dialog directly
      // instead of asking the worker to stop.
      ended_ = true;
      InSight();
      if (code == 1) {
        Results = thread_->GetResults();
        ui_->Button_Next->hide();
        ui_->Button_Cancel->hide();
        ui_->Button_Ok->show();
        ui_->Label_SearchCaption->setText(U("完了しました"));
        done(QDialog::Accepted);
      } else {
        done(QDialog::Rejected);
      }
      break;
    default:
      break;
  }
  // Comes after the step is handled; on a successful finish Results is already filled when the
  // callback runs.
  if (OnStep) OnStep(kind);
}

void TForm_RemoEdge::ShowStatus(int code, std::intptr_t value) {
  if (code == kEdgeStatusClearValues) {
    for (QLabel* l : {ui_->Label_Left, ui_->Label_Right, ui_->Label_Up, ui_->Label_Down, ui_->Label_CenterX,
                      ui_->Label_CenterY})
      l->setText(QStringLiteral("---"));
    return;
  }
  if (code >= kEdgeStatusLeft && code < kEdgeStatusSecondRound + 6) {
    QLabel* labels[] = {ui_->Label_Left, ui_->Label_Right, ui_->Label_Up,
                        ui_->Label_Down, ui_->Label_CenterX, ui_->Label_CenterY};
    // The codes repeat the label order in groups of six, so the remainder picks the label: an
    // offset of 2 or of 8 from kEdgeStatusLeft both give index 2, Label_Up. The value is posted as
    // a whole number and converted to mm for display.
    labels[(code - kEdgeStatusLeft) % 6]->setText(QString::fromStdString(FormatMm(PostedUmToMm(value))));
    return;
  }
  // A code without a text leaves the previous caption standing.
  const std::string text = EdgeStatusText(code);
  if (!text.empty()) ui_->Label_SearchCaption->setText(QString::fromStdString(text));
}

void TForm_RemoEdge::RunPrompt(int code) {
  const TEdgePrompt prompt = EdgePrompt(code);
  // Out of sight: hiding a dialog would end its modal loop. The buttons are
  // hidden too, so the hot key presses nothing while the pendant is in use.
  OutOfSight();
  ui_->Button_Next->hide();
  ui_->Button_Cancel->hide();
  ui_->Label_Remote->setText(U(prompt.japanese));
  ui_->PageControl1->setCurrentWidget(ui_->TabSheet_Remocon);
  TRemote remote;
  remote.Prompt = prompt.japanese;
  remote.Mode = pendantmode_;
  remote.Value = 1;
  remote.DisplayText = prompt.english;
  // Tests the first character, so an empty English text gives code 0; the pointer itself must not
  // be null.
  remote.DisplayCode = *prompt.english ? 7 : 0;
  // Blocks until the session ends. RunRemote, when set, takes the place of the real session and
  // has to fill the position in remote itself.
  const bool confirmed = RunRemote ? RunRemote(remote) : remote.Execute();
  // Only visibility comes back: Next stays disabled until the worker's next question, and the
  // window stays out of sight until a later message calls InSight.
  ui_->Button_Next->show();
  ui_->Button_Cancel->show();
  if (!thread_) return;
  // A false result also covers a session that failed or whose position could not be read. The
  // coordinates in remote are then not the machine's, so the worker is told to skip instead of
  // being given them.
  if (confirmed)
    thread_->SetParams(remote.x, remote.y, remote.z);
  else
    thread_->Skip();
}

void TForm_RemoEdge::Button_NextClick() {
  // Disabled first so that a second click cannot answer the same question twice; the next
  // selection message enables it again.
  ui_->Button_Next->setEnabled(false);
  if (!thread_) return;
  const TEdgeNext next = EdgeNextStep(lastkind_, CheckedChoice(), ui_->RadioButton_Auto->isChecked());
  // A pendantmode of 0 keeps the current one, which RunPrompt uses for later prompts. A negative
  // mode means there is no mode to set, and the worker is merely resumed.
  if (next.pendantmode) pendantmode_ = next.pendantmode;
  if (next.mode >= 0)
    thread_->SetMode(next.mode);
  else
    thread_->Resume();
}

void TForm_RemoEdge::Button_CancelClick() {
  if (ended_ || !thread_) {
    done(QDialog::Rejected);
    return;
  }
  // The worker's last message ends the window.
  thread_->Cancel();
  // The window stays open until the finish message, and the disabled button keeps the hot key from
  // cancelling again. Execute enables it for the next run.
  ui_->Button_Cancel->setEnabled(false);
}

void TForm_RemoEdge::Button_OkClick() { done(QDialog::Accepted); }

void TForm_RemoEdge::ImageClick(int n) {
  // setChecked works on a disabled button too, so the enabled state has to be tested here.
  if (n >= 1 && n <= kEdgeChoiceCount && Choice(n)->isEnabled()) Choice(n)->setChecked(true);
}

bool TForm_RemoEdge::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    for (int n = 1; n <= kEdgeChoiceCount; ++n)
      if (watched == images_[static_cast<std::size_t>(n - 1)]) {
        ImageClick(n);
        // The press on a picture is consumed, also when its choice is disabled and nothing
        // changes.
        return true;
      }
  }
  return QDialog::eventFilter(watched, event);
}

// Only wParam 0 acts, and only as a click on a Cancel button that is visible and enabled; during a
// prompt the button is hidden, so the key does nothing.
std::intptr_t TForm_RemoEdge::HotKeyHandler(std::uintptr_t wParam, std::intptr_t) {
  if (wParam == 0 && ui_->Button_Cancel->isVisible() && ui_->Button_Cancel->isEnabled())
    ui_->Button_Cancel->click();
  return 0;
}

void TForm_RemoEdge::closeEvent(QCloseEvent* e) {
  if (ended_ || !thread_) {
    QDialog::closeEvent(e);
    return;
  }
  // Refuses the close while the worker runs and asks it to cancel instead; its finish message then
  // ends the modal loop.
  e->ignore();
  Button_CancelClick();
}

// Escape arrives here without a close event, so it needs the same detour through
// Button_CancelClick.
void TForm_RemoEdge::reject() {
  if (ended_ || !thread_)
    QDialog::reject();
  else
    Button_CancelClick();
}
