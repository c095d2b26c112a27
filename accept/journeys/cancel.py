"""Cancel and restart: the plate's cut cancelled in its last figure, the outline, the restart
question answered both ways: ended, the window says so and nothing more is cut; restarted,
the cut goes on from the figure it was cancelled in and cuts nothing before it again."""
from harness import Fail, machine_path, machine_status, start_cut, still, wait_for, wait_status
from journeys.dxf_plate import prepare_plate, tool_paths
from toolpath import WORK_TOP, Near, check_cut, cut_samples, dense

# 中止 on the toolbar, by its place in the operator program's window.
CANCEL_BUTTON = (177, 33)


def on_outline(s):
    """The tool in the work outside the plate: the cut is in its last figure, the outline."""
    x, y, z, _ = machine_status(s)["at"]
    holes = dict(tool_paths())
    inner = [p for n, pts in holes.items() if n != "the outline" for p in pts]
    xs, ys = [p[0] for p in inner], [p[1] for p in inner]
    return z > WORK_TOP and not (min(xs) - 1 < x < max(xs) + 1 and min(ys) - 1 < y < max(ys) + 1)


def cancel_in_outline(s, win):
    """Starts the cut, presses 中止 while the outline is being cut; the restart question, and
    the machine's time when it came."""
    start_cut(s, win)
    wait_for("the cut to reach the outline", lambda: on_outline(s), 120, 0.05)
    s.shot("in-outline")
    before = s.all_windows()
    s.click_at(win, *CANCEL_BUTTON)
    ask = s.new_window("the question whether to go on", before, "^確認$", 60)
    s.shot("restart-question")
    return ask, machine_path(s, "path-cancelled")[-1][0]


def journey_cancel(s):
    """Cancel mid-job; end at the restart question, then restart at the interrupted figure."""
    win = s.start_fresh()
    prepare_plate(s, win)
    paths = dict(tool_paths())
    before_outline = Near([p for n, pts in paths.items() if n != "the outline" for p in dense(pts)])

    # Cancelled, and ended at the question (中断, Escape): nothing more is cut.
    since = machine_path(s, "path-start")[-1][0]
    ask, asked_at = cancel_in_outline(s, win)
    s.key(ask, "Escape")
    s.gone("the question to close", ask)
    wait_status(s, win, "キャンセルされました", 60)
    s.shot("cancelled")
    st = still(s, "the machine to stand still after the cancel")
    if st["spindle"]:
        raise Fail("the spindle still runs after the cut was cancelled")
    later = [p for p in cut_samples(machine_path(s, "path-first"), since) if p[0] > asked_at]
    if later:
        p = later[0]
        raise Fail(f"the cut went on after it was ended: the machine cut at ({p[1]:.3f}, {p[2]:.3f}) mm")

    # Again, and restarted at the question (続行, Return): on to 完了.
    since = machine_path(s, "path-second-start")[-1][0]
    ask, asked_at = cancel_in_outline(s, win)
    s.key(ask, "Return")
    s.gone("the question to close", ask)
    wait_status(s, win, "(?<!変換)完了", 120)
    s.shot("done")
    st = still(s, "the machine to stand still after the cut")
    if st["spindle"] or any(st["lost"]):
        raise Fail(f"after the restarted cut: spindle {'on' if st['spindle'] else 'off'}, steps lost {st['lost']}")
    cut = cut_samples(machine_path(s, "path-second"), since)
    check_cut(cut, "the restarted cut", tool_paths())
    resumed = [p for p in cut if p[0] > asked_at]
    again = [p for p in resumed if before_outline.any(p[1], p[2])]
    if again:
        raise Fail(f"the restart cut a figure before the cancelled one again, at ({again[0][1]:.3f}, "
                   f"{again[0][2]:.3f}) mm")
    # The cancelled figure cut whole after the restart, not only its rest.
    check_cut(resumed, "the cut after the restart", [("the outline", paths["the outline"])])


JOURNEYS = {
    "cancel": (journey_cancel, True, None, 420),
}
