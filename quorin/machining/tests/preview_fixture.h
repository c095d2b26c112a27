// preview_fixture - the preview tests' temporary folder and item builder,
// shared by the export tests and the form tests.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "quorin/geometry/cutorder.h"
#include "quorin/model/polyitem.h"

// A temporary folder that TMPDIR points at for the test's life.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qpreviewXXXXXX";
    path_ = ::mkdtemp(tmpl);
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~TempDir() {
    if (had_) ::setenv("TMPDIR", old_.c_str(), 1);
    else ::unsetenv("TMPDIR");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_, old_;
  bool had_ = false;
};

inline TPOLYITEM* AddItem(TPOLYITEMS& items, TCUTORDER& order, int type, double toolwidth,
                          double depth) {
  auto it = std::make_unique<TPOLYITEM>();
  it->type = type;
  it->condition.toolwidth = toolwidth;
  it->condition.depth = depth;
  TPOLYITEM* p = it.get();
  order.Add(items.Add(std::move(it)));
  return p;
}
