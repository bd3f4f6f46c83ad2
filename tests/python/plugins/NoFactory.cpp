// A library that loads but exports no "create": the host keeps it loaded and goes on without it.
extern "C" int teskpyNoFactoryMarker() {
    return 1;
}
