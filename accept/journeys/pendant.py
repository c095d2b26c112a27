"""Teaching with the pendant: the home position of the cutting settings taught in the engine's
jog dialog, its keys held as a user holds them and Pos Set clicked; the taught values, as the
operator program stores them, are where the machine stands. And the pendant's keys in the
cut-start dialog: the machine's Z taken for a step, and the Z origin search's result for the next."""
import configparser

from harness import Fail, cutting_settings, quit_program, wait_for
from journeys.measure import (CANCEL_KEY, convert_hole, engine_jog_dialog, jog, machine_at, machine_ini, near,
                              read_pos, sensor_over_plate, settings_file, settled)

# Ctrl+F21 and Ctrl+F20 as a keyboard sends them: F21 is key code 199 and F20 198, which X's
# standard keymap names XF86TouchpadToggle and XF86AudioMicMute.
TAKE_KEY = "ctrl+XF86TouchpadToggle"
SEARCH_KEY = "ctrl+XF86AudioMicMute"


def pos_set(s, dlg):
    """Clicks Pos Set, the first button of the jog dialog's bottom row."""
    _, _, w, h = s.geometry(dlg)
    s.click_at(dlg, int(w * 0.18), h - 64)


def journey_teach_home(s):
    """切削設定: ホーム位置's ﾘﾓｺﾝ, the machine jogged on X, Y and Z, Pos Set, OK."""
    win = s.start_fresh()
    dlg = cutting_settings(s, win)
    # ホーム位置(&H) leads to its X; Tab past X, Y and Z to its ﾘﾓｺﾝ.
    s.key(dlg, "alt+h", "Tab", "Tab", "Tab", "space")
    jogdlg = engine_jog_dialog(s)
    s.shot("jog-dialog")
    # The session starts slow: 低速 off; Num Lock on for the keypad's digits.
    s.key(jogdlg, "alt+s")
    s.xdo("key", "Num_Lock")
    jog(s, jogdlg, ("KP_6", "KP_2"), lambda p: p[0] >= 30, "X and Y out to 30 mm")
    at = jog(s, jogdlg, ("Next",), lambda p: p[2] >= 15, "Z down to 15 mm")
    if min(at[:3]) <= 0:
        raise Fail(f"the jog left an axis at its start: {at}")
    s.shot("jogged")
    pos_set(s, jogdlg)
    s.gone("the jog dialog to close on Pos Set", jogdlg)
    s.shot("taught")
    if machine_at(s) != at:
        raise Fail(f"the machine moved after Pos Set: {machine_at(s)}, was {at}")

    s.key(dlg, "Return")  # OK, the default button
    s.gone("the cutting settings to close", dlg)
    quit_program(s, win)
    wait_for("the system to end", lambda: s.system.poll() is not None, 30)
    if not settings_file(s):
        raise Fail("no quorin.ini after the program ended")
    ini = configparser.ConfigParser()
    with open(settings_file(s), encoding="utf-8", errors="replace") as f:
        ini.read_string(f.read())
    pos = ini["POS"]
    for key, v in zip(("HOMEX", "HOMEY", "HOMEZ"), at):
        near(f"{key} in quorin.ini", float(pos[key]), v)


def over_the_plate(s, win, m):
    """実行 > ﾘﾓｺﾝ: the sensor jogged over the touch plate's middle and down above it; where
    the machine then stands."""
    jogdlg = s.menu(win, ("alt+r", "r"), "the engine's jog dialog", lambda: s.window("^リモコン$"))
    s.shot("jog-dialog")
    # This session starts fast; Num Lock on for the keypad.
    s.xdo("key", "Num_Lock")
    at = sensor_over_plate(s, jogdlg, m)
    s.key(jogdlg, "Return")
    s.gone("the jog dialog to close", jogdlg)
    s.shot("jogged")
    return at


def journey_cut_start_keys(s):
    """The cut-start dialog walked with the pendant's keys: Ctrl+F21 takes the machine's Z for
    the reference Z and moves on to the limit Z; Ctrl+F20 searches the touch plate, takes its
    top plus the sensor's height for the limit Z and moves on to 切削開始, whose question
    Ctrl+F24 cancels; Ctrl+F24 then cancels the dialog, which keeps the values taken."""
    m = machine_ini(s)
    plate_top = m["top"] - m["plate_h"]
    win = s.start_fresh()
    convert_hole(s, win)
    at = over_the_plate(s, win, m)

    before = s.all_windows()
    dlg = s.menu(win, ("alt+r", "t"), "the cut-start dialog", s.finder(before, "^切削開始$"))
    s.shot("cut-start")
    s.key(dlg, TAKE_KEY)
    before = s.all_windows()
    s.key(dlg, SEARCH_KEY)
    search = s.new_window("the Z origin search on Ctrl+F20", before, "^Z原点検索$")
    s.shot("searching")
    s.gone("the Z origin search to end", search, 60)
    ask = s.new_window("the question of 切削開始, pressed by the step after the limit Z", before, "^(確認|警告)$")
    s.shot("cut-question")
    near("the Z the search went back to", settled(s)[2], at[2])
    s.key(ask, CANCEL_KEY)
    s.gone("the question to close on Ctrl+F24", ask)
    s.key(dlg, CANCEL_KEY)
    s.gone("the cut-start dialog to close on Ctrl+F24", dlg)
    s.shot("cancelled")

    quit_program(s, win)
    wait_for("the system to end", lambda: s.system.poll() is not None, 30)
    if not settings_file(s):
        raise Fail("no quorin.ini after the program ended")
    pos = read_pos(s)
    near("ZEROZ in quorin.ini (the reference Z Ctrl+F21 took)", float(pos["ZEROZ"]), at[2])
    near("TABLEZ in quorin.ini (the limit Z Ctrl+F20 took: the plate's top plus the sensor height)",
         float(pos["TABLEZ"]), plate_top + float(pos["TOUCHZ"]))


JOURNEYS = {
    "teach-home": (journey_teach_home, False, None, 120),
    "cut-start-keys": (journey_cut_start_keys, False, None, 180),
}
