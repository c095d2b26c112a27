// msgbox - the message boxes of both programs, behind one service so that
// tests answer them with a script instead of a person.
//
// Buttons and icons are those of the original platform's message box; the
// button captions are the Japanese ones its users know.
#pragma once

#include <QString>
#include <deque>
#include <vector>

class QWidget;

namespace plat::ui {

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgResult { Ok, Cancel, Yes, No, Retry };

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  // Runs modally over parent (or centred on the screen) and returns the choice;
  // closing the box counts as Cancel, or No where there is no Cancel. The
  // real box opens over the window the user is looking at: an open modal
  // dialog, or a dialog of parent's window that stays on top of it.
  virtual MsgResult show(QWidget* parent, const QString& text, const QString& caption,
                         MsgButtons buttons, MsgIcon icon) = 0;
};

// The service in use: a real QMessageBox unless a test installed another.
MessageBoxService& message_boxes();
// nullptr restores the real boxes.
void set_message_boxes(MessageBoxService* service);

// Shorthand for message_boxes().show(...).
MsgResult message_box(QWidget* parent, const QString& text, const QString& caption,
                      MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::None);

// A test's answerer: installs itself for its lifetime, records every box and
// answers from its queue (the default answer when the queue is empty).
class ScriptedMessageBoxes final : public MessageBoxService {
 public:
  struct Shown {
    QString text, caption;
    MsgButtons buttons;
    MsgIcon icon;
  };
  explicit ScriptedMessageBoxes(MsgResult default_answer = MsgResult::Ok);
  ~ScriptedMessageBoxes() override;
  ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
  ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

  void answer(MsgResult r) { answers_.push_back(r); }
  const std::vector<Shown>& shown() const { return shown_; }
  MsgResult show(QWidget* parent, const QString& text, const QString& caption, MsgButtons buttons,
                 MsgIcon icon) override;

 private:
  MsgResult default_answer_;
  std::deque<MsgResult> answers_;
  std::vector<Shown> shown_;
  MessageBoxService* previous_;
};

}  // namespace plat::ui
