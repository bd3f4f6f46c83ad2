"""Timings of capture, colourisation, the file stream and the update, run by hand (never by CTest).

    PYTHONPATH=build/python:tests/python TESKPY_CAMERA_SIM=build/tests/sim/teskpy_camera_sim \
        TESKPY_TEST_VIDEO_WRITER=build/tests/python/teskpy_write_test_video \
        python3.10 bench/python/ops_timings.py

Each figure is a median; the paced ones are given against the wire limit at 3000000 bit/s
(10 bits per byte).
"""
import os
import subprocess
import sys
import tempfile
import time

import teskpy
from facade_timings import median_of
from opshelpers import ZNT_FLASH, write_uznt
from simhelpers import Simulator, serial_ports
from valuehelpers import unpickle

RATE = 3000000


def wire_seconds(count):
    return count * 10 / RATE


def paced_manager(sim):
    manager = teskpy.CoreManager()
    manager.connectUart("sim0", teskpy.Baudrate.B_3000000)
    return manager


def main():
    manager = teskpy.CoreManager()
    palette = teskpy.Palette("grey", [[i, i, i] for i in range(256)])
    for width, height in [(640, 480), (1280, 1024)]:
        frame = unpickle(teskpy.ImageData, (teskpy.PRE_IGC, [k % 251 for k in range(width * height * 2)], width,
                                            height))
        seconds = median_of(lambda: manager.colorizeImageDataToBgra(palette, frame), 20)
        print(f"colorizeImageDataToBgra {width}x{height}: {1 / seconds:.1f} frames/s")

    with tempfile.TemporaryDirectory() as folder, Simulator("--baud", str(RATE), personality="znt640") as sim, \
            serial_ports([sim]):
        manager = paced_manager(sim)
        seconds = median_of(manager.captureImage, 3)
        print(f"captureImage at {RATE} bit/s: {seconds:.2f} s, {wire_seconds(614400) / seconds:.2f} of the wire limit")

        video = os.path.join(folder, "video.nut")
        subprocess.run([os.environ["TESKPY_TEST_VIDEO_WRITER"], video, "gray16le", "640", "480", "60"], check=True)
        os.environ["TESKPY_VIDEO_DEVICE"] = video + ",nut"
        manager.startStream(teskpy.VideoFormat.PRE_IGC)
        frames = 50
        start = time.perf_counter()
        for _ in range(frames):
            manager.colorizeImageDataToBgra(palette, manager.getImageDataFromStream())
        print(f"stream read + colourise: {frames / (time.perf_counter() - start):.1f} frames/s")
        manager.stopStream()

        package = os.path.join(folder, "big.uznt")
        data = bytes(range(256)) * 4096  # 1 MiB
        write_uznt(package, [("big.bin", ZNT_FLASH, data)])
        start = time.perf_counter()
        manager.updateFirmware(package)
        seconds = time.perf_counter() - start
        print(f"1 MiB .uznt update at {RATE} bit/s: {seconds:.1f} s, written and read back "
              f"{2 * wire_seconds(len(data)) / seconds:.2f} of the wire limit")

    simulator = os.environ["TESKPY_CAMERA_SIM"]
    example = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "main_job.py")
    with tempfile.TemporaryDirectory() as folder:
        start = time.perf_counter()
        subprocess.run([sys.executable, example, simulator, folder], check=True, stdout=subprocess.DEVNULL)
        print(f"main job: {time.perf_counter() - start:.1f} s")


if __name__ == "__main__":
    main()
