// The service's registration with the helper program chosen by the caller:
// the seam through which tests, benchmarks and fuzz targets run the service
// with a helper of their choice. The shell uses the exported entry point,
// which takes the helper shipped beside the executable. Called on the GTK
// main thread; it blocks on nothing (the worker thread starts with the
// first call).
#ifndef SPELL_CHECK_SERVICE_SERVICE_H_
#define SPELL_CHECK_SERVICE_SERVICE_H_

#include <flutter_linux/flutter_linux.h>

namespace spell_check {

struct HelperLaunch;

void RegisterService(FlPluginRegistrar* registrar, const HelperLaunch& launch);

}  // namespace spell_check

#endif  // SPELL_CHECK_SERVICE_SERVICE_H_
