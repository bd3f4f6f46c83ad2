import unittest

import teskpy
import teskpy_testhooks as hooks


class ResultConversionTest(unittest.TestCase):
    def test_failed_results_raise_the_general_message_alone(self):
        for name, call, message in [
            ("busy with a detail", lambda: hooks.verifyError("Camera is busy!", "status word 0x0001"),
             "Camera is busy!"),
            ("default result", hooks.verifyDefault, "Uninitialized"),
        ]:
            with self.subTest(name):
                with self.assertRaises(RuntimeError) as raised:
                    call()
                self.assertEqual(str(raised.exception), message)

    def test_ok_result_raises_nothing(self):
        self.assertIsNone(hooks.verifyOk())


class RegistrationGuardTest(unittest.TestCase):
    def test_second_registration_under_the_same_name_is_silent(self):
        before = teskpy.PixelCoordinates
        hooks.registerPixelCoordinatesAgain(teskpy)
        hooks.registerPixelCoordinatesAgain(hooks)
        hooks.registerVideoRecordingAgain()
        self.assertIs(teskpy.PixelCoordinates, before)

    def test_other_name_is_refused_with_both_names(self):
        with self.assertRaises(RuntimeError) as raised:
            hooks.registerImageAs(teskpy, "X")
        self.assertEqual(str(raised.exception),
                         'Type `N6python5ImageE` already registered in pybind as "Image", not "X"!')

    def test_unguarded_tcsi_packet_fails_a_second_time(self):
        with self.assertRaises(RuntimeError):
            hooks.registerTcsiPacketAgain()


class EnumerationTest(unittest.TestCase):
    def test_items_are_module_attributes(self):
        self.assertIs(teskpy.POST_IGC, teskpy.ImageDataType.POST_IGC)
        self.assertEqual(int(teskpy.POST_IGC), 1)
        self.assertEqual([(m, int(v)) for m, v in teskpy.ImageDataType.__members__.items()],
                         [("PRE_IGC", 0), ("POST_IGC", 1), ("POST_COLORING", 2), ("POST_COLORING_RGB", 3)])
        self.assertIs(teskpy.SOFTWARE_RESET, teskpy.ResetTrigger.SOFTWARE_RESET)
        self.assertIs(teskpy.NUC_OFFSET_UPDATE, teskpy.CommonTrigger.NUC_OFFSET_UPDATE)

    def test_later_enumeration_wins_a_shared_item_name(self):
        self.assertIs(hooks.SHARED, hooks.SecondTestEnum.SHARED)
        self.assertEqual(int(hooks.SHARED), 7)
        self.assertIs(hooks.FIRST_ONLY, hooks.FirstTestEnum.FIRST_ONLY)

    def test_video_recording_wrappers_stay_out_of_the_module(self):
        for name in ["VideoRecorderType", "FrameWithDelay", "FFV1_LOSSLESS", "RAW_FRAMES",
                     "addressRange", "TCSIPacket", "TCSI_STATUS"]:
            with self.subTest(name):
                self.assertFalse(hasattr(teskpy, name))

    def test_video_recording_wrappers_when_registered(self):
        self.assertEqual(int(hooks.FFV1_LOSSLESS), 0)
        self.assertEqual(int(hooks.RAW_FRAMES), 1)
        self.assertIs(hooks.RAW_FRAMES, hooks.VideoRecorderType.RAW_FRAMES)
        frame = teskpy.ImageData.__new__(teskpy.ImageData)
        frame.__setstate__((teskpy.POST_IGC, [1, 2, 3, 4], 2, 2))
        withDelay = hooks.makeFrameWithDelay(frame, 40)
        self.assertEqual(withDelay.getDelayInMilliseconds(), 40)
        copy = withDelay.getImageData()
        self.assertEqual(copy.getData(), [1, 2, 3, 4])
        self.assertEqual(repr(copy), "<ImageData: 2 x 2 POST_IGC>")
        with self.assertRaises(TypeError):
            hooks.FrameWithDelay()


if __name__ == "__main__":
    unittest.main()
