/*
 * Runs the built command as a child process started with posix_spawnp. Its stdout comes back
 * through a pipe and its stderr through a temporary file. The child gets the test's environment
 * with HOME replaced or removed, and stdin from /dev/null. runs_as_root decides whether the
 * command is wrapped in setpriv to run as nobody.
 */
#include "command_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/temp_home.h"

extern char** environ;

// Root of the machine, not root of a user namespace made for an
// unprivileged user: only the former can become nobody.
bool runs_as_root() {
  if (geteuid() != 0) return false;
  std::ifstream map("/proc/self/uid_map");
  // Starting at 1 makes a missing or unreadable uid_map give false. The machine's root maps 0 to 0
  // across the full 4294967295 range, while a namespace root maps 0 to another outside id.
  unsigned long inside = 1, outside = 1, count = 0;
  map >> inside >> outside >> count;
  return inside == 0 && outside == 0 && count == 4294967295UL;
}

Output run_command(const std::vector<std::string>& args, const std::optional<std::string>& home,
                   bool as_nobody) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Every inherited HOME entry is dropped, so the child sees only the given home or none.
    if (std::string(*e).rfind("HOME=", 0) != 0) env.push_back(*e);
  }
  if (home) env.push_back("HOME=" + *home);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text;
  // Without real root, as_nobody is ignored and the command runs as the current user.
  if (as_nobody && runs_as_root())
    argv_text = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  argv_text.push_back(OMBRELIN_COMMAND);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // stderr goes to a file because the parent reads only the stdout pipe before waiting, and an
  // unread stderr pipe could fill and stall the child.
  char err_path[] = "/tmp/ombrelin-command-err-XXXXXX";
  const int err_fd = mkstemp(err_path);
  int out_pipe[2];
  if (err_fd < 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed, or the read loop never sees end of file.
  close(out_pipe[1]);
  Output run;
  if (spawned == 0) {
    char buffer[4096];
    for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal death is reported as 128 plus the signal, so SIGKILL gives 137. If the spawn
    // failed, status stays -1 and out stays empty.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(out_pipe[0]);
  close(err_fd);
  run.err = read_file(err_path);
  unlink(err_path);
  return run;
}
