"""Measuring: the Z origin search on the simulated machine's touch plate, and the automatic
hole probe of the origin correction on its work piece's hole, through the operator program's
dialogs and the engine's jog dialog, with the keys a user presses."""
import configparser
import os
import re
import shutil

from harness import FIXTURES, Fail, cutting_settings, open_file, quit_program, readouts, run, wait_for

TOL = 0.01  # mm


def machine_ini(s):
    """The simulated machine's features as installed (micrometres in the file, mm here)."""
    ini = configparser.ConfigParser()
    ini.read(os.path.join(s.prefix, "bin", "machine.ini"))
    work, plate = ini["WORK"], ini["PLATE"]
    mm = lambda sec, k: int(sec[k]) / 1000.0  # noqa: E731
    return {"top": mm(work, "TOP"), "plate_h": mm(plate, "HEIGHT"),
            "plate": (mm(plate, "XMIN"), mm(plate, "XMAX"), mm(plate, "YMIN"), mm(plate, "YMAX")),
            "hole": (mm(work, "HOLEX"), mm(work, "HOLEY"), mm(work, "HOLED"))}


def machine_at(s):
    """Where the simulated machine stands (X, Y, Z, A in mm), as millsim-input tells it."""
    r = run([os.path.join(s.prefix, "bin", "millsim-input"), "status"], env=s.env)
    m = re.search(r"; at (\S+) (\S+) (\S+) (\S+) mm", r.stdout)
    if not m:
        raise Fail(f"millsim-input status said: {r.stdout.strip()}")
    return tuple(float(v) for v in m.groups())


def settled(s):
    """The machine's position once it has stopped moving."""
    last = [None]

    def still():
        p = machine_at(s)
        same = p == last[0]
        last[0] = p
        return p if same else None
    return wait_for("the machine to stand still", still, 30, step=0.2)


def jog(s, dlg, keys, reached, what):
    """Holds jog keys in the engine's jog dialog until the machine has reached a place."""
    s.focus(dlg)
    for k in keys:
        s.xdo("keydown", k)
    try:
        wait_for(what, lambda: reached(machine_at(s)), 30, step=0.02)
    finally:
        for k in keys:
            s.xdo("keyup", k)
    return settled(s)


def sensor_over_plate(s, jogdlg, m):
    """The sensor jogged with the keypad over the touch plate's middle and down to about
    20 mm above it; where the machine then stands."""
    xmin, xmax, ymin, ymax = m["plate"]
    cx = (xmin + xmax) / 2
    plate_top = m["top"] - m["plate_h"]
    at = jog(s, jogdlg, ("KP_Right", "KP_Down"), lambda p: p[0] >= cx - 12, "the sensor over the plate")
    if not (xmin < at[0] < xmax and ymin < at[1] < ymax):
        raise Fail(f"jogged to {at[:2]}, not over the plate {m['plate']}")
    at = jog(s, jogdlg, ("Next",), lambda p: p[2] >= plate_top - 20, "the sensor near the plate")
    if at[2] >= plate_top:
        raise Fail(f"jogged down to Z {at[2]:.3f}, into the plate at {plate_top:.3f}")
    return at


def engine_jog_dialog(s):
    return wait_for("the engine's jog dialog", lambda: s.window("^リモコン$"), 30)


def settings_file(s):
    for d in (s.data, os.path.join(s.prefix, "bin")):
        p = os.path.join(d, "quorin.ini")
        if os.path.exists(p):
            return p
    return None


def read_pos(s):
    ini = configparser.ConfigParser()
    with open(settings_file(s), encoding="utf-8", errors="replace") as f:
        ini.read_string(f.read())
    return ini["POS"]


def near(what, got, want):
    if abs(got - want) > TOL:
        raise Fail(f"{what}: {got:.3f}, the machine says {want:.3f}")


