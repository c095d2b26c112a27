"""First start: the whole system comes up from the start command and ends in order; the
operator program's window keeps its size under the pointer."""
import os
import re
import signal
import time

from harness import TITLE, Fail, ended_in_order, quit_program, run, wait_for


def shown(s, which):
    """The shown windows titled which, or of the class which[1] when which is ("class", name)."""
    if isinstance(which, tuple):
        r = s.xdo("search", "--onlyvisible", "--classname", which[1], check=False)
        return {int(w) for w in r.stdout.split()}
    return set(s.windows(which))


def over(s, upper, lower):
    """Whether the shown window upper lies over the shown window lower: xwininfo lists the
    root's children top first (QueryTree's bottom-to-top order, reversed). None while either is not shown."""
    ups, lows = shown(s, upper), shown(s, lower)
    if not ups or not lows:
        return None
    order = [int(m, 16) for m in re.findall(r"^\s+(0x[0-9a-f]+) ", run(["xwininfo", "-root", "-children"],
                                                                    env=s.env).stdout, re.M)]
    top = {w: i for i, w in enumerate(order)}
    return min(top.get(w, 1 << 30) for w in ups) < min(top.get(w, 1 << 30) for w in lows)


def expect_over(s, upper, lower, failure, limit=10, may_end=False):
    """upper comes over lower within limit seconds (a window goes on top again on its own ticks).
    With may_end, a window that ends before both were seen shown passes (the splash lives 5 s)."""
    end = time.monotonic() + limit
    seen = False
    while time.monotonic() < end:
        o = over(s, upper, lower)
        if o:
            return
        seen = seen or o is not None
        if may_end and seen and o is None:
            break
        time.sleep(0.05)
    if may_end and not seen:
        return
    s.shot("covered")
    raise Fail(failure)


def journey_first_start(s):
    """First start, without a window manager: both programs come up and end in order."""
    s.start_display()
    s.shot("display")
    s.start_system()
    win = s.wait_up()
    s.shot("started")
    # Without a window manager the splash and the engine's status window put themselves over
    # the operator program's window, the status window also while its setup wizard is open.
    # The splash has no title: it is found by its program's class.
    expect_over(s, ("class", "^loader$"), f"^{TITLE}", "the splash stays under the operator program's window",
                limit=6, may_end=True)
    wait_for("the setup wizard", lambda: s.window("^Setup wizard$"), 60)
    expect_over(s, "^morvik$", f"^{TITLE}",
                "the engine's status window stays under the operator program's window while its setup wizard is open")
    expect_over(s, "^Setup wizard$", "^morvik$", "the setup wizard stays under the status window that opened it")
    s.dismiss_setup_wizard()
    expect_over(s, "^morvik$", f"^{TITLE}", "the engine's status window stays under the operator program's window")
    # Close it as a user does: ファイル > 終了 through the menu accelerators.
    quit_program(s, win)
    ended_in_order(s, "closing the operator program")
    s.shot("closed")

    # Again, ended by Ctrl+C to the start command.
    s.start_system()
    s.wait_up()
    s.shot("started-again")
    os.killpg(s.system.pid, signal.SIGINT)  # as the terminal sends Ctrl+C to its foreground group
    ended_in_order(s, "Ctrl+C")
    s.shot("interrupted")


def journey_window_size(s):
    """First start: the operator program's window keeps its size while the pointer moves over the view."""
    s.start_display()
    s.shot("display")
    s.start_system()
    win = s.wait_up()
    s.shot("started")
    s.dismiss_setup_wizard()
    # The size it settles at after start: unchanged for a second.
    last = [None, time.monotonic()]

    def settled():
        g = s.geometry(win)
        if g != last[0]:
            last[0], last[1] = g, time.monotonic()
        return g if g and time.monotonic() - last[1] > 1.0 else None
    g0 = wait_for("the window to settle at its size", settled, 20)
    s.shot("settled")
    x, y, w, h = g0
    # Sweep the pointer over the drawing view (the window's middle) and its edges.
    for i in range(40):
        px = x + w // 5 + (i * 37) % (3 * w // 5)
        py = y + h // 5 + (i * 53) % (3 * h // 5)
        s.xdo("mousemove", "--sync", str(px), str(py))
    s.shot("pointer-swept")
    # The window must keep its size: watch it for a while after the sweep.
    end = time.monotonic() + 2.0
    while time.monotonic() < end:
        g = s.geometry(win)
        if g and g[2:] != g0[2:]:
            s.shot("grew")
            raise Fail(f"the operator program's window changed size under the pointer: {g0[2:]} -> {g[2:]}")
        time.sleep(0.05)


JOURNEYS = {
    # name: (journey, with a window manager, None or (why it is expected to fail, what its failure
    # must say: failing otherwise is a failure), time bound in s)
    "first-start": (journey_first_start, False, None, 120),
    "window-size": (journey_window_size, False, None, 60),
}
