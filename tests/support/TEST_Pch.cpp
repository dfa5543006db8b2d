// Carries the precompiled header that every test program reuses (see
// skyferry_test in cmake/SkyferryBuild.cmake).
int main() { return 0; }
