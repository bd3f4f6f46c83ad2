#pragma once

// The scripted GigE SDK layer is its own shared library; its classes are looked up by
// run-time type tests from the plug-in, so they keep default visibility.
#define PV_API __attribute__((visibility("default")))