def journey_z_search(s):
    """The Z origin search: the sensor height typed, 自動検出, the sensor jogged over the plate."""
    m = machine_ini(s)
    win = s.start_fresh()
    dlg = cutting_settings(s, win)
    # タッチセンサ(&T) leads to the sensor width; Tab to its height, typed over; then
    # 基準Z位置(&Z) and Tab twice to 自動検出.
    sensor = 20.0
    s.key(dlg, "alt+t", "Tab", "ctrl+a")
    s.xdo("type", "--delay", "30", f"{sensor:g}")
    s.key(dlg, "alt+z", "Tab", "Tab")
    s.shot("sensor-typed")
    before = s.all_windows()
    s.key(dlg, "space")
    jogdlg = engine_jog_dialog(s)
    s.shot("jog-dialog")
    # The session starts slow: 低速 off (Alt+S), Num Lock on for the keypad, then over the
    # plate's middle and down above it; a held key runs on for a few millimetres after
    # it is let go, which the targets leave room for.
    plate_top = m["top"] - m["plate_h"]
    s.key(jogdlg, "alt+s")
    s.xdo("key", "Num_Lock")
    at = sensor_over_plate(s, jogdlg, m)
    s.shot("jogged")
    start_z = at[2]
    s.key(jogdlg, "Return")
    s.gone("the jog dialog to close", jogdlg)
    search = s.new_window("the Z origin search", before, "^Z原点検索$")
    s.shot("searching")
    s.gone("the Z origin search to end", search, 60)
    s.shot("searched")
    at = settled(s)
    near("the Z the search went back to", at[2], start_z)
    # The contact the engine latched: the plate's top.
    contacts = re.findall(r"get pos (-?\d+),(-?\d+),(-?\d+),(-?\d+)", s.engine_log())
    if not contacts:
        raise Fail("the engine's log shows no probed contact")
    near("the contact Z in the engine's log", int(contacts[-1][2]) / 1000.0, plate_top)

    s.key(dlg, "Return")  # OK, the default button
    s.gone("the cutting settings to close", dlg)
    quit_program(s, win)
    wait_for("the system to end", lambda: s.system.poll() is not None, 30)
    s.shot("closed")
    if not settings_file(s):
        raise Fail("no quorin.ini after the program ended")
    pos = read_pos(s)
    near("TOUCHZ in quorin.ini", float(pos["TOUCHZ"]), sensor)
    near("ZEROZ in quorin.ini (the plate's top plus the sensor height)", float(pos["ZEROZ"]),
         plate_top + sensor)


# The hole in accept/fixtures/hole.dxf: its centre on the drawing (mm).
DRAWN_HOLE = (20.0, 20.0)
# Ctrl+F24, the measuring wizard's cancel hot key, as a keyboard sends it: F24 is key code
# 202, which X's standard keymap leaves without a symbol, so xdotool is given the code.
CANCEL_KEY = "ctrl+202"
# The keypad's jog keys (Num Lock on: its digits) toward minus and plus on X, Y and Z. xdotool
# presses a digit at the keypad key's second level and lets it go at its first (6 down,
# Right up), so a release must count by the key, not by what it reports.
JOG_KEYS = (("KP_4", "KP_6"), ("KP_8", "KP_2"), ("Prior", "Next"))
# How far a fast jog runs on after its key is let go: up to a timer tick of the dialog and the
# quarter second of steps the engine keeps queued, at 20 mm/s.
RUN_ON = 8.0


def jog_to(s, dlg, axis, target, tol):
    """Jogs one axis to within tol of target with the dialog's keys: fast while far, then slow
    (低速, Alt+S) for the last millimetres."""
    slow = False
    try:
        for _ in range(6):
            at = machine_at(s)[axis]
            left = target - at
            if abs(left) <= tol:
                return
            fast = abs(left) > RUN_ON + tol
            if fast == slow:
                s.key(dlg, "alt+s")
                slow = not fast
            stop = (RUN_ON if fast else 0.3) * (1 if left > 0 else -1)
            key = JOG_KEYS[axis][left > 0]
            jog(s, dlg, (key,), lambda p: (p[axis] >= target - stop) if left > 0 else (p[axis] <= target - stop),
                f"axis {'XYZ'[axis]} near {target:g}")
        raise Fail(f"axis {'XYZ'[axis]} jogged to {machine_at(s)[axis]:.3f}, not within {tol} of {target:g}")
    finally:
        if slow:
            s.key(dlg, "alt+s")


def convert_hole(s, win):
    """accept/fixtures/hole.dxf imported (its layer HOLE) and converted with the default template."""
    dxf = os.path.join(s.env["HOME"], "hole.dxf")
    shutil.copy(os.path.join(FIXTURES, "hole.dxf"), dxf)
    sel = open_file(s, win, ("alt+f", "i"), dxf, "切削レイヤの選択")
    s.click_at(sel, 20, 18)  # the layer HOLE ticked
    s.xdo("key", "Return")
    s.gone("the layer dialog to close", sel)
    before = s.all_windows()
    conv = s.menu(win, ("alt+r", "c"), "the conversion dialog", s.finder(before, "^変換"))
    s.key(conv, "Return")
    s.gone("the conversion dialog to close", conv, 60)
    s.shot("converted")


