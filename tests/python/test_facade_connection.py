import contextlib
import fcntl
import json
import os
import signal
import subprocess
import sys
import tempfile
import termios
import unittest

import simhelpers
import teskpy
from valuehelpers import unpickle

TRIGGER_ADDRESS = 0x4
CLEAN_DP = 0x8
DEAD_PIXELS_USER_TABLE = 0x22000000


class FacadeOverSimulator(unittest.TestCase):
    def start(self, personality, *options, names=("sim0",)):
        sims = simhelpers.start_simulators(self, len(names), *options, personality=personality)
        simhelpers.use_serial_ports(self, sims, names=list(names))
        return sims[0] if len(sims) == 1 else sims

    def setUp(self):
        self.manager = teskpy.CoreManager()


class ConnectionTest(FacadeOverSimulator):
    def test_each_model_connects_and_lists_only_usable_ids(self):
        for personality in ("znt640", "znt640v2", "plv1280"):
            with self.subTest(personality=personality):
                self.start(personality, "--baud-start", "921600", names=("tty" + personality,))
                self.manager.connectUart("tty" + personality, teskpy.Baudrate.B_921600)
                ids = self.manager.getPropertyIds()
                self.assertIn("MAIN_FIRMWARE_VERSION", ids)
                self.assertEqual(len(ids), len(set(ids)))
                self.assertEqual(self.manager.getPortName(), "tty" + personality)
                self.assertTrue(self.manager.isCameraInMain())
                self.assertFalse(self.manager.isCameraInLoader())
                self.manager.disconnect()
                self.assertEqual(self.manager.getPropertyIds(), [])
                self.assertEqual(self.manager.getPortName(), "")

    def test_baudrate_name_as_text_in_any_case(self):
        self.start("znt640", "--baud-start", "921600")
        self.manager.connectUart("sim0", "b_921600")
        self.assertNotEqual(self.manager.getPropertyIds(), [])

    def test_port_alone_finds_the_rate_on_that_port_only(self):
        named, silent = self.start("znt640", "--baud-start", "921600", names=("sim0", "sim1"))
        self.manager.connectUart("sim0")
        self.assertNotEqual(self.manager.getPropertyIds(), [])
        self.assertEqual(self.manager.getPortName(), "sim0")
        self.assertGreater(named.count(), 0)
        self.assertEqual(silent.count(), 0)

    def test_administrator_is_in_main_on_plv_only(self):
        for personality, in_main in (("znt640", False), ("plv1280", True)):
            with self.subTest(personality=personality):
                sim = self.start(personality, "--baud-start", "921600", names=("tty" + personality,))
                self.manager.connectUart("tty" + personality, teskpy.Baudrate.B_921600)
                sim.mode("admin")
                self.assertEqual(self.manager.isCameraInMain(), in_main)
                self.manager.disconnect()

    def test_status_bits(self):
        sim = self.start("znt640", "--baud-start", "921600")
        self.manager.connectUart("sim0", teskpy.Baudrate.B_921600)
        self.assertFalse(self.manager.isNucActive())
        self.assertFalse(self.manager.isCameraNotReady())
        sim.busy(True)
        self.assertTrue(self.manager.isCameraNotReady())

    def test_automatic_connect(self):
        self.start("plv1280", "--baud-start", "3000000")
        self.manager.connectUartAuto()
        self.assertEqual(self.manager.getPortName(), "sim0")

    def test_znt_loader_is_in_loader_and_not_in_main(self):
        self.start("znt640", "--baud-start", "921600", "--loader")
        self.manager.connectUart("sim0", teskpy.Baudrate.B_921600)
        self.assertTrue(self.manager.isCameraInLoader())
        self.assertFalse(self.manager.isCameraInMain())

    def test_plv_is_never_in_loader_even_without_link(self):
        self.start("plv1280", "--baud-start", "921600")
        self.manager.connectUart("sim0", teskpy.Baudrate.B_921600)
        self.manager.disconnect()
        self.assertFalse(self.manager.isCameraInLoader())
        with self.assertRaises(RuntimeError):
            self.manager.isCameraInMain()


