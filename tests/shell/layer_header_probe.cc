// Compiled as the shell is, with PROBED_HEADER one of the service's headers:
// the shell sees the service's public headers and no layer's, so this
// compiles for the former and fails for the latter.
#include PROBED_HEADER
