"""Timings of the Python facade, run by hand (never by CTest).

    PYTHONPATH=build/python TESKPY_CAMERA_SIM=build/tests/sim/teskpy_camera_sim \
        python3.10 bench/python/facade_timings.py

Prints the median of each figure; the pty figures need the simulator program.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPEATS = 20


def median_of(action, repeats=REPEATS):
    samples = []
    for _ in range(repeats):
        start = time.perf_counter()
        action()
        samples.append(time.perf_counter() - start)
    return statistics.median(samples)


def import_time():
    code = "import time; s = time.perf_counter(); import teskpy; print(time.perf_counter() - s)"
    samples = [float(subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                                    check=True).stdout) for _ in range(REPEATS)]
    return statistics.median(samples)


def construction_time(with_plugin):
    import teskpy
    folder = os.path.dirname(teskpy.__file__)
    code = ("import time, teskpy; s = time.perf_counter(); teskpy.CoreManager(); "
            "print(time.perf_counter() - s)")
    with tempfile.TemporaryDirectory() as copy:
        shutil.copy(teskpy.__file__, os.path.join(copy, "teskpy.so"))
        if with_plugin:
            for name in os.listdir(folder):
                if name.startswith("libNorvane") or name.startswith("libEbus"):
                    shutil.copy(os.path.join(folder, name), copy)
        env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        samples = [float(subprocess.run([sys.executable, "-c", code], cwd=copy, env=env, capture_output=True,
                                        text=True, check=True).stdout.splitlines()[-1]) for _ in range(REPEATS)]
    return statistics.median(samples)


def simulator(*options):
    process = subprocess.Popen([os.environ["TESKPY_CAMERA_SIM"], *options], stdout=subprocess.PIPE, text=True)
    path = process.stdout.readline().strip()
    os.environ["TESKPY_EXTRA_SERIAL_PORTS"] = "ttyBENCH=" + path
    return process


def pty_figures(paced):
    import teskpy
    options = ["--personality", "znt640", "--baud-start", "3000000"]
    if paced:
        options += ["--baud", "3000000"]
    process = simulator(*options)
    try:
        manager = teskpy.CoreManager()
        connect = median_of(lambda: manager.connectUart("ttyBENCH", teskpy.Baudrate.B_3000000), 5)
        # Written and read back: a plain register the core echoes.
        name = "IMAGE_FREEZE" if manager.hasProperty("IMAGE_FREEZE") else manager.getPropertyIds()[0]
        read = median_of(lambda: manager.getPropertyValue(name), 200)
        value = manager.getPropertyValue(name)
        confirm = median_of(lambda: manager.setPropertyValueAndConfirm(name, value), 50)
        return connect, read, confirm, name
    finally:
        process.terminate()
        process.wait()


def main():
    print("import teskpy (median of {}): {:.1f} ms".format(REPEATS, import_time() * 1e3))
    print("CoreManager() without plug-in: {:.2f} ms".format(construction_time(False) * 1e3))
    print("CoreManager() with plug-in:    {:.2f} ms".format(construction_time(True) * 1e3))
    if "TESKPY_CAMERA_SIM" in os.environ:
        for paced in (False, True):
            connect, read, confirm, name = pty_figures(paced)
            label = "paced 3000000 bit/s" if paced else "unpaced"
            print("{}: connectUart {:.1f} ms, getPropertyValue({}) {:.3f} ms, "
                  "setPropertyValueAndConfirm {:.3f} ms".format(label, connect * 1e3, name, read * 1e3,
                                                                 confirm * 1e3))


if __name__ == "__main__":
    main()
