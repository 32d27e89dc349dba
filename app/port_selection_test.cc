/*
 * Tests port selection. openChannel is driven through a recording opener instead of real devices,
 * so each test can check which ports were tried, in what order and at what rate. openNetworkLine
 * runs against real loopback sockets and checks each failure's one-line reason. The tests also
 * check the rate networkRate reads from the baud text and the lines connectedText and settingsText
 * build.
 */
#include "app/port_selection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/start_up.h"
#include "serial/test_socket.h"

namespace mvex {
namespace {

/// Records every port tried, as its device name and rate ("COM1: 9600"); the port whose record
/// starts with `opens` opens.
struct RecordingOpener {
  // The opener returns `failureResult` for every port whose record does not start with
  // `opensPrefix`.
  explicit RecordingOpener(std::string opensPrefix,
                           ErrorNumber failureResult = ErrorNumber::kCannotOpen)
      : opens(std::move(opensPrefix)), failure(failureResult) {}
  std::string opens;
  ErrorNumber failure;
  std::vector<std::string> tried;
  // The lambda captures `this`, so the recorder must outlive every call to the opener it returns;
  // each test keeps it in scope for that.
  PortOpener opener() {
    return [this](const PortSpec& portSpec) {
      const std::string text = portSpec.deviceName + " " + std::to_string(portSpec.baudRate);
      tried.push_back(text);
      // An empty prefix opens nothing, because rfind of "" at 0 would match every record. The
      // records show that deviceName carries the colon, so "COM2:" matches "COM2: 9600".
      return !opens.empty() && text.rfind(opens, 0) == 0 ? ErrorNumber::kSuccess : failure;
    };
  }
};

// portSettingsFor reads `baud` before it is moved into baudText; swapping these two lines would
// parse a moved-from string.
AppState settings(std::string port, std::string baud) {
  AppState app;
  app.portSettings = portSettingsFor(baud);
  app.baudText = std::move(baud);
  setPortName(app, std::move(port));
  return app;
}

// The last row shows that when nothing opens, all four are tried, the last failure is returned and
// portName is left on COM4.
TEST(PortSelectionTest, ProbesComOneToFourInOrderUntilOneOpens) {
  const struct {
    std::string opens;
    std::vector<std::string> tried;
    ErrorNumber status;
    std::string portName;
  } kCases[] = {
      {"COM1:", {"COM1: 9600"}, ErrorNumber::kSuccess, "COM1"},
      {"COM2:", {"COM1: 9600", "COM2: 9600"}, ErrorNumber::kSuccess, "COM2"},
      {"",
       {"COM1: 9600", "COM2: 9600", "COM3: 9600", "COM4: 9600"},
       ErrorNumber::kCannotOpen,
       "COM4"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.opens);
    RecordingOpener recorder(c.opens);
    AppState app = settings("", "9600");
    EXPECT_EQ(c.status, openChannel(app, recorder.opener()));
    EXPECT_EQ(c.tried, recorder.tried);
    EXPECT_EQ(c.portName, app.portName);
  }
}

// A named port that fails gets no probe afterwards: one record, and the name unchanged.
TEST(PortSelectionTest, NamedPortIsTriedOnceWithoutProbe) {
  RecordingOpener recorder("nothing opens");
  AppState app = settings("COM2", "19200");
  EXPECT_EQ(ErrorNumber::kCannotOpen, openChannel(app, recorder.opener()));
  EXPECT_EQ(std::vector<std::string>{"COM2: 19200"}, recorder.tried);
  EXPECT_EQ("COM2", app.portName);
}

// Every pair fails before the opener is called. "fast" is no rate, with or without a name, and
// "COMx" is a name that cannot be read.
TEST(PortSelectionTest, ARateOrNameThatCannotBeReadOpensNothing) {
  for (const auto& [port, baud] :
       {std::pair{"", "fast"}, std::pair{"COM2", "fast"}, std::pair{"COMx", "9600"}}) {
    SCOPED_TRACE(std::string(port) + " " + baud);
    RecordingOpener recorder("");
    AppState app = settings(port, baud);
    EXPECT_EQ(ErrorNumber::kBadCall, openChannel(app, recorder.opener()));
    EXPECT_TRUE(recorder.tried.empty());
  }
}

// A network name does not change how the baud text is read; text that is no number gives nothing.
TEST(PortSelectionTest, NetworkRateIsTheBaudTextReadAsForADevice) {
  const struct {
    std::string baud;
    std::optional<int32_t> rate;
  } kCases[] = {{"9600", 9600}, {"115200", 115200}, {"300", 300}, {"fast", std::nullopt}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.baud);
    EXPECT_EQ(c.rate, networkRate(settings("tcp://board:4001", c.baud)));
  }
}

// The last row shows that a bad rate's reason starts with the baud text, not with the line's name.
TEST(PortSelectionTest, NetworkLineThatDoesNotOpenGivesOneReasonLineWithItsName) {
  // Both the rfc2217 and tcp rows use the same loopback port, which gives "connection refused".
  const std::string unused = unusedLoopbackPort();
  const struct {
    std::string name;
    std::string baud;
    std::string reason;
  } kCases[] = {
      {"rfc2217://127.0.0.1:" + unused, "9600",
       "rfc2217://127.0.0.1:" + unused + ": connection refused"},
      {"tcp://127.0.0.1:" + unused, "9600", "tcp://127.0.0.1:" + unused + ": connection refused"},
      {"tcp://no-board.invalid:4001", "9600", "tcp://no-board.invalid:4001: no such host"},
      {"unix:/nonexistent/board.sock", "9600",
       "unix:/nonexistent/board.sock: no such file or directory"},
      {"tcp://board", "9600",
       "tcp://board: not a network address of the form rfc2217://HOST:PORT, tcp://HOST:PORT or "
       "unix:PATH"},
      {"tcp://127.0.0.1:" + unused, "fast", "fast: not a rate (a number of baud, such as 9600)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    NetworkLine line;
    // The AppState is a temporary, but the call only borrows it through a const reference for the
    // full expression.
    const OpenResult opened = openNetworkLine(settings(c.name, c.baud), line);
    EXPECT_EQ(ErrorNumber::kCannotOpen, opened.status);
    EXPECT_EQ(c.reason, opened.reason);
    // Every kind of failure leaves the line closed.
    EXPECT_FALSE(line.isOpen());
  }
}

TEST(PortSelectionTest, NetworkLineOpensToAListeningServer) {
  TestListener listener;
  ASSERT_TRUE(listenOnLoopback(listener));
  NetworkLine line;
  const OpenResult opened =
      openNetworkLine(settings("TCP://127.0.0.1:" + listener.port, "9600"), line);
  EXPECT_EQ(ErrorNumber::kSuccess, opened.status);
  EXPECT_EQ("", opened.reason);
  EXPECT_TRUE(line.isOpen());
  // Accepting on the listener confirms that the server side saw the connection, not only that the
  // line reports itself open.
  EXPECT_TRUE(acceptWithin(listener).valid());
}

}  // namespace
}  // namespace mvex

