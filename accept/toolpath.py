"""The tool paths a job should cut, and the check of the path the simulated machine moved
against them: what the journeys that cut a drawing share."""
import math

from harness import Fail, machine_path, still, wait_status

WORK_TOP = 90.0  # the cut-start dialog's reference Z: the simulated work piece's top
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


def rounded_outline(x0, y0, w, h, r, grow):
    """The closed path around a w x h rectangle from (x0, y0) with corners of radius r, grown
    by `grow` (a tool's radius outside it): its straight sides and its corners' arcs."""
    pts = []
    for cx, cy, a in ((w - r, r, -90), (w - r, h - r, 0), (r, h - r, 90), (r, r, 180)):
        pts += arc(x0 + cx, y0 + cy, r + grow, math.radians(a), math.radians(90))
    return pts + pts[:1]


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


def check_cut(samples, what, paths):
    """Every sample in the work lies on one of the job's tool paths [(name, polyline)], and
    each of those was cut."""
    if not samples:
        raise Fail(f"{what}: the machine never went into the work")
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


def cut_ends(s, win, since, paths, limit=180):
    """Waits for the cut's 完了; the machine then stands still with the spindle off and no steps
    lost, and what it cut after time `since` is the job's tool paths."""
    wait_status(s, win, "(?<!変換)完了", limit)
    s.shot("done")
    st = still(s, "the machine to stand still after the cut")
    if st["spindle"]:
        raise Fail("the spindle still runs after the cut ended")
    if any(st["lost"]):
        raise Fail(f"the machine lost steps against its hard stops: {st['lost']}")
    check_cut(cut_samples(machine_path(s, "path-after"), since), "the cut", paths)
