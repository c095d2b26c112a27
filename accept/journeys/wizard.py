"""Machine set-up: the setup wizard on a machine wired unlike the factory's, answered as a
person at the machine answers it; afterwards a move from the operator program lands where it
should.

The machine (bin/machine.ini, the simulated machine's own description beside the engine):
X steps on D2 with its direction on D3 active low, Y on D0/D1, Z on D5/D4; the limits of X on
status line 2 and of Y on line 0, normally closed in series, Z's normally open on line 1;
touch on line 4, a normally-closed emergency stop on line 3; the spindle on control bit 2;
1.25 um a count on X, 0.8 on Y, 2 on Z. The user reads the output pins off the wiring
diagram, presses each switch (millsim-input), watches which way an axis goes and how far.
Which page is showing is read off the engine's log ("move to <step>"), as the pages'
prompts say it to the person.
"""
import os
import re
import shutil
import time

from harness import Fail, TITLE, run, wait_for

# Travel enough for the gearing test's two 10 mm moves (the first by the factory's one count a
# micrometre: 12.5 mm on X, 20 on Z) from where the direction jogs leave an axis.
MACHINE_INI = (
    "[X]\r\nRESLEN=1000\r\nRESCNT=800\r\nMIN=0\r\nMAX=28000\r\nHOME=0\r\nSTART=1000\r\n"
    "[Y]\r\nRESLEN=1000\r\nRESCNT=1250\r\nMIN=0\r\nMAX=24000\r\nHOME=0\r\nSTART=1000\r\n"
    "[Z]\r\nRESLEN=1000\r\nRESCNT=500\r\nMIN=0\r\nMAX=36000\r\nHOME=0\r\nSTART=1000\r\n"
    "[WORK]\r\nTABLE=100000\r\nTOP=90000\r\n[PLATE]\r\nHEIGHT=0\r\n"
    "[LPT]\r\nXSTEP=2\r\nXDIR=3 LOW\r\nYSTEP=0\r\nYDIR=1\r\nZSTEP=5\r\nZDIR=4\r\nASTEP=NONE\r\nADIR=NONE\r\n"
    "SPINDLE=10\r\nXPLUS=2 NC\r\nXMINUS=2 NC\r\nYPLUS=0 NC\r\nYMINUS=0 NC\r\nZPLUS=1\r\nZMINUS=1\r\n"
    "TOUCH=4\r\nESTOP=3 NC\r\n")
# Off the wiring diagram: (step, direction) output pins per axis, the spindle's.
STEP_DIR = ((2, 3), (0, 1), (5, 4))
SPINDLE_PIN = 10
# Counts per mm the machine is built with.
COUNTS_PER_MM = (800, 1250, 500)
MAX_MM = (28.0, 24.0, 36.0)

# Speeds typed on the axis speed page (pulses per second) and the interrupt rate kept (kHz).
START, ACC, SPEED, SLOW = "500", "80000", "9500", "400"
INTR_KHZ = "20"

# Step ids of the pages, as the engine's step table numbers them.
PAGES = {0: "welcome", 2: "spindle-pin", 10: "intr-ready", 11: "intr-test", 12: "intr-prompt", 3: "pwm-pin"}
FRONT = {13: ("input-start", 30), 14: ("input-off", 30), 15: ("input-on", 30), 16: ("input-manual", 30),
         17: ("input-comp", 30), 18: ("input-start", 18), 19: ("input-off", 18), 20: ("input-on", 18),
         21: ("input-manual", 18), 22: ("input-comp", 18), 5: ("pwm-enable", -1)}
