import os
import tempfile
import unittest

import teskpy
import teskpy_testhooks as hooks
from valuehelpers import image_state, unpickle

PC = teskpy.PixelCoordinates


def range_error(index, size):
    return "vector::_M_range_check: __n (which is %d) >= this->size() (which is %d)" % (index, size)


class PixelCoordinatesTest(unittest.TestCase):
    def test_refused_arguments(self):
        for name, args, error, message in [
            ("x zero", (0, 5), ValueError, "x == 0"),
            ("y zero", (5, 0), ValueError, "y == 0"),
            ("both zero, x first", (0, 0), ValueError, "x == 0"),
            ("negative", (-1, 1), TypeError, None),
            ("float", (1.0, 1), TypeError, None),
            ("past 32 bits", (2 ** 32, 1), TypeError, None),
        ]:
            with self.subTest(name):
                with self.assertRaises(error) as raised:
                    PC(*args)
                if message:
                    self.assertEqual(str(raised.exception), message)

    def test_keywords_setters_and_limits(self):
        p = PC(y=7, x=3)
        with self.assertRaises(ValueError) as raised:
            p.x = 0
        self.assertEqual(str(raised.exception), "x == 0")
        self.assertEqual((p.x, p.y), (3, 7))
        p.y = 9
        self.assertEqual((p.x, p.y), (3, 9))
        self.assertEqual(PC(4294967295, 4294967295).x, 4294967295)
        self.assertNotEqual(PC(1, 1), PC(1, 1))

    def test_core_values_that_cannot_cross(self):
        self.assertEqual(str(hooks.wrapCorePixelCoordinates(6, 2)), "[3, 7]")
        for name, row, column, message in [("column", 0, 4294967295, "x == 0"), ("row", 4294967295, 0, "y == 0")]:
            with self.subTest(name):
                with self.assertRaises(ValueError) as raised:
                    hooks.wrapCorePixelCoordinates(row, column)
                self.assertEqual(str(raised.exception), message)

    def test_state_with_zero(self):
        with self.assertRaises(ValueError) as raised:
            unpickle(PC, (0, 4))
        self.assertEqual(str(raised.exception), "x == 0")


class ImageDataTest(unittest.TestCase):
    def frame(self, kind, data, width, height):
        return unpickle(teskpy.ImageData, (kind, data, width, height))

    def test_decoding(self):
        self.assertEqual(self.frame(teskpy.PRE_IGC, [0x34, 0x12], 1, 1).getData(), [4660])
        self.assertEqual(self.frame(teskpy.POST_COLORING, [0x10, 0x80, 0x20, 0x81], 2, 1).getData(),
                         [0x8010, 0x8120])
        self.assertEqual(self.frame(teskpy.POST_IGC, [1, 2, 3, 4], 2, 2).getData(), [1, 2, 3, 4])
        for name, count in [("exact", 614400), ("odd byte ignored", 614401)]:
            with self.subTest(name):
                self.assertEqual(len(self.frame(teskpy.PRE_IGC, [0] * count, 640, 480).getData()), 307200)

    def test_refused_frames(self):
        for name, kind, data, width, height, message in [
            ("two bytes short", teskpy.PRE_IGC, [0] * 614398, 640, 480, "Invalid image data size!"),
            ("zero width", teskpy.POST_COLORING_RGB, [], 0, 480, "Invalid image data size!"),
            ("zero height", teskpy.POST_COLORING_RGB, [], 640, 0, "Invalid image data size!"),
            ("negative width", teskpy.POST_COLORING_RGB, [], -1, 480, "Invalid image data size!"),
            ("product past 32 bits", teskpy.POST_IGC, [], 65536, 65536, "Invalid image data size!"),
            ("rgb", teskpy.POST_COLORING_RGB, [1, 2, 3], 1, 1, "Not Implemented!"),
            ("post coloring needs two bytes", teskpy.POST_COLORING, [0] * 307200, 640, 480,
             "Invalid image data size!"),
        ]:
            with self.subTest(name):
                with self.assertRaises(RuntimeError) as raised:
                    self.frame(kind, data, width, height)
                self.assertEqual(str(raised.exception), message)

    def test_pixel_lookups(self):
        frame = self.frame(teskpy.POST_IGC, [i % 251 for i in range(307200)], 640, 480)
        self.assertEqual(frame.getPixelValue(PC(640, 480)), 307199 % 251)
        self.assertEqual(frame.getPixelValue(PC(641, 1)), 640 % 251)
        for name, coordinates, index in [("row past the last", PC(1, 481), 307200),
                                         ("far row does not wrap", PC(1, 6710888), 6710887 * 640)]:
            with self.subTest(name):
                with self.assertRaises(IndexError) as raised:
                    frame.getPixelValue(coordinates)
                self.assertEqual(str(raised.exception), range_error(index, 307200))

    def test_no_constructor(self):
        with self.assertRaises(TypeError):
            teskpy.ImageData()


