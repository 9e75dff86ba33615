#pragma once
// Symbol visibility of libQuillon: the library is built with hidden visibility, so only what is
// marked here is exported.

// The public classes.
#define QUILLON_API __attribute__((visibility("default")))
// Internal functions exported only so that the test suites can reach them; not part of the
// public interface and free to change.
#define QUILLON_INTERNAL __attribute__((visibility("default")))
