import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import teskpy


class ModuleEntryTest(unittest.TestCase):
    def test_imports_in_310_with_version(self):
        self.assertEqual(sys.version_info[:2], (3, 10))
        self.assertEqual(teskpy.__version__, "1.10.0-272")

    def test_other_interpreter_is_refused(self):
        other = os.environ.get("TESKPY_OTHER_PYTHON")
        if not other:
            self.skipTest("no other Python interpreter on this machine")
        module_file = os.environ["TESKPY_MODULE_FILE"]
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(module_file, os.path.join(folder, "teskpy.so"))
            probe = (
                "import sys\n"
                "try:\n"
                "    import teskpy\n"
                "except ImportError as e:\n"
                "    print(str(e)); print(sys.version)\n"
                "else:\n"
                "    print('imported')\n"
            )
            env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
            out = subprocess.run([other, "-c", probe], cwd=folder, env=env,
                                 capture_output=True, text=True, timeout=60)
        lines = out.stdout.splitlines()
        self.assertGreaterEqual(len(lines), 2, out.stdout + out.stderr)
        version = "\n".join(lines[1:])
        self.assertEqual(
            lines[0],
            "Python version mismatch: module was compiled for Python 3.10, "
            "but the interpreter version is incompatible: " + version + ".")


if __name__ == "__main__":
    unittest.main()
