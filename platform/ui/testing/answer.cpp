/*
 * Queues each answer as a zero-delay timer and keeps guarded pointers to them in one list, where
 * those already gone with their owner read as null.
 */
#include "platform/ui/testing/answer.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <utility>
#include <vector>

namespace plat::ui {
namespace {

std::vector<QPointer<QTimer>>& pending() {
  static std::vector<QPointer<QTimer>> timers;
  return timers;
}

}  // namespace

void answer_next(QObject* owner, std::function<void()> answer) {
  auto* timer = new QTimer(owner);  // goes with its owner
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, answer = std::move(answer)] {
    // Deferred, because the running lambda belongs to this timer's connection.
    timer->deleteLater();
    answer();
  });
  pending().emplace_back(timer);
  timer->start(0);
}

int drop_pending_answers() {
  int dropped = 0;
  for (const QPointer<QTimer>& t : pending()) {
    // A timer that has fired is inactive, so it is not counted.
    if (t && t->isActive()) ++dropped;
    delete t.data();
  }
  pending().clear();
  return dropped;
}

}  // namespace plat::ui
