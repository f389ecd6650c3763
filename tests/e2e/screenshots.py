"""Pictures of the settings window's tabs and of the quit window, taken from the real program on a
virtual desktop: python3 tests/e2e/screenshots.py OUT_FOLDER (make screenshots)."""

import hashlib
import os
import sys
import time

from desktop import Desktop
from settings_ui import Program

SALT = "3b241101-e2bb-4255-8caf-4136c566a962"


def shoot(d, box, path):
    x, y, w, h = box
    d.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", path], check=True)
    print(path, flush=True)


def main(out):
    os.makedirs(out, exist_ok=True)
    now = int(time.time())
    day = now - now % 86400
    settings = {
        "pet": "dog", "pet_chosen": True, "tv_hint_done": True,
        "guard": {"enabled": True, "presets": ["youtube", "tiktok", "roblox"], "custom": ["news.example.org"],
                  "minutes": 5, "seconds": 300, "countdown": 15},
        "reminders": [
            {"id": "a" * 32, "message": "Stand up and stretch", "fire_at": day + 86400 + 10 * 3600,
             "repeat": "weekdays", "enabled": True},
            {"id": "b" * 32, "message": "Water the plants", "fire_at": day + 2 * 86400 + 18 * 3600,
             "repeat": "once", "enabled": False},
        ],
        "quitlock_enabled": True, "quitlock_salt": SALT,
        "quitlock_hash": hashlib.sha256((SALT + "open sesame").encode()).hexdigest(),
    }
    with Desktop(window_manager=True, atspi=True, width=1280, height=900) as d:
        p = Program(d, settings, env={"TZ": "UTC", "LANG": "C.UTF-8"})
        p.tray("Reminders…")
        frame = p.wait_node(p.settings_window, "frame", "Wimbler")
        for tab, name in (("Reminders", "reminders"), ("Site Guard", "guard"), ("General", "general")):
            p.press(p.settings_window, "toggle button", tab)
            time.sleep(0.8)  # the tab is drawn
            shoot(d, frame["box"], os.path.join(out, f"settings-{name}.png"))
        # The bottom of the Site Guard tab: live status and the quit password.
        p.press(p.settings_window, "toggle button", "Site Guard")
        p.into_view(p.settings_window, "check box", prefix="On — a password")
        time.sleep(0.8)
        shoot(d, frame["box"], os.path.join(out, "settings-guard-bottom.png"))

        p.tray("Quit Lumo Kest")
        p.fill(p.quit_window, "Password", "not it", role="password text")
        p.key("Return")
        p.wait_text(p.quit_window, "Wrong password.")
        quit_frame = p.wait_node(p.quit_window, "frame", "Quit Wimbler")
        time.sleep(0.5)
        shoot(d, quit_frame["box"], os.path.join(out, "quit.png"))
        d.end(p.proc)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/screenshots")
