"""A DXF part: a small plate imported through ファイル, converted with the installed default
template, its origin set in the origin dialog, cut on the simulated machine (paused and
resumed on the way), saved, and reopened after a restart."""
import math
import os
import shutil
import time

from harness import (FIXTURES, TITLE, Fail, figure_list_shot, machine_path, machine_status, moving,
                     open_file, quit_program, run, still, wait_for, wait_status)

# The plate as accept/fixtures/make_plate.py draws it (mm), and the default template's tool.
PLATE_W, PLATE_H, PLATE_R = 16.0, 12.0, 2.0
HOLES = ((3.0, 3.0), (13.0, 3.0), (13.0, 9.0), (3.0, 9.0))
HOLE_R = 1.75
POCKET = (5.5, 4.0, 10.5, 8.0)
TOOL_R = 1.5
# The origin typed: the machine's origin lies at (-10, -10) on the drawing.
ORIGIN = (-10.0, -10.0)
WORK_TOP = 90.0  # the cut-start dialog's reference Z: the simulated work piece's top
# Ctrl+F22, the pause hot key, as a keyboard sends it: F22 is key code 200, which X's
# standard keymap names XF86TouchpadOn (naming F22 would make xdotool borrow a spare code).
PAUSE_KEY = "ctrl+XF86TouchpadOn"
# The machine moves in counts of 10 um on each axis, and the engine's stepping carries up
# to a count from one chord into the next: a sample of the path lies within two counts of
# the tool path on each axis, and may stray 2 um beyond that.
COUNT = 0.010
TOLERANCE = 2 * COUNT + 0.002
# The engine cuts an arc into chords of about 20 counts, 6 to 3600 a turn.
CHORD = 20 * COUNT


def arc(cx, cy, r, a0, sweep):
    """The chords the engine cuts an arc into: its points from angle a0 (radians) on."""
    n_turn = min(max(int(r * 6.2831853 / CHORD), 6), 3600)
    d = 6.2831853 / n_turn
    n = int(abs(sweep) / d)
    if n < 5:
        n, d = 5, abs(sweep) / 5
    d = math.copysign(d, sweep)
    pts = [(cx + r * math.cos(a0 + i * d), cy + r * math.sin(a0 + i * d)) for i in range(n)]
    return pts + [(cx + r * math.cos(a0 + sweep), cy + r * math.sin(a0 + sweep))]


def tool_paths():
    """The job's tool paths in machine coordinates (mm), each a closed polyline."""
    ox, oy = ORIGIN
    paths = []
    # Outside the outline: its straight sides and its corners' arcs, grown by the tool's radius.
    w, h, r, R = PLATE_W, PLATE_H, PLATE_R, PLATE_R + TOOL_R
    outline = []
    for cx, cy, a in ((w - r, r, -90), (w - r, h - r, 0), (r, h - r, 90), (r, r, 180)):
        outline += arc(cx, cy, R, math.radians(a), math.radians(90))
    paths.append(("the outline", outline + outline[:1]))
    # Inside each hole: a circle from its right, shrunk by the tool's radius.
    for i, (cx, cy) in enumerate(HOLES):
        paths.append((f"hole {i + 1}", arc(cx, cy, HOLE_R - TOOL_R, 0.0, 2 * math.pi)))
    # Inside the pocket: its rectangle, shrunk by the tool's radius.
    x0, y0, x1, y1 = POCKET[0] + TOOL_R, POCKET[1] + TOOL_R, POCKET[2] - TOOL_R, POCKET[3] - TOOL_R
    paths.append(("the pocket", [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0)]))
    return [(name, [(x - ox, y - oy) for x, y in pts]) for name, pts in paths]


def dense(points, step=0.001):
    """Points every `step` mm along a polyline."""
    out = []
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        n = max(1, int(math.hypot(x1 - x0, y1 - y0) / step))
        out += [(x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n) for i in range(n)]
    return out + points[-1:]


