"""A working session from its first screen to its end: both programs' windows placed so the
operator program shows whole, menus included, on a 1280x1024 screen; the file dialogs of both
programs, in the program's language, still answering after /proc/ was typed into them; and
Ctrl+C of the start command in the middle of a cut, which ends the cut as a cancel does (tool
lifted, spindle off) before both programs end, with nothing of the session lost."""
import os
import re
import signal
import socket
import time

from harness import TITLE, Fail, Timeout, ended_in_order, machine_status, quit_program, run, start_cut, wait_for
from journeys.dxf_plate import prepare_plate
from toolpath import WORK_TOP

SCREEN = (1280, 1024)  # the harness's display
JAPANESE = re.compile("[\u3040-\u30ff\u4e00-\u9fff]")


# --- what the machine says, straight from its input socket -----------------

def machine_now(s):
    """The machine's status line as a dict (as harness.machine_status), asked over its socket so
    that it can be asked every few milliseconds; None once the engine (and the machine) is gone."""
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as c:
            c.settimeout(5)
            c.connect(os.path.join(s.data, "millsim.sock"))
            c.sendall(b"status\n")
            reply = b""
            while not reply.endswith(b"\n"):
                chunk = c.recv(4096)
                if not chunk:
                    break
                reply += chunk
    except OSError:
        return None
    m = re.search(r"; at (\S+) (\S+) (\S+) (\S+) mm;.*; spindle (on|off); lost (\d+) (\d+) (\d+) (\d+)",
                  reply.decode(errors="replace"))
    if not m:
        return None
    return {"at": tuple(float(v) for v in m.group(1, 2, 3, 4)), "spindle": m.group(5) == "on",
            "lost": tuple(int(v) for v in m.group(6, 7, 8, 9))}


# --- window frames ---------------------------------------------------------

def frame(s, win):
    """(x, y, width, height) of a window with its window manager's frame around it."""
    g = s.geometry(win)
    if not g:
        raise Fail(f"the window {win} went away")
    x, y, w, h = g
    left = right = top = bottom = 0
    if s.wm:
        p = run(["xprop", "-id", str(win), "_NET_FRAME_EXTENTS"], env=s.env, check=False)
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", p.stdout)
        if m:
            left, right, top, bottom = (int(v) for v in m.groups())
    return (x - left, y - top, w + left + right, h + top + bottom)


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def settled_frame(s, win, what):
    """The frame once it has stayed the same for a second (a window manager places and
    decorates a window after it is shown)."""
    last = [None, time.monotonic()]

    def check():
        f = frame(s, win)
        if f != last[0]:
            last[0], last[1] = f, time.monotonic()
        return f if time.monotonic() - last[1] >= 1.0 else None
    return wait_for(f"{what} to settle", check, 20, 0.1)


def journey_first_screen(s):
    """First start on a 1280x1024 screen: the operator program's window lies whole on the
    screen, and the engine's status window, always on top, covers none of it."""
    s.start_fresh()
    main = wait_for("the operator program's window", lambda: s.window(f"^{TITLE}"), 30)
    status = wait_for("the engine's status window", lambda: s.window("^morvik$"), 30)
    m = settled_frame(s, main, "the operator program's window")
    st = settled_frame(s, status, "the status window")
    s.shot("first-screen")
    sw, sh = SCREEN
    if m[0] < 0 or m[1] < 0 or m[0] + m[2] > sw or m[1] + m[3] > sh:
        raise Fail(f"the operator program's window {m} does not lie whole on the {sw}x{sh} screen")
    if st[0] < 0 or st[1] < 0 or st[0] + st[2] > sw or st[1] + st[3] > sh:
        raise Fail(f"the status window {st} does not lie whole on the screen")
    if overlap(m, st):
        raise Fail(f"the status window {st} covers part of the operator program's window {m} "
                   "(its menus lie at the window's top left)")


# --- the status window's place, over a second start --------------------------

def main_section(s):
    """MAIN of the engine's configuration file: {key: value}."""
    from journeys.wizard import read_cfg
    return read_cfg(os.path.join(s.prefix, "bin", "morvik.cfg")).get("MAIN", {})


def as_int32(text):
    v = int(text, 16)
    return v - (1 << 32) if v >= 1 << 31 else v


