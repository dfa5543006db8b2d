// Registers one empty case in each of two GoogleTest suites.
TEST(ThingTest, RunsOnce) {}
TEST(OtherTest, RunsTwice) {}
