"""Timings of large dead-pixel sets from Python, run by hand (never by CTest).

    PYTHONPATH=build/python:bench/python python3.10 bench/python/dead_pixels_timings.py

A set at the 65,535-pixel limit is built by insertDeadPixel one pixel at a time, then
pickled and unpickled (which inserts again, pixel by pixel). Each figure is a median.
"""
import pickle
import random

import teskpy
from facade_timings import median_of

LIMIT = 65535


def spread_pixels(count):
    """Every third column dead, replaced by its right neighbour, in a shuffled order."""
    places = [(row, column) for row in range(480) for column in range(0, 639, 3)]
    random.Random(LIMIT).shuffle(places)
    pixels = []
    for row, column in places[:count]:
        pixel = teskpy.DeadPixel(column + 1, row + 1)
        pixel.addReplacement(teskpy.PixelCoordinates(column + 2, row + 1))
        pixels.append(pixel)
    return pixels


def build(pixels):
    dead = teskpy.DeadPixels()
    for pixel in pixels:
        dead.insertDeadPixel(pixel)
    return dead


def main():
    for count in (16000, LIMIT):
        pixels = spread_pixels(count)
        dead = build(pixels)
        data = pickle.dumps(dead)
        print("%5d pixels: insert %.3f s, pickle %.3f s, unpickle %.3f s" % (
            count, median_of(lambda: build(pixels)), median_of(lambda: pickle.dumps(dead)),
            median_of(lambda: pickle.loads(data))))


if __name__ == "__main__":
    main()
