/*
 * Starts `program` with `options` and reads the first line it writes to standard output as a path,
 * within ten seconds; the destructor sends that process SIGTERM and reaps it.
 */
#include "tests/harness/board_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace mvex::harness {

BoardProcess::BoardProcess(const std::string& program, const std::vector<std::string>& options) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  std::vector<std::string> words{program};
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // The argv pointers point into `words`, which must live until execv copies them in the child.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  out_.reset(out[0]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char c = 0;
  std::string path;
  // Reads one byte at a time up to the newline; at the end of output, on timeout or when fork
  // failed, path_ keeps no partial line.
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{out_.get(), POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    if (::read(out_.get(), &c, 1) != 1) break;
    if (c == '\n') {
      path_ = path;
      break;
    }
    path += c;
  }
}

BoardProcess::~BoardProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace mvex::harness
