"""Measuring: the Z origin search on the simulated machine's touch plate, through the
cutting settings dialog and the engine's jog dialog, with the keys a user presses."""
import configparser
import os
import re

from harness import Fail, quit_program, run, wait_for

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
    s.start_display()
    s.start_system()
    win = s.wait_up()
    s.shot("started")
    s.dismiss_setup_wizard()

    before = s.all_windows()
    dlg = s.menu(win, ("alt+o", "t"), "the cutting settings", s.finder(before, "^切削設定$"))
    s.shot("settings")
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
    xmin, xmax, ymin, ymax = m["plate"]
    cx, cy = (xmin + xmax) / 2, (ymin + ymax) / 2
    plate_top = m["top"] - m["plate_h"]
    s.key(jogdlg, "alt+s")
    s.xdo("key", "Num_Lock")
    at = jog(s, jogdlg, ("KP_Right", "KP_Down"), lambda p: p[0] >= cx - 12, "the sensor over the plate")
    if not (xmin < at[0] < xmax and ymin < at[1] < ymax):
        raise Fail(f"jogged to {at[:2]}, not over the plate {m['plate']}")
    at = jog(s, jogdlg, ("Next",), lambda p: p[2] >= plate_top - 20, "the sensor near the plate")
    if at[2] >= plate_top:
        raise Fail(f"jogged down to Z {at[2]:.3f}, into the plate at {plate_top:.3f}")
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


JOURNEYS = {
    "z-search": (journey_z_search, False, None, 150),
}