class PropertyAccessTest(FacadeOverSimulator):
    def setUp(self):
        super().setUp()
        self.sim = self.start("znt640", "--baud-start", "921600")
        self.manager.connectUart("sim0", teskpy.Baudrate.B_921600)

    def test_lookup_is_case_sensitive(self):
        self.assertTrue(self.manager.hasProperty("MAIN_FIRMWARE_VERSION"))
        for call in (self.manager.hasProperty, self.manager.isPropertyReadable, self.manager.isPropertyWritable):
            with self.subTest(call=call.__name__):
                self.assertFalse(call("main_firmware_version"))
        for call in (self.manager.getPropertyValue, self.manager.getPropertyDescription,
                     self.manager.getMinAndMaxValidValues, self.manager.getPropertyMinimumSupportedVersion):
            with self.subTest(call=call.__name__):
                with self.assertRaisesRegex(RuntimeError, "^Property not found$"):
                    call("main_firmware_version")

    def test_read_only_property(self):
        self.assertTrue(self.manager.isPropertyReadable("MAIN_FIRMWARE_VERSION"))
        self.assertFalse(self.manager.isPropertyWritable("MAIN_FIRMWARE_VERSION"))
        self.assertIsNotNone(self.manager.getPropertyValue("MAIN_FIRMWARE_VERSION"))
        for call in (self.manager.setPropertyValue, self.manager.setPropertyValueAndConfirm):
            with self.subTest(call=call.__name__):
                with self.assertRaisesRegex(RuntimeError, "^Property not writable$"):
                    call("MAIN_FIRMWARE_VERSION", "1.0.0")

    def test_minimum_supported_version_answers_unlisted_ids_too(self):
        self.assertEqual(self.manager.getPropertyMinimumSupportedVersion("MAIN_FIRMWARE_VERSION"), "0.0.0")
        self.assertNotIn("STATUS", self.manager.getPropertyIds())
        self.assertEqual(self.manager.getPropertyMinimumSupportedVersion("STATUS"), "0.0.0")
        with self.assertRaisesRegex(RuntimeError, "^Property not found$"):
            self.manager.getPropertyMinimumSupportedVersion("NO_SUCH_PROPERTY")

    def test_baudrate_member_switches_core_and_host(self):
        self.manager.setPropertyValue("UART_BAUDRATE_CURRENT", teskpy.Baudrate.B_3000000)
        self.assertTrue(self.manager.isCameraInMain())
        self.assertIsNotNone(self.manager.getPropertyValue("MAIN_FIRMWARE_VERSION"))

    def test_refused_baudrate_change_disconnects_and_keeps_the_ids(self):
        ids = self.manager.getPropertyIds()
        self.sim.rule("cmd=0x81,from=0x400,to=0x400,fault=status:7")
        with self.assertRaises(RuntimeError):
            self.manager.setPropertyValue("UART_BAUDRATE_CURRENT", teskpy.Baudrate.B_3000000)
        self.assertEqual(self.manager.getPropertyIds(), ids)
        with self.assertRaises(RuntimeError):
            self.manager.isCameraInMain()

    def test_no_numeric_range_outside_arithmetic_types(self):
        with self.assertRaisesRegex(RuntimeError, "^Property has no numeric range$"):
            self.manager.getMinAndMaxValidValues("MAIN_FIRMWARE_VERSION")

    def test_baudrate_takes_only_the_member(self):
        for value in ("B_921600", 921600):
            with self.subTest(value=value):
                with self.assertRaisesRegex(RuntimeError, r"^Invalid value type \(expected type: Baudrate\)$"):
                    self.manager.setPropertyValue("UART_BAUDRATE_CURRENT", value)

    def test_lens_range_takes_only_a_preset_id(self):
        if not self.manager.hasProperty("SELECTED_LENS_RANGE_CURRENT"):
            self.skipTest("no lens range on this core")
        with self.assertRaisesRegex(RuntimeError, r"^Invalid value type \(expected type: PresetId\)$"):
            self.manager.setPropertyValue("SELECTED_LENS_RANGE_CURRENT", 1)

    def test_restart_into_loader_is_a_lost_connection(self):
        self.sim.restart("loader")
        with self.assertRaisesRegex(RuntimeError, "^Connection lost!$"):
            self.manager.getPropertyValue("MAIN_FIRMWARE_VERSION")
        self.assertEqual(self.manager.getPropertyIds(), [])

    def test_dead_pixel_list_is_cleaned_before_it_is_written(self):
        pixels = teskpy.DeadPixels()
        pixels.insertDeadPixel(teskpy.DeadPixel(10, 20))
        for call in (self.manager.setPropertyValue, self.manager.setPropertyValueAndConfirm):
            with self.subTest(call=call.__name__):
                self.sim.clear()
                call("DEAD_PIXELS_CURRENT", pixels)
                writes = self.sim.writes()
                self.assertEqual(writes[0].address, TRIGGER_ADDRESS)
                self.assertEqual(int.from_bytes(writes[0].payload[:4], "little"), CLEAN_DP)
                self.assertTrue(any(w.address >= DEAD_PIXELS_USER_TABLE for w in writes[1:]))

    def test_wrong_dead_pixel_value_is_refused_before_anything_is_sent(self):
        for call in (self.manager.setPropertyValue, self.manager.setPropertyValueAndConfirm):
            with self.subTest(call=call.__name__):
                with self.assertRaisesRegex(RuntimeError, r"^Invalid value type \(expected type: DeadPixels\)$"):
                    self.sim.clear()
                    call("DEAD_PIXELS_CURRENT", [1, 2, 3])
                # No clean trigger: the camera keeps its list.
                self.assertEqual(self.sim.writes(), [])


