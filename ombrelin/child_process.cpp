/*
 * Runs a caller's work function in a forked child and carries its string answer back through a
 * pipe. The child puts a marker byte before whatever the work returned or threw, writes it and
 * exits. The parent reads until end of file or a deadline, kills the child on timeout, always
 * reaps it, and turns the outcome into the child's answer or into a sentence on how it ended. The
 * marker and a zero exit status together are what tell a child that finished apart from one that
 * crashed or exited early.
 */
#include "child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

namespace {

// The child's answer starts with this, so that a child that dies before
// answering cannot pass for one that succeeded.
constexpr char kAnswered = '!';

void write_all(int fd, const std::string& text) {
  // write may take fewer bytes than asked, so the loop resumes at done. A failed or zero-byte
  // write gives up, and the parent then judges whatever arrived.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void child(int fd, const std::function<std::string()>& work) {
  std::string answer;
  try {
    answer = work();
  } catch (const std::exception& e) {
    answer = e.what();
  } catch (...) {
    answer = "unexpected failure";
  }
  // The marker goes first even when work returns an empty string, so success arrives as the single
  // byte "!" and the parent strips it back to "".
  write_all(fd, kAnswered + answer);
  close(fd);
  // exit, not _exit: a sanitized build checks the child for leaks too.
  std::exit(0);
}

// Reads the child's answer until it closes the pipe or time runs out.
bool read_answer(int fd, int timeout_seconds, std::string& answer) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char chunk[512];
  for (;;) {
    // The time left is worked out again on every pass, so timeout_seconds bounds the whole read
    // and not each poll: with 5 seconds and 2 already spent, poll waits at most 3000 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file: every write end is closed, so the answer is complete. A read error also
    // ends the read with what was gathered.
    if (n <= 0) return true;
    answer.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string run_in_child(const std::function<std::string()>& work, int timeout_seconds) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
  // What the parent has buffered would otherwise be written twice.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return std::string("cannot start a process: ") + std::strerror(errno);
  }
  if (pid == 0) {
    close(pipe_fds[0]);
    child(pipe_fds[1], work);
  }
  // The parent must drop its own write end, or read would never see end of file while the parent
  // itself still held a writer.
  close(pipe_fds[1]);
  std::string answer;
  const bool finished = read_answer(pipe_fds[0], timeout_seconds, answer);
  close(pipe_fds[0]);
  // The kill is followed by waitpid, so a child that timed out is reaped as well.
  if (!finished) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!finished)
    return "no answer within " + std::to_string(timeout_seconds) + " seconds; stopped";
  if (WIFSIGNALED(status))
    return std::string("stopped by signal ") + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  // A child with no marker, such as work calling exit(3) itself, gives "ended without an answer
  // (exit status 3)"; -1 stands where it did not exit normally.
  if (answer.empty() || answer[0] != kAnswered || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "ended without an answer (exit status " +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
  return answer.substr(1);
}
