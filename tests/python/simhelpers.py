"""Runs the simulated camera program and drives it over its control channel.

The program's path comes from TESKPY_CAMERA_SIM (set by the CTest registration). Each
Simulator is one process serving one pty; its commands are those of tests/sim/SimControl.h.
The process also ends by itself when this one goes, since its stdin then closes.

    with Simulator("--personality", "znt640") as sim:
        sim.poke(0x10, b"\\x01\\x00\\x00\\x00")
        ...
        sim.frames()

or, in a unittest.TestCase, ``sims = start_simulators(self, 2, personality="plv1280")``
(stopped by the test's cleanups, also when it fails) and
``use_serial_ports(self, sims)`` for the port list the module sees.
"""

import collections
import contextlib
import errno
import fcntl
import os
import queue
import shutil
import stat
import struct
import subprocess
import threading

PROGRAM_VARIABLE = "TESKPY_CAMERA_SIM"
PORTS_VARIABLE = "TESKPY_EXTRA_SERIAL_PORTS"
ANSWER_TIMEOUT = 30.0  # seconds; a loaded machine may be slow, a dead program is not waited on longer

# One request the camera received: command code, address field, payload and every byte
# written back for it (status and checksum included).
Frame = collections.namedtuple("Frame", "command address length payload answer")
READ = 0x80
WRITE = 0x81
TIOCGEXCL = 0x80045440  # not in the termios module
NOBODY = 65534


class SimulatorError(RuntimeError):
    """The program refused a command, or is gone."""


def program_path():
    path = os.environ.get(PROGRAM_VARIABLE, "")
    if not path:
        raise SimulatorError(PROGRAM_VARIABLE + " names no simulator program")
    return path


def _bytes(text):
    return b"" if text == "-" else bytes.fromhex(text)