class Near:
    """Which of a set of points lie within TOLERANCE of a point on both axes."""
    def __init__(self, points):
        self.cells = {}
        for p in points:
            self.cells.setdefault((round(p[0] / TOLERANCE), round(p[1] / TOLERANCE)), []).append(p)

    def any(self, x, y):
        cx, cy = round(x / TOLERANCE), round(y / TOLERANCE)
        return any(abs(px - x) <= TOLERANCE and abs(py - y) <= TOLERANCE
                   for i in (-1, 0, 1) for j in (-1, 0, 1) for px, py in self.cells.get((cx + i, cy + j), ()))


def cut_samples(path, since):
    """The samples after time `since` with the tool in the work (below its top)."""
    return [p for p in path if p[0] > since and p[3] > WORK_TOP + 0.0005]


def check_cut(samples, what, paths=None):
    """Every sample in the work lies on one of the job's tool paths, and each of those was cut."""
    if not samples:
        raise Fail(f"{what}: the machine never went into the work")
    paths = paths or tool_paths()
    on_path = Near([p for _, pts in paths for p in dense(pts)])
    for t, x, y, z, _ in samples:
        if not on_path.any(x, y):
            raise Fail(f"{what}: the machine cut at ({x:.3f}, {y:.3f}, {z:.3f}) mm at {t:.3f} s, more than "
                       f"{TOLERANCE * 1000:.0f} um on an axis off the job's tool paths")
    cut = Near([(p[1], p[2]) for p in samples])
    for name, pts in paths:
        for x, y in dense(pts, 0.1):
            if not cut.any(x, y):
                raise Fail(f"{what}: {name} was not cut at ({x:.3f}, {y:.3f}) mm")


def import_plate(s, win, dxf):
    sel = open_file(s, win, ("alt+f", "i"), dxf, "切削レイヤの選択")
    # The layers come in as the file is scanned: the third row's name shown means the first three are there.
    wait_for("the layers to be listed", lambda: s.inked(sel, 30, 40, 60, 12), 30)
    s.shot("layers")
    # OUTLINE, HOLES and POCKET ticked, LABEL left out.
    for row in range(3):  # the boxes of the list's first three rows
        s.click_at(sel, 20, 18 + 14 * row)
    s.shot("layers-chosen")
    s.xdo("key", "Return")
    s.gone("the layer dialog to close", sel)
    s.shot("imported")


def set_property(s, win, row, text):
    """Types a value into a row of the figure property grid (the window's bottom right)."""
    _, _, w, h = s.geometry(win)
    # A click makes the value cell current; typed text replaces its value, Return takes it.
    s.click_at(win, w - 307, h - 271 + 19 * row)
    s.xdo("type", "--delay", "30", text)
    s.xdo("key", "Return")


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


def cut_plate(s, win):
    """The cut: started, paused and resumed by the hot key, ended with 完了 and the spindle off."""
    since = machine_path(s, "path-before")[-1][0]
    start_cut(s, win)
    wait_for("the tool in the work", lambda: machine_status(s)["at"][2] > WORK_TOP, 60, 0.1)
    s.shot("cutting")
    s.key(win, PAUSE_KEY)  # 停止/再開
    wait_status(s, win, "待機中")
    paused = still(s, "the machine to stand still")
    s.shot("paused")
    # A pause lifts the tool out of the work and stops the spindle.
    if paused["spindle"] or paused["at"][2] > WORK_TOP:
        raise Fail(f"the machine pauses with the spindle {'on' if paused['spindle'] else 'off'} "
                   f"at Z {paused['at'][2]:.3f} mm")
    s.key(win, PAUSE_KEY)
    moving(s, "the machine to move on after the resume")
    wait_for("the spindle to run again", lambda: machine_status(s)["spindle"], 30, 0.1)
    s.shot("resumed")

    wait_status(s, win, "(?<!変換)完了", 180)
    s.shot("done")
    st = still(s, "the machine to stand still after the cut")
    if st["spindle"]:
        raise Fail("the spindle still runs after the cut ended")
    if any(st["lost"]):
        raise Fail(f"the machine lost steps against its hard stops: {st['lost']}")
    check_cut(cut_samples(machine_path(s, "path-after"), since), "the cut")


