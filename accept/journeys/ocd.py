"""Online machining data: a panel's cut-outs imported through ファイル with the origin set
automatically, converted with the board's online template (written where the program
keeps them, as a user installs one) and cut on the simulated machine."""
import math
import os
import shutil

from harness import FIXTURES, machine_path, open_file, start_cut
from toolpath import arc, cut_ends, rounded_outline

# The panel as accept/fixtures/make_panel.py writes it (mm): a rectangle with rounded
# corners and a round hole, both centred at (15, 12); 原点自動 puts the machine's origin at
# (-5, -5) on the drawing.
CX, CY, W, H, R, HOLE_R = 15.0, 12.0, 20.0, 14.0, 2.0, 2.5
SHIFT = 5.0
BOARD = "PANEL1"
TOOL_R = 1.5
TEMPLATE = f"""[config]
name=accept panel
toolwidth={2 * TOOL_R:g}
depth=0.1
zstep=0.1
zspeed=120
xyspeed=600
rspeed=600
lastxyspeed=600
lastrspeed=600
"""


def tool_paths():
    x0, y0 = CX - W / 2 + SHIFT, CY - H / 2 + SHIFT
    return [("the rectangle", rounded_outline(x0, y0, W, H, R, TOOL_R)),
            ("the hole", arc(CX + SHIFT, CY + SHIFT, HOLE_R - TOOL_R, 0.0, 2 * math.pi))]


def journey_ocd_board(s):
    conf = os.path.join(s.prefix, "bin", "ocdconf")
    os.makedirs(conf, exist_ok=True)
    with open(os.path.join(conf, f"{BOARD}.ini"), "w") as f:
        f.write(TEMPLATE.replace("\n", "\r\n"))
    win = s.start_fresh()
    ocd = os.path.join(s.env["HOME"], "panel.ocd")
    shutil.copy(os.path.join(FIXTURES, "panel.ocd"), ocd)
    sel = open_file(s, win, ("alt+f", "i"), ocd, "^選択$")
    s.shot("options")
    s.key(sel, "Return")  # OK, 原点自動 as offered
    s.gone("the option dialog to close", sel)
    s.shot("imported")

    before = s.all_windows()
    conv = s.menu(win, ("alt+r", "c"), "the online template's values", s.finder(before, "^変換値の微調整$"))
    s.shot("convert")
    s.key(conv, "Return")  # 変換
    s.gone("the online template's values to close", conv, 60)
    s.shot("converted")

    since = machine_path(s, "path-before")[-1][0]
    start_cut(s, win)
    cut_ends(s, win, since, tool_paths(), 120)


JOURNEYS = {
    "ocd-board": (journey_ocd_board, True, None, 180),
}
