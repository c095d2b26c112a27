// preview - the preview file's lines and the previewer process.
#include "quorin/machining/preview.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/framework/inifile.h"
#include "platform/text/text.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/utils.h"

// Turns the active cut items into comma-separated records, saves them to a new temporary file and
// runs an external previewer on it. PreviewText walks the items in cutting order twice, because
// the W record with the greatest depth and the extents stands ahead of the body and is known only
// after a full pass. ReadPreviewerCommand supplies the program and its arguments, and Start adds
// the file's path as the last one. TPreviewer holds one process at a time in pid_, which Start
// sets and Stop clears.
extern char** environ;

namespace {

std::string F3(double v) { return plat::format_fixed(v, 3); }
std::string F7(double v) { return plat::format_fixed(v, 7); }

// Fields are joined without quoting, which suits the record letters and formatted numbers passed
// here; a field holding a comma would shift those after it.
void Line(std::string& out, std::initializer_list<std::string> fields) {
  bool first = true;
  for (const auto& f : fields) {
    if (!first) out += ',';
    first = false;
    out += f;
  }
  out += "\r\n";
}

// The empty flag makes the first square set the limits outright. Starting from the zeros instead
// would pull in the origin: a square round 50,50 with half 2 must give 48 to 52, not 0 to 52.
struct Bounds {
  bool empty = true;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  void Square(double cx, double cy, double half) {
    if (empty) {
      xmin = cx - half, xmax = cx + half, ymin = cy - half, ymax = cy + half;
      empty = false;
      return;
    }
    xmin = std::min(xmin, cx - half);
    xmax = std::max(xmax, cx + half);
    ymin = std::min(ymin, cy - half);
    ymax = std::max(ymax, cy + half);
  }
};

// Half the tool width is added on each side, since the cut is that much wider than its path. An
// arc counts as its whole circle, so a short arc can make the extents larger than what is drawn,
// but not smaller.
void Widen(Bounds& b, const TFIGURE& path, double toolwidth) {
  const double h = toolwidth / 2;
  for (const TPOLYPOINT* e : path) {
    if (const TPOLYARC* a = As<TPOLYARC>(e)) {
      b.Square(a->CentreX(), a->CentreY(), a->Radius() + h);
    } else if (As<TPOLYLINE>(e)) {
      b.Square(e->x1, e->y1, h);
      b.Square(e->x2, e->y2, h);
    } else if (e->kind == TPolyKind::Point) {
      b.Square(e->x1, e->y1, h);
    }
  }
}

}  // namespace

void WritePreviewFigure(std::string& out, const TFIGURE& figure, double toolwidth, double depth) {
  const std::string w = F3(toolwidth), d = F3(depth);
  for (const TPOLYPOINT* e : figure) {
    switch (e->kind) {
      case TPolyKind::Point:
        // A point becomes a circle of radius 0, leaving the tool width to give its size.
        Line(out, {"C", w, d, F3(e->x1), F3(e->y1), F3(0)});
        break;
      case TPolyKind::Line:
        Line(out, {"L", w, d, F3(e->x1), F3(e->y1), F3(e->x2), F3(e->y2)});
        break;
      case TPolyKind::Arc: {
        const TPOLYARC* a = As<TPOLYARC>(e);
        const double cx = a->CentreX(), cy = a->CentreY();
        // Equal end points mean a full circle; as an A record its two angles would coincide and
        // the sweep would be lost.
        if (SamePoint(a->x1, a->y1, a->x2, a->y2)) {
          Line(out, {"C", w, d, F3(cx), F3(cy), F3(a->Radius())});
          break;
        }
        double a1 = VectorAngle(cx, cy, a->x1, a->y1), a2 = VectorAngle(cx, cy, a->x2, a->y2);
        // The A record has no direction field, so a clockwise arc from angle p to angle q is
        // written as q, p: the same curve run from its other end.
        if (a->clockwise) std::swap(a1, a2);
        Line(out, {"A", w, d, F3(cx), F3(cy), F3(a->Radius()), F7(a1), F7(a2)});
        break;
      }
      case TPolyKind::ArcR:
        break;  // stored circles are not cut
    }
  }
}

