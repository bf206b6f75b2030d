#pragma once
// The subcommands of quarterturn-sim; each lives in its own file and gets the arguments after its
// name (argv[0] is the subcommand). Returns the process exit code.

namespace qt::sim {

int run_store_load(int argc, char** argv);
int run_play(int argc, char** argv);
int run_table(int argc, char** argv);
int run_generate(int argc, char** argv);
int run_verify(int argc, char** argv);
int run_prefs(int argc, char** argv);
int run_group_play(int argc, char** argv);
int run_store_setup(int argc, char** argv);

}  // namespace qt::sim