# The axis blocks: the step ids of X, Y and Z, the page, which signal (0 the plus limit, 1 the minus
# limit, 2 the axis). The ids of a row do not all lie 42 apart: the range pages are numbered in
# the order they were added to each block.
AXIS_ROWS = (
    (23, 65, 107, "input-start", 0), (24, 66, 108, "input-off", 0), (25, 67, 109, "input-on", 0),
    (26, 68, 110, "input-manual", 0), (27, 69, 111, "input-comp", 0), (28, 70, 112, "input-start", 1),
    (29, 71, 113, "input-off", 1), (30, 72, 114, "input-on", 1), (31, 73, 115, "input-manual", 1),
    (32, 74, 116, "input-comp", 1), (34, 76, 118, "test-freq", 2), (33, 75, 117, "port", 2),
    (35, 77, 119, "minus-ready", 2), (36, 78, 120, "minus-move", 2), (37, 79, 121, "minus-prompt", 2),
    (38, 80, 122, "minus2-ready", 2), (39, 81, 123, "minus2-move", 2), (40, 82, 124, "minus2-prompt", 2),
    (41, 83, 125, "plus-ready", 2), (42, 84, 126, "plus-move", 2), (43, 85, 127, "plus-prompt", 2),
    (51, 93, 135, "freq", 2), (60, 102, 144, "pos-select", 2), (61, 103, 145, "posp-ready", 2),
    (62, 104, 146, "posp-move", 2), (63, 105, 147, "posm-ready", 2), (64, 106, 148, "posm-move", 2),
    (53, 95, 137, "reso", 2), (54, 96, 138, "reso-ready", 2), (55, 97, 139, "reso-move", 2),
    (56, 98, 140, "reso-prompt", 2), (57, 99, 141, "reso-length", 2), (58, 100, 142, "length-select", 2),
    (44, 86, 128, "zero-ready", 2), (45, 87, 129, "zero-move", 2), (48, 88, 130, "max-ready", 2),
    (49, 89, 131, "max-move", 2), (46, 90, 132, "zero2-ready", 2), (47, 91, 133, "zero2-move", 2),
    (50, 92, 134, "max-length", 2), (59, 101, 143, "length-input", 2), (52, 94, 136, "axis-complete", 2),
)
AXIS_BLOCK = {row[axis]: (row[3], axis, row[4]) for row in AXIS_ROWS for axis in range(3)}
# The order the automatic range check goes through its pages on every axis.
RANGE_ORDER = ("length-select", "zero-ready", "zero-move", "max-ready", "max-move", "zero2-ready", "zero2-move",
               "max-length", "axis-complete")


# Pages only read and left with Next: no screenshot of their own (the next one shows them gone).
PLAIN = {"welcome", "intr-ready", "input-start", "input-off", "input-comp", "pwm-enable", "test-freq",
         "minus-ready", "minus2-ready", "plus-ready", "reso-ready", "pos-select", "reso", "length-select",
         "zero-ready", "max-ready", "zero2-ready", "axis-complete"}


def page_of(step):
    """(page, axis or -1, which signal: 0 plus limit, 1 minus limit, 2 the axis; or the input's number)."""
    if step == 149:
        return ("complete", -1, -1)
    if step == 1:
        return ("error", -1, -1)
    if step in PAGES:
        return (PAGES[step], -1, -1)
    if step in FRONT:
        return (FRONT[step][0], -1, FRONT[step][1])
    if step in AXIS_BLOCK:
        return AXIS_BLOCK[step]
    raise Fail(f"the wizard went to a step this journey does not know: {step}")


class Wizard:
    """The person at the wizard: keys into its window, switches on the machine."""

    def __init__(self, s, win):
        self.s, self.win = s, win
        self.input = os.path.join(s.prefix, "bin", "millsim-input")

    def moves(self):
        return re.findall(r"move to (\d+)\(index=", self.s.system_text())

    def machine(self, *words):
        r = run([self.input, *words], env=self.s.env)
        return r.stdout.strip()

    def at_mm(self):
        """Where the machine stands, mm per axis, as millsim-input status tells it."""
        m = re.search(r"; at (\S+) (\S+) (\S+)", self.machine("status"))
        if not m:
            raise Fail("millsim-input status gave no position")
        return [float(v) for v in m.groups()]

    def keys(self, *keys):
        if not keys:
            return
        self.s.xdo("key", "--clearmodifiers", "--delay", "60", *keys)

    def typed(self, text):
        self.s.xdo("type", "--delay", "30", text)

    def next_page(self, seen, what, limit=30):
        """Waits for the wizard to leave the page it showed after `seen` moves."""
        moves = wait_for(what, lambda: (lambda m: m if len(m) > seen else None)(self.moves()), limit)
        return len(moves), int(moves[-1])

    def fields(self, values):
        """The page's fields in their order, from the first (which has the focus); back to the first.
        A field reached by Tab has its text selected, so typing replaces it."""
        self.keys("ctrl+a")
        self.typed("\t".join(values))
        self.keys(*["shift+Tab"] * (len(values) - 1))

    def pick(self, index):
        """A pin list (which has the focus) set to its index-th entry."""
        self.keys("Home", *["Down"] * index)


