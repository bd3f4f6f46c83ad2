"""The README's quick start, run from the README's own text: its program saved under the
name its commands give, and those commands run in a folder laid out as the repository's
root (the scripts, this build as build/), so the section stays true."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import teskpy

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
README = os.path.join(ROOT, "README.md")
BUILD = os.environ["TESKPY_BUILD_DIR"]


def quick_start_blocks():
    """The code blocks (indented four blanks) of the section "Quick start", in order."""
    with open(README) as source:
        text = source.read()
    section = re.search(r"^## Quick start\n(.*?)(?=^## )", text, re.S | re.M)
    if section is None:
        raise AssertionError("README.md has no section \"Quick start\"")
    blocks, block = [], []
    for line in section.group(1).splitlines():
        if line.startswith("    ") or (block and not line.strip()):
            block.append(line[4:])
        elif block:
            blocks.append("\n".join(block).strip("\n") + "\n")
            block = []
    if block:
        blocks.append("\n".join(block).strip("\n") + "\n")
    return blocks


class QuickStartTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="teskpy-quick-start-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        os.symlink(os.path.join(ROOT, "scripts"), os.path.join(self.root, "scripts"))
        os.symlink(BUILD, os.path.join(self.root, "build"))
        shutil.copy(os.path.join(ROOT, ".python-version"), self.root)

    def test_the_program_runs_as_the_readme_shows_it(self):
        blocks = quick_start_blocks()
        self.assertEqual(len(blocks), 2, "the quick start holds the program and the commands that run it")
        program, commands = blocks
        run = re.search(r"^scripts/run-python\.sh (\S+)$", commands, re.M)
        self.assertIsNotNone(run, commands)
        with open(os.path.join(self.root, run.group(1)), "w") as out:
            out.write(program)

        # The README's build folder, not the one CTest names for the other suites.
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("TESKPY_BUILD_DIR", "TESKPY_EXTRA_SERIAL_PORTS")}
        done = subprocess.run(["bash", "-e", "-c", commands], cwd=self.root, env=environment,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertRegex(done.stdout, re.compile(r"^gamma \S+ of \[\S+, \S+\]$", re.M))

        image = teskpy.Image.load(os.path.join(self.root, "capture.rki"))
        self.assertEqual((image.getWidth(), image.getHeight()), (640, 480))
        with open(os.path.join(self.root, "capture.tiff"), "rb") as tiff:
            self.assertIn(tiff.read(4), (b"II*\0", b"MM\0*"))


if __name__ == "__main__":
    unittest.main()
