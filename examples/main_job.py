#!/usr/bin/env python3
"""The main job of teskpy, against two simulated camera cores.

    main_job.py SIMULATOR [OUTPUT_DIR]

SIMULATOR is the simulator program (build/tests/sim/teskpy_camera_sim). It starts a
ZNT640 and a PLV1280, lists the GigE devices that a small device script describes, finds
the ZNT640 with connectUartAuto(), reads and writes its settings, edits its dead pixels,
captures and saves an image, colourises it into a PNG, updates its flash from a small
".uznt" built here and reads the flash back, and then connects the PLV1280 by port,
changes a few settings and saves a persistence group. Every step is printed. The files
go into OUTPUT_DIR, or into a fresh temporary directory whose path is printed first and
last (it is removed again when the job fails or a signal ends it before it writes
anything there).

Only the module and the standard library are used. Exit status 0 means every step
worked, 130 that Ctrl-C (SIGINT) ended it at its next step and 143 that SIGTERM did; the
simulators are stopped in every case.
"""

# The handlers come before anything else is imported, so that a signal while the large
# module loads ends the job with its own last line too; run-example.sh starts the
# interpreter with both signals blocked until then.
import signal


class Interrupted(Exception):
    """A signal that ends the job reached it."""


class Interruption:
    """SIGINT (Ctrl-C, which a terminal sends the job and its simulators alike) or SIGTERM
    (kill, a service manager, a timeout; to the job alone or to its whole group). The
    handler ends the simulators, which a signal to the job alone would leave running, so
    that whatever waits on one returns, and the job ends at its next step. It raises
    nothing: an exception could cut a simulator's start or the stopping in two and leave a
    simulator behind."""

    SIGNALS = (signal.SIGINT, signal.SIGTERM)

    def __init__(self):
        self.signum = None  # the first of them that came
        self.simulators = []  # started and not yet reaped

    @property
    def seen(self):
        return self.signum is not None

    def handle(self, signum, frame):
        if self.signum is None:
            self.signum = signum
        for sim in self.simulators:
            sim.process.terminate()  # passes over one that is reaped

    def install(self):
        """The handlers, then the signals let through: one that came while they were
        blocked is handled now."""
        for signum in self.SIGNALS:
            signal.signal(signum, self.handle)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, self.SIGNALS)

    def ignore(self):
        """Once the last line is out, a signal changes nothing, also while the interpreter
        shuts down."""
        for signum in self.SIGNALS:
            signal.signal(signum, signal.SIG_IGN)

    def check(self):
        if self.seen:
            raise Interrupted()


INTERRUPTION = Interruption()
if __name__ == "__main__":
    INTERRUPTION.install()

import argparse
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

import teskpy

# The port lister sorts names in descending order: the ZNT640 is found first.
ZNT_PORT = "ttySIM1"
PLV_PORT = "ttySIM0"
PORTS_VARIABLE = "TESKPY_EXTRA_SERIAL_PORTS"
# The GigE SDK layer beside the plug-in sees only the devices this file describes.
EBUS_SCRIPT_VARIABLE = "TESKPY_EBUS_SCRIPT"

# Where the simulated ZNT640 keeps the flash that an update writes.
FLASH_ADDRESS = 0xD0000000


def heading(text):
    print(f"\n== {text}", flush=True)


def step(text):
    INTERRUPTION.check()
    heading(text)


def show(label, value):
    print(f"   {label}: {value}", flush=True)


