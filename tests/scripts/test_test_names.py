"""The names CTest gives the tests: the same from build to build, so no parameter value
printed into them (a value printed as bytes holds heap addresses). Listing them leaves
the run's own log in the build alone."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.environ["TESKPY_BUILD_DIR"]


def list_tests(build):
    """The test names CTest lists for `build`. Every ctest listing (-N, --show-only) rewrites
    Testing/Temporary/LastTest.log of the tree it lists, and the build's holds the output of
    the run this test is part of: so the listing reads a copy of the CTestTestfile.cmake
    tree, whose includes of generated files name them by absolute path."""
    with tempfile.TemporaryDirectory(prefix="teskpy-test-names-") as tree:
        for folder, _, files in os.walk(build):
            if "CTestTestfile.cmake" in files:
                copy = os.path.join(tree, os.path.relpath(folder, build))
                os.makedirs(copy, exist_ok=True)
                shutil.copyfile(os.path.join(folder, "CTestTestfile.cmake"), os.path.join(copy, "CTestTestfile.cmake"))
        listing = subprocess.run(["ctest", "--test-dir", tree, "--show-only=json-v1"], capture_output=True,
                                 text=True, timeout=120, check=True).stdout
    return [test["name"] for test in json.loads(listing)["tests"]]


def snapshot(folder):
    """Every file under `folder` with its bytes, by relative path."""
    files = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as data:
                files[os.path.relpath(path, folder)] = data.read()
    return files


class TestNames(unittest.TestCase):
    def test_no_name_carries_a_printed_parameter(self):
        names = list_tests(BUILD)
        self.assertGreater(len(names), 100, names[-20:])
        for name in names:
            with self.subTest(name=name):
                self.assertNotIn("#", name)
                self.assertNotIn("GetParam", name)
                self.assertRegex(name, r"^[\w./:-]+$")

    def test_listing_leaves_the_runs_log_as_it_was(self):
        # A small build beside the log of an earlier run: a test of its own, and one in a
        # sub-folder included by absolute path, as gtest_discover_tests writes them.
        fixture = tempfile.mkdtemp(prefix="teskpy-test-names-fixture-")
        self.addCleanup(shutil.rmtree, fixture, ignore_errors=True)
        os.makedirs(os.path.join(fixture, "sub"))
        os.makedirs(os.path.join(fixture, "Testing", "Temporary"))
        for name, text in (
                ("CTestTestfile.cmake", 'add_test([=[top.case]=] "true")\nsubdirs("sub")\n'),
                ("sub/CTestTestfile.cmake", f'include("{fixture}/sub/discovered[1]_tests.cmake")\n'),
                ("sub/discovered[1]_tests.cmake", 'add_test([=[sub.discovered]=] "true")\n'),
                ("Testing/Temporary/LastTest.log", "Start testing\n1/2 Test: top.case\nskipped: no core\n"),
        ):
            with open(os.path.join(fixture, name), "w") as out:
                out.write(text)
        before = snapshot(fixture)
        self.assertEqual(list_tests(fixture), ["top.case", "sub.discovered"])
        self.assertEqual(snapshot(fixture), before)

        # The build under test: the outer run may append to its log meanwhile, nothing more.
        temporary = os.path.join(BUILD, "Testing", "Temporary")
        before = snapshot(temporary)
        list_tests(BUILD)
        after = snapshot(temporary)
        self.assertEqual(sorted(after), sorted(before))
        for name, data in before.items():
            with self.subTest(log=name):
                self.assertEqual(after[name][:len(data)], data)


if __name__ == "__main__":
    unittest.main()
