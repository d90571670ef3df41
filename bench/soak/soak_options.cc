/*
 * Turns the command line into the options of a run: built-in paths are set first, the arguments
 * then overwrite them, and the ranges are checked last.
 */
#include "soak_options.h"

#include "command_line.h"

namespace dv::soak {

SoakOptions parse_options(int argc, char** argv) {
  SoakOptions o;
  // Set before the line is read, because the options write straight into these fields and would
  // otherwise be overwritten by the defaults.
  o.program = DV_PROGRAM_PATH;
  o.datagen = DV_DATAGEN_PATH;
  o.cache = DV_SOAK_CACHE;
  bench::CommandLine line("dv_soak", "Kills the headless program at random moments and checks what it kept.");
  line.value("--kills", o.kills, "N", "kills of the program")
      .value("--seed", o.seed, "S", "the run's seed")
      .value("--threads", o.threads, "T", "clients writing at once")
      .value("--max-run-ms", o.max_run_ms, "MS", "the longest a program runs before it is killed")
      .value("--work", o.work, "DIR", "the run's folders (default: a fresh temporary one)")
      .value("--cache", o.cache, "DIR", "where the generated lab is kept between runs")
      .value("--program", o.program, "PATH", "the built program")
      .value("--datagen", o.datagen, "PATH", "the built data generator")
      .flag("--keep", o.keep, "keep the work folder afterwards")
      .read_or_exit(argc, argv);
  // Zero kills is allowed, and the run then only starts and ends the program; zero threads or a
  // zero run time is refused.
  if (o.kills < 0) line.refuse("--kills is at least 0");
  if (o.threads <= 0) line.refuse("--threads is at least 1");
  if (o.max_run_ms <= 0) line.refuse("--max-run-ms is at least 1");
  return o;
}

}  // namespace dv::soak
