"""Keys wherever the keyboard is: the operator program's hot keys pressed on the keyboard while
another program has it (a second X client, and the engine's status window), with Num Lock and
Caps Lock on; and the engine's jog dialog with arrows, Space and Tab set as its jog keys, held
while one of its controls has the focus: they move the machine and nothing else."""
import os
import shutil
import subprocess
import time

from harness import TITLE, Fail, Timeout, machine_path, machine_status, quit_program, wait_for
from journeys.measure import CANCEL_KEY, convert_hole, machine_at, near, read_pos, settings_file, settled
from journeys.pendant import TAKE_KEY
from journeys.wizard import read_cfg

# Ctrl+F23, start cutting in the main window, as a keyboard sends it: F23 is key code 201,
# which X's standard keymap names XF86TouchpadOff.
START_KEY = "ctrl+XF86TouchpadOff"


def focused(s):
    """The window that has the keyboard, as the X server tells it."""
    r = s.xdo("getwindowfocus", check=False)
    return int(r.stdout.strip() or 0)


def other_program(s):
    """A second X client of no part of the system, with a window of its own."""
    if not shutil.which("xmessage"):
        raise Fail("xmessage is missing (x11-utils)")
    before = s.all_windows()
    subprocess.Popen(["xmessage", "-geometry", "+600+500", "another program"], env=s.env,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return s.new_window("the other program's window", before, "^xmessage$")


def press_elsewhere(s, win, what, keys, lock=None, stays=False):
    """Gives win (not the operator program's) the keyboard and presses keys there as a keyboard
    does, with a lock key turned on for the press when asked. stays: win must still have the
    keyboard afterwards (nothing of the operator program took it meanwhile)."""
    s.focus(win)
    wait_for(f"{what} to have the keyboard", lambda: focused(s) == win, 10)
    if lock:
        s.xdo("key", lock)
    try:
        # Without --clearmodifiers, which would turn Caps Lock off.
        s.xdo("key", "--delay", "60", keys)
    finally:
        if lock:
            s.xdo("key", lock)
    if stays and focused(s) != win:
        raise Fail(f"{what} lost the keyboard while {keys} was pressed")


def journey_hot_keys_elsewhere(s):
    """A job converted; with another program's window focused, Ctrl+F23 starts cutting (切削開始
    opens); with the engine's status window focused and Caps Lock on, Ctrl+F21 takes the
    machine's Z for the reference Z; with the other program focused again and Num Lock on,
    Ctrl+F24 cancels the dialog, which keeps the Z taken."""
    win = s.start_fresh()
    convert_hole(s, win)
    other = other_program(s)
    status = wait_for("the engine's status window", lambda: s.window("^morvik$"), 30)
    s.shot("other-program")

    before = s.all_windows()
    press_elsewhere(s, other, "the other program", START_KEY)
    dlg = s.new_window("切削開始 to open on Ctrl+F23 pressed while another program has the keyboard", before,
                       "^切削開始$")
    s.shot("cut-start")
    # The dialog takes the keyboard as it opens: only then is it given away.
    wait_for("the cut-start dialog to take the keyboard", lambda: focused(s) == dlg, 10)
    at = machine_at(s)
    if abs(at[2] - 90.0) < 0.01:
        raise Fail(f"the machine stands at the default reference Z {at[2]:.3f}: a Z taken could not be told")
    press_elsewhere(s, status, "the engine's status window", TAKE_KEY, lock="Caps_Lock", stays=True)
    press_elsewhere(s, other, "the other program", CANCEL_KEY, lock="Num_Lock")
    s.gone("the cut-start dialog to close on Ctrl+F24 pressed while another program has the keyboard", dlg)
    s.shot("cancelled")

    quit_program(s, win)
    wait_for("the system to end", lambda: s.system.poll() is not None, 30)
    if not settings_file(s):
        raise Fail("no quorin.ini after the program ended")
    near("ZEROZ in quorin.ini (the reference Z Ctrl+F21 took with the status window focused)",
         float(read_pos(s)["ZEROZ"]), at[2])


# The remote-key dialog's lists offer the engine's key names in this order (their index); two
# entries are named "\": the key above Return (220) and the ISO 102nd or JIS ろ key (226).
KEY_LIST = {"Tab": 1, "Space": 8, "←": 13, "↑": 14, "→": 15, "↓": 16, "左Windows": 56, "右Windows": 57,
            "\\220": 96, "\\226": 99}
VIRTUAL_KEY = {"Tab": 9, "Space": 32, "←": 37, "↑": 38, "→": 39, "↓": 40, "左Windows": 91, "右Windows": 92,
               "\\220": 220, "\\226": 226}
# The dialog's lists from the top (X+, X-, Y+, Y-, Z+, Z-) and the key each gets; A keeps its keys.
CHOSEN = (("XPKEY", "→"), ("XMKEY", "←"), ("YPKEY", "↑"), ("YMKEY", "↓"), ("ZPKEY", "Space"), ("ZMKEY", "Tab"))
# Keys whose key symbol does not tell them apart: both Windows keys, and the two "\" keys (X's
# key code 94 is the ISO 102nd key; on this display's US keymap it reads "<").
CHOSEN_SHARED = (("XPKEY", "右Windows"), ("XMKEY", "左Windows"), ("YPKEY", "\\220"), ("YMKEY", "\\226"),
                 ("ZPKEY", "Space"), ("ZMKEY", "Tab"))


def engine_menu(s, status, keys, what, find, limit=30):
    """Picks an item of the status window's menu (a right click opens it) by its accelerators;
    keys lost before the menu showed are pressed again."""
    end = time.monotonic() + limit
    while True:
        s.click_at(status, 20, 12, button=3)
        time.sleep(0.3)  # pacing as a hand clicks and types; a lost key is retried below
        s.xdo("key", "--delay", "100", *keys)
        try:
            return wait_for(what, find, min(5, max(1, end - time.monotonic())))
        except Timeout:
            if time.monotonic() > end:
                raise
            s.xdo("key", "Escape", "Escape", check=False)


def set_jog_keys(s, chosen=CHOSEN):
    """リモコン設定 through the status window's menu: the arrows, Space and Tab (or the keys chosen)
    as the jog keys of X, Y and Z; the engine has saved them once the dialog closed."""
    status = wait_for("the engine's status window", lambda: s.window("^morvik$"), 30)
    before = s.all_windows()
    # Two items share R: the second R goes on to リモコン設定.
    dlg = engine_menu(s, status, ("r", "r", "Return"), "the remote-key dialog", s.finder(before, "^リモコン設定$"))
    s.shot("remote-keys")
    s.focus(dlg)
    for n, (_, name) in enumerate(chosen):
        s.xdo("key", "--delay", "30", *(["Tab"] if n else []), "Home", *["Down"] * KEY_LIST[name])
    s.shot("remote-keys-chosen")
    s.xdo("key", "Return")
    s.gone("the remote-key dialog to close", dlg)
    path = os.path.join(s.prefix, "bin", "morvik.cfg")
    seen = [{}]

    def saved():
        seen[0] = read_cfg(path).get("REMOTE", {})
        return all(int(seen[0].get(k, "0"), 16) == VIRTUAL_KEY[name] for k, name in chosen)
    try:
        wait_for("the jog keys to be saved", saved, 30, step=0.2)
    except Timeout:
        raise Fail(f"the jog keys saved are not the ones chosen: {seen[0]}") from None


# The jog dialog's controls, by their places as it lays them out.
def focus_wheel_none(s, dlg):
    """The wheel's "None", checked already: a click gives it the focus."""
    _, _, _, h = s.geometry(dlg)
    s.click_at(dlg, 30, h - 129)


def focus_slow(s, dlg):
    """低速 by its accelerator, twice: the box keeps its state and has the focus."""
    s.key(dlg, "alt+s", "alt+s")


def focus_cancel(s, dlg):
    """Cancel pressed and the mouse let go beside it: the button has the focus, unclicked."""
    gx, gy, w, h = s.geometry(dlg)
    s.xdo("mousemove", "--sync", str(gx + int(w * 0.82)), str(gy + h - 64))
    s.xdo("mousedown", "1")
    s.xdo("mousemove", "--sync", str(gx + int(w * 0.82)), str(gy + h - 10))
    s.xdo("mouseup", "1")


# (control, focusing step, key held, axis, direction, mm to move): the minus jogs come after a
# plus jog of their axis, so they start away from the axis' lower limit.
JOG_TABLE = (
    ("the wheel's None", focus_wheel_none, "Right", 0, +1, 4.0),
    ("the wheel's None", focus_wheel_none, "Down", 1, +1, 4.0),
    ("低速", focus_slow, "space", 2, +1, 4.0),
    ("低速", focus_slow, "Left", 0, -1, 2.0),
    ("Cancel", focus_cancel, "Tab", 2, -1, 2.0),
    ("Cancel", focus_cancel, "Up", 1, -1, 2.0),
    ("Cancel", focus_cancel, "space", 2, +1, 2.0),
)


def jog_speed(path, since, axis, start):
    """The speed (mm/s) of a jog on an axis between 0.5 and 1.5 mm from where it started."""
    t_a = t_b = None
    for t, *p in path:
        if t <= since:
            continue
        d = abs(p[axis] - start)
        if t_a is None and d >= 0.5:
            t_a = t
        if d >= 1.5:
            t_b = t
            break
    if t_a is None or t_b is None or t_b <= t_a:
        return 0.0
    return 1.0 / (t_b - t_a)


def hold_to_jog(s, key, what, axis, way, mm, n):
    """Holds key until the machine has moved axis mm its way, then lets it go; the other axes
    must not have moved. Returns where the machine stood before."""
    start = settled(s)
    s.xdo("keydown", key)
    try:
        wait_for(f"{what} to move {'XYZ'[axis]} {'+' if way > 0 else '-'}{mm:g} mm",
                 lambda: way * (machine_at(s)[axis] - start[axis]) >= mm, 30, step=0.02)
    except Timeout:
        s.shot(f"stuck-{n + 1}")
        raise
    finally:
        s.xdo("keyup", key)
    at = settled(s)
    for other in range(4):
        if other != axis:
            near(f"axis {'XYZA'[other]} after {what}", at[other], start[other])
    return start


def journey_jog_keys_focused(s):
    """The arrows, Space and Tab set as jog keys in the engine; in the jog dialog (実行 > ﾘﾓｺﾝ) each is
    held while a control has the focus (the wheel's None, 低速, Cancel): the machine moves on
    the key's axis the key's way, at the same speed each time (低速 stays off), the wheel stays
    with the keys (they still jog), the spindle stays off and the dialog stays open."""
    win = s.start_fresh()
    set_jog_keys(s)
    jogdlg = s.menu(win, ("alt+r", "r"), "the engine's jog dialog", lambda: s.window("^リモコン$"))
    s.shot("jog-dialog")
    speeds = []
    for n, (control, focus, key, axis, way, mm) in enumerate(JOG_TABLE):
        what = f"{key} held with {control} focused"
        focus(s, jogdlg)
        s.shot(f"focus-{n + 1}")
        since = machine_path(s, f"path-{n + 1}-before")[-1][0]
        start = hold_to_jog(s, key, what, axis, way, mm, n)
        speeds.append(jog_speed(machine_path(s, f"path-{n + 1}"), since, axis, start[axis]))
        if speeds[-1] < 0.5 * speeds[0]:
            raise Fail(f"{what} jogged at {speeds[-1]:.1f} mm/s, the first jog at {speeds[0]:.1f} mm/s: "
                       "低速 was switched on")
        if jogdlg not in s.all_windows():
            raise Fail(f"the jog dialog closed on {what}")
        if machine_status(s)["spindle"]:
            raise Fail(f"the spindle runs after {what}")
        s.shot(f"jogged-{n + 1}")
    s.key(jogdlg, "Return")
    s.gone("the jog dialog to close on Return", jogdlg)
    s.shot("closed")


# (key held, as xdotool names it or by its X key code; axis; direction). YMKEY moves Y plus, as the
# keypad's down key does.
SHARED_TABLE = (
    ("Super_R", 0, +1),
    ("Super_L", 0, -1),
    ("94", 1, +1),  # the ISO 102nd key: "\" 226
    ("backslash", 1, -1),  # the key above Return: "\" 220
)


def journey_jog_keys_shared(s):
    """Both Windows keys and both "\\" keys set as jog keys: in the jog dialog each moves its own
    axis its own way (the right Windows key is not the left one, the ISO 102nd key is not the
    backslash above Return)."""
    s.start_fresh()
    win = s.window(f"^{TITLE}")
    set_jog_keys(s, CHOSEN_SHARED)
    jogdlg = s.menu(win, ("alt+r", "r"), "the engine's jog dialog", lambda: s.window("^リモコン$"))
    s.shot("jog-dialog")
    for n, (key, axis, way) in enumerate(SHARED_TABLE):
        what = f"{key} held"
        s.focus(jogdlg)
        hold_to_jog(s, key, what, axis, way, 2.0, n)
        s.shot(f"jogged-{n + 1}")
    s.key(jogdlg, "Return")
    s.gone("the jog dialog to close on Return", jogdlg)


JOURNEYS = {
    "hot-keys-elsewhere": (journey_hot_keys_elsewhere, False, None, 180),
    "jog-keys-focused": (journey_jog_keys_focused, False, None, 180),
    "jog-keys-shared": (journey_jog_keys_shared, False, None, 180),
}
