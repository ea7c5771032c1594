#pragma once
// Runs a program as a child process under an address-space limit (as
// `ulimit -v` does), with its standard output and error going to files.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kardelo::testing {

struct LimitedRunResult {
  int Status = -1;  // the exit status; -1 when it ended by a signal
  int Signal = 0;   // the signal that ended it, or 0
};

// Runs `program` with `args`; `addressBytes` 0 leaves the limit as it is.
// `environment` ("NAME=value" each) is added to this process's.
inline LimitedRunResult RunLimited(const std::string& program, const std::vector<std::string>& args, rlim_t addressBytes,
                                   const std::string& stdoutPath, const std::string& stderrPath,
                                   const std::vector<std::string>& environment = {}) {
  std::vector<char*> argv;
  std::string name = program;
  std::vector<std::string> copies = args;
  argv.push_back(name.data());
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> added = environment;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (std::string& e : added) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // Only calls that are safe between fork and exec.
    if (addressBytes > 0) {
      rlimit limit{addressBytes, addressBytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(127);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  LimitedRunResult result;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return result;
  if (WIFEXITED(status)) result.Status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}

}  // namespace kardelo::testing
