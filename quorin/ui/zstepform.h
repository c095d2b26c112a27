// zstepform - what the cut-start and tool-change dialogs share: the step
// walk through reference Z and limit Z driven by the pendant's keys, the
// pendant's step prompts, and the jog helpers that teach a Z on the pendant.
#pragma once

#include <QPushButton>
#include <QLineEdit>
#include <cstdint>

#include "quorin/app/promptrules.h"
#include "quorin/machining/ToolSetting.h"

// The pendant's prompt of a step ("set workZ/TOOL:2.0mm").
bool ShowWorkZTool(const TToolInfo& tool);
bool ShowTableZTool(const TToolInfo& tool);

// Teach a Z on the pendant; z is replaced only when the operator confirmed.
bool JogMoveZ(double& z);
bool JogWorkZ(double& z);
bool JogTableZ(double& z);

class TZStepForm : public TZStepWalk::Host {
 public:
  TZStepWalk Walk;
  TToolInfo Tool;
  double ZSearchOffset = 0;
  bool RefZEdited = false;
  TZAsker* Asker = nullptr;  // the question boxes unless a test puts another

  void ShowStepPrompt(int step) override;
  void PressConfirm() override { confirm_->click(); }
  // The dialog's WM_HOTKEY: id 0 cancel, 1 advance, 3 take the machine's Z,
  // 4 take the Z origin search's result.
  std::intptr_t StepHotKey(std::uintptr_t id);

 protected:
  void Bind(QLineEdit* ref, QLineEdit* limit, QPushButton* confirm, QPushButton* cancel);
  // Takes v for the current step (step 0 the reference Z, step 1 the limit Z).
  virtual void TakeValue(double v);
  TZAsker& Ask();

  QLineEdit* ref_ = nullptr;
  QLineEdit* limit_ = nullptr;
  QPushButton* confirm_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
