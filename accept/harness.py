"""The acceptance harness: a display of its own, the installed system, input as real X
events (xdotool, through XTEST), and the waits and observations the journeys share.

Every wait is bounded and polls something a user or the machine can observe; a step
leaves a screenshot in build/accept/<journey>/NN-step.png.
"""
import ctypes
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(TOP, "build", "accept")
TITLE = "Kelvane"  # the operator program's window title without a document


class Fail(Exception):
    pass


class Timeout(Fail):
    pass


class Interrupted(BaseException):
    """A signal to the harness: the run ends (after its clean-up), not just the journey."""


def wait_for(what, pred, limit=30.0, step=0.05):
    """Polls pred until it gives something true; Timeout after limit seconds."""
    end = time.monotonic() + limit
    while True:
        v = pred()
        if v:
            return v
        if time.monotonic() > end:
            raise Timeout(f"timed out after {limit:.0f} s waiting for {what}")
        time.sleep(step)


def run(cmd, env=None, limit=20, check=True, **kw):
    r = subprocess.run(cmd, env=env, timeout=limit, capture_output=True, text=True, **kw)
    if check and r.returncode != 0:
        raise Fail(f"{' '.join(cmd)} failed ({r.returncode}): {r.stderr.strip()}")
    return r


# --- processes -------------------------------------------------------------

def proc_children(pid):
    """Children of pid by /proc (pid -> name)."""
    out = {}
    for e in os.listdir("/proc"):
        if not e.isdigit():
            continue
        try:
            with open(f"/proc/{e}/stat") as f:
                st = f.read()
        except OSError:
            continue
        name = st[st.find("(") + 1:st.rfind(")")]
        fields = st[st.rfind(")") + 2:].split()
        if int(fields[1]) == pid and fields[0] != "Z":
            out[int(e)] = name
    return out


def descendants(pid=None):
    pid = pid or os.getpid()
    out, todo = {}, [pid]
    while todo:
        for c, n in proc_children(todo.pop()).items():
            out[c] = n
            todo.append(c)
    return out


def reap():
    try:
        while os.waitpid(-1, os.WNOHANG)[0] > 0:
            pass
    except ChildProcessError:
        pass


def kill_all_below(keep=()):
    """SIGKILLs every descendant of this process but those in keep, until none is left."""
    end = time.monotonic() + 10
    while time.monotonic() < end:
        left = {p: n for p, n in descendants().items() if p not in keep}
        if not left:
            return
        for p in left:
            try:
                os.kill(p, signal.SIGKILL)
            except ProcessLookupError:
                pass
        reap()
        time.sleep(0.05)


def pids_named(name):
    return [p for p, n in descendants().items() if n == name]


def listening(port):
    """Whether something listens on 127.0.0.1:port in this namespace."""
    try:
        with open("/proc/net/tcp") as f:
            for line in f.readlines()[1:]:
                c = line.split()
                if c[1].endswith(f":{port:04X}") and c[3] == "0A":
                    return True
    except OSError:
        pass
    return False


# --- the session: display, programs, input ---------------------------------

