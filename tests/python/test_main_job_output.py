"""The main job's OUTPUT_DIR: one it cannot use ends in the job's own FAILED line, before
any simulator starts, and what is there stays as it was."""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RUN_EXAMPLE = os.path.join(ROOT, "scripts", "run-example.sh")
MAIN_JOB = os.path.join(ROOT, "examples", "main_job.py")
NOBODY = 65534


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
        read_end, write_end = os.pipe()
        child = os.fork()
        if child == 0:
            status = 3
            try:
                os.close(read_end)
                if os.geteuid() == 0:
                    os.setgid(NOBODY)
                    os.setgroups([])
                    os.setuid(NOBODY)
                os.dup2(write_end, 2)
                sys.stderr = os.fdopen(2, "w")
                sys.argv = [MAIN_JOB, "unused-simulator", locked]
                status = main_job.main()
                sys.stderr.flush()
            finally:
                os._exit(status)
        os.close(write_end)
        with os.fdopen(read_end) as errors:
            text = errors.read()
        _, status = os.waitpid(child, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 1, text)
        self.assertEqual(text, f"FAILED: OUTPUT_DIR {locked} is not writable\n")
        self.assertEqual(os.listdir(locked), [])


if __name__ == "__main__":
    unittest.main()
