"""`cmake --install` into a prefix of the test's own, moved elsewhere afterwards, and used
by a program in another folder through the installed files alone: the module and its GigE
plug-in from site-packages, the simulator from PREFIX/bin."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

SITE = os.path.join("lib", "python3.10", "site-packages")
MODULE = os.path.basename(os.environ["TESKPY_MODULE_FILE"])
INSTALLED = sorted([
    os.path.join("bin", "teskpy_camera_sim"),
    os.path.join(SITE, MODULE),
    os.path.join(SITE, "libNorvane.so"),
    os.path.join(SITE, "libEbusScripted.so"),
    os.path.join(SITE, "ebus_mono14.pvcfg"),
    os.path.join(SITE, "ebus_mono8.pvcfg"),
])
# Kept for a sanitizer build, whose module needs its runtime preloaded.
PASSED_ON = ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")

# A user's own program: a simulated ZNT640 from the installed simulator, a UART connect
# and a read, then the GigE cameras that the device script describes.
PROGRAM = r"""
import json, os, subprocess, sys
import teskpy

sim = subprocess.Popen([sys.argv[1], "--control", "--personality", "znt640"],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
try:
    os.environ["TESKPY_EXTRA_SERIAL_PORTS"] = "sim=" + sim.stdout.readline().strip()
    core = teskpy.CoreManager()
    core.connectUart("sim")
    report = {"module": teskpy.__file__, "port": core.getPortName(),
              "firmware": str(core.getPropertyValue("MAIN_FIRMWARE_VERSION"))}
    core.disconnect()
    report["gige"] = [[d.getConnectionID(), d.getSerialNumber(), d.getType(), d.getIp()]
                      for d in core.findGigeDevices()]
    print(json.dumps(report))
finally:
    sim.stdin.close()
    sim.wait()
"""


class Install(unittest.TestCase):
    def test_installed_files_work_from_elsewhere(self):
        build = os.path.realpath(os.environ["TESKPY_BUILD_DIR"])
        top = tempfile.TemporaryDirectory(prefix="teskpy-install-")
        self.addCleanup(top.cleanup)
        installed_at = os.path.join(top.name, "prefix")
        done = subprocess.run([os.environ["TESKPY_CMAKE"], "--install", build, "--prefix", installed_at],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

        # Moved after installing: nothing may depend on where it was put either.
        prefix = os.path.join(top.name, "moved")
        os.rename(installed_at, prefix)
        files = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                       for folder, _, names in os.walk(prefix) for name in names)
        self.assertEqual(files, INSTALLED)
        # A sanitizer build names the generated headers of its build folder in its
        # diagnostics: it is not one to install.
        for name in files if os.environ.get("TESKPY_SANITIZE") != "ON" else ():
            with self.subTest(name), open(os.path.join(prefix, name), "rb") as installed:
                self.assertFalse(os.fsencode(build) in installed.read(), "names " + build)

        work = os.path.join(top.name, "work")
        os.mkdir(work)
        with open(os.path.join(work, "my_program.py"), "w") as out:
            out.write(PROGRAM)
        script = os.path.join(work, "ebus-devices.txt")
        with open(script, "w") as out:
            out.write("interface eth0\n"
                      "device id=gige-sim uid=U1 name=sim-camera mac=00:11:22:33:44:01 ip=192.0.2.11\n")
        site = os.path.join(prefix, SITE)
        env = {"PATH": "/usr/bin:/bin", "HOME": work, "PYTHONPATH": site, "PYTHONDONTWRITEBYTECODE": "1",
               "TESKPY_EBUS_SCRIPT": script}
        env.update({name: os.environ[name] for name in PASSED_ON if name in os.environ})
        # A copied interpreter finds its own libpython through the caller's LD_LIBRARY_PATH;
        # a folder of the build there would stand in for a library the install left out.
        libraries = [folder for folder in os.environ.get("LD_LIBRARY_PATH", "").split(os.pathsep)
                     if folder and not os.path.realpath(folder).startswith(build + os.sep)
                     and os.path.realpath(folder) != build]
        if libraries:
            env["LD_LIBRARY_PATH"] = os.pathsep.join(libraries)
        ran = subprocess.run([sys.executable, "my_program.py", os.path.join(prefix, "bin", "teskpy_camera_sim")],
                             cwd=work, env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertEqual(json.loads(ran.stdout), {
            "module": os.path.join(site, MODULE),
            "port": "sim",
            "firmware": "3.1.13",
            "gige": [["gige-sim", "sim-camera", "Network", "192.0.2.11"]],
        })


if __name__ == "__main__":
    unittest.main()
