"""The program ends clean while work is under way: built with AddressSanitizer (by this test, in
{build}/asan), started with the guard on and accessibility up, so that the guard thread runs, the main
loop's timers tick and the launch report is in flight, and ended by SIGTERM at a random moment of its
sleep, three times. Each time it must exit with code 0 and AddressSanitizer must report nothing (work
touching the windows, tray or bridge after they were taken down would show here).

    WIMBLER_BUILD=build /usr/bin/python3 tests/e2e/test_exit_asan.py
"""

import json
import os
import random
import signal
import subprocess
import sys
import time

from desktop import Desktop

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
ROUNDS = 3


def build_asan():
    build = os.path.join(os.path.abspath(os.environ.get("WIMBLER_BUILD", os.path.join(ROOT, "build"))), "asan")
    flags = "-fsanitize=address -fno-omit-frame-pointer"
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DWIMBLER_TESTS=OFF",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", f"-DCMAKE_CXX_FLAGS={flags}",
                    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address"], check=True, stdout=subprocess.DEVNULL)
    jobs = str(max(2, (os.cpu_count() or 2) // 2))
    subprocess.run(["cmake", "--build", build, "-j", jobs, "--target", "wimbler"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "wimbler")


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def one_round(d, program, n, rng):
    folder = os.path.join(d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    with open(os.path.join(folder, "settings.json"), "w") as f:
        json.dump({"pet": "dog", "pet_chosen": True, "tv_hint_done": True,
                   "guard": {"enabled": True, "presets": ["youtube"], "custom": [], "minutes": 5,
                             "seconds": 300, "countdown": 15}}, f)
    log = os.path.join(folder, "wimbler.log")
    errors = os.path.join(d.root, f"asan-{n}.txt")
    env = {"ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0:exitcode=99"}
    with open(errors, "wb") as err:
        proc = d.spawn([program], env=env, stderr=err)
        d.wait_for(lambda: "phase \u2192 sleep" in read(log) or proc.poll() is not None, timeout=120,
                   interval=0.1, what="the pet to fall asleep")
        if proc.poll() is not None:
            raise AssertionError(f"round {n}: the program ended early ({proc.returncode}):\n{read(errors)[-3000:]}")
        # somewhere within two of the guard's polls
        time.sleep(rng.uniform(0.0, 4.0))
        proc.send_signal(signal.SIGTERM)
        try:
            code = proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(10)
            raise AssertionError(f"round {n}: the program did not end within 20 s of SIGTERM")
    report = read(errors)
    if "AddressSanitizer" in report or code != 0:
        raise AssertionError(f"round {n}: exit code {code}; AddressSanitizer said:\n{report[-6000:]}")
    print(f"round {n}: exit 0, nothing reported", flush=True)


def main():
    seed = random.randrange(1 << 30)
    print(f"exit under AddressSanitizer: seed {seed}", flush=True)
    rng = random.Random(seed)
    program = build_asan()
    with Desktop(compositor=True, window_manager=True, atspi=True) as d:
        for n in range(1, ROUNDS + 1):
            one_round(d, program, n, rng)
    return 0


if __name__ == "__main__":
    sys.exit(main())
