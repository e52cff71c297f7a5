// Process entry: runs the application with the command line as it came and
// exits with the run's status (0 after the window closed, 1 when the
// application could not register).
#include "my_application.h"

int main(int argc, char** argv) {
  g_autoptr(MyApplication) app = my_application_new();
  return g_application_run(G_APPLICATION(app), argc, argv);
}
