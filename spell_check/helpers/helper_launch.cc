// The helper shipped in the bundle.

#include "spell_check/helpers/helper_launch.h"

#include "spell_check/bundle_layout.h"

namespace spell_check {

HelperLaunch HelperLaunch::Shipped() {
  HelperLaunch launch;
  const std::string bundle = BundleDir();
  if (!bundle.empty()) {
    launch.program = bundle + "/" + kBundleHelperProgram;
  }
  return launch;
}

}  // namespace spell_check
