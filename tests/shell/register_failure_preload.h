// The message of the error with which the preloaded registration fails.
#ifndef TESTS_SHELL_REGISTER_FAILURE_PRELOAD_H_
#define TESTS_SHELL_REGISTER_FAILURE_PRELOAD_H_

inline constexpr char kRegisterFailureMessage[] =
    "the bus refused the name on purpose";

#endif  // TESTS_SHELL_REGISTER_FAILURE_PRELOAD_H_
