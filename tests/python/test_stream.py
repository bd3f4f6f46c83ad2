import os
import subprocess
import tempfile
import unittest

import teskpy
from opshelpers import connect

WIDTH, HEIGHT, FRAMES = 640, 480, 3


def expected_frame(index):
    """What the test video writer stores as gray16le frame `index`."""
    return [(3 * k + 1000 * index) % 16384 for k in range(WIDTH * HEIGHT)]


def scene_pixel(frame, pixel):
    """The simulated ZNT640's capture scene: a gradient with a moving hot spot."""
    x, y = pixel % 640, (pixel // 640) % 480
    level = 1000 + (frame % 64) * 16 + x * 6 + y * 3
    dx, dy = x - (160 + (frame % 8) * 40), y - 240
    distance2, radius2 = dx * dx + dy * dy, 48 * 48
    hot = 9000 * (radius2 - distance2) // radius2 if distance2 < radius2 else 0
    return (level + hot) & 0x3FFF


class StreamTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.video = os.path.join(cls.folder.name, "gray16.nut")
        subprocess.run([os.environ["TESKPY_TEST_VIDEO_WRITER"], cls.video, "gray16le", str(WIDTH), str(HEIGHT),
                        str(FRAMES)], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def setUp(self):
        saved = os.environ.get("TESKPY_VIDEO_DEVICE")
        os.environ["TESKPY_VIDEO_DEVICE"] = self.video + ",nut"
        self.addCleanup(lambda: os.environ.__setitem__("TESKPY_VIDEO_DEVICE", saved) if saved is not None
                        else os.environ.pop("TESKPY_VIDEO_DEVICE", None))
        self.sim, self.manager = connect(self, "znt640")

    def test_frames_come_from_the_file_and_a_second_start_does_not_restart(self):
        self.manager.startStream(teskpy.VideoFormat.PRE_IGC)
        first = self.manager.getImageDataFromStream()
        self.assertEqual((first.getWidth(), first.getHeight(), first.getDataType()), (WIDTH, HEIGHT, teskpy.PRE_IGC))
        self.assertEqual(first.getData(), expected_frame(0))
        self.manager.startStream(videoFormat=teskpy.VideoFormat.PRE_IGC)
        self.assertEqual(self.manager.getImageDataFromStream().getData(), expected_frame(1))
        self.manager.stopStream()
        self.manager.stopStream()
        with self.assertRaises(RuntimeError) as raised:
            self.manager.getImageDataFromStream()
        self.assertEqual(str(raised.exception), "Stream is not started!")

    def test_a_refused_format_keeps_the_stream_held(self):
        with self.assertRaises(RuntimeError) as raised:
            self.manager.startStream(teskpy.VideoFormat.POST_IGC)
        self.assertEqual(str(raised.exception), "Unknown video format!")
        # The handle is held: the read reaches the stream, which is not running.
        with self.assertRaises(RuntimeError) as raised:
            self.manager.getImageDataFromStream()
        self.assertNotEqual(str(raised.exception), "Stream is not started!")

    def test_video_format_rules_need_no_camera(self):
        manager = teskpy.CoreManager()
        for name, video, plugin, expected in [
            ("usb pre igc", teskpy.VideoFormat.PRE_IGC, teskpy.Plugin.USB, True),
            ("hdmi pre igc", teskpy.VideoFormat.PRE_IGC, teskpy.Plugin.HDMI, False),
            ("cmos post igc", teskpy.VideoFormat.POST_IGC, teskpy.Plugin.CMOS, True),
        ]:
            with self.subTest(name):
                self.assertEqual(manager.isValidVideoFormat(videoformat=video, firmwareType=plugin), expected)


class CaptureTest(unittest.TestCase):
    def test_znt640_images_hold_the_scene_in_capture_order(self):
        sim, manager = connect(self, "znt640")
        image = manager.captureImage()
        pixels = image.getData()
        self.assertEqual((image.getWidth(), image.getHeight()), (640, 480))
        self.assertEqual(pixels, [scene_pixel(0, k) for k in range(640 * 480)])
        images = manager.captureImages(5)
        self.assertEqual(len(images), 5)
        for frame, captured in enumerate(images):
            with self.subTest(frame=frame):
                self.assertEqual([captured.getData()[k] for k in (0, 639, 153760, 307199)],
                                 [scene_pixel(frame, k) for k in (0, 639, 153760, 307199)])

    def test_counts_outside_one_byte_send_nothing(self):
        sim, manager = connect(self, "znt640")
        for count in (0, 256, -1):
            with self.subTest(count=count):
                with self.assertRaises(RuntimeError) as raised:
                    manager.captureImages(count)
                self.assertEqual(str(raised.exception), "Invalid capture count!")
                self.assertEqual(sim.writes(), [])

    def test_plv1280_captures_nothing(self):
        sim, manager = connect(self, "plv1280")
        for name, call in [("one", manager.captureImage), ("five", lambda: manager.captureImages(5))]:
            with self.subTest(name):
                with self.assertRaises(RuntimeError) as raised:
                    call()
                self.assertEqual(str(raised.exception), "Unsupported operation.")
                self.assertEqual(sim.frames(), [])


if __name__ == "__main__":
    unittest.main()