class LostCoreTest(FacadeOverSimulator):
    """A property read once, then its core gone: the next read must not hand out the old value."""

    def read_after_loss(self, personality, prop, lose):
        sim = self.start(personality, "--baud-start", "921600", names=("tty" + personality,))
        self.manager.connectUart("tty" + personality, teskpy.Baudrate.B_921600)
        self.assertIsNotNone(self.manager.getPropertyValue(prop))
        lose(sim)
        with self.assertRaisesRegex(RuntimeError, "^Connection lost!$"):
            self.manager.getPropertyValue(prop)
        self.assertEqual(self.manager.getPropertyIds(), [])
        with self.assertRaisesRegex(RuntimeError, "^Property not found$"):
            self.manager.getPropertyValue(prop)

    def test_killed_core(self):
        for personality, prop in (("znt640", "MAIN_FIRMWARE_VERSION"), ("znt640v2", "MAIN_FIRMWARE_VERSION"),
                                  ("plv1280", "MAIN_FIRMWARE_VERSION"), ("plv1280", "PALETTE_FACTORY_1_CURRENT")):
            with self.subTest(personality=personality, property=prop):
                self.read_after_loss(personality, prop, simhelpers.Simulator.kill)

    def test_silent_core(self):
        # Three answers missing in a row are a lost core, even though the fourth comes.
        for personality, prop in (("znt640", "MAIN_FIRMWARE_VERSION"), ("plv1280", "PALETTE_FACTORY_1_CURRENT")):
            with self.subTest(personality=personality, property=prop):
                self.read_after_loss(personality, prop, lambda sim: sim.silence("3reads"))


class PlvDeadPixelTest(FacadeOverSimulator):
    def test_refused_list_sends_nothing(self):
        sim = self.start("plv1280", "--baud-start", "921600")
        self.manager.connectUart("sim0", teskpy.Baudrate.B_921600)
        off_sensor = [teskpy.PixelCoordinates(5000, 5000)]
        for value in (off_sensor, teskpy.DeadPixels()):
            for call in (self.manager.setPropertyValue, self.manager.setPropertyValueAndConfirm):
                with self.subTest(value=type(value).__name__, call=call.__name__):
                    sim.clear()
                    with self.assertRaises(RuntimeError):
                        call("DEAD_PIXELS_CURRENT", value)
                    self.assertEqual(sim.writes(), [])


