/*
 * Prepares the platform before converting the arguments; run_command's result becomes the exit
 * status.
 */
#include "driver/command/command.h"
#include "driver/platform.h"

int main(int argc, char** argv) {
  tolvarine::platform::prepare_command();
  return tolvarine::run_command(tolvarine::platform::arguments(argc, argv));
}
