/*
 * Runs the program on a GTK backend built from the arguments.
 */
#include "lib/run.h"
#include "platform/gtk/gtk_backend.h"

int main(int argc, char** argv) {
  zorvo::gtk::Backend backend(argc, argv);
  return zorvo::run(backend);
}
