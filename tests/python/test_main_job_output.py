"""The main job's OUTPUT_DIR: one it cannot use ends in the job's own FAILED line, before
any simulator starts, and what is there stays as it was. The job's last line names its
folder, after a failure, Ctrl-C or SIGTERM too, and a temporary folder of its own that is
still empty goes; a signal leaves no simulator running, and one at any moment after the
interpreter starts gives the job's own last line and no traceback."""

import contextlib
import fcntl
import importlib.util
import io
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock

import simhelpers

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RUN_EXAMPLE = os.path.join(ROOT, "scripts", "run-example.sh")
RUN_PYTHON = os.path.join(ROOT, "scripts", "run-python.sh")
MAIN_JOB = os.path.join(ROOT, "examples", "main_job.py")
BUILD = os.environ.get("TESKPY_BUILD_DIR") or os.path.join(ROOT, "build")
SIMULATOR = os.path.join(BUILD, "tests", "sim", "teskpy_camera_sim")
# The bytes of output the job may write before it waits for its reader: it has saved its
# capture by then (past connectUartAuto(), which probes every other port once the
# simulators are gone), and has more to print.
ROOM = 2048


def group_members(group):
    """The processes of process group `group` (zombies too), as (pid, command name) pairs."""
    members = []
    for name in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{name}/stat") as stat:
                text = stat.read()
        except OSError:
            continue  # it has gone
        # After the command name: state, parent, process group.
        if int(text[text.rindex(")") + 2:].split()[2]) == group:
            members.append((int(name), text[text.index("(") + 1:text.rindex(")")]))
    return members


# The bound of each wait only keeps a broken job from hanging the test.
WAIT = 120


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.01)


def read_to_end(fd):
    """What the pipe `fd` holds until every writer has closed it."""
    deadline = time.monotonic() + WAIT
    chunks = []
    while True:
        if not select.select([fd], [], [], max(0.0, deadline - time.monotonic()))[0]:
            raise AssertionError(f"the job's output did not end: {b''.join(chunks)!r}")
        chunk = os.read(fd, 65536)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


# A sitecustomize on PYTHONPATH holds the job (not find-python.sh's probe) at the moment
# HOLD_AT names until the file HOLD_GO exists, having made HOLD_HELD: "site" (site.py runs
# it), the name of a module the job imports (while it is looked up) or "shutdown" (the
# interpreter's, after the job's last line).
HOLD_HOOK = """import os, sys, time


def hold():
    open(os.environ["HOLD_HELD"], "w").close()
    deadline = time.monotonic() + 120
    while not os.path.exists(os.environ["HOLD_GO"]) and time.monotonic() < deadline:
        time.sleep(0.01)


class Finder:
    def find_spec(self, name, path=None, target=None):
        if name == MOMENT:
            sys.meta_path.remove(self)
            hold()
        return None


MOMENT = os.environ.get("HOLD_AT") if sys.argv[0].endswith("main_job.py") else None
if MOMENT == "site":
    hold()
elif MOMENT == "shutdown":
    import threading
    shutdown = threading._shutdown

    def held_shutdown():
        hold()
        shutdown()
    threading._shutdown = held_shutdown
elif MOMENT:
    sys.meta_path.insert(0, Finder())
"""


def load_main_job():
    spec = importlib.util.spec_from_file_location("main_job", MAIN_JOB)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class OutputDirTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="teskpy-main-job-output-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        os.chmod(self.folder, 0o755)
        self.file = os.path.join(self.folder, "a-file")
        with open(self.file, "w") as out:
            out.write("kept")

    def test_a_path_that_is_no_folder_ends_in_the_failed_line(self):
        for output, message in (
                (self.file, f"OUTPUT_DIR {self.file} is not a folder"),
                (os.path.join(self.file, "sub"), f"cannot make OUTPUT_DIR {self.file}/sub: Not a directory"),
        ):
            with self.subTest(output=output):
                done = subprocess.run(["bash", RUN_EXAMPLE, output], stdin=subprocess.DEVNULL, capture_output=True,
                                      text=True, timeout=300)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(done.stderr, f"FAILED: {message}\n")
                self.assertEqual(done.stdout, "")
                with open(self.file) as kept:
                    self.assertEqual(kept.read(), "kept")

    def test_a_folder_the_user_cannot_write_ends_in_the_failed_line(self):
        # Root writes anywhere: the check is the unprivileged user's, so run it as one.
        locked = os.path.join(self.folder, "locked")
        os.mkdir(locked, 0o555)
        main_job = load_main_job()
        expected = f"FAILED: OUTPUT_DIR {locked} is not writable\n"

        def run_job():
            errors = io.StringIO()
            sys.argv = [MAIN_JOB, "unused-simulator", locked]
            with contextlib.redirect_stderr(errors):
                status = main_job.main()
            if (status, errors.getvalue()) != (1, expected):
                raise AssertionError(f"status {status}, standard error {errors.getvalue()!r}")

        self.assertEqual(simhelpers.run_unprivileged([], [("main job", run_job)]), "")
        self.assertEqual(os.listdir(locked), [])


class EndingTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="teskpy-main-job-ending-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        # The job's temporary folder is made here, where it can be looked for.
        self.tmp = os.path.join(self.folder, "tmp")
        os.mkdir(self.tmp)

    def check_ending(self, stdout, output, status, kept):
        """The first line names the job's folder and the last one names it again; returns it."""
        lines = stdout.splitlines()
        self.assertNotEqual(lines, [], "the job printed nothing")
        first = re.fullmatch(r"teskpy \S+; files go to (.+)", lines[0])
        self.assertIsNotNone(first, stdout)
        folder = first.group(1)
        if output is None:
            self.assertEqual(os.path.dirname(folder), self.tmp)
            self.assertTrue(os.path.basename(folder).startswith("teskpy-main-job-"), folder)
        else:
            self.assertEqual(folder, output)
        outcome = {0: "done in", 130: "interrupted after", 143: "terminated after"}.get(status, "failed after")
        where = f"files in {folder}" if kept else f"nothing was written, so {folder} is removed"
        self.assertRegex(lines[-1], rf"^main job {outcome} \d+\.\d s; {re.escape(where)}$")
        self.assertEqual(os.path.isdir(folder), kept)
        return folder

    def test_the_last_line_names_the_folder_and_an_empty_temporary_one_goes(self):
        main_job = load_main_job()

        def write(output):
            with open(os.path.join(output, "written"), "w") as out:
                out.write("kept")

        def fails(simulator, output):
            raise RuntimeError("forced")

        def writes_then_fails(simulator, output):
            write(output)
            raise RuntimeError("forced")

        def writes(simulator, output):
            write(output)

        named = os.path.join(self.folder, "named")
        for run, output, status, kept, written in (
                (fails, None, 1, False, []),
                (writes_then_fails, None, 1, True, ["written"]),
                (writes, None, 0, True, ["written"]),
                # An OUTPUT_DIR the user named stays, also one the job made and left empty.
                (fails, named, 1, True, []),
                (writes_then_fails, named + "-too", 1, True, ["written"]),
        ):
            with self.subTest(run=run.__name__, output=output):
                before = set(os.listdir(self.tmp))
                out, errors = io.StringIO(), io.StringIO()
                argv = [MAIN_JOB, "unused-simulator"] + ([output] if output else [])
                with mock.patch.object(main_job, "run", run), mock.patch.object(sys, "argv", argv), \
                        mock.patch.dict(os.environ, TMPDIR=self.tmp), mock.patch.object(tempfile, "tempdir", None), \
                        contextlib.redirect_stdout(out), contextlib.redirect_stderr(errors):
                    self.assertEqual(main_job.main(), status)
                self.assertEqual(errors.getvalue(), "" if status == 0 else "\nFAILED: RuntimeError: forced\n")
                folder = self.check_ending(out.getvalue(), output, status, kept)
                if kept:
                    self.assertEqual(os.listdir(folder), written)
                # Nothing else is made in TMPDIR, and nothing is left there but a kept folder.
                self.assertEqual(set(os.listdir(self.tmp)) - before,
                                 {os.path.basename(folder)} if output is None and kept else set())

    def test_a_simulator_that_is_missing_fails_the_job_and_leaves_no_folder(self):
        # The job as one runs it, with TMPDIR pointed here: its first step fails.
        simulator = os.path.join(self.folder, "no-simulator")
        done = subprocess.run(["bash", RUN_PYTHON, MAIN_JOB, simulator], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=300, env=dict(os.environ, TMPDIR=self.tmp))
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertTrue(done.stderr.endswith(f"\nFAILED: FileNotFoundError: [Errno 2] No such file or directory: "
                                             f"'{simulator}'\n"), done.stderr)
        self.check_ending(done.stdout, None, 1, False)
        self.assertEqual(os.listdir(self.tmp), [])

    def build_with(self, simulator):
        """A build folder for run-example.sh that is the real one but for its simulator,
        `simulator`."""
        build = os.path.join(self.folder, "build")
        sim = os.path.join(build, "tests", "sim", "teskpy_camera_sim")
        if not os.path.isdir(build):
            os.makedirs(os.path.dirname(sim))
            os.symlink(os.path.join(BUILD, "python"), os.path.join(build, "python"))
        if os.path.lexists(sim):
            os.remove(sim)
        os.symlink(simulator, sim)
        return build

    def start_job(self, simulator, stdout, **env):
        """run-example.sh with `simulator`, in a process group of its own as a terminal runs
        it, its temporary folder made here; a process left in the group is killed."""
        environment = dict(os.environ, TMPDIR=self.tmp, TESKPY_BUILD_DIR=self.build_with(simulator), **env)
        job = subprocess.Popen(["bash", RUN_EXAMPLE], stdin=subprocess.DEVNULL, stdout=stdout,
                               stderr=subprocess.STDOUT, start_new_session=True, env=environment)
        self.addCleanup(lambda group=job.pid: group_members(group) and os.killpg(group, signal.SIGKILL))
        return job

    def test_a_signal_ends_the_job_with_its_last_line_and_leaves_no_simulator(self):
        # Ctrl-C is SIGINT to the job's whole group, simulators too, and so is SIGTERM from a
        # timeout; SIGINT or SIGTERM (kill PID) to the job alone leaves them to it. Its output
        # goes into a pipe that is full but for ROOM bytes, so the job cannot end before this
        # test reads it.
        slow_start = os.path.join(self.folder, "slow-start-sim")
        with open(slow_start, "w") as out:
            # The PLV1280 simulator never prints its device path: it waits until a signal ends it.
            out.write(f"#!/bin/sh\ncase \" $* \" in *\" plv1280 \"*) exec sleep 600 ;; esac\n"
                      f"exec '{SIMULATOR}' \"$@\"\n")
        os.chmod(slow_start, 0o755)

        def captured(job):
            folders = [name for name in os.listdir(self.tmp) if name.startswith("teskpy-main-job-")]
            return any(os.path.exists(os.path.join(self.tmp, name, "capture.rki")) for name in folders)

        def plv1280_starting(job):
            return "sleep" in [name for _, name in group_members(job.pid)]

        for moment, simulator, under_way, kept in (
                ("the capture saved", SIMULATOR, captured, True),
                ("the PLV1280 simulator starting", slow_start, plv1280_starting, False),
        ):
            for signum in (signal.SIGINT, signal.SIGTERM):
                for to in ("group", "job"):
                    with self.subTest(moment=moment, signal=signum.name, to=to):
                        for name in os.listdir(self.tmp):  # what a failed row left
                            shutil.rmtree(os.path.join(self.tmp, name), ignore_errors=True)
                        read, write = os.pipe()
                        self.addCleanup(os.close, read)
                        size = fcntl.fcntl(write, fcntl.F_SETPIPE_SZ, 4096)
                        os.write(write, b"." * (size - ROOM - 1) + b"\n")
                        job = self.start_job(simulator, write)
                        os.close(write)
                        wait_for(lambda: job.poll() is not None or under_way(job), moment)
                        members = [name for _, name in group_members(job.pid)]
                        self.assertEqual(members.count("teskpy_camera_s"), 2 if simulator == SIMULATOR else 1,
                                         members)
                        (os.killpg if to == "group" else os.kill)(job.pid, signum)
                        output = read_to_end(read)[size - ROOM:].decode()
                        self.assertEqual(job.wait(timeout=WAIT), 128 + signum, output)
                        for text in ("Traceback", "KeyboardInterrupt", "FAILED"):
                            self.assertNotIn(text, output)
                        self.check_ending(output, None, 128 + signum, kept)
                        self.assertEqual(group_members(job.pid), [])

    def test_a_signal_while_the_job_starts_or_ends_gives_its_own_last_line(self):
        # The job is held at each moment until the signal has been sent. Its simulator ends
        # at once, so a job that missed the signal fails at its first step.
        hooks = os.path.join(self.folder, "hooks")
        os.mkdir(hooks)
        with open(os.path.join(hooks, "sitecustomize.py"), "w") as out:
            out.write(HOLD_HOOK)
        no_simulator = os.path.join(self.folder, "no-simulator")
        with open(no_simulator, "w") as out:
            out.write("#!/bin/sh\nexit 1\n")
        os.chmod(no_simulator, 0o755)
        held, go = os.path.join(self.folder, "held"), os.path.join(self.folder, "go")
        # site.py; the job's first import, before its handlers; one after them; the module;
        # the interpreter's shutdown after the job has failed and said so.
        for moment in ("site", "signal", "hashlib", "teskpy", "shutdown"):
            # Ctrl-C to the group; kill PID to the job alone.
            for signum, send in ((signal.SIGINT, os.killpg), (signal.SIGTERM, os.kill)):
                with self.subTest(moment=moment, signal=signum.name):
                    for path in (held, go):
                        if os.path.exists(path):
                            os.remove(path)
                    pythonpath = os.pathsep.join(filter(None, (hooks, os.environ.get("PYTHONPATH"))))
                    job = self.start_job(no_simulator, subprocess.PIPE, PYTHONPATH=pythonpath, HOLD_AT=moment,
                                         HOLD_HELD=held, HOLD_GO=go)
                    self.addCleanup(job.stdout.close)
                    wait_for(lambda: job.poll() is not None or os.path.exists(held), moment)
                    send(job.pid, signum)
                    with open(go, "w"):
                        pass
                    output = job.communicate(timeout=WAIT)[0].decode()
                    status = 1 if moment == "shutdown" else 128 + signum
                    self.assertEqual(job.returncode, status, output)
                    for text in ("Traceback", "KeyboardInterrupt", "Exception ignored", "Fatal Python error",
                                 "Error in sitecustomize"):
                        self.assertNotIn(text, output)
                    if moment == "shutdown":
                        self.assertIn("\nFAILED: RuntimeError: the znt640 simulator printed no device path\n", output)
                    else:
                        self.assertNotIn("FAILED", output)
                    self.check_ending(output, None, status, False)
                    self.assertEqual(group_members(job.pid), [])
                    self.assertEqual(os.listdir(self.tmp), [])

if __name__ == "__main__":
    unittest.main()
