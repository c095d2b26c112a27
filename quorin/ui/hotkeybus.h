// hotkeybus - the operator program's end of the hot-key bus.
//
// The engine turns the pendant's keys into key events on a per-user local
// socket (platform/keys); so can a test, or any program while another one
// has the keyboard. The listener receives them on a thread of its own and
// presses each key-down as a hot key on the UI thread, where the
// registration table decides whether anybody wants it.
#pragma once

#include <QObject>
#include <atomic>
#include <string>
#include <thread>

class THotKeyBusListener final : public QObject {
  Q_OBJECT
 public:
  explicit THotKeyBusListener(QObject* parent = nullptr);
  ~THotKeyBusListener() override;

  // Starts listening at path (the user's bus unless a test gives another);
  // false when the socket cannot be bound.
  bool Open(const std::string& path);
  bool Open();
  void Close();

 private:
  void Run();

  std::thread thread_;
  std::atomic<bool> stop_{false};
  struct Impl;
  Impl* impl_ = nullptr;
};
