// Input to an X11 window as a user gives it: key presses through the XTEST
// extension, which the server delivers as if they came from the keyboard.
#ifndef TESTS_SHELL_X11_INPUT_H_
#define TESTS_SHELL_X11_INPUT_H_

#include <string>

namespace shell_test {

// Gives `window` on `display` the input focus (no window manager may run to
// do it) and presses and releases the key for `keysym_name` ("x", "space").
// Returns: true, or false with `error` set.
bool TypeKey(const std::string& display,
             unsigned long window,
             const char* keysym_name,
             std::string* error);

}  // namespace shell_test

#endif  // TESTS_SHELL_X11_INPUT_H_
