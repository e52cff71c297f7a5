// Built with the project's flags, as every shipped object is, but with calls
// that the flags must guard: a local buffer (stack protector) and a read
// into it whose length is known only at run time (fortified read). The
// shipped code's own calls are all bounded at compile time, which leaves
// the compiler nothing to fortify there; this shows the flags themselves.
#include <unistd.h>

int main(int argc, char** argv) {
  (void)argv;
  char buffer[64];
  const ssize_t n = read(0, buffer, (size_t)argc);
  return n > 0 ? buffer[0] : 0;
}
