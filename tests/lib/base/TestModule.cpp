// A small module for the dynamic library tests: a few C entry points.
extern "C" {

__attribute__((visibility("default"))) int testModuleAdd(int a, int b) {
    return a + b;
}

__attribute__((visibility("default"))) const char* testModuleName() {
    return "testmodule";
}
}
