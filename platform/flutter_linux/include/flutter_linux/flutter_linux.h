// The embedder's whole public interface.
#ifndef FLUTTER_LINUX_FLUTTER_LINUX_H_
#define FLUTTER_LINUX_FLUTTER_LINUX_H_

#define __FLUTTER_LINUX_INSIDE__

#include "fl_binary_messenger.h"
#include "fl_dart_project.h"
#include "fl_message_codec.h"
#include "fl_method_call.h"
#include "fl_method_channel.h"
#include "fl_method_codec.h"
#include "fl_method_response.h"
#include "fl_plugin_registrar.h"
#include "fl_plugin_registry.h"
#include "fl_standard_message_codec.h"
#include "fl_standard_method_codec.h"
#include "fl_value.h"
#include "fl_view.h"

#undef __FLUTTER_LINUX_INSIDE__

#endif  // FLUTTER_LINUX_FLUTTER_LINUX_H_
