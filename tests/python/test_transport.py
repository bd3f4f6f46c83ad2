import unittest

import teskpy  # noqa: F401  (the hooks module builds on it)
import teskpy_testhooks as hooks
from valuehelpers import unpickle

P = hooks.TCSIPacket


class TcsiPacketTest(unittest.TestCase):
    def test_built_frames(self):
        for name, packet, frame in [
            ("burst end", P.createFlashBurstEndRequest(1, 0x1000), [0xA1, 0x83, 0x00, 0x10, 0, 0, 0, 0x34]),
            ("read", P.createReadRequest(2, 0, 4), [0xA2, 0x80, 0, 0, 0, 0, 0x01, 0x04, 0x27]),
            ("id 19 is id 3", P.createReadRequest(19, 0, 4), P.createReadRequest(3, 0, 4).getPacketData()),
            ("error OK is an empty OK", P.createErrorResponse(0, 0, hooks.TCSI_STATUS.OK),
             P.createOkResponse(0, 0, []).getPacketData()),
        ]:
            with self.subTest(name):
                self.assertEqual(packet.getPacketData(), frame)

    def test_checks(self):
        read = P.createReadRequest(2, 0, 4)
        ok = P.createOkResponse(5, 0x20, [1, 2])
        broken = P(read.getPacketData()[:-1] + [0])
        for name, answer, expected in [
            ("read is a request", read.validateAsRequest(), True),
            ("read is no response", read.validateAsResponse(0), False),
            ("ok response", ok.validateAsOkResponse(0x20, 2), True),
            ("ok response, other length", ok.validateAsOkResponse(0x20, 3), False),
            ("ok response, other address", ok.validateAsOkResponse(0x24, 2), False),
            ("empty write is a frame", P.createWriteRequest(1, 0, []).validate(), True),
            ("empty write is no request", P.createWriteRequest(1, 0, []).validateAsRequest(), False),
            ("wrong checksum", broken.validate(), False),
            ("300 data bytes", P.createWriteRequest(1, 0, [0] * 300).validate(), False),
        ]:
            with self.subTest(name):
                self.assertIs(answer, expected)

    def test_text_payload_and_ids(self):
        ok = P.createOkResponse(5, 0x20, [1, 2])
        self.assertEqual(ok.getPayloadData(), [1, 2])
        self.assertEqual(ok.getPacketId(), 5)
        self.assertEqual(ok.getExpectedDataSize(), 2)
        self.assertTrue(str(ok).endswith(" "))
        self.assertEqual(str(P.createFlashBurstEndRequest(1, 0x1000)),
                         "0xA1 0x83 0x00 0x10 0x00 0x00 0x00 0x34 ")
        self.assertEqual(P.createFlashBurstEndRequest(1, 0).getPayloadData(), [])
        self.assertEqual(str(P([])), "")
        with self.assertRaises(IndexError):
            P([]).getPacketId()

    def test_short_frames_read_nothing_outside(self):
        frame = P.createReadRequest(2, 0, 4).getPacketData()
        for length in range(0, 8):
            with self.subTest(length):
                packet = P(frame[:length])
                self.assertEqual(packet.getPayloadData(), [])
                self.assertFalse(packet.validate())
                self.assertFalse(packet.validateAsResponse(0))
                self.assertFalse(packet.validateAsOkResponse(0, 0))
                self.assertFalse(packet.validateAsRequest())
                if length < 7:
                    with self.assertRaises(RuntimeError):
                        packet.getExpectedDataSize()

    def test_out_of_range_arguments(self):
        for name, call in [
            ("id", lambda: P.createReadRequest(256, 0, 1)),
            ("address", lambda: P.createFlashBurstEndRequest(1, 2 ** 32)),
            ("byte", lambda: P([256])),
            ("status outside", lambda: P.createErrorResponse(0, 0, 10)),
        ]:
            with self.subTest(name):
                with self.assertRaises(TypeError):
                    call()
        self.assertFalse(hasattr(hooks.TCSI_STATUS, "FILE_ERROR"))
        self.assertEqual(int(hooks.BUS_ERROR), 9)


class AddressRangeTest(unittest.TestCase):
    def test_ranges(self):
        for state, first, last, size in [
            ((16, 31), 16, 31, 16),
            ((0x100, 0x10), 0x100, 0x100, 1),
            ((0, 0xFFFFFFFF), 0, 0xFFFFFFFF, 0),
        ]:
            with self.subTest(state):
                r = unpickle(hooks.addressRange, state)
                self.assertEqual((r.firstAddress, r.lastAddress, r.size), (first, last, size))
                self.assertEqual(r.__getstate__(), (first, last))

    def test_refused_states_and_no_constructor(self):
        with self.assertRaises(RuntimeError):
            unpickle(hooks.addressRange, (-1, 2))
        with self.assertRaises(TypeError):
            hooks.addressRange()


if __name__ == "__main__":
    unittest.main()
