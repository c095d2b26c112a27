"""A DXF part: a small plate imported through ファイル, converted with the installed default
template, its origin set in the origin dialog, cut on the simulated machine (paused and
resumed on the way), saved, and reopened after a restart."""
import math
import os
import re
import shutil

from harness import (FIXTURES, Fail, convert_default, figure_list_shot, machine_path, machine_status,
                     moving, open_file, quit_program, run, shallow_and_fast, start_cut, still, wait_for,
                     wait_status)
from toolpath import WORK_TOP, arc, cut_ends, rounded_outline

# The plate as accept/fixtures/make_plate.py draws it (mm), and the default template's tool.
PLATE_W, PLATE_H, PLATE_R = 16.0, 12.0, 2.0
HOLES = ((3.0, 3.0), (13.0, 3.0), (13.0, 9.0), (3.0, 9.0))
HOLE_R = 1.75
POCKET = (5.5, 4.0, 10.5, 8.0)
TOOL_R = 1.5
# The origin typed: the machine's origin lies at (-10, -10) on the drawing.
ORIGIN = (-10.0, -10.0)
# Ctrl+F22, the pause hot key, as a keyboard sends it: F22 is key code 200, which X's
# standard keymap names XF86TouchpadOn (naming F22 would make xdotool borrow a spare code).
PAUSE_KEY = "ctrl+XF86TouchpadOn"


def tool_paths():
    """The job's tool paths in machine coordinates (mm), each a closed polyline."""
    ox, oy = ORIGIN
    paths = []
    # Outside the outline, grown by the tool's radius.
    paths.append(("the outline", rounded_outline(0.0, 0.0, PLATE_W, PLATE_H, PLATE_R, TOOL_R)))
    # Inside each hole: a circle from its right, shrunk by the tool's radius.
    for i, (cx, cy) in enumerate(HOLES):
        paths.append((f"hole {i + 1}", arc(cx, cy, HOLE_R - TOOL_R, 0.0, 2 * math.pi)))
    # Inside the pocket: its rectangle, shrunk by the tool's radius.
    x0, y0, x1, y1 = POCKET[0] + TOOL_R, POCKET[1] + TOOL_R, POCKET[2] - TOOL_R, POCKET[3] - TOOL_R
    paths.append(("the pocket", [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0)]))
    return [(name, [(x - ox, y - oy) for x, y in pts]) for name, pts in paths]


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

    cut_ends(s, win, since, tool_paths())


def prepare_plate(s, win):
    """The plate imported, converted with the default template, its origin set, and cut shallow and fast."""
    dxf = os.path.join(s.env["HOME"], "plate.dxf")
    shutil.copy(os.path.join(FIXTURES, "plate.dxf"), dxf)
    import_plate(s, win, dxf)

    convert_default(s, win)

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

    shallow_and_fast(s, win)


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


# The property dialogs behind "..." of the conversion grid: the cut type, its place in the
# selector (counted from 標準) and the dialog's title.
PROPERTY_DIALOGS = (("tap", 8, "^タップ設定$"), ("slope", 7, "^斜面のプロパティ$"), ("face", 5, "^面切削のプロパティ$"))
# Places in the conversion dialog with its grid shown: a cell of the first colour's row,
# and "..." at the right end of that row's 切削ﾌﾟﾛﾊﾟﾃｨ cell.
GRID_CELL = (150, 146)
PROPERTY_BUTTON = (748, 146)


def stacking(s):
    """The windows the window manager keeps, from the bottom of the stack to its top."""
    r = run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=s.env, check=False).stdout
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", r)]


def active_window(s):
    r = s.xdo("getactivewindow", check=False)
    return int(r.stdout.strip()) if r.stdout.strip().isdigit() else None


def journey_conversion_properties(s):
    """実行 > 変換 with its grid (詳細(P)>>): a row set to タップ, 斜面 and 面横 in turn, and each
    property dialog that "..." opens comes up over the conversion dialog, which stays on top
    of the main window, active and on top, and goes with Escape."""
    win = s.start_fresh()
    dxf = os.path.join(s.env["HOME"], "plate.dxf")
    shutil.copy(os.path.join(FIXTURES, "plate.dxf"), dxf)
    import_plate(s, win, dxf)
    before = s.all_windows()
    conv = s.menu(win, ("alt+r", "c"), "the conversion dialog", s.finder(before, "^変換$"))
    s.key(conv, "alt+p")  # 詳細(P)>>
    wait_for("the conversion grid", lambda: s.geometry(conv)[2] > 600, 10)
    s.shot("conversion-grid")
    for name, entry, title in PROPERTY_DIALOGS:
        # A cell of the row, End and Left to its 切削ﾀｲﾌﾟ, which hands the keys to the selector.
        s.click_at(conv, *GRID_CELL)
        s.xdo("key", "--delay", "100", "End", "Left", "Home", *["Down"] * entry)
        s.shot(f"{name}-chosen")
        before = s.all_windows()
        s.click_at(conv, *PROPERTY_BUTTON)
        dlg = s.new_window(f"the {name} property dialog", before, title)
        wait_for(f"the {name} property dialog to take the keyboard", lambda: active_window(s) == dlg, 10)
        s.shot(f"{name}-dialog")
        order = stacking(s)
        if dlg not in order or conv not in order or order.index(dlg) < order.index(conv):
            raise Fail(f"the {name} property dialog opened under the conversion dialog (stack, bottom first: "
                       f"{[s.title(w) for w in order]})")
        s.xdo("key", "Escape")
        s.gone(f"the {name} property dialog to close", dlg)
        if conv not in s.all_windows():
            raise Fail(f"the conversion dialog went with the {name} property dialog")
    s.key(conv, "Escape")  # gives up the conversion
    s.gone("the conversion dialog to close", conv)
    s.shot("conversion-closed")


JOURNEYS = {
    "dxf-plate": (journey_dxf_plate, True, None, 300),
    "conversion-properties": (journey_conversion_properties, True, None, 150),
}
