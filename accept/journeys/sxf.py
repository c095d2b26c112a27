"""An SXF part: a plate drawn in an SXF feature file imported through ファイル on the layer
chosen in its layer dialog, converted with the installed default template and cut on the
simulated machine; the machine cuts around the plate and inside its hole, and nothing of
the layer left out."""
import math
import os
import shutil

from harness import FIXTURES, convert_default, machine_path, open_file, shallow_and_fast, start_cut, wait_for
from toolpath import arc, cut_ends, rounded_outline

# The plate as accept/fixtures/make_sxf_plate.py draws it (mm), on the second of its two
# layers; the drawing's origin is the machine's, as a fresh install leaves it.
X0, Y0, W, H, R = 10.0, 10.0, 20.0, 14.0, 2.0
HOLE = (20.0, 17.0, 2.5)
OUTLINE_ROW = 1
TOOL_R = 1.5  # the default template's tool


def tool_paths():
    cx, cy, r = HOLE
    return [("the outline", rounded_outline(X0, Y0, W, H, R, TOOL_R)),
            ("the hole", arc(cx, cy, r - TOOL_R, 0.0, 2 * math.pi))]


def import_sxf(s, win, path):
    """ファイル > インポート, the file, and in the SXF layer dialog the plate's layer ticked."""
    sel = open_file(s, win, ("alt+f", "i"), path, "^読み込みレイヤ設定$")
    # The second row's name shown: both layers are listed.
    wait_for("the layers to be listed", lambda: s.inked(sel, 30, 26, 60, 12), 30)
    s.shot("layers")
    s.click_at(sel, 20, 18 + 14 * OUTLINE_ROW)  # its box
    s.shot("layer-chosen")
    s.xdo("key", "Return")
    s.gone("the layer dialog to close", sel)
    s.shot("imported")


def journey_sxf_plate(s):
    win = s.start_fresh()
    sfc = os.path.join(s.env["HOME"], "plate.sfc")
    shutil.copy(os.path.join(FIXTURES, "plate.sfc"), sfc)
    import_sxf(s, win, sfc)
    convert_default(s, win)
    shallow_and_fast(s, win)

    since = machine_path(s, "path-before")[-1][0]
    start_cut(s, win)
    cut_ends(s, win, since, tool_paths(), 120)


JOURNEYS = {
    "sxf-plate": (journey_sxf_plate, True, None, 180),
}
