"""The main job's OUTPUT_DIR: one it cannot use ends in the job's own FAILED line, before
any simulator starts, and what is there stays as it was."""

import contextlib
import importlib.util
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import simhelpers

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RUN_EXAMPLE = os.path.join(ROOT, "scripts", "run-example.sh")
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

if __name__ == "__main__":
    unittest.main()
