// A tiny module for the module tests. MODULE_ORIGIN tells the copies apart:
// 1 beside the test program, 2 in the LIBPATH directory.
extern "C" int moduleOrigin() {
    return MODULE_ORIGIN;
}
extern "C" int moduleAnswer(int x) {
    return x * 2;
}