def press_and_move(s, win, what):
    """A person working with an engine window: presses on it, drags it by its title bar, presses
    on it again. The window manager restacks the engine's windows each time."""
    for n in range(3):
        x, y, w, h = frame(s, win)
        s.xdo("mousemove", "--sync", str(x + w // 2), str(y + 8))  # the title bar
        s.xdo("mousedown", "1")
        s.xdo("mousemove", "--sync", str(x + w // 2 + 30 + 10 * n), str(y + 38))
        s.xdo("mouseup", "1")
        s.click_at(win, w // 2, h // 2)
        time.sleep(0.2)  # pacing as a hand works
    s.shot(f"{what}-worked")


def journey_status_place(s):
    """The engine's windows worked under a window manager (the first-start wizard pressed on and
    dragged): the status window stays where it was, and the place stored for it at the end is
    where it was, so that at the next start it again covers none of the operator program's
    window, menus included. Without a tray, its close box leaves it shown."""
    s.start_display()
    s.start_system()
    main = s.wait_up()
    s.shot("started")
    wait_for("the engine to open the setup wizard", lambda: "WM_NOTIFY_SETUPWIZARD" in s.engine_text(), 60)
    wiz = wait_for("the setup wizard", lambda: s.window("^Setup wizard$"), 30)
    s.splash_gone()
    status = wait_for("the engine's status window", lambda: s.window("^morvik$"), 30)
    placed = settled_frame(s, status, "the status window")
    press_and_move(s, wiz, "wizard")
    s.key(wiz, "Escape")
    s.gone("the setup wizard to close", wiz)
    at = settled_frame(s, status, "the status window")
    if at[:2] != placed[:2]:
        raise Fail(f"the status window moved from {placed[:2]} to {at[:2]} while the wizard was worked")

    quit_program(s, main)
    wait_for("the system to end", lambda: s.system.poll() is not None, 30)
    m = main_section(s)
    posx, posy = as_int32(m.get("POSX", "80000000")), as_int32(m.get("POSY", "80000000"))
    if (posx, posy) != (-(1 << 31), -(1 << 31)) and (posx, posy) != at[:2]:
        raise Fail(f"MAIN stores the status window at ({posx}, {posy}); it was at {at[:2]}")

    s.start_system()
    main = s.wait_up()
    s.splash_gone()
    status = wait_for("the engine's status window", lambda: s.window("^morvik$"), 30)
    m = settled_frame(s, main, "the operator program's window")
    st = settled_frame(s, status, "the status window")
    s.shot("second-start")
    if overlap(m, st):
        raise Fail(f"at the second start the status window {st} covers part of the operator program's "
                   f"window {m} (its menus lie at the window's top left)")

    # No tray here: closing the status window would leave the engine without a window.
    s.focus(status)
    s.xdo("key", "alt+F4")
    time.sleep(1.0)  # a window that goes, goes within this
    if status not in s.all_windows():
        s.shot("status-closed")
        raise Fail("without a tray the status window's close box hid it: the engine is left without a window")
    s.shot("status-stays")


# --- file dialogs ----------------------------------------------------------

def escape_to_close(s, dlg, what, limit=30):
    """Escape until the dialog is gone: the first may only close the name's completion list.
    A dialog that does not close froze its program."""
    end = time.monotonic() + limit
    while dlg in s.all_windows():
        if time.monotonic() > end:
            s.shot("frozen")
            raise Fail(f"{what} no longer answers: Escape does not close it")
        s.xdo("key", "Escape", check=False)
        try:
            s.gone(what, dlg, 3)
        except Timeout:
            pass


def journey_file_dialogs(s):
    """The file dialogs of both programs after /proc/ was typed into them: they speak the
    operator program's Japanese (the engine's speaks its user's language), still answer, and
    a kernel file chosen gets the operator program's failure message instead of a hang."""
    win = s.start_fresh()

    # ファイル > 開く, in Japanese.
    before = s.all_windows()
    dlg = s.menu(win, ("alt+f", "o"), "the open dialog", s.finder(before))
    s.shot("open-dialog")
    title = s.title(dlg)
    if not JAPANESE.search(title):
        raise Fail(f"the open dialog speaks English: its title is {title!r}")
    s.type(dlg, "/proc/")
    s.shot("proc-typed")
    escape_to_close(s, dlg, "the open dialog")

    # A kernel file chosen (by a job file's name that leads there): the failure message, and
    # the window goes on answering.
    kernel = os.path.join(s.env["HOME"], "kernel.cut")
    os.symlink("/proc/kmsg", kernel)
    before = s.all_windows()
    dlg = s.menu(win, ("alt+f", "o"), "the open dialog", s.finder(before))
    s.type(dlg, kernel)
    s.xdo("key", "Return")
    s.gone("the open dialog to close", dlg)
    box = s.new_window("the failure message", before, f"^{TITLE}$")
    s.shot("kmsg-refused")
    s.key(box, "Return")
    s.gone("the failure message to close", box)
    before = s.all_windows()
    dlg = s.menu(win, ("alt+f", "o"), "the open dialog again", s.finder(before))
    escape_to_close(s, dlg, "the open dialog")

    # The engine's report dialog, from the status window's own menu (there is no tray).
    status = wait_for("the engine's status window", lambda: s.window("^morvik$"), 30)
    before = s.all_windows()
    s.click_at(status, 150, 60, button=3)
    s.xdo("key", "--delay", "100", "o")
    dlg = s.new_window("the report dialog", before)
    s.shot("report-dialog")
    s.type(dlg, "/proc/")
    s.shot("report-proc-typed")
    escape_to_close(s, dlg, "the engine's report dialog")


# --- Ctrl+C during a cut ---------------------------------------------------

def journey_interrupt_cut(s):
    """The plate being cut, Ctrl+C to the start command: the cut ends as a cancel ends it (tool
    lifted to the home Z, spindle off), then both programs end in order, the operator program's
    settings saved."""
    win = s.start_fresh()
    prepare_plate(s, win)
    start_cut(s, win)  # its XY moves at Z 89, which the settings file keeps
    wait_for("the tool in the work", lambda: machine_status(s)["at"][2] > WORK_TOP, 60, 0.1)
    if not machine_status(s)["spindle"]:
        raise Fail("the spindle does not run while the tool is in the work")
    s.shot("cutting")

    seen = []
    asked = [0.0]

    def watch():
        # Every 20 ms: the cut's end stands for at least the 100 ms of the closing step.
        if time.monotonic() - asked[0] < 0.02:
            return
        asked[0] = time.monotonic()
        st = machine_now(s)
        if st:
            seen.append(st)
    os.killpg(s.system.pid, signal.SIGINT)  # as the terminal sends Ctrl+C to its foreground group
    ended_in_order(s, "Ctrl+C during the cut", limit=120, each=watch)
    s.shot("ended")
    if not seen:
        raise Fail("the machine was not seen after Ctrl+C")
    # The machine stands as the cut's end left it: nothing moves it after that.
    last = seen[-1]
    x, y, z, _ = last["at"]
    if last["spindle"] or abs(z) > 0.02 or any(last["lost"]):
        raise Fail(f"after Ctrl+C the machine was left at ({x:.3f}, {y:.3f}, {z:.3f}) mm, spindle "
                   f"{'on' if last['spindle'] else 'off'}, steps lost {last['lost']}: the tool is to be "
                   "lifted to the home Z (0) and the spindle off")
    ini = os.path.join(s.prefix, "bin", "quorin.ini")
    try:
        with open(ini, encoding="cp932", errors="replace") as f:
            text = f.read()
    except OSError:
        raise Fail("the operator program's settings were not saved at the session's end") from None
    if "MOVEZ=89.000" not in text:
        raise Fail(f"the settings saved at the session's end lack the cut's move Z (89):\n{text}")
    out = s.system_text()
    if "a cut runs; it is cancelled first" not in out:
        raise Fail(f"the operator program did not say that it cancels the cut first:\n{out}")


JOURNEYS = {
    # name: (journey, with a window manager, expected failure or None, time bound in s)
    "first-screen": (journey_first_screen, False, None, 120),
    "first-screen-wm": (journey_first_screen, True, None, 120),
    "status-place-wm": (journey_status_place, True, None, 180),
    "file-dialogs": (journey_file_dialogs, False, None, 180),
    "interrupt-cut": (journey_interrupt_cut, True, None, 420),
}
