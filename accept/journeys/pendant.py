"""Teaching with the pendant: the home position of the cutting settings taught in the engine's
jog dialog, its keys held as a user holds them and Pos Set clicked; the taught values, as the
operator program stores them, are where the machine stands."""
import configparser

from harness import Fail, cutting_settings, quit_program, wait_for
from journeys.measure import engine_jog_dialog, jog, machine_at, near, settings_file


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


JOURNEYS = {
    "teach-home": (journey_teach_home, False, None, 120),
}
