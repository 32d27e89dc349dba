/*
 * Measures what mvexterm's session socket costs. The receive measurement streams a payload over
 * the line to mvexterm with and without one local-socket client reading along, and compares CPU
 * seconds per MiB run by run; the idle measurement samples CPU time and wake-ups of mvexterm with
 * a socket nobody connects to. Each run gets its own directory and Session, started through
 * launchReady, with process samples taken before and after. A failed run leaves kNoValue in its
 * slot, usually with a note, so the report's medians and ratio use only runs that gave a value.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "bench/measurements.h"
#include "bench/payloads.h"
#include "bench/stats.h"
#include "io/unique_fd.h"

namespace mvex::bench {
namespace {

// Bytes in one MiB, for turning the payload size into MiB.
constexpr double kMiB = 1024.0 * 1024.0;
// CPU per MiB received with one client reading over the same session without a socket.
constexpr double kTargetCpuRatio = 1.5;
// A session socket nobody uses must not wake the program.
constexpr double kTargetIdleWakeUps = 0;

/// A client that reads everything the session socket gives, in a thread of its own, until it
/// has `expected` bytes or is stopped.
class ReadingClient {
 public:
  ReadingClient(const std::string& path, size_t expected) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path too long for sun_path, its terminating zero included, or a failed connect leaves the
    // client unconnected, which connected() reports.
    if (path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return;
    }
    // The socket is kept and the reader started only after a successful connect, so the destructor
    // joins a thread only when one runs.
    socket_ = std::move(fd);
    reader_ = std::thread([this, expected] { read(expected); });
  }
  ~ReadingClient() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  bool connected() const { return socket_.valid(); }
  size_t received() const { return received_; }
  /// Sends one byte, so that the test knows the session serves the client once it reached the
  /// line.
  bool ping() const { return ::send(socket_.get(), "!", 1, MSG_NOSIGNAL) == 1; }

 private:
  void read(size_t expected) {
    char piece[65536];
    // The 100 ms poll timeout is what lets stop_ end the loop promptly; recv returning 0 or an
    // error, such as the server closing, ends it too. received_ is atomic because the benchmark
    // thread reads it while this thread counts.
    while (!stop_ && received_ < expected) {
      pollfd entry{socket_.get(), POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      const ssize_t got = ::recv(socket_.get(), piece, sizeof piece, 0);
      if (got <= 0) return;
      received_ += static_cast<size_t>(got);
    }
  }

  UniqueFd socket_;
  std::thread reader_;
  std::atomic<bool> stop_ = false;
  std::atomic<size_t> received_ = 0;
};

// One receive run of `program`, with one reading client when `withClient`: CPU s/MiB.
int receiveOnce(BenchContext& context, const Program& program, bool withClient,
                const std::string& payload, int run, double& cpuPerMiB) {
  Session session;
  const std::string dir = makeRunDir(
      context, std::string("socket-") + (withClient ? "client-" : "none-") + std::to_string(run));
  if (dir.empty()) return EIO;
  Program measured = program;
  // Only the client run gets a socket path, so the other run measures mvexterm without a socket.
  if (withClient) measured.socketPath = dir + "/board.sock";
  if (const int error = launchReady(session, measured, dir); error != 0) return error;
  std::unique_ptr<ReadingClient> client;
  if (withClient) {
    client = std::make_unique<ReadingClient>(measured.socketPath, payload.size());
    // A failed connect and a failed ping both report ECONNREFUSED.
    if (!client->connected() || !client->ping()) return ECONNREFUSED;
    // Served once its byte reached the line: it gets the whole stream.
    const bool served = session.pumpUntil(Clock::now() + std::chrono::seconds(10), [&] {
      return session.lineText().find('!') != std::string::npos;
    });
    if (!served) return ETIMEDOUT;
  }
  ProcessSample before;
  ProcessSample after;
  // The first sample is taken after setup, so launching and connecting are not counted; markScreen
  // makes waitForScreen find kEndMarker only in this payload's output.
  if (const int error = sampleProcess(session.child().pid(), before); error != 0) return error;
  session.markScreen();
  session.sendToLine(payload);
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  // The end marker on the screen means mvexterm has shown the payload; with a client the run also
  // waits, within the same 120 s, until the client has payload.size() bytes.
  bool done = session.waitForScreen(kEndMarker, deadline);
  if (done && client) {
    done = session.pumpUntil(deadline, [&] { return client->received() >= payload.size(); });
  }
  // Sampled before stop, which ends the process. A timeout is reported ahead of a sampling error.
  const int sampled = sampleProcess(session.child().pid(), after);
  session.stop(2000);
  if (!done) return ETIMEDOUT;
  if (sampled != 0) return sampled;
  // For example 0.5 s of CPU for a 4 MiB payload gives 0.125 s/MiB.
  cpuPerMiB = static_cast<double>(after.cpuNs - before.cpuNs) / 1e9 /
              (static_cast<double>(payload.size()) / kMiB);
  return 0;
}

void measureSocketReceive(BenchContext& context) {
  const std::string payload = printableLines(context.receiveBytes);
  std::vector<double> without(static_cast<size_t>(context.runs), kNoValue);
  std::vector<double> with = without;
  for (int run = 0; run < context.runs; ++run) {
    // Alternating, and the order rotated, spreads any drift of the machine over both.
    for (int k = 0; k < 2; ++k) {
      // Run 0 measures without then with a client, run 1 with then without, and so on.
      const bool withClient = ((k + run) % 2) == 1;
      double cpu = kNoValue;
      const int error = receiveOnce(context, context.mvexterm, withClient, payload, run, cpu);
      if (error != 0) {
        noteFailure(context, "socket receive", withClient ? "mvexterm, 1 client" : "mvexterm",
                    error);
        continue;
      }
      (withClient ? with : without)[static_cast<size_t>(run)] = cpu;
    }
  }
  context.report.addRuns("socket", "mvexterm", "receive CPU s/MiB", without);
  context.report.addRuns("socket", "mvexterm, 1 client", "receive CPU s/MiB", with);
  // The ratio comes from the two per-run vectors, and its target is at most 1.5.
  setTarget(context.report.addValue("socket", "mvexterm, 1 client", "CPU/MiB ratio to no socket",
                                    pairedRatio(with, without)),
            Bound::kAtMost, kTargetCpuRatio);
}

void measureSocketIdle(BenchContext& context) {
  std::vector<double> cpu(static_cast<size_t>(context.runs), kNoValue);
  std::vector<double> wakeUps = cpu;
  for (int run = 0; run < context.runs; ++run) {
    Session session;
    const std::string dir = makeRunDir(context, "socket-idle-" + std::to_string(run));
    Program measured = context.mvexterm;
    measured.socketPath = dir + "/board.sock";
    if (const int error = launchReady(session, measured, dir); error != 0) {
      noteFailure(context, "socket idle", "mvexterm", error);
      continue;
    }
    ProcessSample before;
    ProcessSample after;
    // A failed first sample leaves the run's slots kNoValue, without a note.
    if (sampleProcess(session.child().pid(), before) != 0) continue;
    const auto start = Clock::now();
    // Sleeps instead of pumping, so the benchmark reads nothing from mvexterm meanwhile; the
    // seconds are measured rather than assumed because a sleep can overrun.
    std::this_thread::sleep_for(std::chrono::seconds(context.idleSeconds));
    const double seconds = secondsBetween(start, Clock::now());
    if (sampleProcess(session.child().pid(), after) == 0) {
      // CPU seconds per wall second, times 100, is percent of one core: 0.02 s over 10 s gives
      // 0.2.
      cpu[static_cast<size_t>(run)] =
          static_cast<double>(after.cpuNs - before.cpuNs) / 1e9 / seconds * 100;
      wakeUps[static_cast<size_t>(run)] =
          static_cast<double>(after.wakeUps - before.wakeUps) / seconds;
    }
    session.stop(2000);
  }
  context.report.addRuns("socket", "mvexterm, no client", "idle CPU % of one core", cpu);
  // With a limit of 0 under kAtMost, any wake-up at all is a miss.
  setTarget(context.report.addRuns("socket", "mvexterm, no client", "idle wake-ups/s", wakeUps),
            Bound::kAtMost, kTargetIdleWakeUps);
}

}  // namespace

// Receive runs all come before idle runs.
void measureSocket(BenchContext& context) {
  measureSocketReceive(context);
  measureSocketIdle(context);
}

}  // namespace mvex::bench
