import os
import select
import subprocess
import unittest

import simhelpers
from simhelpers import Simulator, SimulatorError


def frame(packet_id, command, address, payload):
    body = bytes([0xA0 | packet_id, command]) + address.to_bytes(4, "little") + bytes([len(payload)]) + payload
    return body + bytes([sum(body) & 0xFF])


def exchange(path, request, size):
    """Sends one request on the pty and reads `size` answer bytes."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    try:
        os.write(fd, request)
        answer = b""
        while len(answer) < size:
            ready, _, _ = select.select([fd], [], [], 10)
            if not ready:
                break
            answer += os.read(fd, size - len(answer))
        return answer
    finally:
        os.close(fd)


class SimulatorControlTest(unittest.TestCase):
    def setUp(self):
        self.sim, = simhelpers.start_simulators(self, personality="znt-test")

    def test_memory_round_trips(self):
        self.assertEqual(self.sim.peek(0, 4), b"ZNTT")
        self.sim.poke(0x10, bytes([1, 2, 3, 4]))
        self.assertEqual(self.sim.word(0x10), 0x04030201)
        self.sim.set_word(0x14, 0xCAFE0001)
        self.assertEqual(self.sim.peek(0x14, 4), bytes([0x01, 0x00, 0xFE, 0xCA]))
        self.sim.set_status(0x80000001)
        self.assertEqual(self.sim.status(), 0x80000001)
        with self.assertRaisesRegex(SimulatorError, "outside the memory map"):
            self.sim.poke(0x00300000, b"\x01")

    def test_frames_record_requests_and_answers(self):
        self.sim.set_word(0x10, 0x11223344)
        self.sim.fault("status:9")
        read = frame(3, simhelpers.READ, 0x10, bytes([4]))
        self.assertEqual(exchange(self.sim.path, read, 8)[1], 9)
        answer = exchange(self.sim.path, read, 12)
        self.assertEqual(answer[7:11], bytes([0x44, 0x33, 0x22, 0x11]))
        write = frame(4, simhelpers.WRITE, 0x18, bytes([7, 0, 0, 0]))
        self.assertEqual(exchange(self.sim.path, write, 8)[1], 0)
        frames = self.sim.frames()
        self.assertEqual([(f.command, f.address, f.length) for f in frames],
                         [(0x80, 0x10, 1), (0x80, 0x10, 1), (0x81, 0x18, 4)])
        self.assertEqual(frames[1].payload, bytes([4]))
        self.assertEqual(frames[1].answer, answer)
        self.assertEqual(self.sim.written_words(0x18), [7])
        self.sim.clear()
        self.assertEqual((self.sim.count(), self.sim.frames()), (0, []))

    def test_file_store(self):
        self.assertIsNone(self.sim.file("/update.utesk"))
        self.sim.write_file("/dir/a b.bin", b"\x00\xff")
        self.assertEqual(self.sim.file("/dir/a b.bin"), b"\x00\xff")
        self.assertTrue(self.sim.exists("/dir"))
        self.sim.write_file("/empty", b"")
        self.assertEqual(self.sim.file("/empty"), b"")
        self.assertFalse(self.sim.is_file_open())
        self.sim.leave_file_open("/empty")
        self.assertTrue(self.sim.is_file_open())
        # One file at a time, as the core keeps it.
        self.sim.write_file("/other", b"\x01")
        with self.assertRaisesRegex(SimulatorError, "^openfile: open of /other answered status 10$"):
            self.sim.leave_file_open("/other")

    def test_refused_commands_name_the_fault(self):
        cases = [("peek 1", "takes 2 arguments"), ("bogus", "unknown command bogus"),
                 ("fault sometimes", "bad fault"), ("rule cmd=0x81", "bad rule"),
                 ("restart main", "needs a core"), ("poke 0x10 abc", "poke ADDR HEX")]
        for line, message in cases:
            with self.subTest(line):
                with self.assertRaisesRegex(SimulatorError, message):
                    self.sim.command(line)
        self.assertEqual(self.sim.peek(0, 4), b"ZNTT")  # still serving

    def test_stop_and_end_of_input_end_the_program(self):
        self.assertEqual(self.sim.stop(), 0)
        self.assertEqual(self.sim.stop(), 0)
        with self.assertRaises(SimulatorError):
            self.sim.status()
        program = subprocess.Popen([simhelpers.program_path(), "--control"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        program.stdout.readline()
        program.stdin.close()
        self.assertEqual(program.wait(timeout=30), 0)
        program.stdout.close()

    def test_serial_ports_variable(self):
        other = Simulator(personality="plv-test")
        self.addCleanup(other.stop)
        saved = os.environ.get(simhelpers.PORTS_VARIABLE)
        with simhelpers.serial_ports([self.sim, other], usb=[(0x0403, 0x6015), None]):
            self.assertEqual(os.environ[simhelpers.PORTS_VARIABLE],
                             "sim0=%s,0403,6015:sim1=%s" % (self.sim.path, other.path))
        self.assertEqual(os.environ.get(simhelpers.PORTS_VARIABLE), saved)


class ProgramOptionsTest(unittest.TestCase):
    def run_program(self, *args):
        return subprocess.run([simhelpers.program_path(), *args], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=30)

    def test_help_goes_to_standard_output(self):
        for arg in ("--help", "-h"):
            with self.subTest(arg=arg):
                done = self.run_program(arg)
                self.assertEqual(done.returncode, 0)
                self.assertTrue(done.stdout.startswith("usage: teskpy_camera_sim"), done.stdout)
                self.assertIn("znt640, znt640v2 and plv1280 are the cores a CoreManager connects to", done.stdout)
                self.assertEqual(done.stderr, "")

    def test_refused_options_say_what_is_wrong(self):
        for args, message in (
                (["--bogus"], "unknown option: --bogus\n"),
                (["--bogus", "--control"], "unknown option: --bogus\n"),
                (["--control", "--baud"], "--baud needs a value\n"),
                (["--baud", "fast"], "bad value for --baud: fast\n"),
                (["--personality", "znt"], "unknown personality: znt\n"),
        ):
            with self.subTest(args=args):
                done = self.run_program(*args)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, "")
                self.assertTrue(done.stderr.startswith("teskpy_camera_sim: " + message), done.stderr)
                self.assertIn("\nusage: teskpy_camera_sim", "\n" + done.stderr)

    def test_default_personality_is_a_core_the_sdk_connects_to(self):
        sim = Simulator()
        self.addCleanup(sim.stop)
        self.assertEqual(sim.peek(0, 4), bytes([0x4B, 0x06, 0x4D, 0x06]))


class CoreControlTest(unittest.TestCase):
    def test_znt_restart_mode_and_registers(self):
        sim, = simhelpers.start_simulators(self, personality="znt640")
        sim.restart("loader")
        self.assertEqual(sim.peek(0, 4), bytes([0x4B, 0x06, 0x4C, 0x06]))
        sim.restart("main")
        self.assertEqual(sim.peek(0, 4), bytes([0x4B, 0x06, 0x4D, 0x06]))
        sim.register("SERIAL_NUMBER_CURRENT", "99999-000-0001")
        self.assertEqual(sim.peek(0x114, 15), b"99999-000-0001\x00")
        sim.busy(True)
        with self.assertRaisesRegex(SimulatorError, "not for this core"):
            sim.restart("factory")

    def test_plv_restart_and_admin(self):
        sim, = simhelpers.start_simulators(self, personality="plv1280")
        sim.mode("admin")
        sim.restart("factory")
        sim.update_status(3)
        with self.assertRaisesRegex(SimulatorError, "no register"):
            sim.register("NO_SUCH_REGISTER", 1)


if __name__ == "__main__":
    unittest.main()
