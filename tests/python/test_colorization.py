import unittest

import teskpy
from valuehelpers import unpickle

# Entry 5 is red 1, green 2, blue 3; the rest is black.
TABLE = [[0, 0, 0]] * 5 + [[1, 2, 3]] + [[0, 0, 0]] * 250


def frame(kind, data, width, height):
    return unpickle(teskpy.ImageData, (kind, list(data), width, height))


class ColorizationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.manager = teskpy.CoreManager()
        cls.palette = teskpy.Palette("test", TABLE)

    def test_byte_order_and_alpha_of_one_pixel(self):
        m, p = self.manager, self.palette
        pixel = frame(teskpy.POST_IGC, [5], 1, 1)
        for name, call, expected in [
            ("argb", lambda: m.colorizeImageDataToArgb(p, pixel), [255, 1, 2, 3]),
            ("bgra", lambda: m.colorizeImageDataToBgra(p, pixel), [3, 2, 1, 255]),
            ("argb alpha 128", lambda: m.colorizeImageDataToArgb(p, pixel, 128), [128, 1, 2, 3]),
            ("bgra alpha 128", lambda: m.colorizeImageDataToBgra(p, pixel, 128), [3, 2, 1, 128]),
            ("alpha 256 keeps its low byte", lambda: m.colorizeImageDataToArgb(p, pixel, 256), [0, 1, 2, 3]),
            ("alpha -1 keeps its low byte", lambda: m.colorizeImageDataToBgra(p, pixel, -1), [3, 2, 1, 255]),
            ("keywords", lambda: m.colorizeImageDataToArgb(palette=p, imageData=pixel, alpha=7), [7, 1, 2, 3]),
        ]:
            with self.subTest(name):
                colors = call()
                self.assertIsInstance(colors, bytes)
                self.assertEqual(list(colors), expected)

    def test_a_full_frame_gives_four_bytes_per_pixel(self):
        # A ramp, so that the stretch between minimum and maximum reaches both ends.
        samples = [(k * 16383 // 307199) for k in range(307200)]
        data = b"".join(s.to_bytes(2, "little") for s in samples)
        pre = frame(teskpy.PRE_IGC, data, 640, 480)
        grey = teskpy.Palette("grey", [[i, i, i] for i in range(256)])
        for name, call in [("argb", self.manager.colorizeImageDataToArgb),
                           ("bgra", self.manager.colorizeImageDataToBgra)]:
            with self.subTest(name):
                colors = call(grey, pre)
                self.assertEqual(len(colors), 1228800)
                self.assertEqual(list(colors[:3]), [0, 0, 0] if name == "bgra" else [255, 0, 0])
                self.assertEqual(list(colors[-4:]), [255, 255, 255, 255])

    def test_yuyv_conversions_take_only_yuyv_frames(self):
        pre = frame(teskpy.PRE_IGC, [0] * 8, 2, 2)
        for name, call in [("argb", self.manager.convertYuyvToArgb), ("bgra", self.manager.convertYuyvToBgra)]:
            with self.subTest(name):
                with self.assertRaises(RuntimeError) as raised:
                    call(pre)
                self.assertEqual(str(raised.exception), "Invalid image data type!")

    def test_yuyv_frames_ignore_the_palette(self):
        # Y0 U Y1 V: a saturated colour pair and a grey pair.
        yuyv = frame(teskpy.POST_COLORING, [81, 90, 81, 240, 128, 128, 200, 128], 4, 1)
        converted = self.manager.convertYuyvToBgra(yuyv)
        self.assertEqual(len(converted), 16)
        self.assertEqual(self.manager.colorizeImageDataToBgra(self.palette, yuyv), converted)
        argb = self.manager.convertYuyvToArgb(yuyv)
        self.assertEqual(argb[0:4], bytes(reversed(converted[0:4])))
        # Grey stays grey, with full alpha.
        blue, green, red, alpha = converted[8:12]
        self.assertEqual((blue, green, alpha), (red, red, 255))


if __name__ == "__main__":
    unittest.main()
