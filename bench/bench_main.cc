// mvexbench: measures mvexterm, picocom and tio as whole processes on pseudo-terminals and prints
// one table with the targets mvexterm must meet; writes the same figures as JSON.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/measurements.h"

namespace {

using mvex::bench::BenchContext;
using mvex::bench::Program;
using mvex::bench::ProgramKind;

// Printed on standard error, with exit status 2, whenever the command line does not parse.
constexpr const char* kUsage =
    "usage: mvexbench --mvexterm PATH [--picocom PATH] [--tio PATH] [--ser2net PATH] [--runs N]\n"
    "                 [--json PATH] [--quick]\n"
    "                 [--only receive,idle,latency,upload,dump,startup,reconnect,socket]\n"
    "picocom, tio and ser2net are looked up in PATH (and /usr/sbin) when not given; without\n"
    "ser2net the figures over a network port are left out. --quick shrinks every measurement\n"
    "for a fast trial (its figures are not comparable with a full run). The figures with\n"
    "every run's values go to the --json file when one is given.\n";

// Finds `name` in PATH, or else in /usr/sbin, which is not in every user's PATH.
std::string findProgram(const std::string& name) {
  std::string path = mvex::bench::findOnPath(name);
  // Falls back to /usr/sbin only when PATH has no match and that file is executable.
  if (path.empty() && access(("/usr/sbin/" + name).c_str(), X_OK) == 0) path = "/usr/sbin/" + name;
  return path;
}

struct Options {
  std::string mvexterm;
  // The defaults are looked up when Options is built: picocom and tio only in PATH, ser2net in
  // PATH and then /usr/sbin; a flag given on the command line replaces them.
  std::string picocom = mvex::bench::findOnPath("picocom");
  std::string tio = mvex::bench::findOnPath("tio");
  std::string ser2net = findProgram("ser2net");
  std::string json;  // empty: the table only
  std::set<std::string> only;
  int runs = 5;
  bool quick = false;
};

// Reads the command line into `options`; false (after a message) when it is not valid.
bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // A flag that takes a value but comes last falls to the final else and fails the parse.
    const bool hasValue = i + 1 < argc;
    if (flag == "--quick") {
      options.quick = true;
    } else if (hasValue && flag == "--mvexterm") {
      options.mvexterm = argv[++i];
    } else if (hasValue && flag == "--picocom") {
      options.picocom = argv[++i];
    } else if (hasValue && flag == "--tio") {
      options.tio = argv[++i];
    } else if (hasValue && flag == "--ser2net") {
      options.ser2net = argv[++i];
    } else if (hasValue && flag == "--json") {
      options.json = argv[++i];
    } else if (hasValue && flag == "--runs") {
      char* end = nullptr;
      const long runs = std::strtol(argv[++i], &end, 10);
      // The number must use the whole argument and lie in 1..100; an empty value parses as 0 and
      // is rejected as well.
      if (*end != '\0' || runs < 1 || runs > 100) return false;
      options.runs = static_cast<int>(runs);
    } else if (hasValue && flag == "--only") {
      // Names are split on commas and not checked; an unknown name selects nothing, and repeated
      // --only flags add to the set.
      std::istringstream names(argv[++i]);
      std::string name;
      while (std::getline(names, name, ',')) options.only.insert(name);
    } else {
      return false;
    }
  }
  // --mvexterm is the only required flag.
  return !options.mvexterm.empty();
}

void addPeer(BenchContext& context, ProgramKind kind, const std::string& label,
             const std::string& path) {
  if (path.empty()) {
    context.report.note(label + " not found: its figures and the ratios to it are missing");
    return;
  }
  context.peers.push_back({kind, label, path, 0});
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // mkdtemp writes the folder's name over the XXXXXX, so the buffer must be a writable array.
  char scratch[] = "/tmp/mvexbench.XXXXXX";
  if (mkdtemp(scratch) == nullptr) {
    std::perror("mvexbench: scratch folder");
    return 1;
  }
  BenchContext context;
  context.workDir = scratch;
  context.runs = options.runs;
  // Made absolute because each child changes into its own run folder before exec, where a relative
  // path would no longer resolve.
  context.mvexterm = {ProgramKind::kMvexterm, "mvexterm",
                      std::filesystem::absolute(options.mvexterm).string(), 20};
  addPeer(context, ProgramKind::kPicocom, "picocom", options.picocom);
  addPeer(context, ProgramKind::kTio, "tio", options.tio);
  context.catPath = mvex::bench::findOnPath("cat");
  context.ser2netPath = options.ser2net;
  if (options.ser2net.empty()) {
    context.report.note("ser2net not found: the figures over a network port are missing");
  }
  // Ratios are taken to each peer that was found and to cat.
  std::vector<std::string> ratioPeers;
  for (const auto& peer : context.peers) ratioPeers.push_back(peer.label);
  ratioPeers.push_back("cat");
  context.report.setPeers(ratioPeers);
  // With --quick and 5 runs this gives 256 KiB received, 128 KiB dumped, 2 idle seconds, 100
  // latency samples and 400 upload bytes.
  if (options.quick) {
    context.receiveBytes = 256u << 10;
    context.dumpBytes = 128u << 10;
    context.idleSeconds = 2;
    context.latencySamples = 20 * options.runs;
    context.uploadBytes = 400;
    context.report.note("--quick: reduced sizes, figures are not comparable with a full run");
  }
  const auto wanted = [&](const char* name) {
    // An empty --only set selects every measurement.
    return options.only.empty() || options.only.count(name) != 0;
  };
  const struct {
    const char* name;
    void (*measure)(BenchContext&);
  } kMeasurements[] = {
      {"startup", mvex::bench::measureStartUp},     {"receive", mvex::bench::measureReceive},
      {"dump", mvex::bench::measureDump},           {"latency", mvex::bench::measureLatency},
      {"upload", mvex::bench::measureUpload},       {"idle", mvex::bench::measureIdle},
      {"reconnect", mvex::bench::measureReconnect}, {"socket", mvex::bench::measureSocket},
  };
  // Measurements run in this table's order, whatever order --only named them in.
  for (const auto& m : kMeasurements) {
    if (!wanted(m.name)) continue;
    std::cerr << "mvexbench: " << m.name << "...\n";
    m.measure(context);
  }
  context.report.printTable(std::cout);
  // A failed JSON write is reported but does not change the exit status.
  if (const int error = options.json.empty() ? 0 : context.report.writeJson(options.json);
      error != 0) {
    std::cerr << "mvexbench: cannot write " << options.json << ": " << std::strerror(error) << "\n";
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  // Exit 3 when any figure misses its target, 0 otherwise; 1 and 2 are used earlier for a
  // scratch-folder failure and a bad command line.
  return context.report.misses() == 0 ? 0 : 3;
}