def origin_correction(s, win):
    """補正 > 図面上の加工機原点補正, the second item of the menu. It needs a current figure: a
    conversion leaves the list's cursor on its first row without one, so that row is clicked
    first (the list is the right part, 466 pixels wide; its first row lies under the heading)."""
    _, _, w, _ = s.geometry(win)
    s.click_at(win, w - 420, 76)
    before = s.all_windows()
    return s.menu(win, ("alt+a", "Home", "Down", "Return"), "the origin correction", s.finder(before, "^原点補正$"))


def journey_hole_probe(s):
    """The origin correction on a drawn hole: cancelled once by Ctrl+F24, then the automatic
    hole probe with the sensor jogged into the machine's hole; the machine ends on the hole's
    centre, the readouts show it there and on the drawn centre, and the drawing's offset saved
    is the drawn centre less the machine's."""
    m = machine_ini(s)
    hx, hy, hd = m["hole"]
    win = s.start_fresh()
    convert_hole(s, win)

    # The wizard's hot key cancels it at its first page.
    wiz = origin_correction(s, win)
    s.shot("wizard")
    s.key(wiz, CANCEL_KEY)
    s.gone("the origin correction to end on Ctrl+F24", wiz)
    s.shot("cancelled")

    wiz = origin_correction(s, win)
    s.key(wiz, "alt+n")  # 孔内側, checked for a round figure
    wait_for("the method page", lambda: wiz in s.all_windows(), 10)
    s.shot("method")
    s.click_at(wiz, 42, 88)  # 使用する(自動モード)
    before = s.all_windows()
    s.key(wiz, "alt+n")
    jogdlg = engine_jog_dialog(s)
    s.shot("jog-dialog")
    # The session starts slow: 低速 off, Num Lock on for the keypad; over the hole, then into it.
    s.key(jogdlg, "alt+s")
    s.xdo("key", "Num_Lock")
    sense = (2.0, 1.0)  # where the sensor is put: off the centre, as a hand leaves it
    jog_to(s, jogdlg, 0, hx + sense[0], 1.0)
    jog_to(s, jogdlg, 1, hy + sense[1], 1.0)
    x, y, _, _ = machine_at(s)
    if (x - hx) ** 2 + (y - hy) ** 2 > (hd / 2 - 1.5) ** 2:
        raise Fail(f"the sensor at ({x:.3f}, {y:.3f}) is not over the hole at ({hx:g}, {hy:g})")
    jog_to(s, jogdlg, 2, m["top"] + 5, 2.0)
    s.shot("in-hole")
    s.key(jogdlg, "Return")
    s.gone("the jog dialog to close", jogdlg)
    s.shot("probing")
    s.gone("the origin correction to end", wiz, 90)
    s.shot("probed")
    at = settled(s)
    near("X the probe ends at", at[0], hx)
    near("Y the probe ends at", at[1], hy)
    # The readouts show where the probe left the machine (not the jog's last point), and
    # that point against the origin just measured: the drawn hole's centre.
    shown = {}

    def read_right():
        shown.update(readouts(s, win))
        pairs = list(zip(shown["機械"], at[:3])) + list(zip(shown["ワーク"][:2], DRAWN_HOLE))
        return all(a is not None and abs(a - b) <= TOL for a, b in pairs)
    try:
        wait_for("the readouts to show the probed point", read_right, 10, step=0.5)
    except Fail:
        raise Fail(f"after the probe the machine stands at ({at[0]:.3f}, {at[1]:.3f}, {at[2]:.3f}), on the drawn "
                   f"centre {DRAWN_HOLE}, but 機械 reads {shown['機械 text']!r} and ワーク "
                   f"{shown['ワーク text']!r}") from None
    s.shot("readouts")

    quit_program(s, win)
    wait_for("the system to end", lambda: s.system.poll() is not None, 30)
    if not settings_file(s):
        raise Fail("no quorin.ini after the program ended")
    ini = configparser.ConfigParser()
    with open(settings_file(s), encoding="utf-8", errors="replace") as f:
        ini.read_string(f.read())
    near("OFFSETX in quorin.ini (the drawn centre less the machine's)", float(ini["DXF"]["OFFSETX"]),
         DRAWN_HOLE[0] - hx)
    near("OFFSETY in quorin.ini", float(ini["DXF"]["OFFSETY"]), DRAWN_HOLE[1] - hy)


JOURNEYS = {
    "z-search": (journey_z_search, False, None, 150),
    "hole-probe": (journey_hole_probe, False, None, 180),
}
