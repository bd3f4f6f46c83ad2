"""bench/compare-base.sh with a BASE that is no commit, and however a run ends: the refusal
is one line naming BASE, and no run leaves its temporary folder in TMPDIR, whether a step
fails or SIGINT or SIGTERM ends it, at each moment that the folder holds something."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import test_script_arguments as arguments

# The bound of each wait only keeps a broken script from hanging the test.
WAIT = 60
# The steps a row holds or fails, each called while the temporary folder holds the archive
# of BASE (tar), then nothing but the results' place (cmake --build), then the results.
STEPS = (("tar", "true"), ("cmake", '[ "$1" = --build ]'), ("python3", "true"))


class CompareBaseEnding(unittest.TestCase):
    # The script is copied into a repository of one commit, with stand-ins for the build.
    tools_only = arguments.ScriptArguments.tools_only
    compare_base_repo = arguments.ScriptArguments.compare_base_repo

    def setUp(self):
        arguments.ScriptArguments.setUp(self)
        self.rows = self.folder

    def start(self, base="HEAD"):
        """A repository of its own for one row, with TMPDIR a folder of its own; returns the
        command that runs the script."""
        self.folder = tempfile.mkdtemp(dir=self.rows)
        if os.path.exists(self.log):
            os.remove(self.log)
        self.repo, script, self.env = self.compare_base_repo()
        self.tmp = os.path.join(self.folder, "tmp")
        os.mkdir(self.tmp)
        self.env["TMPDIR"] = self.tmp
        return [shutil.which("bash"), script, base, "bench_x", "Read", "2", "1"]

    def before_tool(self, name, text):
        """Runs the shell `text` before each call of the tool `name`."""
        tools = self.env["PATH"]
        os.rename(os.path.join(tools, name), os.path.join(tools, name + ".real"))
        arguments.write_stubs(tools, {name: f'#!/bin/sh\n{text}\nexec "$0.real" "$@"\n'})

    def test_a_base_that_is_no_commit_is_refused_in_one_line(self):
        command = self.start()
        for base in ("0123abcd", "no-such-branch", "HEAD~3", "HEAD^{tree}"):
            with self.subTest(base=base):
                command[2] = base
                process = subprocess.run(command, cwd=self.cwd, env=self.env, capture_output=True, text=True,
                                         timeout=WAIT)
                self.assertEqual((process.returncode, process.stdout, process.stderr),
                                 (2, "", f'compare-base.sh: BASE "{base}" is not a commit of the repository in '
                                         f'{self.repo}\n'))
                self.assertFalse(os.path.exists(self.log))
                self.assertFalse(os.path.exists(os.path.join(self.repo, "build-base")))
                self.assertEqual(os.listdir(self.tmp), [])

    def test_a_failing_step_leaves_no_temporary_folder(self):
        for tool, when in STEPS:
            with self.subTest(tool=tool):
                command = self.start()
                self.before_tool(tool, f"if {when}; then exit 3; fi")
                process = subprocess.run(command, cwd=self.cwd, env=self.env, capture_output=True, text=True,
                                         timeout=WAIT)
                self.assertEqual(process.returncode, 3, process.stderr)
                self.assertEqual(os.listdir(self.tmp), [])

    def test_a_signal_leaves_no_temporary_folder(self):
        # The step is held until the signal is sent. Ctrl-C and a timeout signal the whole
        # group; a signal to the script alone takes effect once its step has ended.
        for tool, when in STEPS:
            for signum, to in ((signal.SIGINT, "group"), (signal.SIGTERM, "group"), (signal.SIGTERM, "script")):
                with self.subTest(tool=tool, signal=signum.name, to=to):
                    command = self.start()
                    held, go = os.path.join(self.folder, "held"), os.path.join(self.folder, "go")
                    self.before_tool(tool, f"if {when} && [ ! -e '{held}' ]; then\n  : > '{held}'\n"
                                           f"  while [ ! -e '{go}' ]; do sleep 0.05; done\nfi")
                    os.symlink(shutil.which("sleep"), os.path.join(self.env["PATH"], "sleep"))
                    script = subprocess.Popen(command, cwd=self.cwd, env=self.env, stdin=subprocess.DEVNULL,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                              start_new_session=True)
                    self.addCleanup(lambda job=script: job.poll() is None and os.killpg(job.pid, signal.SIGKILL))
                    deadline = time.monotonic() + WAIT
                    while not os.path.exists(held) and script.poll() is None and time.monotonic() < deadline:
                        time.sleep(0.01)
                    self.assertTrue(os.path.exists(held), f"the script did not reach {tool}")
                    self.assertNotEqual(os.listdir(self.tmp), [])
                    (os.killpg if to == "group" else os.kill)(script.pid, signum)
                    with open(go, "w"):
                        pass
                    self.assertEqual(script.wait(timeout=WAIT), -signum)
                    self.assertEqual(os.listdir(self.tmp), [])


if __name__ == "__main__":
    unittest.main()