class Simulator:
    """One running teskpy_camera_sim with its control channel.

    ``args`` are the program's options, e.g. "--personality", "plv1280".
    """

    def __init__(self, *args, personality=None):
        options = list(args)
        if personality is not None:
            options = ["--personality", personality] + options
        self._process = subprocess.Popen([program_path(), "--control"] + options,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         text=True, bufsize=1)
        self._lines = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        try:
            self.path = self._line()
        except SimulatorError:
            self.stop()
            raise

    def _read(self):
        for line in self._process.stdout:
            self._lines.put(line.rstrip("\n"))
        self._lines.put(None)

    def _line(self):
        try:
            line = self._lines.get(timeout=ANSWER_TIMEOUT)
        except queue.Empty:
            raise SimulatorError("the simulator did not answer") from None
        if line is None:
            self._lines.put(None)  # later calls see the end too
            raise SimulatorError("the simulator ended (exit code %s)" % self._process.poll())
        return line

    def command(self, line):
        """Sends one command; returns (data lines, value of the "ok" line)."""
        if self._process.poll() is not None:
            raise SimulatorError("the simulator has ended")
        try:
            self._process.stdin.write(line + "\n")
            self._process.stdin.flush()
        except (BrokenPipeError, ValueError):
            raise SimulatorError("the simulator has ended") from None
        data = []
        while True:
            answer = self._line()
            if answer == "ok" or answer.startswith("ok "):
                return data, answer[3:]
            if answer.startswith("error "):
                raise SimulatorError("%s: %s" % (line.split(" ")[0], answer[6:]))
            data.append(answer)

    def _do(self, line):
        return self.command(line)[1]

    # Memory
    def peek(self, address, size):
        return _bytes(self._do("peek %d %d" % (address, size)))

    def poke(self, address, data):
        self._do("poke %d %s" % (address, bytes(data).hex() or "-"))

    def word(self, address):
        return int(self._do("word %d" % address), 16)

    def set_word(self, address, value):
        self._do("setword %d %d" % (address, value))

    def status(self):
        return int(self._do("status"), 16)

    def set_status(self, value):
        self._do("setstatus %d" % value)

    def register(self, name, value):
        """A ZNT register by name: an int (a word) or a str (a text)."""
        text = "0x%x" % value if isinstance(value, int) else "text:" + value
        self._do("register %s %s" % (name, text))

    # What the camera received
    def frames(self):
        data, _ = self.command("frames")
        frames = []
        for line in data:
            _, command, address, length, payload, answer = line.split(" ")
            frames.append(Frame(int(command, 16), int(address, 16), int(length), _bytes(payload), _bytes(answer)))
        return frames

    def writes(self, address=None):
        """The write requests received, optionally only those at `address`."""
        return [f for f in self.frames() if f.command == WRITE and (address is None or f.address == address)]

    def written_words(self, address):
        """The little-endian words written at `address`, oldest first (e.g. the triggers)."""
        return [int.from_bytes(f.payload[:4], "little") for f in self.writes(address)]

    def count(self):
        return int(self._do("count"))

    def clear(self):
        self._do("clear")

    # File store
    def file(self, path):
        """A file's bytes, or None when the camera holds no such file."""
        try:
            return _bytes(self._do("file " + path))
        except SimulatorError as error:
            if "no file" in str(error):
                return None
            raise

    def write_file(self, path, data):
        self._do("writefile %s %s" % (path, bytes(data).hex() or "-"))

    def exists(self, path):
        return self._do("exists " + path) == "1"

    def make_directory(self, path):
        self._do("mkdir " + path)

    def leave_file_open(self, path):
        """Opens a file for reading and leaves it open, as a program that ended mid-transfer."""
        self._do("openfile " + path)

    def is_file_open(self):
        return self._do("fileopen") == "1"

    # Faults and timing
    def fault(self, text):
        """Queues a fault for the next exchange: "noanswer", "status:4", "notready:3", ..."""
        self._do("fault " + text)

    def rule(self, text):
        """A fault for every matching exchange: "cmd=0x81,from=0x10,to=0x10,fault=status:7"."""
        self._do("rule " + text)

    def clear_faults(self):
        self._do("clearfaults")

    def silence(self, duration):
        self._do("silence " + duration)

    def baud(self, bits_per_second):
        self._do("baud %d" % bits_per_second)

    # The core's own state
    def restart(self, mode="main"):
        """main or loader (ZNT), main or factory (PLV)."""
        self._do("restart " + mode)

    def mode(self, mode):
        """user, admin or loader (ZNT); user or admin (PLV)."""
        self._do("mode " + mode)

    def busy(self, flag):
        self._do("busy " + ("on" if flag else "off"))

    def other_bits(self, bits):
        self._do("otherbits %d" % bits)

    def raise_bits(self, bits, duration):
        self._do("raise %d %s" % (bits, duration))

    def update_status(self, word):
        self._do("updatestatus %d" % word)

    # Life
    @property
    def running(self):
        return self._process.poll() is None

    def kill(self):
        """Ends the program at once, as a core pulled off its port: its pty goes with it."""
        self._process.kill()
        self._process.wait()

    def stop(self):
        """Ends the program: quit, then a signal, then a kill. Safe to call twice."""
        if self._process.poll() is None:
            with contextlib.suppress(Exception):
                self._process.stdin.write("quit\n")
                self._process.stdin.flush()
            try:
                self._process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self._process.terminate()
                try:
                    self._process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    self._process.kill()
                    self._process.wait()
        with contextlib.suppress(Exception):
            self._process.stdin.close()
        self._reader.join(timeout=5)
        self._process.stdout.close()
        return self._process.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


def start_simulators(testcase, count=1, *args, personality=None):
    """`count` simulators, stopped by the test's cleanups (also when the test fails)."""
    sims = []
    for _ in range(count):
        sim = Simulator(*args, personality=personality)
        testcase.addCleanup(sim.stop)
        sims.append(sim)
    return sims


def ports_value(sims, names=None, usb=None):
    """TESKPY_EXTRA_SERIAL_PORTS for these simulators: "NAME=PATH[,VID,PID]" joined by ":".

    `names` default to sim0, sim1, ...; `usb` gives (vid, pid) per simulator or None.
    """
    entries = []
    for index, sim in enumerate(sims):
        name = names[index] if names else "sim%d" % index
        entry = "%s=%s" % (name, sim.path)
        if usb and usb[index]:
            entry += ",%04x,%04x" % usb[index]
        entries.append(entry)
    return ":".join(entries)