class Simulator:
    """One simulator process; its device path is the first line it prints. Its control
    channel (standard input and output) answers what the simulated core holds."""

    def __init__(self, program, personality):
        self.personality = personality
        self.process = subprocess.Popen([program, "--personality", personality, "--control"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        INTERRUPTION.simulators.append(self)
        if INTERRUPTION.seen:  # came before it was listed
            self.process.terminate()
        self.path = self.process.stdout.readline().strip()
        if not self.path:
            self.stop()
            raise RuntimeError(f"the {personality} simulator printed no device path")

    def peek(self, address, size):
        """The bytes the simulated core holds at address, read beside the camera link."""
        self.process.stdin.write(f"peek {address} {size}\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if not answer.startswith("ok "):
            raise RuntimeError(f"the {self.personality} simulator answered peek with {answer or 'nothing'!r}")
        return bytes.fromhex(answer[3:])

    def stop(self):
        """Ends the simulator, unless it has ended (on the terminal's Ctrl-C, say), and
        reaps it."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self in INTERRUPTION.simulators:
            INTERRUPTION.simulators.remove(self)
        for stream in (self.process.stdin, self.process.stdout):
            if stream:
                stream.close()


def print_settings(manager, ids):
    for name in ids:
        if not manager.hasProperty(name):
            show(name, "not available")
            continue
        value = manager.getPropertyValue(name)
        show(name, value)
        print(f"      {manager.getPropertyDescription(name)}")
        try:
            print(f"      valid range: {manager.getMinAndMaxValidValues(name)}")
        except RuntimeError:
            pass  # not an arithmetic property


def write_and_confirm(manager, name, value):
    before = manager.getPropertyValue(name)
    manager.setPropertyValueAndConfirm(name, value)
    after = manager.getPropertyValue(name)
    show(name, f"{before} -> {after}")
    if after != value:
        raise RuntimeError(f"{name} reads back {after}, not {value}")


def change_settings(manager, shown, number, switch):
    """Shows some settings, writes a number and flips a switch, each confirmed."""
    name, value = number
    print_settings(manager, shown + [name, switch])
    write_and_confirm(manager, name, value)
    write_and_confirm(manager, switch, not manager.getPropertyValue(switch))


def write_png(path, width, height, rgba):
    """An 8-bit RGBA PNG: rows of filter type 0, one zlib stream."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    stride = width * 4
    rows = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 6))
                  + chunk(b"IEND", b""))


def bgra_to_rgba(bgra):
    rgba = bytearray(len(bgra))
    rgba[0::4] = bgra[2::4]
    rgba[1::4] = bgra[1::4]
    rgba[2::4] = bgra[0::4]
    rgba[3::4] = bgra[3::4]
    return bytes(rgba)


