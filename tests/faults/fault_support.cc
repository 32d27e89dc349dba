/*
 * Reads process facts from /proc and drives mvexterm through a shell on a real terminal for the
 * fault tests. statFields splits a process's stat line after its command name, and processesWith
 * scans every numeric /proc entry with it, which gives the group and session queries. FaultSession
 * builds a shell command that holds mvexterm until "go" is typed, so the terminal's settings are
 * captured first. Its helpers each wait for screen text, and tests call them in the order go(),
 * boardPrompt(), then openMenu() or choose(). SmallDisk mounts a size-limited tmpfs on a fresh
 * temporary directory and detaches it on destruction.
 */
#include "tests/faults/fault_support.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "tests/harness/file_text.h"
#include "tests/harness/paths.h"
#include "tests/harness/test_support.h"

namespace mvex::faults {
namespace {

/// The fields of /proc/PID/stat after the command name: [0] is the state, [1] the parent,
/// [2] the process group, [3] the session, ... Empty when the process is gone.
std::vector<std::string> statFields(pid_t pid) {
  const auto stat = harness::readFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return {};
  // The command name is in parentheses and may itself hold spaces or ')', so the last ')' ends it.
  const size_t nameEnd = stat->rfind(')');
  if (nameEnd == std::string::npos) return {};
  std::istringstream rest(stat->substr(nameEnd + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

/// Live processes whose stat field `index` (as statFields counts) equals `value`.
std::vector<pid_t> processesWith(size_t index, pid_t value) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Only names that are all digits are processes; entries such as "self" are skipped.
    if (end == entry->d_name || *end != '\0') continue;
    const auto fields = statFields(static_cast<pid_t>(pid));
    // A process that ended between readdir and the read gives no fields and is skipped, as are
    // zombies.
    if (fields.size() <= index || fields[0] == "Z") continue;
    // The value is compared as decimal text against the field.
    if (fields[index] == std::to_string(value)) found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return found;
}

}  // namespace

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string settingsText(const termios& t) {
  std::ostringstream text;
  // std::hex stays set on the stream, so the control characters after "cc=" print in hex too.
  text << std::hex << "iflag=" << t.c_iflag << " oflag=" << t.c_oflag << " cflag=" << t.c_cflag
       << " lflag=" << t.c_lflag << " cc=";
  for (const cc_t c : t.c_cc) text << static_cast<int>(c) << ',';
  return text.str();
}

std::optional<double> cpuSeconds(pid_t pid) {
  const auto fields = statFields(pid);
  // utime and stime are fields 14 and 15 of the whole line, 11 and 12 after the name.
  if (fields.size() < 13) return std::nullopt;
  const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
  // Clock ticks become seconds; for example, 250 ticks at 100 per second give 2.5 s.
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> groupMembers(pid_t group) { return processesWith(2, group); }

std::vector<pid_t> sessionMembers(pid_t session) { return processesWith(3, session); }

std::string processName(pid_t pid) {
  auto name = harness::readFile("/proc/" + std::to_string(pid) + "/comm");
  if (!name) return "";
  if (name->ends_with('\n')) name->pop_back();
  return *name;
}

// For example, with a timeout of 5 s, a first process taking 3 s leaves 2 s for the rest; once the
// time is spent, later waits get zero.
std::vector<pid_t> survivors(const std::vector<pid_t>& pids, milliseconds timeout) {
  std::vector<pid_t> left;
  for (const pid_t pid : pids) {
    // Each wait uses what is left of the one deadline.
    const auto start = std::chrono::steady_clock::now();
    if (!harness::waitProcessGone(pid, timeout)) left.push_back(pid);
    timeout -= std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    if (timeout < milliseconds(0)) timeout = milliseconds(0);
  }
  return left;
}

FaultSession::FaultSession(std::vector<std::string> arguments, Starter starter,
                           harness::SessionOptions base, const ShellSetup& setup) {
  // kExec runs setup.before, waits for a line, and then execs mvexterm with its redirections,
  // keeping the shell's pid. The other script turns on job control so mvexterm is its own
  // foreground job. It traps INT and QUIT to a no-op so the shell survives those keys, prints
  // "ended $?", and stays at `read done`.
  const std::string script =
      starter == Starter::kExec
          ? setup.before + " read go; exec \"$0\" \"$@\" " + setup.redirections
          : "set -m; trap : INT QUIT; read go; \"$0\" \"$@\"; echo \"ended $?\"; read done";
  // With sh -c, the word after the script is $0 and the rest are $@, so "$0" "$@" is mvexterm's
  // path, the board device, then `arguments`.
  base.argv = {harness::kShellPath, "-c", script, MVEX_EXTERM_PATH, board.devicePath()};
  base.argv.insert(base.argv.end(), arguments.begin(), arguments.end());
  screen = std::make_unique<harness::ScreenSession>(base);
  // The settings are read while the shell waits at `read go`, before mvexterm has run.
  found = screen->terminalSettings();
}

bool FaultSession::start() {
  if (!board.ok() || !screen->started()) return false;
  // This line answers the shell's `read go`.
  screen->type("go\n");
  return screen->waitForText("Press Esc");
}

bool FaultSession::go() {
  const termios raw = board.lineSettings();
  if (!start()) return false;
  // The banner comes before the port is opened, and opening it discards what waits on the
  // line: the board speaks only once mvexterm has applied its own line settings.
  return screen->waitFor([&] { return !sameSettings(raw, board.lineSettings()); });
}

bool FaultSession::boardPrompt() {
  board.send("> ");
  // ends_with keeps a prompt shown earlier from counting.
  return screen->waitFor([this] { return screen->output().ends_with("> "); });
}

bool FaultSession::openMenu(const std::string& text) {
  screen->pressEsc();
  return screen->waitFor([&] { return screen->output().ends_with(text); });
}

bool FaultSession::choose(char choice, const std::string& question, const std::string& name) {
  if (!openMenu("[[[ Load Dump Quit ]]] ")) return false;
  screen->type(std::string(1, choice));
  if (!screen->waitForText(question)) return false;
  screen->type(name);
  screen->pressEnter();
  return true;
}

pid_t FaultSession::externPid() const {
  for (const pid_t pid : sessionMembers(screen->pid())) {
    if (processName(pid) == "mvexterm") return pid;
  }
  return -1;
}

int FaultSession::quit() {
  if (!openMenu("Quit ]]] ")) return -1;
  screen->type("q");
  const int status = screen->waitExit();
  // A process ended by a signal is not WIFEXITED, so it yields -1, as does a failed wait.
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FaultSession::settingsReport() const {
  return "before: " + settingsText(found) + "\nafter:  " + settingsText(screen->terminalSettings());
}

double cpuShare(FaultSession& session, milliseconds duration) {
  const pid_t pid = session.externPid();
  const auto before = cpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  session.screen->pump(duration);
  const auto after = cpuSeconds(pid);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // The checks come after the pump, so the full duration passes even when the process is gone. For
  // example, 0.3 s of CPU over 1.5 s gives 0.2.
  if (pid <= 0 || !before || !after) return -1;
  return (*after - *before) / elapsed.count();
}

SmallDisk::SmallDisk(size_t bytes) {
  std::string pattern = "/tmp/mvex-disk-XXXXXX";
  if (const char* tmp = ::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
    pattern = std::string(tmp) + "/mvex-disk-XXXXXX";
  }
  // mkdtemp fills in the X's inside `pattern` itself, so `pattern` then names the new directory.
  if (::mkdtemp(pattern.data()) == nullptr) {
    // dir_ stays empty, so the destructor removes nothing.
    refusal_ = std::string("no directory: ") + std::strerror(errno);
    return;
  }
  dir_ = pattern;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  // The size option caps the tmpfs. A refused mount leaves mounted_ false, so ok() reports it, but
  // dir_ is set, so the directory is still removed.
  if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    refusal_ = std::string("mount refused: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  // Detaching drops the tmpfs with everything in it; the empty directory goes after it.
  if (mounted_) (void)::umount2(dir_.c_str(), MNT_DETACH);
  if (!dir_.empty()) (void)::rmdir(dir_.c_str());
}

}  // namespace mvex::faults
