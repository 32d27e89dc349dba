// Runs console operations named on the command line, in order, so that end-to-end tests can
// watch their effect on a real terminal. Results go to the file given with --out=FILE (one
// line each), or are printed at the cursor when there is none.
//
//   print:TEXT        print TEXT; \e \b \n \r \\ and \xNN stand for their bytes
//   newline  skip:N  locate:R,C,V  sleep:N
//   col  row          record "col=N" / "row=N"
//   readkey           record "key=" and the hex bytes of readKey
//   readkeys:N        record "keys=" and N waitKey values in hex, space-separated
//   readkey-after-sleep:N   sleepMs(N), then like readkey
//   await-key         wait (at most 10 s) until keyWaiting is true
//   await-input       wait (at most 10 s) until the terminal holds input, reading none of it
//   timed-sleep:N     sleepMs(N), record "elapsed=MS"
//   prompt            a question (promptLine, answerKey), record "line=" and the bytes typed, or
//   "cancelled" wait-key          waitKey, record "waitkey=N" hold              wait for one key,
//   record nothing defer-end         a SIGINT, SIGTERM, SIGQUIT or SIGHUP from now on only asks the
//   program to end timed-col         record "col=N elapsed=MS": the column and how long learning it
//   took

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "console/console.h"
#include "console/console_signals.h"

namespace {

std::string unescape(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes.push_back(text[i]);
      continue;
    }
    const char c = text[++i];
    if (c == 'e') bytes.push_back('\x1b');
    if (c == 'b') bytes.push_back('\b');
    if (c == 'n') bytes.push_back('\n');
    if (c == 'r') bytes.push_back('\r');
    if (c == '\\') bytes.push_back('\\');
    if (c == 'x' && i + 2 < text.size()) {
      bytes.push_back(
          static_cast<char>(std::strtoul(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16)));
      i += 2;
    }
  }
  return bytes;
}

std::string hex(std::string_view bytes) {
  std::string text;
  char digits[4];
  for (const char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
    text += digits;
  }
  return text;
}

int number(std::string_view text) { return std::atoi(std::string(text).c_str()); }

class Results {
 public:
  Results(const std::string& path, mvex::Console& console) : console_(console) {
    if (!path.empty()) file_.open(path, std::ios::app | std::ios::binary);
  }
  void record(const std::string& line) {
    if (file_.is_open()) {
      file_ << line << '\n' << std::flush;
    } else {
      console_.print(line);
    }
  }

 private:
  mvex::Console& console_;
  std::ofstream file_;
};

// Waits for the next key as the terminal pass does (the key descriptor and a key sequence's
// deadline in one wait) and gives it in waitKey form; -1 once no key can come any more (the
// terminal hung up or failed) or the program was asked to end.
int waitKey(mvex::Console& console) {
  for (;;) {
    if (console.stopRequested()) return -1;
    if (const mvex::KeyString key = console.readKey(); !key.empty()) return mvex::waitKeyOf(key);
    const std::optional<mvex::TimePoint> deadline = console.keyDeadline();
    if (console.keyFd() < 0 && !deadline) return -1;
    mvex::EventWait wait;
    wait.watch(mvex::WaitSource::kKeys, console.keyFd());
    wait.until(mvex::WaitDeadline::kKeySequence, deadline);
    (void)wait.run();
  }
}

// Asks a question as the terminal pass does, handing it each key; nothing when no key can come
// before Enter.
std::optional<std::string> promptLine(mvex::Console& console) {
  console.promptLine("");
  for (;;) {
    const int key = waitKey(console);
    if (key < 0) return std::nullopt;
    if (std::optional<std::string> line = console.answerKey(key)) return line;
  }
}

void awaitKey(mvex::Console& console) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!console.keyWaiting() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void run(std::string_view op, mvex::Console& console, Results& results) {
  const size_t colon = op.find(':');
  const std::string_view name = op.substr(0, colon);
  const std::string_view arg = colon == std::string_view::npos ? "" : op.substr(colon + 1);
  if (name == "print") {
    console.print(unescape(arg));
  } else if (name == "newline") {
    console.newLine();
  } else if (name == "skip") {
    console.skipColumns(number(arg));
  } else if (name == "locate") {
    int row = 0, column = 0, cursor = 0;
    if (std::sscanf(std::string(arg).c_str(), "%d,%d,%d", &row, &column, &cursor) == 3) {
      console.locate(row, column, cursor);
    }
  } else if (name == "sleep") {
    console.sleepMs(number(arg));
  } else if (name == "col") {
    results.record("col=" + std::to_string(console.cursorColumn()));
  } else if (name == "row") {
    results.record("row=" + std::to_string(console.cursorRow()));
  } else if (name == "readkey") {
    // As the terminal loop does: a key sequence that came in part is settled at its deadline.
    mvex::KeyString key = console.readKey();
    if (const auto deadline = console.keyDeadline(); key.empty() && deadline) {
      std::this_thread::sleep_until(*deadline);
      key = console.readKey();
    }
    results.record("key=" + hex(key));
  } else if (name == "readkey-after-sleep") {
    console.sleepMs(number(arg));
    results.record("key=" + hex(console.readKey()));
  } else if (name == "readkeys") {
    std::string line = "keys=";
    for (int i = 0; i < number(arg); ++i) {
      char value[16];
      std::snprintf(value, sizeof value, "%s%X", i == 0 ? "" : " ", waitKey(console));
      line += value;
    }
    results.record(line);
  } else if (name == "await-input") {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    (void)::poll(&input, 1, 10000);  // standard input is the terminal the keys come from
  } else if (name == "await-key") {
    awaitKey(console);
  } else if (name == "timed-sleep") {
    const auto start = std::chrono::steady_clock::now();
    console.sleepMs(number(arg));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    results.record(
        "elapsed=" +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  } else if (name == "prompt") {
    const std::optional<std::string> line = promptLine(console);
    results.record(line ? "line=" + *line : "cancelled");
  } else if (name == "wait-key") {
    results.record("waitkey=" + std::to_string(waitKey(console)));
  } else if (name == "hold") {
    (void)waitKey(console);  // any key ends the hold
  } else if (name == "defer-end") {
    mvex::deferEndSignals();
  } else if (name == "timed-col") {
    const auto start = std::chrono::steady_clock::now();
    const int column = console.cursorColumn();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    results.record(
        "col=" + std::to_string(column) + " elapsed=" +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  mvex::ConsoleSession session;
  std::string outPath;
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]).substr(0, 6) == "--out=") {
    outPath = argv[1] + 6;
    first = 2;
  }
  Results results(outPath, session.console());
  for (int i = first; i < argc; ++i) run(argv[i], session.console(), results);
  return 0;
}
