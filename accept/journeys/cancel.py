"""Cancel and restart: the plate's cut cancelled in its second figure, the restart question
answered both ways: ended, the window says so; restarted, the cut goes on from the
figure it was cancelled in and cuts nothing before it again."""
from harness import Fail, machine_path, machine_status, still, wait_for, wait_status
from journeys.dxf_plate import (WORK_TOP, Near, check_cut, cut_samples, dense, prepare_plate, start_cut,
                                tool_paths)

# 中止 on the toolbar, by its place in the operator program's window.
CANCEL_BUTTON = (177, 33)


def in_pocket(s):
    """The tool in the work inside the pocket: the cut is in its second figure."""
    pocket = dict(tool_paths())["the pocket"]
    xs, ys = [p[0] for p in pocket], [p[1] for p in pocket]
    x, y, z, _ = machine_status(s)["at"]
    return z > WORK_TOP and min(xs) - 0.05 < x < max(xs) + 0.05 and min(ys) - 0.05 < y < max(ys) + 0.05


def cancel_in_pocket(s, win):
    """Starts the cut, presses 中止 while the pocket is being cut; the restart question."""
    start_cut(s, win)
    wait_for("the cut to reach the pocket", lambda: in_pocket(s), 90, 0.05)
    s.shot("in-pocket")
    before = s.all_windows()
    s.click_at(win, *CANCEL_BUTTON)
    ask = s.new_window("the question whether to go on", before, "^確認$", 60)
    s.shot("restart-question")
    return ask, machine_path(s, "path-cancelled")[-1][0]


def journey_cancel(s):
    """Cancel mid-job; end at the restart question, then restart at the interrupted figure."""
    s.start_display()
    s.start_system()
    win = s.wait_up()
    s.shot("started")
    s.dismiss_setup_wizard()
    prepare_plate(s, win)
    paths = dict(tool_paths())

    # Cancelled, and ended at the question (中断, Escape).
    since = machine_path(s, "path-start")[-1][0]
    ask, _ = cancel_in_pocket(s, win)
    s.key(ask, "Escape")
    s.gone("the question to close", ask)
    wait_status(s, win, "キャンセルされました", 60)
    s.shot("cancelled")
    st = still(s, "the machine to stand still after the cancel")
    if st["spindle"]:
        raise Fail("the spindle still runs after the cut was cancelled")
    first = cut_samples(machine_path(s, "path-first"), since)
    hole1 = Near(dense(paths["hole 1"]))
    if not any(hole1.any(p[1], p[2]) for p in first):
        raise Fail("the first figure (hole 1) was not cut before the cancel")
    after_pocket = [p for p in first if not Near(dense(paths["hole 1"]) + dense(paths["the pocket"])).any(p[1], p[2])]
    if after_pocket:
        p = after_pocket[0]
        raise Fail(f"the cut went on past the cancelled figure: the machine cut at ({p[1]:.3f}, {p[2]:.3f}) mm")

    # Again, and restarted at the question (続行, Return): on to 完了.
    since = machine_path(s, "path-second-start")[-1][0]
    ask, cancelled_at = cancel_in_pocket(s, win)
    s.key(ask, "Return")
    s.gone("the question to close", ask)
    wait_status(s, win, "(?<!変換)完了", 120)
    s.shot("done")
    st = still(s, "the machine to stand still after the cut")
    if st["spindle"] or any(st["lost"]):
        raise Fail(f"after the restarted cut: spindle {'on' if st['spindle'] else 'off'}, steps lost {st['lost']}")
    cut = cut_samples(machine_path(s, "path-second"), since)
    check_cut(cut, "the restarted cut")
    resumed = [p for p in cut if p[0] > cancelled_at]
    again = [p for p in resumed if hole1.any(p[1], p[2])]
    if again:
        raise Fail(f"the restart cut the figure before the cancelled one again, at ({again[0][1]:.3f}, "
                   f"{again[0][2]:.3f}) mm")
    # The cancelled figure cut whole after the restart, not only its rest.
    check_cut(resumed, "the cut after the restart", [(n, p) for n, p in tool_paths() if n != "hole 1"])


JOURNEYS = {
    "cancel": (journey_cancel, True, None, 300),
}
