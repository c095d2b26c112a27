// scripted_asker - the operator's Z questions answered by a test: every
// question is recorded; the two that only warn always come back "no".
#pragma once

#include <string>
#include <vector>

#include "quorin/app/promptrules.h"

struct ScriptedAsker final : TZAsker {
  std::vector<std::string> asked;
  bool answer = true;
  bool AskZLimit() override { return Ask("ZLimit"); }
  bool AskMoveZBelowWork() override { return Ask("BelowWork") && false; }
  bool AskMoveZBelowTable() override { return Ask("BelowTable") && false; }
  bool AskWorkZNotSet() override { return Ask("WorkZNotSet"); }
  bool AskCutContinue() override { return Ask("CutContinue"); }
  bool AskCutStart() override { return Ask("CutStart"); }
  bool Ask(const char* s) {
    asked.push_back(s);
    return answer;
  }
};