class Session:
    def __init__(self, name, prefix, wm):
        self.name, self.prefix, self.wm = name, prefix, wm
        self.out = os.path.join(OUT, name)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.home = tempfile.mkdtemp(prefix=f"accept-{name}-")
        # An installed tree of its own: each journey starts as a fresh install does.
        self.prefix = os.path.join(self.home, "install")
        shutil.copytree(prefix, self.prefix, symlinks=True)
        self.env = dict(os.environ)
        for k in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "SESSION_MANAGER"):
            self.env.pop(k, None)
        self.data = os.path.join(self.home, "data")
        for d, k in (("home", "HOME"), ("data", "MILL_DATA_DIR"), ("run", "XDG_RUNTIME_DIR"), ("tmp", "TMPDIR")):
            p = os.path.join(self.home, d)
            os.makedirs(p, mode=0o700, exist_ok=True)
            self.env[k] = p
        self.env["LANG"] = "C.UTF-8"
        self.shots = 0
        self.fixed = set()
        self.system = None
        self.system_out = None

    # display
    def start_display(self):
        # Xvfb now and then fails to compile its keymap when many start at once and exits: that
        # is the machine's, not the journey's, so a display that never answered is started again.
        for attempt in range(1, 4):
            log = os.path.join(self.out, "xvfb.log" if attempt == 1 else f"xvfb-{attempt}.log")
            try:
                self.start_xvfb(log)
                break
            except Fail:
                if self.xvfb.poll() is None:
                    self.xvfb.kill()
                self.xvfb.wait()
                if attempt == 3:
                    raise
                print(f"  [{self.name}] the display did not start (see {os.path.basename(log)}): again",
                      flush=True)
        self.fixed = {self.xvfb.pid}
        if self.wm:
            self.wmproc = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=open(os.path.join(self.out, "openbox.log"), "w"))
            self.fixed.add(self.wmproc.pid)
            wait_for("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK" in run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, check=False).stdout and
                "window id" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                   check=False).stdout, 20)

    def start_xvfb(self, log):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=open(log, "w"),
            env=self.env)
        os.close(w)
        buf = b""
        end = time.monotonic() + 20
        try:
            while not buf.endswith(b"\n"):
                if time.monotonic() > end or self.xvfb.poll() is not None:
                    raise Fail("Xvfb did not start")
                if select.select([r], [], [], 0.2)[0]:
                    chunk = os.read(r, 16)
                    if not chunk:
                        break
                    buf += chunk
        finally:
            os.close(r)
        self.env["DISPLAY"] = ":" + buf.decode().strip()

        def answers():
            if self.xvfb.poll() is not None:
                raise Fail("Xvfb ended before its display answered")
            return run(["xdpyinfo"], env=self.env, check=False).returncode == 0
        wait_for("the display", answers, 20)

    def shot(self, step):
        self.shots += 1
        path = os.path.join(self.out, f"{self.shots:02d}-{step}.png")
        run(["import", "-window", "root", path], env=self.env, limit=30, check=False)
        print(f"  [{self.name}] {self.shots:02d} {step}", flush=True)

    # programs
    def start_system(self):
        self.system_out = open(os.path.join(self.out, f"start-system-{self.shots:02d}.out"), "w+")
        self.system = subprocess.Popen([os.path.join(self.prefix, "bin", "start-system")], env=self.env,
                                       cwd=self.env["HOME"], stdout=self.system_out, stderr=subprocess.STDOUT,
                                       start_new_session=True)

    def system_text(self):
        self.system_out.flush()
        with open(self.system_out.name) as f:
            return f.read()

    def wait_up(self):
        """Both programs up: the engine serving its port, the operator program's window shown."""
        wait_for("the engine's port 12345", lambda: listening(12345), 60)
        win = wait_for(f"the window {TITLE!r}", lambda: self.window(f"^{TITLE}"), 60)
        return win

    def dismiss_setup_wizard(self):
        """A fresh install asks for the setup wizard on its first start; a user cancels it here."""
        wait_for("the engine to open the setup wizard", lambda: "WM_NOTIFY_SETUPWIZARD" in self.engine_text(), 60)
        wiz = wait_for("the setup wizard", lambda: self.window("^Setup wizard$"), 30)
        self.shot("setup-wizard")
        self.key(wiz, "Escape")
        self.gone("the setup wizard to close", wiz)

    def splash_gone(self):
        """The launcher's splash stays on top of everything for its five seconds: a person
        waits for it to go before working in the windows under it."""
        wait_for("the splash to go", lambda: not self.xdo(
            "search", "--onlyvisible", "--classname", "^loader$", check=False).stdout.split(), 30)

    def start_fresh(self):
        """Both programs started on the display and the setup wizard cancelled; the main window."""
        self.start_display()
        self.start_system()
        win = self.wait_up()
        self.shot("started")
        self.dismiss_setup_wizard()
        self.splash_gone()
        return win

    def dump_windows(self):
        lines = []
        for w in sorted(self.all_windows()):
            lines.append(f"{w} {self.geometry(w)} {self.title(w)!r}")
        with open(os.path.join(self.out, "windows.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")

    def engine_text(self):
        """What the engine wrote: its console (the start command's terminal) and its log file."""
        return self.system_text() + self.engine_log()

    def engine_log(self):
        try:
            with open(os.path.join(self.data, "dbglog.txt"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    # windows
    def xdo(self, *args, limit=20, check=True):
        return run(["xdotool", *args], env=self.env, limit=limit, check=check)

    def windows(self, title_re):
        r = self.xdo("search", "--onlyvisible", "--name", title_re, check=False)
        return [int(w) for w in r.stdout.split()]

    def window(self, title_re):
        ws = self.windows(title_re)
        return ws[0] if ws else None

    def title(self, win):
        return self.xdo("getwindowname", str(win), check=False).stdout.strip()

    def geometry(self, win):
        """(x, y, width, height) of a window as xwininfo tells it."""
        r = run(["xwininfo", "-id", str(win)], env=self.env, check=False)
        g = {}
        for k, pat in (("x", r"Absolute upper-left X:\s+(-?\d+)"), ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                       ("w", r"Width:\s+(\d+)"), ("h", r"Height:\s+(\d+)")):
            m = re.search(pat, r.stdout)
            if not m:
                return None
            g[k] = int(m.group(1))
        return (g["x"], g["y"], g["w"], g["h"])

    def all_windows(self):
        r = self.xdo("search", "--onlyvisible", "--name", ".", check=False)
        return {int(w) for w in r.stdout.split()}

    def finder(self, before, title_re=None):
        """A test for a visible window that was not among `before` (and whose title matches)."""
        def find():
            for w in sorted(self.all_windows() - before):
                if title_re is None or re.search(title_re, self.title(w)):
                    return w
            return None
        return find

    def new_window(self, what, before, title_re=None, limit=30):
        return wait_for(what, self.finder(before, title_re), limit)

    def gone(self, what, win, limit=30):
        wait_for(what, lambda: win not in self.all_windows(), limit)

    def menu(self, win, keys, what, find, limit=30):
        """Picks a menu item by the menu's and the item's accelerators and waits for what it
        opens (find). The menu shows only after the window has taken the focus, so keys
        pressed too early are lost: then the menu is closed and the keys pressed again."""
        end = time.monotonic() + limit
        while True:
            self.key(win, keys[0])
            time.sleep(0.3)  # pacing between keys as a hand types; a lost key is retried below
            self.xdo("key", "--delay", "100", *keys[1:])
            try:
                return wait_for(what, find, min(5, max(1, end - time.monotonic())))
            except Timeout:
                if time.monotonic() > end:
                    raise
                self.xdo("key", "Escape", "Escape", check=False)

    def focus(self, win):
        if self.wm:
            self.xdo("windowactivate", "--sync", str(win), check=False)
        else:
            self.xdo("windowfocus", "--sync", str(win), check=False)

    def key(self, win, *keys):
        self.focus(win)
        self.xdo("key", "--clearmodifiers", "--delay", "60", *keys)

    def type(self, win, text):
        self.focus(win)
        self.xdo("type", "--delay", "30", text)

    def inked(self, win, x, y, w, h):
        """Whether a part of a window shows something dark (text, a line) on its light ground,
        as a glance tells that a list has its rows."""
        path = os.path.join(self.home, "glance.png")
        run(["import", "-window", str(win), "-crop", f"{w}x{h}+{x}+{y}", "+repage", path], env=self.env, limit=30)
        r = run(["convert", path, "-colorspace", "Gray", "-format", "%[fx:minima]", "info:"], env=self.env, limit=30)
        return float(r.stdout.strip() or 1) < 0.5

    def click_at(self, win, x, y, button=1):
        gx, gy, _, _ = self.geometry(win)
        self.xdo("mousemove", "--sync", str(gx + x), str(gy + y))
        self.xdo("click", str(button))

    def click_to_close(self, win, x, y, what, limit=30):
        """Clicks a button that closes its window; a click the window did not take yet (it
        was still settling) is repeated, as a person clicks again."""
        end = time.monotonic() + limit
        while win in self.all_windows():
            self.click_at(win, x, y)
            try:
                return self.gone(what, win, min(5, max(1, end - time.monotonic())))
            except Timeout:
                if time.monotonic() > end:
                    raise

    # end
    def close(self):
        """Kills whatever this journey left (its display last)."""
        kill_all_below(keep=self.fixed)
        kill_all_below()
        reap()
        if self.system_out:
            self.system_out.close()
        shutil.rmtree(self.home, ignore_errors=True)


FIXTURES = os.path.join(TOP, "accept", "fixtures")


# --- steps the journeys share ----------------------------------------------

def ended_in_order(s, how, limit=30, each=None):
    """Waits for start-system to end after `how`; both programs gone, the operator program first.
    `each`, when given, is called on every look while waiting (to watch the machine, say)."""
    seen_q, seen_m = set(pids_named("quorin")), set(pids_named("morvik"))
    if not seen_q or not seen_m:
        raise Fail(f"before {how}: operator program {sorted(seen_q)}, engine {sorted(seen_m)}")
    gone = {}
    end = time.monotonic() + limit
    while s.system.poll() is None or len(gone) < 2:
        if each:
            each()
        names = descendants()
        for name in ("quorin", "morvik"):
            if name not in gone and name not in names.values():
                gone[name] = time.monotonic()
        if time.monotonic() > end:
            raise Timeout(f"after {how}: start-system still running or programs left: {sorted(set(names.values()))}")
        time.sleep(0.005 if each else 0.01)
    if s.system.returncode != 0:
        raise Fail(f"after {how}: start-system ended with {s.system.returncode}")
    if gone["quorin"] > gone["morvik"]:
        raise Fail(f"after {how}: the engine ended before the operator program")
    text = s.system_text()
    a, b = text.find("the operator program ended"), text.find("the engine ended")
    if a < 0 or b < 0 or a > b:
        raise Fail(f"after {how}: start-system did not report the operator program and then the engine ending:\n{text}")
    left = {p: n for p, n in descendants().items() if p not in s.fixed}
    if left:
        raise Fail(f"after {how}: still running: {left}")
def quit_program(s, win):
    """ファイル > 終了, and はい to the question whether to end."""
    before = s.all_windows()
    ask = s.menu(win, ("alt+f", "x"), "the question whether to end", s.finder(before, f"^{TITLE}$"))
    s.shot("quit-question")
    s.key(ask, "y")


def cutting_settings(s, win):
    """Opens 切削設定 through the オプション menu."""
    before = s.all_windows()
    dlg = s.menu(win, ("alt+o", "t"), "the cutting settings", s.finder(before, "^切削設定$"))
    s.shot("settings")
    return dlg


def open_file(s, win, keys, path, title_re):
    """Picks a ファイル menu item that asks for a file, types the path, and waits for the next window."""
    before = s.all_windows()
    dlg = s.menu(win, keys, "the file dialog", s.finder(before))
    s.shot("file-dialog")
    s.type(dlg, path)
    s.xdo("key", "Return")
    s.gone("the file dialog to close", dlg)
    if title_re:
        return s.new_window(f"a window {title_re!r}", before, title_re)
    return None
def convert_default(s, win):
    """実行 > 変換 with the template the dialog offers first (a fresh install's default)."""
    before = s.all_windows()
    conv = s.menu(win, ("alt+r", "c"), "the conversion dialog", s.finder(before, "^変換"))
    s.shot("convert")
    before = s.all_windows()
    s.key(conv, "Return")
    box = s.finder(before, f"^{TITLE}$")
    r = wait_for("the conversion dialog to close", lambda: ("box", box()) if box() else
                 ("gone", 1) if conv not in s.all_windows() else None, 60)
    if r[0] == "box":
        s.shot("convert-refused")
        raise Fail("the conversion refused to run with the template the dialog offered (none installed?)")
    s.shot("converted")


def set_property(s, win, row, text):
    """Types a value into a row of the figure property grid (the window's bottom right)."""
    _, _, w, h = s.geometry(win)
    # A click makes the value cell current; typed text replaces its value, Return takes it.
    s.click_at(win, w - 307, h - 271 + 19 * row)
    s.xdo("type", "--delay", "30", text)
    s.xdo("key", "Return")


def shallow_and_fast(s, win):
    """All figures cut in one shallow pass, quicker than the template's."""
    s.key(win, "ctrl+a")
    for row, value in ((3, "0.1"), (5, "120"), (6, "600"), (7, "600")):  # depth; Z, XY and arc speeds
        set_property(s, win, row, value)
    s.shot("properties-set")
    s.click_at(win, 640, 75)  # back to the first figure alone, as the list shows a job opened


def start_cut(s, win):
    """実行 > 切削, XY moves 1 mm over the work, 切削開始, and 続行 to the warning that the
    reference Z was left as it was."""
    before = s.all_windows()
    dlg = s.menu(win, ("alt+r", "t"), "the cut-start dialog", s.finder(before, "^切削開始$"))
    s.shot("cut-start")
    s.click_at(dlg, 67, 243)  # XY移動時のZ位置
    s.xdo("key", "End", *["BackSpace"] * 12)
    s.xdo("type", "--delay", "30", "89")
    s.shot("cut-start-typed")
    before = s.all_windows()
    s.click_at(dlg, 368, 312)  # 切削開始
    warn = s.new_window("the warning about the reference Z", before, "^警告$")
    s.shot("refz-warning")
    s.key(warn, "Return")  # 続行(CUT)
    s.gone("the cut-start dialog to close", dlg)


def figure_list_shot(s, win, name):
    """The figure list's part of the operator program's window (its top right)."""
    path = os.path.join(s.out, f"{name}.png")
    _, _, w, h = s.geometry(win)
    run(["import", "-window", str(win), "-crop", f"{int(0.40 * w)}x{int(0.30 * h)}+{int(0.585 * w)}+{int(0.10 * h)}",
         "+repage", path], env=s.env, limit=30)
    return path


# --- the simulated machine and the status bar ------------------------------

def millsim(s, *args):
    """A line to the simulated machine through millsim-input, as a person sends it; its reply."""
    return run([os.path.join(s.prefix, "bin", "millsim-input"), *args], env=s.env).stdout.strip()


def machine_status(s):
    """The machine's state from `millsim-input status`: position (mm), spindle, steps lost."""
    text = millsim(s, "status")
    m = re.search(r"; at (\S+) (\S+) (\S+) (\S+) mm;.*; spindle (on|off); lost (\d+) (\d+) (\d+) (\d+)", text)
    if not m:
        raise Fail(f"the machine's status says no position: {text}")
    return {"at": tuple(float(v) for v in m.group(1, 2, 3, 4)), "spindle": m.group(5) == "on",
            "lost": tuple(int(v) for v in m.group(6, 7, 8, 9))}


def machine_path(s, name):
    """The path the machine moved so far, [(time_s, x, y, z, a)], kept as build/accept/<journey>/<name>.csv."""
    path = os.path.join(s.out, f"{name}.csv")
    millsim(s, "path", path)
    with open(path) as f:
        return [tuple(float(v) for v in line.split(",")) for line in f.readlines()[1:] if line.strip()]


def still(s, what, limit=30, quiet=1.0):
    """Waits until the machine has not moved for `quiet` seconds; its status then."""
    last = [None, time.monotonic()]

    def check():
        st = machine_status(s)
        if st["at"] != last[0]:
            last[0], last[1] = st["at"], time.monotonic()
        return st if time.monotonic() - last[1] >= quiet else None
    return wait_for(what, check, limit, 0.1)


def moving(s, what, limit=30):
    first = machine_status(s)["at"]
    return wait_for(what, lambda: machine_status(s)["at"] != first, limit, 0.05)


def status_bar_text(s, win):
    """The main window's first status panel as read off the screen (tesseract, Japanese)."""
    _, _, _, h = s.geometry(win)
    png = os.path.join(s.home, "status.png")
    run(["import", "-window", str(win), "-crop", f"420x24+0+{h - 24}", "+repage", "-resize", "400%",
         "-colorspace", "Gray", png], env=s.env, limit=30)
    # One thread: its default of one per core spins for seconds on a busy machine.
    text = run(["tesseract", png, "-", "-l", "jpn", "--psm", "7"], env=dict(s.env, OMP_THREAD_LIMIT="1"),
               limit=30, check=False).stdout
    return re.sub(r"\s+", "", text)


def readouts(s, win):
    """The main window's position readouts as read off the screen: {"機械": (x, y, z),
    "ワーク": (x, y, z)} in mm, None for a number that cannot be read, and each row's text
    as read under "機械 text" and "ワーク text"."""
    _, _, w, _ = s.geometry(win)
    shot, png = os.path.join(s.home, "window.png"), os.path.join(s.home, "readout.png")
    run(["import", "-window", str(win), shot], env=s.env, limit=30)
    out = {}
    for name, top in READOUT_ROWS:
        values, texts = [], []
        for right, width in READOUT_VALUES:
            # One number at a time, enlarged with a white margin: whole rows read "Z" as "2".
            run(["convert", shot, "-crop", f"{width}x15+{w - right}+{top}", "+repage", "-resize", "400%",
                 "-colorspace", "Gray", "-bordercolor", "white", "-border", "20", png], env=s.env, limit=30)
            text = run(["tesseract", png, "-", "-l", "eng", "--psm", "7", "-c",
                        "tessedit_char_whitelist=0123456789.-"], env=dict(s.env, OMP_THREAD_LIMIT="1"),
                       limit=30, check=False).stdout.strip()
            texts.append(text)
            values.append(float(text) if re.fullmatch(r"-?\d+\.\d{3}", text) else None)
        out[name] = tuple(values)
        out[name + " text"] = " ".join(texts)
    return out


# Where the readouts sit in the main window (top right, 機械 over ワーク): each row's top,
# and each number's left edge as its distance from the window's right edge, and its width.
READOUT_ROWS = (("機械", 19), ("ワーク", 33))
READOUT_VALUES = ((207, 57), (138, 59), (67, 58))


def wait_status(s, win, pattern, limit=30):
    """Waits until the status bar reads `pattern` (a regular expression); the text read."""
    seen = []

    def check():
        t = status_bar_text(s, win)
        seen[-1:] = [t]
        return t if re.search(pattern, t) else None
    try:
        return wait_for(f"the status bar to read {pattern!r}", check, limit, 0.2)
    except Timeout as e:
        raise Timeout(f"{e}; it read {seen[-1] if seen else ''!r}") from None
