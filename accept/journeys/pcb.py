"""A PCB board: its pattern text imported on the component side, converted through the
pattern stage with a 0.2 mm tool, and cut on the simulated machine; every isolation contour
is milled, 0.1 mm clear of the copper all round, and the copper is never cut."""
import math
import os
import shutil

from harness import FIXTURES, Fail, machine_path, open_file, start_cut, still, wait_for, wait_status
from toolpath import cut_samples

# The board as accept/fixtures/make_board.py draws it (mm); the drawing's origin is the
# machine's, as a fresh install leaves it.
PAD_R, TRACK_R = 1.0, 0.25
PADS = ((3.0, 3.0), (8.0, 3.0), (5.5, 7.0))
TRACK = ((3.0, 3.0), (8.0, 3.0))
TOOL_R = 0.1
# The library traces the isolation on a raster, and the machine moves in counts of 10 um.
TOLERANCE = 0.03


def seg_dist(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def copper_clearance(x, y):
    """How far (x, y) lies outside the copper (negative inside)."""
    d = min(math.hypot(x - cx, y - cy) - PAD_R for cx, cy in PADS)
    return min(d, seg_dist(x, y, *TRACK) - TRACK_R)


def contour_points():
    """Points of the isolation contours: where the tool's edge touches the copper."""
    pts = []
    for cx, cy in PADS:
        pts += [(cx + (PAD_R + TOOL_R) * math.cos(a), cy + (PAD_R + TOOL_R) * math.sin(a))
                for a in (i * math.pi / 36 for i in range(72))]
    (ax, ay), (bx, by) = TRACK
    n = int(math.hypot(bx - ax, by - ay) / 0.1)
    for side in (-1, 1):
        pts += [(ax + (bx - ax) * i / n, ay + side * (TRACK_R + TOOL_R)) for i in range(n + 1)]
    # Only what lies on the islands' outer edge: the rest is inside another part's copper.
    return [p for p in pts if copper_clearance(*p) >= TOOL_R - 1e-9]


def check_isolation(samples):
    if not samples:
        raise Fail("the machine never went into the work")
    for t, x, y, z, _ in samples:
        c = copper_clearance(x, y)
        if c < TOOL_R - TOLERANCE:
            raise Fail(f"the tool's edge came within {c - TOOL_R:+.3f} mm of the copper at ({x:.3f}, {y:.3f}) "
                       f"at {t:.3f} s")
    for x, y in contour_points():
        if not any(abs(p[1] - x) <= TOLERANCE and abs(p[2] - y) <= TOLERANCE for p in samples):
            raise Fail(f"the isolation was not milled at ({x:.3f}, {y:.3f})")


def set_cell(s, dlg, x, y, text):
    """Types a value into a cell of the board parameter grid, found by its place."""
    s.click_at(dlg, x, y)
    s.xdo("type", "--delay", "30", text)
    s.xdo("key", "Return")


def journey_pcb(s):
    win = s.start_fresh()

    board = os.path.join(s.env["HOME"], "board.pcb")
    shutil.copy(os.path.join(FIXTURES, "board.pcb"), board)
    load = open_file(s, win, ("alt+f", "i"), board, "^読み込み設定$")
    s.key(load, "alt+2")  # 部品面: pattern on layer 2, not mirrored
    s.shot("layers")
    _, _, w, h = s.geometry(load)
    s.click_to_close(load, w - 140, h - 37, "the layer dialog to close")  # OK
    s.shot("read")

    # 変換 stays disabled while the board is being read: the menu is tried again until it opens.
    before = s.all_windows()
    attr = s.menu(win, ("alt+r", "c"), "the board parameters", s.finder(before, "^基板切削パラメータ$"))
    s.shot("parameters")
    # The pattern's column: tool width, depth (one pass), Z, XY and R speeds (mm/min).
    for row, text in ((0, "0.2"), (1, "0.1"), (3, "60"), (4, "300"), (5, "300")):
        set_cell(s, attr, 147, 68 + 20 * row, text)
    s.shot("parameters-typed")
    _, _, w, h = s.geometry(attr)
    s.click_to_close(attr, w - 137, h - 24, "the board parameters to close")  # OK
    wait_status(s, win, "パターン変換完了", 120)
    s.shot("converted")

    since = machine_path(s, "path-before")[-1][0]
    start_cut(s, win)
    wait_status(s, win, "(?<!変換)完了", 240)
    s.shot("cut")
    still(s, "the machine to stand still after the cut")
    check_isolation(cut_samples(machine_path(s, "path-after"), since))


JOURNEYS = {
    "pcb": (journey_pcb, False, None, 300),
}