def prepare_plate(s, win):
    """The plate imported, converted with the default template, its origin set, and cut shallow and fast."""
    dxf = os.path.join(s.env["HOME"], "plate.dxf")
    shutil.copy(os.path.join(FIXTURES, "plate.dxf"), dxf)
    import_plate(s, win, dxf)

    before = s.all_windows()
    conv = s.menu(win, ("alt+r", "c"), "the conversion dialog", s.finder(before, "^変換"))
    s.shot("convert")
    before = s.all_windows()
    s.key(conv, "Return")  # 変換 with the template it offers first
    box = s.finder(before, f"^{TITLE}$")
    r = wait_for("the conversion dialog to close", lambda: ("box", box()) if box() else
                 ("gone", 1) if conv not in s.all_windows() else None, 60)
    if r[0] == "box":
        s.shot("convert-refused")
        raise Fail("the conversion refused to run with the template the dialog offered (none installed?)")
    s.shot("converted")

    before = s.all_windows()
    org = s.menu(win, ("alt+a", "Home", "Return"), "the origin dialog", s.finder(before, "加工機原点の設定"))
    s.shot("origin")
    # The fields and OK found by their places in the dialog (X over Y, OK at the top right).
    clear = ["End"] + ["BackSpace"] * 12
    _, _, w, h = s.geometry(org)
    for fy, text in ((h // 3, ORIGIN[0]), (2 * h // 3 + 2, ORIGIN[1])):
        s.click_at(org, w // 2 - 20, fy)
        s.xdo("key", *clear, *(["minus"] if text < 0 else []))
        s.xdo("type", "--delay", "30", f"{abs(text):g}")
    s.shot("origin-typed")
    s.click_to_close(org, w - 52, h // 3, "the origin dialog to close")

    # A shallow cut in one pass, quicker than the template's: all figures at once.
    s.key(win, "ctrl+a")
    for row, value in ((3, "0.1"), (5, "120"), (6, "600"), (7, "600")):  # depth; Z, XY and arc speeds
        set_property(s, win, row, value)
    s.shot("properties-set")
    s.click_at(win, 640, 75)  # back to the first figure alone, as the list shows a job opened


def journey_dxf_plate(s):
    """A DXF plate: import, convert with the default template, set the origin, cut, save, restart, reopen."""
    win = s.start_fresh()
    prepare_plate(s, win)

    job = os.path.join(s.env["HOME"], "plate.cut")
    open_file(s, win, ("alt+f", "a"), job, None)
    wait_for("the saved job", lambda: os.path.exists(job) and os.path.getsize(job) > 0, 30)
    wait_for("the job's name in the title", lambda: "plate" in s.title(win), 10)
    s.shot("saved")
    s.xdo("key", "ctrl+Home", check=False)
    before_list = figure_list_shot(s, win, "figures-before")

    cut_plate(s, win)

    # Close everything and start again; reopen the job.
    quit_program(s, win)
    wait_for("the system to end", lambda: s.system.poll() is not None, 30)
    s.shot("closed")
    s.start_system()
    win = s.wait_up()
    s.splash_gone()
    open_file(s, win, ("alt+f", "o"), job, None)
    wait_for("the job's name in the title", lambda: "plate" in s.title(win), 30)
    s.shot("reopened")
    # The figure list as the screen shows it, before the restart and after: the rows below
    # the first (selected before, not after) and the empty space under them, found unchanged
    # anywhere in the list shown after (the list may sit a row lower).
    after = figure_list_shot(s, win, "figures-after")
    rows = os.path.join(s.out, "figures-before-rows.png")
    run(["convert", before_list, "-crop", "100%x100%+0+18", "+repage", rows], env=s.env)
    r = run(["compare", "-metric", "AE", "-subimage-search", after, rows, "null:"], env=s.env, check=False, limit=60)
    if not r.stderr.strip().startswith("0 @"):
        raise Fail(f"the reopened job's figure list differs from the saved one: {r.stderr.strip()}")
    s.shot("same-figures")


JOURNEYS = {
    "dxf-plate": (journey_dxf_plate, True, None, 300),
}
