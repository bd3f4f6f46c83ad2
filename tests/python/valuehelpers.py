"""Builds value-class instances the way unpickling does."""


def unpickle(cls, state):
    instance = cls.__new__(cls)
    instance.__setstate__(state)
    return instance


def image_state(pixels, width, height):
    return (pixels, width, height, 1700000000123, "sensor", "S-1", [1, 2, 3], 30.0,
            True, False, 21.5, 22.5, 40.25)
