/*
 * Helpers every measurement uses: picking the programs run side by side, making a fresh folder per
 * run, launching a program on a session's line (directly or behind a local ser2net) and waiting
 * until it relays, driving mvexterm's menu, and noting failures in the report. Both launchReady
 * forms open the session first and then share startReady, which gives one 10-second deadline to
 * starting, settling and becoming ready.
 */
#include "bench/bench_context.h"

#include <errno.h>
#include <string.h>

#include <filesystem>
#include <system_error>

namespace mvex::bench {

// mvexterm comes first and the peers follow, with a copy of mvexterm marked viaSer2net appended
// only when a ser2net path is set.
std::vector<Program> sideBySide(const BenchContext& context) {
  std::vector<Program> programs = {context.mvexterm};
  programs.insert(programs.end(), context.peers.begin(), context.peers.end());
  if (!context.ser2netPath.empty()) {
    Program network = context.mvexterm;
    network.viaSer2net = true;
    network.label = "mvexterm ser2net";
    programs.push_back(network);
  }
  return programs;
}

std::string makeRunDir(BenchContext& context, const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(context.workDir) / name;
  std::error_code error;
  // Whatever an earlier run left there is removed first; if that fails, create_directories finds
  // the folder still present, returns false, and the empty result signals failure.
  std::filesystem::remove_all(path, error);
  if (!std::filesystem::create_directories(path, error)) return {};
  return path.string();
}

namespace {

// Starts `program` on `port` and waits until it relays; the session's pseudo-terminals are open.
int startReady(Session& session, const Program& program, const std::string& port,
               const std::string& directory) {
  if (const int error = session.start(commandLine(program, port), directory); error != 0) {
    return error;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // Waiting stops early when the slave turns raw, the child ends, or mvexterm prints that it
  // cannot open the port.
  const bool settled = session.pumpUntil(deadline, [&] {
    return slaveIsRaw(session.line()) || session.child().poll() ||
           session.screen().find(kCannotOpen) != std::string::npos;
  });
  // Only the cannot-open text gives ENOTSUP; an ended child or a raw slave falls through to
  // waitReady under the same deadline.
  if (settled && session.screen().find(kCannotOpen) != std::string::npos) {
    session.stop(500);
    return ENOTSUP;
  }
  if (session.waitReady(deadline)) return 0;
  session.stop(500);
  return ETIMEDOUT;
}

}  // namespace

int launchReady(Session& session, const Program& program, const std::string& directory) {
  if (const int error = session.open(); error != 0) return error;
  return startReady(session, program, session.linePath(), directory);
}

int launchReady(BenchContext& context, Session& session, Ser2netServer& relay,
                const Program& program, const std::string& directory) {
  if (!program.viaSer2net) return launchReady(session, program, directory);
  // A program meant for ser2net cannot run when no ser2net was found.
  if (context.ser2netPath.empty()) return ENOENT;
  if (const int error = session.open(); error != 0) return error;
  if (const int error = relay.start(context.ser2netPath, session.linePath(), directory);
      error != 0) {
    return error;
  }
  // The program is given the relay's network port instead of the pseudo-terminal's path.
  return startReady(session, program, relay.portSpec(), directory);
}

bool openMenuChoice(Session& session, char choice, const std::string& question) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  session.markScreen();
  // The board's prompt is sent down the line first, and the Esc that opens the menu is typed only
  // once mvexterm shows that prompt.
  session.sendToLine("> ");
  if (!session.waitForScreen("> ", deadline)) return false;
  session.markScreen();
  if (session.type("\x1b") != 0) return false;
  if (!session.waitForScreen("[[[ Load Dump Quit ]]] ", deadline)) return false;
  session.markScreen();
  if (session.type(std::string(1, choice)) != 0) return false;
  return session.waitForScreen(question, deadline);
}

void noteFailure(BenchContext& context, const std::string& what, const std::string& program,
                 int error) {
  context.report.note(what + " failed for " + program + ": " + strerror(error));
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace mvex::bench