def answer_wizard(s, wiz):
    """Walks the wizard from its first page to 完了; returns the pages seen."""
    w = Wizard(s, wiz)
    s.focus(wiz)
    seen, step = len(w.moves()), 0
    pages = []
    before = {}
    reso_mm = {}
    entered_pages = False
    end = time.monotonic() + 200
    while True:
        if time.monotonic() > end:
            raise Fail(f"the wizard did not reach its end; pages seen: {pages}")
        page, axis, sig = page_of(step)
        pages.append(f"{step}:{page}")
        if page == "error":
            s.shot("wizard-error")
            raise Fail(f"the wizard showed its error page after {pages}")
        if page == "complete":
            break
        limit = 30
        if not entered_pages and page == "spindle-pin":
            # From the Next button into the page: past Cancel to the pin list.
            w.keys("Tab", "Tab")
            entered_pages = True
        if page in ("spindle-pin", "pwm-pin"):
            w.pick(SPINDLE_PIN)
        elif page == "intr-ready":
            limit = 90  # the rates are tried in real time
        elif page == "intr-test":
            # Runs by itself.
            seen, step = w.next_page(seen, "the interrupt test to end", 90)
            continue
        elif page == "intr-prompt":
            w.fields([INTR_KHZ])
        elif page == "input-on":
            what = {30: ["estop", "on"], 18: ["touch", "on"]}.get(sig) or \
                ["limit", "xyz"[axis] + ("+" if sig == 0 else "-"), "on"]
            s.shot(f"press-{'-'.join(what[:-1])}")
            w.machine(*what)
            seen, step = w.next_page(seen, f"the wizard to see {' '.join(what)}")
            w.machine("release")
            continue
        elif page == "port":
            if pages.count(f"{step}:port") > 1:
                s.shot("direction-not-found")
                raise Fail(f"the wizard did not find which way {'XYZ'[axis]} goes: its direction test "
                           "came back to the pins after both tries")
            w.pick(STEP_DIR[axis][0])
            w.keys("Tab", "Tab")
            w.pick(STEP_DIR[axis][1])
            w.keys("shift+Tab", "shift+Tab")
        elif page in ("minus-ready", "minus2-ready", "plus-ready", "reso-ready"):
            before[axis] = w.at_mm()[axis]
        elif page in ("minus-move", "minus2-move", "plus-move"):
            # Watch it go, then Next.
            wait_for(f"axis {'XYZ'[axis]} to move", lambda: abs(w.at_mm()[axis] - before[axis]) >= 0.3, 30)
        elif page in ("minus-prompt", "minus2-prompt", "plus-prompt"):
            moved = w.at_mm()[axis] - before[axis]
            toward = moved < 0 if page != "plus-prompt" else moved > 0
            if toward:
                w.keys("space")  # はい, the first choice (the focus is on it)
        elif page == "freq":
            w.fields([START, ACC, START, ACC, SPEED, SPEED, str(int(SPEED) // 2), SLOW, SPEED])
        elif page in ("reso-move", "zero-move", "max-move", "zero2-move"):
            seen, step = w.next_page(seen, f"the wizard's {page} on {'XYZ'[axis]}", 60)
            continue
        elif page == "reso-prompt":
            moved = w.at_mm()[axis] - before[axis]
            reso_mm[axis] = moved
            if abs(moved - 10.0) <= 0.002:
                w.keys("space")
        elif page == "reso-length":
            if pages.count(f"{step}:reso-length") > 2:
                raise Fail(f"the 10 mm test move on {'XYZ'[axis]} never went 10 mm: it went {reso_mm[axis]:.3f} mm "
                           "after its gearing had been measured twice")
            w.fields([f"{reso_mm[axis]:.3f}"])
        if page not in PLAIN:
            s.shot(f"{page}-{'xyz'[axis] if axis >= 0 else sig}")
        w.keys("Return")
        seen, step = w.next_page(seen, f"the wizard to leave {page}", limit)
    s.shot("complete")
    for axis in range(3):
        seen_range = [p for st, p in (x.split(":") for x in pages)
                      if int(st) in AXIS_BLOCK and AXIS_BLOCK[int(st)][1] == axis and p in RANGE_ORDER]
        if tuple(seen_range) != RANGE_ORDER:
            raise Fail(f"the automatic range check on {'XYZ'[axis]} went through {seen_range}, "
                       f"not {list(RANGE_ORDER)}")
    # 完了: Next is hidden, so from the page back over Cancel to it.
    w.keys("shift+Tab", "shift+Tab", "space")
    s.gone("the wizard to close", wiz, 30)
    return pages


def journey_setup_wizard(s):
    """The setup wizard on a machine wired unlike the factory's; a move afterwards lands right."""
    with open(os.path.join(s.prefix, "bin", "machine.ini"), "w", newline="") as f:
        f.write(MACHINE_INI)
    s.start_display()
    s.start_system()
    win = s.wait_up()
    wait_for("the engine to open the setup wizard", lambda: "WM_NOTIFY_SETUPWIZARD" in s.engine_text(), 60)
    wiz = wait_for("the setup wizard", lambda: s.window("^Setup wizard$"), 30)
    s.shot("wizard")
    answer_wizard(s, wiz)
    s.shot("wizard-done")
    saved_configuration(s)
    autozero(s, win)


def read_cfg(path):
    """The engine's configuration file: {section: {key: value}}."""
    out, sec = {}, None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                sec = out.setdefault(line[1:-1], {})
            elif "=" in line and sec is not None and not line.startswith(";"):
                k, v = line.split("=", 1)
                sec[k.strip()] = v.strip()
    return out


ENABLED, INVERTED = 0x80000000, 0x40000000


def saved_configuration(s):
    """What the wizard saved is this machine. The engine writes the file key by key after the
    wizard's window has closed, so it is read until it agrees (or the bound runs out)."""
    path = os.path.join(s.prefix, "bin", "morvik.cfg")
    last = [[]]

    def agrees():
        last[0] = mismatches(read_cfg(path))
        return not last[0]
    try:
        wait_for("the saved configuration to be this machine's", agrees, 30, step=0.2)
    except Fail:
        raise Fail("the saved configuration is not this machine's: " + "; ".join(last[0])) from None
    finally:
        shutil.copy(path, os.path.join(s.out, "morvik-saved.cfg"))


def mismatches(cfg):
    """Where the configuration differs from this machine: its pins, X's direction turned, its
    gearing, its travel."""
    hw, axes = cfg.get("LPTHARDWARE", {}), cfg.get("AXIS", {})
    out = lambda n: int(hw.get(f"SIGOUT{n:02X}", "0"), 16)  # noqa: E731
    inp = lambda n: int(hw.get(f"SIGIN{n:02X}", "0"), 16)  # noqa: E731
    wrong = []
    for axis, (step, direction) in enumerate(STEP_DIR):
        want_dir = ENABLED | direction | (INVERTED if axis == 0 else 0)
        if out(2 * axis) != ENABLED | step or out(2 * axis + 1) != want_dir:
            wrong.append(f"{'XYZ'[axis]} step/dir {out(2 * axis):08X}/{out(2 * axis + 1):08X}, "
                         f"wanted {ENABLED | step:08X}/{want_dir:08X}")
    if int(hw.get("INTRFREQ", "0"), 16) != int(INTR_KHZ):
        wrong.append(f"interrupt rate {hw.get('INTRFREQ')} kHz (hex), wanted {INTR_KHZ}")
    if out(14) & 0xFF != SPINDLE_PIN or not out(14) & ENABLED:
        wrong.append(f"spindle {out(14):08X}")
    # Limits: X on line 2, Y on 0 (normally closed), Z on 1 (normally open); touch 4, stop 3.
    for signal, pin in ((0, 2), (1, 2), (2, 0), (3, 0), (4, 1), (5, 1), (18, 4), (30, 3)):
        if not inp(signal) & ENABLED or inp(signal) & 0xFF != pin:
            wrong.append(f"input {signal} {inp(signal):08X}, wanted on line {pin}")
    if bool(inp(0) & INVERTED) == bool(inp(4) & INVERTED):
        wrong.append("normally-closed and normally-open limits read with the same sense")
    for axis in range(3):
        cnt = int(axes.get(f"AXIS{axis}RESCNT", "0"), 16)
        length = int(axes.get(f"AXIS{axis}RESLEN", "0"), 16)
        top = int(axes.get(f"AXIS{axis}LMTMAX", "0"), 16)
        if not length or abs(cnt * 1000 / length - COUNTS_PER_MM[axis]) > 1:
            wrong.append(f"{'XYZ'[axis]} gearing {cnt}/{length} um, wanted {COUNTS_PER_MM[axis]} a mm")
        if abs(top / 1000 - MAX_MM[axis]) > 0.1:
            wrong.append(f"{'XYZ'[axis]} travel {top / 1000} mm, wanted {MAX_MM[axis]}")
    return wrong


def autozero(s, win):
    """実行 > AutoZero from the operator program: every axis runs to its minus switch."""
    w = Wizard(s, win)
    before = s.all_windows()
    ask = s.menu(win, ("alt+r", "z"), "the question whether to reset", s.finder(before, "確認"))
    s.shot("autozero-question")
    before = s.all_windows()
    s.key(ask, "Return")
    run_win = s.new_window("the reset window", before, "リセット中です")
    s.shot("autozero-running")
    # Every axis at its zero switch and at rest there: the same place twice, half a second apart.
    last = [None]

    def at_zero():
        at = w.at_mm()
        same = at == last[0]
        last[0] = at
        return at if same and all(abs(v) <= 1.0 for v in at[:3]) else None
    try:
        wait_for("the machine at its zero switches", lambda: time.sleep(0.5) or at_zero(), 60)
    except Fail:
        s.shot("autozero-wrong")
        raise Fail(f"AutoZero from the operator program left the machine at {last[0]} mm, "
                   "not at its zero switches") from None
    s.shot("autozero-done")
    # 閉じる shows once the reset has reported; until then Return does nothing.
    wait_for("the reset window to close", lambda: (s.key(run_win, "Return"), time.sleep(0.5))
             and run_win not in s.all_windows(), 30)


JOURNEYS = {
    "setup-wizard": (journey_setup_wizard, True, None, 240),
}