namespace mvex {
namespace {

// A node equal to the name adds nothing in brackets, and an empty description then leaves no
// brackets at all.
TEST(ConnectedTextTest, NamesTheLineWhatItIsAndItsSettings) {
  const struct {
    std::string name, node, description, line;
  } kCases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART, serial A1B2C3",
       "Connected: /dev/ttyUSB0 (FT232R USB UART, serial A1B2C3) at 9600 8N1."},
      {"/dev/serial/by-id/usb-FTDI_X-if00-port0", "/dev/ttyUSB0", "FT232R USB UART",
       "Connected: /dev/serial/by-id/usb-FTDI_X-if00-port0 (/dev/ttyUSB0, FT232R USB UART) at "
       "9600 8N1."},
      {"COM1", "/dev/ttyS0", "serial device",
       "Connected: COM1 (/dev/ttyS0, serial device) at 9600 8N1."},
      {"/dev/pts/4", "/dev/pts/4", "", "Connected: /dev/pts/4 at 9600 8N1."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line, connectedText(c.name, c.node, c.description, "9600 8N1"));
  }
  PortSpec portSpec;
  // ASSERT ends the test if parsing fails, since settingsText of an unparsed spec would prove
  // nothing. The spec gives parity before data bits, and the text gives them as 7E2.
  ASSERT_EQ(ErrorNumber::kSuccess, parsePortSpec("COM1:19200,E,7,2", portSpec));
  EXPECT_EQ("19200 7E2", settingsText(portSpec));
  ASSERT_EQ(ErrorNumber::kSuccess, parsePortSpec("COM1:9600,N,8,1", portSpec));
  EXPECT_EQ("9600 8N1", settingsText(portSpec));
}

}  // namespace
}  // namespace mvex
