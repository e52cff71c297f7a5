/*
 * Reads Linux /proc files with plain streams, directory listings and readlink; a file that cannot
 * be opened or read counts as absent, so each function returns an empty, zero, -1 or false answer
 * instead of an error.
 */
#include "proc_info.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace harness {

std::vector<pid_t> ChildrenRunning(pid_t parent,
                                   const std::string& program_name) {
  std::vector<pid_t> found;
  // A child is listed under the thread that created it, so every task's children file is read, not
  // only the main thread's.
  const std::string task_dir = "/proc/" + std::to_string(parent) + "/task";
  DIR* tasks = opendir(task_dir.c_str());
  if (tasks == nullptr) {
    return found;
  }
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') {
      continue;
    }
    std::ifstream children(task_dir + "/" + task->d_name + "/children");
    pid_t child = 0;
    while (children >> child) {
      char exe[4096];
      const std::string link = "/proc/" + std::to_string(child) + "/exe";
      // readlink does not add a terminator, so the returned length bounds the copy; a child whose
      // link cannot be read is skipped.
      const ssize_t length = readlink(link.c_str(), exe, sizeof(exe) - 1);
      if (length <= 0) {
        continue;
      }
      const std::string path(exe, static_cast<size_t>(length));
      // Compares the base name after the last slash; with no slash, rfind gives npos and npos + 1
      // wraps to 0, which keeps the whole path.
      if (path.substr(path.rfind('/') + 1) == program_name) {
        found.push_back(child);
      }
    }
  }
  closedir(tasks);
  return found;
}

int64_t RunTimeNs(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  int64_t ns = -1;
  // The first schedstat field is the running time; when the file cannot be opened the read does
  // nothing and -1 is kept.
  schedstat >> ns;
  return ns;
}

int64_t OwnThreadsRunTimeNs(const std::string& thread_name) {
  int64_t ns = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    return 0;
  }
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream comm(task + "/comm");
    std::string name;
    // getline drops the newline that ends comm.
    std::getline(comm, name);
    if (name != thread_name) {
      continue;
    }
    std::ifstream schedstat(task + "/schedstat");
    int64_t task_ns = 0;
    if (schedstat >> task_ns) {
      ns += task_ns;
    }
  }
  closedir(tasks);
  return ns;
}

bool HoldsDescriptor(pid_t pid, int fd) {
  const std::string link =
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  char target[16];
  // Only success counts; the possibly truncated target is never read.
  return readlink(link.c_str(), target, sizeof(target)) > 0;
}

bool IsAlive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string content((std::istreambuf_iterator<char>(stat)),
                            std::istreambuf_iterator<char>());
  // The state follows the command name, which is in parentheses.
  const size_t close = content.rfind(')');
  // rfind finds the last ')', since the command name may itself hold one; the state letter is two
  // bytes on, past a space, and Z and X mean zombie and dead.
  return close != std::string::npos && close + 2 < content.size() &&
         content[close + 2] != 'Z' && content[close + 2] != 'X';
}

}  // namespace harness