class ImageTest(unittest.TestCase):
    def test_lookups_by_x_and_y(self):
        image = unpickle(teskpy.Image, image_state(list(range(10, 16)), 3, 2))
        for coordinates, value in [(PC(1, 1), 10), (PC(2, 1), 11), (PC(1, 2), 13), (PC(4, 1), 13), (PC(3, 2), 15)]:
            with self.subTest(str(coordinates)):
                self.assertEqual(image.getPixelValue(coordinates), value)
        with self.assertRaises(IndexError):
            image.getPixelValue(PC(1, 3))
        with self.assertRaises(TypeError):
            image.getPixelValue(None)

    def test_far_row_does_not_wrap(self):
        image = unpickle(teskpy.Image, image_state([7] * 640 * 2, 640, 2))
        with self.assertRaises(IndexError) as raised:
            image.getPixelValue(PC(1, 6710888))
        self.assertEqual(str(raised.exception), range_error(6710887 * 640, 1280))

    def test_getters(self):
        image = unpickle(teskpy.Image, image_state([1, 2], 2, 1))
        self.assertEqual(
            [image.getData(), image.getWidth(), image.getHeight(), image.getTimestamp(), image.getSensorName(),
             image.getSensorSerial(), image.getSensorSerialNumber(), image.getSensorFrameRate(),
             image.getSensorHorizontalFlip(), image.getSensorVerticalFlip(), image.getFpaTemperature(),
             image.getShutterTemperature(), image.getFpgaTemperature()],
            [[1, 2], 2, 1, 1700000000123, "sensor", "S-1", [1, 2, 3], 30.0, True, False, 21.5, 22.5, 40.25])

    def test_save_and_load(self):
        image = unpickle(teskpy.Image, image_state([100, 200, 300, 400], 2, 2))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "frame.rki")
            image.save(path)
            loaded = teskpy.Image.load(path)
            self.assertEqual((loaded.getData(), loaded.getWidth(), loaded.getHeight()), ([100, 200, 300, 400], 2, 2))
            for name, call, message in [
                ("unknown extension", lambda: image.save(os.path.join(folder, "frame.xyz")), "Save failed"),
                ("missing file", lambda: teskpy.Image.load(os.path.join(folder, "missing.rki")), "Load failed"),
            ]:
                with self.subTest(name):
                    with self.assertRaises(RuntimeError) as raised:
                        call()
                    self.assertEqual(str(raised.exception), message)

    def test_short_image_is_not_saved(self):
        image = unpickle(teskpy.Image, image_state([1, 2, 3], 2, 2))
        with tempfile.TemporaryDirectory() as folder:
            for extension in [".rki", ".rbi", ".csv", ".tiff"]:
                with self.subTest(extension):
                    with self.assertRaises(RuntimeError) as raised:
                        image.save(os.path.join(folder, "short" + extension))
                    self.assertEqual(str(raised.exception), "Save failed")

    def test_no_constructor(self):
        with self.assertRaises(TypeError):
            teskpy.Image()


if __name__ == "__main__":
    unittest.main()