def build_uznt(path, members, version="2.0.0"):
    """A ".uznt" package: config.json and one member per flash part."""
    config = {
        "uznt_version": 1,
        "device": "ZNT640",
        "plugin": "ALL",
        "version": version,
        "main_restrictions": [],
        "loader_restrictions": [],
        "update_files": [{"hash": hashlib.sha256(data).hexdigest(), "filename": name, "address": f"0x{address:08X}"}
                         for name, address, data in members],
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
        package.writestr("config.json", json.dumps(config, indent=2))
        for name, _, data in members:
            package.writestr(name, data)
    return config


def show_flash(sim, members, when):
    """What the simulated core's flash holds at each member's address."""
    same = True
    for name, address, data in members:
        flash = sim.peek(address, len(data))
        if flash == data:
            text = f"equal to member {name}"
        elif flash == b"\xff" * len(data):
            text = "erased (all 0xFF)"
        else:
            text = f"differs from member {name}"
        show(f"flash at 0x{address:08X} {when}", f"{len(flash)} bytes, {text}")
        same = same and flash == data
    return same


def znt640_job(manager, sim, output):
    step("ZNT640: settings")
    ids = manager.getPropertyIds()
    show("property ids", len(ids))
    change_settings(manager, ["FRAMERATE_CURRENT", "PALETTE_INDEX_CURRENT"], ("MGC_CONTRAST_CURRENT", 42),
                    "FLIP_IMAGE_HORIZONTALLY_CURRENT")

    step("ZNT640: dead pixels")
    dead_pixels = manager.getPropertyValue("DEAD_PIXELS_CURRENT")
    show("user list", dead_pixels)
    pixel = teskpy.DeadPixel(100, 200)
    pixel.addReplacement(teskpy.PixelCoordinates(101, 200))
    dead_pixels.insertDeadPixel(pixel)
    manager.setPropertyValue("DEAD_PIXELS_CURRENT", dead_pixels)
    read_back = manager.getPropertyValue("DEAD_PIXELS_CURRENT")
    show("written and read back", read_back)
    listed = [str(p) for p in read_back.getDeadPixelsList()]
    for text in listed:
        print(f"      {text}")
    if str(pixel) not in listed:
        raise RuntimeError("the dead pixel did not come back")

    step("ZNT640: capture")
    image = manager.captureImage()
    show("image", image)
    rki = os.path.join(output, "capture.rki")
    tiff = os.path.join(output, "capture.tiff")
    image.save(rki)
    image.save(tiff)
    show("saved", f"{rki}, {tiff}")
    loaded = teskpy.Image.load(rki)
    same = (loaded.getWidth(), loaded.getHeight(), loaded.getData()) == (image.getWidth(), image.getHeight(),
                                                                         image.getData())
    show("loaded .rki equals the capture", same)
    if not same:
        raise RuntimeError("the .rki file does not hold the captured pixels")

    step("ZNT640: colourisation")
    # The selected palette when it is a factory one (index 0 is factory palette 1).
    palette_index = manager.getPropertyValue("PALETTE_INDEX_CURRENT")
    number = palette_index + 1 if 0 <= palette_index < 14 else 1
    palette = manager.getPropertyValue(f"PALETTE_FACTORY_{number}_CURRENT")
    show("palette", palette)
    # ImageData has no constructor: it is built from its pickling state.
    frame = teskpy.ImageData.__new__(teskpy.ImageData)
    raw = struct.pack(f"<{len(image.getData())}H", *image.getData())
    frame.__setstate__((teskpy.PRE_IGC, list(raw), image.getWidth(), image.getHeight()))
    bgra = manager.colorizeImageDataToBgra(palette, frame)
    show("colour bytes", len(bgra))
    png = os.path.join(output, "capture.png")
    write_png(png, image.getWidth(), image.getHeight(), bgra_to_rgba(bgra))
    show("picture", png)

    step("ZNT640: firmware update")
    # An update writes each member's bytes at its flash address from the loader and reads
    # them back; the package's "version" is not written anywhere. The core reports the
    # version of the firmware it runs (here a fixed register of the simulated core), so
    # these few bytes, which are no firmware image, leave it as it was.
    members = [("main.bin", FLASH_ADDRESS, bytes(range(256)) * 16), ("tables.bin", FLASH_ADDRESS + 0x10000,
                                                                    b"\x5a\xa5\x00\xff" * 256)]
    package = os.path.join(output, "example.uznt")
    config = build_uznt(package, members)
    print("   config.json:")
    for line in json.dumps(config, indent=2).splitlines():
        print(f"      {line}")
    show_flash(sim, members, "before")
    started = time.monotonic()
    manager.updateFirmware(package)
    show("updateFirmware", f"{len(members)} members, {sum(len(data) for _, _, data in members)} bytes, "
                           f"in {time.monotonic() - started:.1f} s")
    if not show_flash(sim, members, "after"):
        raise RuntimeError("the flash does not hold the package's members")
    show("back in main firmware", manager.isCameraInMain())


def plv1280_job(manager, port):
    step(f"PLV1280: connectUart({port})")
    manager.connectUart(port)
    show("port", manager.getPortName())
    show("article number", manager.getPropertyValue("ARTICLE_NUMBER_CURRENT"))
    show("firmware", manager.getPropertyValue("MAIN_FIRMWARE_VERSION"))
    show("property ids", len(manager.getPropertyIds()))

    step("PLV1280: settings")
    change_settings(manager, ["FRAMERATE_CURRENT", "GAMMA_CORRECTION_CURRENT"], ("MGC_CONTRAST_CURRENT", 1200),
                    "SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT")

    step("PLV1280: save a persistence group")
    manager.savePersistanceGroup(teskpy.PersistenceGroup.ALL)
    show("saved", "ALL")


def list_gige_devices(manager, output):
    """The plug-in beside the module finds the one camera a device script describes."""
    script = os.path.join(output, "ebus-devices.txt")
    with open(script, "w") as out:
        out.write("interface eth0\n"
                  "device id=gige-example name=example mac=00:11:22:33:44:55 ip=192.0.2.10 subnet=255.255.255.0 "
                  "gateway=192.0.2.1\n")
    os.environ[EBUS_SCRIPT_VARIABLE] = script
    show(EBUS_SCRIPT_VARIABLE, script)
    devices = manager.findGigeDevices()
    show("devices", len(devices))
    for device in devices:
        print(f"      {device}: connection id {device.getConnectionID()}, ip {device.getIp()}, mac {device.getMac()}")
    if [device.getConnectionID() for device in devices] != ["gige-example"]:
        raise RuntimeError("the GigE plug-in did not list the scripted camera")


def run(simulator, output):
    simulators = []
    try:
        step("starting two simulated cores")
        znt = Simulator(simulator, "znt640")
        simulators.append(znt)
        plv = Simulator(simulator, "plv1280")
        simulators.append(plv)
        for sim in simulators:
            show(sim.personality, f"{sim.path} (process {sim.process.pid})")

        ports = f"{ZNT_PORT}={znt.path}:{PLV_PORT}={plv.path}"
        os.environ[PORTS_VARIABLE] = ports
        step("ports offered")
        show(PORTS_VARIABLE, ports)

        step("findGigeDevices()")
        manager = teskpy.CoreManager()
        list_gige_devices(manager, output)

        step("connectUartAuto()")
        started = time.monotonic()
        manager.connectUartAuto()
        show("connected in", f"{time.monotonic() - started:.1f} s")
        show("port", manager.getPortName())
        show("article number", manager.getPropertyValue("ARTICLE_NUMBER_CURRENT"))
        show("firmware", manager.getPropertyValue("MAIN_FIRMWARE_VERSION"))
        if manager.getPortName() != ZNT_PORT:
            raise RuntimeError(f"expected the ZNT640 on {ZNT_PORT} first")

        znt640_job(manager, znt, output)

        step("disconnect()")
        manager.disconnect()
        show("property ids", len(manager.getPropertyIds()))

        plv1280_job(manager, PLV_PORT)
        manager.disconnect()
    finally:
        heading("stopping the simulators")
        for sim in simulators:
            sim.stop()
            show(sim.personality, f"process {sim.process.pid} ended with {sim.process.returncode}")


def prepare_output(output):
    """The folder for the job's files, made when missing, else a new temporary one; an
    OSError names the folder and why it cannot be used."""
    if not output:
        try:
            return tempfile.mkdtemp(prefix="teskpy-main-job-")
        except OSError as error:
            raise OSError(f"cannot make a temporary folder for the files: {error.strerror or error}") from error
    if os.path.exists(output) and not os.path.isdir(output):
        raise OSError(f"OUTPUT_DIR {output} is not a folder")
    try:
        os.makedirs(output, exist_ok=True)
    except OSError as error:
        raise OSError(f"cannot make OUTPUT_DIR {output}: {error.strerror or error}") from error
    if not os.access(output, os.W_OK | os.X_OK):
        raise OSError(f"OUTPUT_DIR {output} is not writable")
    return output


def remove_if_empty(folder):
    """Removes `folder` when it holds nothing; True when it did."""
    try:
        os.rmdir(folder)  # refuses a folder with anything in it
    except OSError:
        return False
    return True


def job(simulator, output_dir):
    """The job with its first and last lines; returns the exit status."""
    try:
        output = prepare_output(output_dir)
    except OSError as error:
        print(f"FAILED: {error}", file=sys.stderr, flush=True)
        return 1
    print(f"teskpy {teskpy.__version__}; files go to {output}", flush=True)
    started = time.monotonic()
    status = 1
    try:
        run(simulator, output)
        status = 0
    except Exception as error:  # every failure ends the job with a non-zero status
        # After a signal a step fails because its simulator has ended: that is no fault.
        if not INTERRUPTION.seen:
            print(f"\nFAILED: {type(error).__name__}: {error}", file=sys.stderr, flush=True)
    finally:
        outcome = "done in" if status == 0 else "failed after"
        signum = INTERRUPTION.signum
        if signum is not None:
            status = 128 + signum
            outcome = "interrupted after" if signum == signal.SIGINT else "terminated after"
        # The path ends the output as it began it, also after a failure or a signal.
        where = f"files in {output}"
        if not output_dir and remove_if_empty(output):
            where = f"nothing was written, so {output} is removed"
        print(f"\nmain job {outcome} {time.monotonic() - started:.1f} s; {where}", flush=True)
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("simulator", help="the simulator program, build/tests/sim/teskpy_camera_sim")
    parser.add_argument("output", nargs="?", help="directory for the files (default: a new temporary one)")
    args = parser.parse_args()
    return job(args.simulator, args.output)


if __name__ == "__main__":
    status = main()
    INTERRUPTION.ignore()
    sys.exit(status)