class ExclusiveLineTest(FacadeOverSimulator):
    """The line is held exclusively exactly as long as a connection holds it."""

    def test_the_mark_goes_with_each_way_of_giving_the_line_up(self):
        sim = self.start("znt640", "--baud-start", "921600")

        def disconnect():
            self.manager.disconnect()

        def destroy():
            del self.manager

        def lose():
            sim.restart("loader")
            with self.assertRaisesRegex(RuntimeError, "^Connection lost!$"):
                self.manager.getPropertyValue("MAIN_FIRMWARE_VERSION")
            sim.restart("main")

        for name, release in (("disconnect", disconnect), ("destruction", destroy), ("lost connection", lose)):
            with self.subTest(name):
                self.manager = teskpy.CoreManager()
                self.manager.connectUart("sim0", teskpy.Baudrate.B_921600)
                self.assertTrue(simhelpers.line_marked(sim))
                release()
                self.assertFalse(simhelpers.line_marked(sim))
        with self.subTest("failed connect"):
            # Every model opens the line and gives up on the core that is not ready.
            sim.busy(True)
            self.manager = teskpy.CoreManager()
            with self.assertRaisesRegex(RuntimeError, "^Connect failed.$"):
                self.manager.connectUart("sim0", teskpy.Baudrate.B_921600)
            self.assertFalse(simhelpers.line_marked(sim))

    def test_unprivileged_user_connects_again_after_each_release(self):
        # The ZNT models are found after the probes of the models tried before them.
        for personality in ("znt640", "znt640v2", "plv1280"):
            with self.subTest(personality):
                # At the automatic search's first rate, so that it spends no time on others.
                sim = self.start(personality, "--baud-start", "3000000")
                managers = []

                def connect(auto=False):
                    if not managers:
                        managers.append(teskpy.CoreManager())
                    if auto:
                        managers[0].connectUartAuto()
                    else:
                        managers[0].connectUart("sim0", teskpy.Baudrate.B_3000000)
                    if not managers[0].isCameraInMain():
                        raise RuntimeError("not in main")

                steps = [
                    ("connect", connect),
                    ("disconnect", lambda: managers[0].disconnect()),
                    ("connect again", connect),
                    ("connect while connected", connect),
                    ("destroy while connected", managers.clear),
                    ("new CoreManager, automatic connect", lambda: connect(auto=True)),
                    ("disconnect at the end", lambda: managers[0].disconnect()),
                ]
                self.assertEqual(simhelpers.run_unprivileged([sim], steps), "")
                self.assertFalse(simhelpers.line_marked(sim))

    def test_second_manager_in_this_process_is_refused(self):
        sim = self.start("znt640", "--baud-start", "921600")
        self.manager.connectUart("sim0", teskpy.Baudrate.B_921600)
        second = teskpy.CoreManager()
        sim.clear()
        with self.assertRaisesRegex(RuntimeError, "^Connect failed.$"):
            second.connectUart("sim0", teskpy.Baudrate.B_921600)
        # Nothing of the refused one reached the camera, and the first one goes on.
        self.assertEqual(sim.count(), 0)
        self.assertTrue(self.manager.isCameraInMain())
        self.assertTrue(simhelpers.line_marked(sim))
        self.manager.disconnect()
        second.connectUart("sim0", teskpy.Baudrate.B_921600)
        self.assertTrue(second.isCameraInMain())

    def test_second_process_is_refused(self):
        sim = self.start("znt640", "--baud-start", "921600")
        self.manager.connectUart("sim0", teskpy.Baudrate.B_921600)
        sim.clear()
        script = "\n".join([
            "import teskpy",
            "try:",
            "    teskpy.CoreManager().connectUart('sim0', teskpy.Baudrate.B_921600)",
            "    print('connected')",
            "except RuntimeError as error:",
            "    print(error)",
        ])
        other = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=os.environ,
                               timeout=120)
        self.assertEqual(other.stdout.strip(), "Connect failed.", other.stderr)
        self.assertEqual(sim.count(), 0)
        self.assertTrue(self.manager.isCameraInMain())

    def test_connecting_elsewhere_gives_the_old_port_up(self):
        # The new core is of another model than the old, so the set that held the old
        # port is not the one that connects.
        for first, second in (("znt640", "plv1280"), ("znt640v2", "znt640"), ("znt640v2", "plv1280")):
            with self.subTest(first=first, second=second):
                sims = [simhelpers.start_simulators(self, 1, "--baud-start", "921600", personality=personality)[0]
                        for personality in (first, second)]
                simhelpers.use_serial_ports(self, sims, names=["old", "new"])
                manager = teskpy.CoreManager()
                manager.connectUart("old", teskpy.Baudrate.B_921600)
                manager.connectUart("new", teskpy.Baudrate.B_921600)
                self.assertFalse(simhelpers.line_marked(sims[0]))
                other = teskpy.CoreManager()
                other.connectUart("old", teskpy.Baudrate.B_921600)
                self.assertTrue(other.isCameraInMain())
                other.disconnect()
                manager.disconnect()
                self.assertFalse(simhelpers.line_marked(sims[1]))
                other.connectUart("new", teskpy.Baudrate.B_921600)
                other.disconnect()

    def test_a_failed_connect_elsewhere_leaves_nothing_connected_and_the_old_port_free(self):
        # Each model's attempt gives up the link it held first, whichever set that was.
        # A silent port costs its 15 s, so once.
        for first, failure in (("znt640", "missing"), ("znt640", "locked by another program"), ("znt640", "silent"),
                               ("plv1280", "missing"), ("plv1280", "locked by another program")):
            with self.subTest(first=first, failure=failure):
                old, new = [simhelpers.start_simulators(self, 1, "--baud-start", "921600",
                                                        personality=personality)[0]
                            for personality in (first, "znt640")]
                simhelpers.use_serial_ports(self, [old, new], names=["old", "new"])
                manager = teskpy.CoreManager()
                manager.connectUart("old", teskpy.Baudrate.B_921600)
                target = "new"
                if failure == "missing":
                    target = "/dev/teskpy-no-such-port"
                elif failure == "silent":
                    new.silence("forever")
                else:
                    hold_line(self, new)
                with self.assertRaisesRegex(RuntimeError, "^Connect failed.$"):
                    manager.connectUart(target, teskpy.Baudrate.B_921600)
                self.assertEqual(manager.getPortName(), "")
                self.assertEqual(manager.getPropertyIds(), [])
                with self.assertRaisesRegex(RuntimeError, "^Property not found$"):
                    manager.getPropertyValue("MAIN_FIRMWARE_VERSION")
                self.assertFalse(simhelpers.line_marked(old))
                other = teskpy.CoreManager()
                other.connectUart("old", teskpy.Baudrate.B_921600)
                self.assertTrue(other.isCameraInMain())
                other.disconnect()

    def test_a_connect_refused_for_its_arguments_keeps_the_connection(self):
        sims = [simhelpers.start_simulators(self, 1, "--baud-start", "921600", personality=personality)[0]
                for personality in ("znt640", "plv1280")]
        simhelpers.use_serial_ports(self, sims, names=["old", "new"])
        self.manager.connectUart("old", teskpy.Baudrate.B_921600)
        # Unpickled, as a rate a core reported may be: no constructor makes it.
        unnamed = unpickle(teskpy.Baudrate, 99)
        for port in ("old", "new"):
            with self.subTest(port=port):
                for sim in sims:
                    sim.clear()
                with self.assertRaisesRegex(RuntimeError, "^Invalid enum value!$"):
                    self.manager.connectUart(port, unnamed)
                self.assertEqual([sim.count() for sim in sims], [0, 0])
                self.assertEqual(self.manager.getPortName(), "old")
                self.assertTrue(simhelpers.line_marked(sims[0]))
                self.assertTrue(self.manager.isCameraInMain())

    def test_forked_children_leave_the_parents_port_alone(self):
        # A child that uses the CoreManager it inherited and exits, and a
        # multiprocessing worker that drops it, get nothing of the port.
        sim = self.start("znt640", "--baud-start", "921600")
        script = "\n".join([
            "import gc, multiprocessing, os, sys, teskpy",
            "manager = teskpy.CoreManager()",
            "manager.connectUart('sim0', teskpy.Baudrate.B_921600)",
            "print('connected', flush=True)",
            "sys.stdin.readline()",
            "def drop():",
            "    global manager",
            "    del manager",
            "    gc.collect()",
            "pid = os.fork()",
            "if pid == 0:",
            "    try:",
            "        manager.getPropertyValue('MAIN_FIRMWARE_VERSION')",
            "    except RuntimeError:",
            "        os._exit(0)",
            "    os._exit(1)",
            "_, status = os.waitpid(pid, 0)",
            "worker = multiprocessing.get_context('fork').Process(target=drop)",
            "worker.start()",
            "worker.join()",
            "print(os.waitstatus_to_exitcode(status), worker.exitcode, flush=True)",
            "sys.stdin.readline()",
            "print(manager.isCameraInMain(), flush=True)",
        ])
        holder = subprocess.Popen([sys.executable, "-c", script], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, env=os.environ)
        try:
            self.assertEqual(holder.stdout.readline().strip(), "connected")
            sim.clear()
            holder.stdin.write("go\n")
            holder.stdin.flush()
            # The child's read failed without reaching the camera.
            self.assertEqual(holder.stdout.readline().strip(), "0 0")
            self.assertEqual(sim.count(), 0)
            self.assertTrue(simhelpers.line_marked(sim))
            with self.assertRaisesRegex(RuntimeError, "^Connect failed.$"):
                self.manager.connectUart("sim0", teskpy.Baudrate.B_921600)
            self.assertEqual(sim.count(), 0)
            output, errors = holder.communicate("go\n", timeout=120)
        finally:
            if holder.poll() is None:
                holder.kill()
                holder.wait()
        self.assertEqual(output.strip(), "True", errors)

    def test_forked_processes_do_not_keep_the_port_of_a_killed_program(self):
        starts = (
            ("multiprocessing worker waiting on a queue", "\n".join([
                "frames = multiprocessing.get_context('fork').Queue()",
                "worker = multiprocessing.get_context('fork').Process(target=frames.get)",
                "worker.start()",
                "pid = worker.pid",
            ])),
            ("os.fork helper", "\n".join([
                "pid = os.fork()",
                "if pid == 0:",
                "    while True:",
                "        signal.pause()",
            ])),
        )
        for name, start in starts:
            with self.subTest(name):
                sim = self.start("znt640", "--baud-start", "921600")
                # Opened before the program marks the line: it looks at the lock, and takes
                # the mark off that a killed program leaves on a pseudo-terminal.
                line = os.open(sim.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                self.addCleanup(os.close, line)
                script = "\n".join([
                    "import multiprocessing, os, signal, sys, time, teskpy",
                    "manager = teskpy.CoreManager()",
                    "manager.connectUart('sim0', teskpy.Baudrate.B_921600)",
                    f"held = [fd for fd in os.listdir('/proc/self/fd') if os.path.realpath(f'/proc/self/fd/{{fd}}') == "
                    f"{os.path.realpath(sim.path)!r}]",
                    start,
                    # Until the child has run its fork handler, its copy of the port holds the lock.
                    "def copied(fd):",
                    "    try:",
                    "        return os.readlink(f'/proc/{pid}/fd/{fd}') != '/dev/null'",
                    "    except FileNotFoundError:",
                    "        return False",
                    "deadline = time.monotonic() + 60",
                    "while any(copied(fd) for fd in held) and time.monotonic() < deadline:",
                    "    time.sleep(0.01)",
                    "print(pid, flush=True)",
                    "sys.stdin.readline()",
                ])
                program = subprocess.Popen([sys.executable, "-c", script], stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, text=True, env=os.environ)
                try:
                    started = int(program.stdout.readline())
                finally:
                    program.kill()
                    program.wait()
                    program.stdin.close()
                    program.stdout.close()
                self.addCleanup(end_orphan, started)
                self.assertTrue(process_lives(started))
                fcntl.flock(line, fcntl.LOCK_EX | fcntl.LOCK_NB)
                fcntl.flock(line, fcntl.LOCK_UN)
                fcntl.ioctl(line, termios.TIOCNXCL)
                self.manager = teskpy.CoreManager()
                self.manager.connectUart("sim0", teskpy.Baudrate.B_921600)
                self.assertTrue(self.manager.isCameraInMain())
                self.manager.disconnect()

    def test_a_forked_child_passes_its_own_file_to_the_programs_it_starts(self):
        # The child closes what it inherited, as a daemon does, and opens a file under the
        # port's old number; preexec_fn makes CPython start the program by fork, which runs
        # the module's fork handlers.
        sim = self.start("znt640", "--baud-start", "921600")
        descriptor, path = tempfile.mkstemp(prefix="teskpy-fork-file-")
        self.addCleanup(os.remove, path)
        os.write(descriptor, b"the child's own file")
        os.close(descriptor)
        script = "\n".join([
            "import os, subprocess, sys, teskpy",
            "manager = teskpy.CoreManager()",
            "manager.connectUart('sim0', teskpy.Baudrate.B_921600)",
            "line = os.stat(sys.argv[1]).st_rdev",
            "def on_line(fd):",
            "    try:",
            "        return os.fstat(fd).st_rdev == line",
            "    except OSError:",
            "        return False",
            "port = next(fd for fd in range(3, 1024) if on_line(fd))",
            "pid = os.fork()",
            "if pid == 0:",
            "    os.closerange(3, 1024)",
            "    fd = os.open(sys.argv[2], os.O_RDWR)",
            "    if fd != port:",
            "        os.dup2(fd, port)",
            "        os.close(fd)",
            "    reader = 'import os, sys; print(os.read(%d, 100)); os.write(%d, b\" and more\")' % (port, port)",
            "    started = subprocess.run([sys.executable, '-c', reader], pass_fds=[port],",
            "                             preexec_fn=lambda: None, stdout=subprocess.PIPE)",
            "    os.write(1, started.stdout)",
            "    os._exit(started.returncode)",
            "_, status = os.waitpid(pid, 0)",
            "print(os.waitstatus_to_exitcode(status), flush=True)",
        ])
        child = subprocess.run([sys.executable, "-c", script, sim.path, path], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=os.environ, timeout=120)
        self.assertEqual(child.stdout.splitlines(), ["b\"the child's own file\"", "0"], child.stderr)
        with open(path, "rb") as file:
            self.assertEqual(file.read(), b"the child's own file and more")

    def test_a_daemon_child_keeps_its_files_when_it_drops_the_inherited_connection(self):
        # The child closes what it inherited and opens its own files under every number the
        # connection held (the port, the link's reactor, the video input), then drops the
        # inherited manager; its own connect goes on working and closes as usual.
        sims = self.start("znt640", "--baud-start", "921600", names=("sim0", "sim1"))
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        video = os.path.join(folder.name, "gray16.nut")
        subprocess.run([os.environ["TESKPY_TEST_VIDEO_WRITER"], video, "gray16le", "640", "480", "3"], check=True)
        script = os.path.join(folder.name, "ebus-script.txt")
        with open(script, "w") as out:
            for index, sim in enumerate(sims):
                out.write("device id=sim%d mac=00:11:22:33:44:0%d ip=192.0.2.1%d serial=%s\n"
                          % (index, index, index, sim.path))
        environment = dict(os.environ, TESKPY_VIDEO_DEVICE=video + ",nut", TESKPY_EBUS_SCRIPT=script)
        for kind in ("uart", "gige"):
            for way in ("del", "disconnect", "exit"):
                with self.subTest(kind=kind, way=way):
                    files = tempfile.mkdtemp(dir=folder.name)
                    run = subprocess.run([sys.executable, "-c", _DAEMON_CHILD, kind, way, files], env=environment,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
                    lines = run.stdout.splitlines()
                    self.assertEqual(len(lines), 3, run.stdout + run.stderr)
                    held, child, parent = (json.loads(line) for line in lines)
                    # The port, the reactor's epoll, eventfd and timerfd and the input over
                    # UART; over GigE the bridge's port alone.
                    self.assertEqual(len(held), 5 if kind == "uart" else 1, held)
                    self.assertIn(os.path.realpath(sims[0].path), held.values())
                    for number, target in held.items():
                        with open(os.path.join(files, "file-" + number)) as file:
                            self.assertEqual(file.read(), "inherited\ndropped\n", "file at %s (%s)" % (number, target))
                    with open(os.path.join(files, "later")) as file:
                        self.assertEqual(file.read(), "later\n")
                    self.assertEqual(child, {"main": True} if way == "exit" else {"main": True, "closed": True})
                    self.assertEqual(parent, {"status": 0, "main": True}, run.stderr)
                    self.assertEqual(run.stderr, "")
                    self.assertFalse(simhelpers.line_marked(sims[1]))

    def test_a_refused_connect_leaves_the_holders_line_alone(self):
        sim = self.start("znt640", "--baud-start", "921600")
        # Opened before the holder marks the line: the line's settings and lock are
        # looked at through it.
        line = os.open(sim.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, line)
        hold_line(self, sim)
        settings = termios.tcgetattr(line)
        self.assertTrue(settings[3] & termios.ICANON)

        def refused():
            # Not connectUartAuto: it would go on to probe the machine's own serial ports.
            try:
                teskpy.CoreManager().connectUart("sim0", teskpy.Baudrate.B_921600)
            except RuntimeError as error:
                if str(error) != "Connect failed.":
                    raise
                return
            raise RuntimeError("connected")

        # Root opens past the holder's mark and meets its lock; an unprivileged user
        # meets the mark.
        for user in ("this user", "nobody") if os.geteuid() == 0 else ("this user",):
            with self.subTest(user):
                sim.clear()
                if user == "nobody":
                    self.assertEqual(simhelpers.run_unprivileged([sim], [("connect", refused)]), "")
                else:
                    refused()
                self.assertEqual(termios.tcgetattr(line), settings)
                with self.assertRaises(BlockingIOError):
                    fcntl.flock(line, fcntl.LOCK_EX | fcntl.LOCK_NB)
                self.assertTrue(simhelpers.line_marked(sim))
                self.assertEqual(sim.count(), 0)


# Another program that holds a line: not raw, locked and marked, until its input ends.
_HOLDER = r"""
import fcntl, os, sys, termios
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
settings = termios.tcgetattr(fd)
settings[0] |= termios.ICRNL
settings[3] |= termios.ICANON | termios.ECHO
termios.tcsetattr(fd, termios.TCSANOW, settings)
fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
fcntl.ioctl(fd, termios.TIOCEXCL)
print("holding", flush=True)
sys.stdin.read()
# The mark would outlast the close on a line whose other side stays open.
fcntl.ioctl(fd, termios.TIOCNXCL)
"""


# A connected program whose forked child closes everything it inherited, as a daemon
# does, opens its own files under the numbers the connection held (the lower free numbers
# get /dev/null, so that each file takes its number), writes to them and drops the
# inherited manager (argv: kind, way, folder). Three JSON lines: the numbers held with what
# they named, the child's own connect (working, its descriptors closed again), the parent
# afterwards.
_DAEMON_CHILD = r"""
import ctypes, gc, json, os, sys
import teskpy

kind, way, folder = sys.argv[1:]


def descriptors():
    numbers = [int(name) for name in os.listdir("/proc/self/fd")]
    # The listing's own descriptor is closed by now.
    return {number for number in numbers if os.path.exists("/proc/self/fd/%d" % number)}


def connect(manager, name):
    if kind == "gige":
        manager.connectGigeWithID(name)
    else:
        manager.connectUart(name, teskpy.Baudrate.B_921600)


def write_later():
    with open(os.path.join(folder, "later"), "w") as later:
        later.write("later\n")


manager = teskpy.CoreManager()
before = descriptors()
connect(manager, "sim0")
manager.startStream(teskpy.VideoFormat.PRE_IGC)
held = sorted(descriptors() - before)
print(json.dumps({number: os.path.realpath("/proc/self/fd/%d" % number) for number in held}), flush=True)
pid = os.fork()
if pid == 0:
    os.closerange(3, 1024)
    for number in range(3, held[-1] + 1):
        name = os.path.join(folder, "file-%d" % number) if number in held else os.devnull
        assert os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL if number in held else os.O_WRONLY) == number
    own = teskpy.CoreManager()
    ours = descriptors()
    if way == "exit":
        # Buffered by the C library, which writes them out at the very end of the exit,
        # once the interpreter has let the manager go.
        libc = ctypes.CDLL(None)
        libc.fdopen.restype = ctypes.c_void_p
        libc.fputs.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
        for number in held:
            libc.fputs(b"inherited\ndropped\n", libc.fdopen(number, b"w"))
        write_later()
        connect(own, "sim1")
        # Its port is given up at the exit.
        print(json.dumps({"main": own.isCameraInMain()}), flush=True)
        sys.exit(0)
    files = [open(number, "w") for number in held]
    for file in files:
        file.write("inherited\n")
    if way == "del":
        del manager
        gc.collect()
    else:
        manager.disconnect()
    for file in files:
        file.write("dropped\n")
        file.flush()
    write_later()
    connect(own, "sim1")
    main = own.isCameraInMain()
    own.disconnect()
    print(json.dumps({"main": main, "closed": descriptors() == ours}), flush=True)
    os._exit(0)
_, status = os.waitpid(pid, 0)
print(json.dumps({"status": os.waitstatus_to_exitcode(status), "main": manager.isCameraInMain()}), flush=True)
"""


def hold_line(testcase, sim):
    """Another program holds the simulator's line (_HOLDER) until the test's cleanups."""
    holder = subprocess.Popen([sys.executable, "-c", _HOLDER, sim.path], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    testcase.addCleanup(holder.wait)
    testcase.addCleanup(holder.communicate, "")
    testcase.assertEqual(holder.stdout.readline().strip(), "holding")


def process_lives(pid):
    """Whether `pid` runs (and is not a zombie that no one reaps)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def end_orphan(pid):
    """Ends a process that its killed parent left behind (no longer ours to wait for)."""
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, signal.SIGKILL)


if __name__ == "__main__":
    unittest.main()
