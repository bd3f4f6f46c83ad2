"""The main job's OUTPUT_DIR: one it cannot use ends in the job's own FAILED line, before
any simulator starts, and what is there stays as it was. The job's last line names its
folder, after a failure too, and a temporary folder of its own that is still empty goes."""

import contextlib
import importlib.util
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import simhelpers

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RUN_EXAMPLE = os.path.join(ROOT, "scripts", "run-example.sh")
RUN_PYTHON = os.path.join(ROOT, "scripts", "run-python.sh")
MAIN_JOB = os.path.join(ROOT, "examples", "main_job.py")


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
        first = re.fullmatch(r"teskpy \S+; files go to (.+)", lines[0])
        self.assertIsNotNone(first, stdout)
        folder = first.group(1)
        if output is None:
            self.assertEqual(os.path.dirname(folder), self.tmp)
            self.assertTrue(os.path.basename(folder).startswith("teskpy-main-job-"), folder)
        else:
            self.assertEqual(folder, output)
        outcome = "done in" if status == 0 else "failed after"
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


if __name__ == "__main__":
    unittest.main()
