"""A DXF part: a small plate imported through ファイル, converted with the installed default
template, its origin set in the origin dialog, saved, and reopened after a restart."""
import os
import shutil

from harness import (FIXTURES, TITLE, Fail, figure_list_shot, open_file, quit_program, run,
                     wait_for)


def import_plate(s, win, dxf):
    sel = open_file(s, win, ("alt+f", "i"), dxf, "切削レイヤの選択")
    s.shot("layers")
    # The list has the keyboard: OUTLINE, HOLES and POCKET ticked, LABEL left out.
    s.key(sel, "space", "Down", "space", "Down", "space")
    s.shot("layers-chosen")
    s.xdo("key", "Return")
    s.gone("the layer dialog to close", sel)
    s.shot("imported")


def journey_dxf_plate(s):
    """A DXF plate: import, convert with the default template, set the origin, save, restart, reopen."""
    s.start_display()
    s.start_system()
    win = s.wait_up()
    s.shot("started")
    s.dismiss_setup_wizard()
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
    for fy, text in ((h // 3, "2"), (2 * h // 3 + 2, "3")):
        s.click_at(org, w // 2 - 20, fy)
        s.xdo("key", *clear)
        s.xdo("type", "--delay", "30", text)
    s.shot("origin-typed")
    s.click_at(org, w - 52, h // 3)
    s.gone("the origin dialog to close", org)

    job = os.path.join(s.env["HOME"], "plate.cut")
    open_file(s, win, ("alt+f", "a"), job, None)
    wait_for("the saved job", lambda: os.path.exists(job) and os.path.getsize(job) > 0, 30)
    wait_for("the job's name in the title", lambda: "plate" in s.title(win), 10)
    s.shot("saved")
    s.xdo("key", "ctrl+Home", check=False)
    before_list = figure_list_shot(s, win, "figures-before")

    # Close everything and start again; reopen the job.
    quit_program(s, win)
    wait_for("the system to end", lambda: s.system.poll() is not None, 30)
    s.shot("closed")
    s.start_system()
    win = s.wait_up()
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
    "dxf-plate": (journey_dxf_plate, True, None, 180),
}