@contextlib.contextmanager
def serial_ports(sims, names=None, usb=None):
    """The module sees these simulators as serial ports inside the block."""
    saved = os.environ.get(PORTS_VARIABLE)
    os.environ[PORTS_VARIABLE] = ports_value(sims, names, usb)
    try:
        yield
    finally:
        if saved is None:
            os.environ.pop(PORTS_VARIABLE, None)
        else:
            os.environ[PORTS_VARIABLE] = saved


def use_serial_ports(testcase, sims, names=None, usb=None):
    """serial_ports() for the rest of a test, undone by its cleanups."""
    manager = serial_ports(sims, names, usb)
    manager.__enter__()
    testcase.addCleanup(manager.__exit__, None, None, None)


def line_marked(sim):
    """Whether the simulator's line carries the exclusive mark (refuses unprivileged opens)."""
    try:
        fd = os.open(sim.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError as error:
        # What the mark does to an unprivileged process.
        if error.errno == errno.EBUSY:
            return True
        raise
    try:
        return struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0" * 4))[0] != 0
    finally:
        os.close(fd)


def reachable_copy(source, target, ignore=None, owner=None):
    """Copies the file or folder `source` to `target` for another user to run or read: the
    checkout may lie in a folder that user cannot reach (a home folder, mode 0700), while
    the test's own folder, opened by the test, can be reached. The copy is readable by all
    and its programs stay executable; with `owner` (a uid; root only) it is that user's.
    `ignore` is shutil.copytree's. Returns `target`."""
    paths = [target]
    if os.path.isdir(source):
        shutil.copytree(source, target, symlinks=True, ignore=ignore)
        for folder, folders, files in os.walk(target):
            paths += [os.path.join(folder, name) for name in folders + files]
    else:
        shutil.copy2(source, target)
    for path in paths:
        if owner is not None:
            os.lchown(path, owner, owner)
        mode = os.lstat(path).st_mode
        if not stat.S_ISLNK(mode):
            os.chmod(path, mode | 0o444 | (0o111 if stat.S_ISDIR(mode) or mode & 0o100 else 0))
    return target


def run_unprivileged(sims, steps):
    """Runs (name, call) pairs in order in a forked child of this process, as nobody when
    this process is root (the exclusive mark binds only unprivileged users), else as the
    current user; the simulators' lines are opened to it. Returns "" when every step
    passed, else "name: error" of the first that failed.

    The child has the modules this process loaded and no others (root's folders are
    closed to nobody); it ends without running destructors, so steps give up what they
    connected themselves.
    """
    if os.geteuid() == 0:
        for sim in sims:
            os.chmod(sim.path, 0o666)
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        failure = ""
        try:
            os.close(read)
            if os.geteuid() == 0:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
            for name, call in steps:
                try:
                    call()
                except Exception as error:  # reported to the parent, which fails the test
                    failure = "%s: %s" % (name, error)
                    break
        except BaseException as error:
            failure = "child: %r" % error
        os.write(write, failure.encode())
        os._exit(0)
    os.close(write)
    with os.fdopen(read, "rb") as pipe:
        failure = pipe.read().decode()
    _, status = os.waitpid(pid, 0)
    if not failure and status != 0:
        failure = "child ended with status %d" % status
    return failure


_WATCHER = r"""
import fcntl, os, select, sys, time
path, free = sys.argv[1], 0
print("ready", flush=True)
while not select.select([sys.stdin], [], [], 0)[0]:
    try:
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError:
        fd = -1
    if fd >= 0:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            free += 1
        except OSError:
            pass
        os.close(fd)
    time.sleep(0.002)
print(free, flush=True)
"""


@contextlib.contextmanager
def port_watcher(sim, interpreter):
    """A second process that keeps trying to take the simulator's line inside the block,
    as another program would: opens it and takes its lock, and lets go at once. The
    yielded list gets the number of times it found the line free (0 when it was held
    throughout)."""
    process = subprocess.Popen([interpreter, "-c", _WATCHER, sim.path], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
    found = []
    try:
        if process.stdout.readline().strip() != "ready":
            raise SimulatorError("the port watcher did not start")
        yield found
    finally:
        output, _ = process.communicate(timeout=ANSWER_TIMEOUT)
        found.append(int(output.strip() or -1))