std::string PreviewText(const TPOLYITEMS& items, const TCUTORDER& order) {
  std::string head, body;
  double maxdepth = 0;
  Bounds b;
  auto each_active = [&](auto&& f) {
    for (int k = 0; k < order.Count(); ++k) {
      const int i = order.GetItem(k);
      // The order may name an index the item list does not have; such an entry is skipped.
      if (i < 0 || i >= items.Count()) continue;
      const TPOLYITEM& it = *items.GetItem(i);
      if (IsItemActive(it)) f(it);
    }
  };
  each_active([&](const TPOLYITEM& it) {
    const TCUTCONDITION& c = it.condition;
    maxdepth = std::max(maxdepth, c.depth);
    // This range test relies on the numeric order of the cut type constants, so a type added
    // between the two ends widens the extents as well.
    if (it.type >= kCutCentre && it.type <= kCutFaceVertical) Widen(b, it.toolpath, c.toolwidth);
    if (it.type == kCutTap || it.type == kCutMaleThread || it.type == kCutSlot)
      WritePreviewFigure(head, it.toolpath, c.toolwidth, c.depth);
  });
  // A margin of 10 goes on every side, and the last two fields are width and height, not a corner:
  // extents 0 to 100 by 0 to 50 give -10, -10, 120, 70. If nothing widened the bounds the result
  // is -10, -10, 20, 20.
  Line(head, {"W", F3(maxdepth), F3(b.xmin - 10), F3(b.ymin - 10), F3((b.xmax - b.xmin) + 20),
              F3((b.ymax - b.ymin) + 20)});
  each_active([&](const TPOLYITEM& it) {
    const TCUTCONDITION& c = it.condition;
    switch (it.type) {
      case kCutCentre: case kCutInside: case kCutOutside: case kCutTap: case kCutMaleThread:
      case kCutSlot: case kCutPatternPath:
        WritePreviewFigure(body, it.toolpath, c.toolwidth, c.depth);
        break;
      case kCutFaceHorizontal: case kCutFaceVertical: {
        WritePreviewFigure(body, it.toolpath, c.toolwidth, c.depth);
        for (const TFIGURE* f : it.fillpaths) WritePreviewFigure(body, *f, c.toolwidth, c.depth);
        const std::string w = F3(c.toolwidth), d = F3(c.depth);
        for (const TPOLYFILLLINE& l : it.fill.lines)
          if (!l.lift) Line(body, {"L", w, d, F3(l.x1), F3(l.y1), F3(l.x2), F3(l.y2)});
        break;
      }
      default:
        break;
    }
  });
  return head + body;
}

bool CreatePreviewFile(const std::string& text, std::string& path) {
  // Another user's file (or link) under the name we picked is never opened:
  // a name that is taken is passed over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = MakeTempFileName();
    // O_EXCL makes the open fail on an existing name, so the file is always newly created, and
    // mode 0600 keeps it to the current user.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST || errno == ELOOP) continue;
      return false;
    }
    const std::string bytes = plat::utf8_to_cp932_lossy(text);
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so that counts as a failure too; path
    // is set only once the file is complete.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
      ::unlink(name.c_str());
      return false;
    }
    path = name;
    return true;
  }
  return false;
}

std::vector<std::string> ReadPreviewerCommand(const std::string& settingsfile) {
  std::vector<std::string> argv;
  try {
    TIniFile ini(settingsfile);
    for (int i = 0; i < 64; ++i) {
      std::string a = ini.ReadString("PREVIEW", "ARG" + std::to_string(i), "");
      // The first empty entry ends the list: with ARG0, ARG1 and ARG3 set, only the first two are
      // used.
      if (a.empty()) break;
      argv.push_back(std::move(a));
    }
  } catch (const std::exception&) {
    argv.clear();  // an unreadable settings file configures no previewer
  }
  return argv;
}

bool TPreviewer::Start(const std::vector<std::string>& command, const std::string& file,
                       std::string& error) {
  // The running previewer is ended even if the new command then proves empty or fails to start.
  Stop();
  if (command.empty() || command[0].empty()) {
    error = "none";
    return false;
  }
  std::vector<std::string> args = command;
  args.push_back(file);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // These pointers lead into the strings of args, which must not change or go away before the
  // spawn call.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  // Group 0 gives the child a new group whose id is its own pid, which is what lets Stop signal
  // -pid_.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A blocked mask and ignored signals would otherwise carry over into the new program.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);  // it inherits no handle of ours
#endif
  pid_t pid = -1;
  // posix_spawnp: a bare program name is looked up on PATH, as a user expects.
  const int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The spawn call returns its error number directly, so errno is not consulted.
  if (rc != 0) {
    error = std::strerror(rc);
    return false;
  }
  pid_ = pid;
  return true;
}

void TPreviewer::Stop() {
  if (pid_ <= 0) return;
  // The whole group: a previewer that is a script leaves no child behind.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  // Waiting reaps the killed process, which would otherwise remain as a zombie; a wait interrupted
  // by a signal is repeated.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}
