// A module for the symbol cache tests: fixture_value in both, one name of its own each.
extern "C" {

#if defined(FIXTURE_ONE)
__attribute__((visibility("default"))) int fixture_value() { return 1; }
__attribute__((visibility("default"))) int only_in_one() { return 11; }
#else
__attribute__((visibility("default"))) int fixture_value() { return 2; }
__attribute__((visibility("default"))) int only_in_two() { return 22; }
#endif
}
