/*
 * Checks TelnetClient against byte sequences written as the RFCs write them: the opening requests,
 * how received bytes split into data and replies, the line settings at several rates, a refused
 * and a late-accepted COM-PORT-OPTION, outgoing encoding, and that cutting one stream at any two
 * points changes nothing. Results are compared as hex text, so a failure shows each byte. Most
 * tests call start first, so that the client's own options count as asked, as in a real session.
 */
#include "serial/telnet_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

namespace mvex {
namespace {

// Bytes written as numbers, so that a table shows the protocol as it stands in the RFCs.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Each byte becomes two hex digits and a space; the buffer holds those three characters and the
// terminating NUL.
std::string hex(const std::string& text) {
  std::string out;
  char digits[4];
  for (unsigned char c : text) {
    std::snprintf(digits, sizeof digits, "%02X ", c);
    out += digits;
  }
  return out;
}

// IAC SB COM-PORT-OPTION <request> <value...> IAC SE
std::string comPort(std::initializer_list<int> requestAndValue) {
  // Unlike the client's appendSubnegotiation, this does not double 0xFF, so callers write any
  // doubled byte in the value themselves.
  std::string out = bytes({255, 250, 44});
  out += bytes(requestAndValue);
  return out + bytes({255, 240});
}

// What the client sends once the server takes COM-PORT-OPTION, for 9600 baud.
std::string settingsAt9600() {
  // 9600 is 0x00002580, followed by 8 data bits, parity 1, stop size 1 and control 2, in the order
  // lineSettings writes them.
  return comPort({1, 0x00, 0x00, 0x25, 0x80}) + comPort({2, 8}) + comPort({3, 1}) +
         comPort({4, 1}) + comPort({5, 2});
}

TEST(TelnetClientTest, StartsByOfferingAndAskingBinaryGoAheadSuppressionAndComPort) {
  TelnetClient client(9600);
  // WILL for options 0, 3 and 44, then DO for 0 and 3; no DO is sent for 44.
  EXPECT_EQ(hex(bytes({255, 251, 0, 255, 251, 3, 255, 251, 44, 255, 253, 0, 255, 253, 3})),
            hex(client.start()));
}

TEST(TelnetClientTest, SeparatesTheBoardsDataFromCommandsAndAnswersOnlyWhatNeedsAnswer) {
  const struct {
    const char* what;
    std::string fromServer;
    std::string data;
    std::string reply;
  } kCases[] = {
      {"plain data", "AB\r\n", "AB\r\n", ""},
      {"doubled 0xFF is one data byte", bytes({'A', 255, 255, 'B'}), bytes({'A', 255, 'B'}), ""},
      {"0x00 after CR stays in binary mode", bytes({13, 0, 'x'}), bytes({13, 0, 'x'}), ""},
      {"NOP, go-ahead, AYT and a stray SE are taken",
       bytes({'A', 255, 241, 'B', 255, 249, 255, 246, 255, 240, 'C'}), "ABC", ""},
      {"agreement to what we asked needs no answer",
       bytes({255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3}), "", ""},
      {"server echo is accepted", bytes({255, 251, 1}), "", bytes({255, 253, 1})},
      {"echo by us is refused", bytes({255, 253, 1}), "", bytes({255, 252, 1})},
      {"unknown options are refused once",
       bytes({255, 253, 24, 255, 251, 31, 255, 253, 24, 255, 251, 31, 'z'}), "z",
       bytes({255, 252, 24, 255, 254, 31})},
      {"a refusal of something not in force is not answered", bytes({255, 254, 24, 255, 252, 31}),
       "", ""},
      {"the server taking COM-PORT-OPTION brings the line settings", bytes({255, 253, 44}), "",
       settingsAt9600()},
      {"answers and notifications of COM-PORT-OPTION never appear as data",
       "A" + comPort({101, 0, 0, 0x25, 0x80}) + "B" + comPort({106, 0x60}) + comPort({107, 0x30}) +
           comPort({111}) + comPort({112}) + comPort({105, 255, 255}) + "C",
       "ABC", ""},
      {"an unknown subnegotiation is taken", bytes({255, 250, 24, 1, 255, 240, 'q'}), "q", ""},
      {"a command cuts an unfinished subnegotiation short",
       bytes({255, 250, 44, 106, 255, 253, 1, 'x'}), "x", bytes({255, 252, 1})},
  };
  // A fresh started client per case, so no case inherits option state. In the unknown-options case
  // DO 24 gets WONT 24 and WILL 31 gets DONT 31; the repeats find refused set and stay silent,
  // while 'z' still reaches the data.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TelnetClient client(9600);
    (void)client.start();  // the opening requests are checked above
    std::string data;
    EXPECT_EQ(hex(c.reply), hex(client.receive(c.fromServer, data)));
    EXPECT_EQ(hex(c.data), hex(data));
  }
}

TEST(TelnetClientTest, SendsTheLineSettingsOnceWithTheRateInNetworkOrder) {
  const struct {
    int32_t rate;
    std::string rateRequest;
  } kCases[] = {
      {9600, comPort({1, 0x00, 0x00, 0x25, 0x80})},
      {115200, comPort({1, 0x00, 0x01, 0xC2, 0x00})},
      {65791, comPort({1, 0x00, 0x01, 0x00, 0xFF, 0xFF})},  // 0xFF doubled inside
      {0, ""},  // the hang-up rate is no rate to ask a server for
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rate);
    TelnetClient client(c.rate);
    (void)client.start();
    std::string data;
    const std::string expected =
        c.rateRequest + comPort({2, 8}) + comPort({3, 1}) + comPort({4, 1}) + comPort({5, 2});
    // After start this DO answers our WILL, so the reply is the settings alone.
    EXPECT_EQ(hex(expected), hex(client.receive(bytes({255, 253, 44}), data)));
    EXPECT_TRUE(client.settingsSent());
    // Agreed already: no answer; off and on again: no second set of requests.
    EXPECT_EQ("", hex(client.receive(bytes({255, 253, 44}), data)));
    // DONT takes the option out of force and is acknowledged with WONT; the next DO is unprompted
    // and gets WILL, but settingsSent keeps the settings from going out again.
    EXPECT_EQ(hex(bytes({255, 252, 44, 255, 251, 44})),
              hex(client.receive(bytes({255, 254, 44, 255, 253, 44}), data)));
    EXPECT_FALSE(client.settingsRefused());
  }
}

TEST(TelnetClientTest, ServerAskingFirstGetsOurAgreementAndTheSettingsWithoutWaiting) {
  TelnetClient client(9600);
  std::string data;
  // A server that opens the negotiation before our offer arrived.
  EXPECT_EQ(hex(bytes({255, 251, 44}) + settingsAt9600() + bytes({255, 251, 0})),
            hex(client.receive(bytes({255, 253, 44, 255, 253, 0}), data)));
  EXPECT_TRUE(client.settingsSent());
  EXPECT_EQ("", data);
}

TEST(TelnetClientTest, RefusedComPortIsReportedAndTheSessionGoesOnAsTelnet) {
  TelnetClient client(9600);
  (void)client.start();
  std::string data;
  // This DONT answers our offer: nothing was in force, so nothing is sent, but the refusal is
  // recorded.
  EXPECT_EQ("", client.receive(bytes({255, 254, 44}), data));
  EXPECT_TRUE(client.settingsRefused());
  EXPECT_FALSE(client.settingsSent());
  // A second DONT finds nothing offered, stays unanswered and leaves the refusal standing.
  EXPECT_EQ("", client.receive(bytes({255, 254, 44}), data));
  EXPECT_EQ("", client.receive("board", data));
  EXPECT_EQ("board", data);
  EXPECT_TRUE(client.settingsRefused());
}

TEST(TelnetClientTest, ServerTakingComPortAfterRefusingItGetsTheSettingsAfterAll) {
  TelnetClient client(9600);
  (void)client.start();
  std::string data;
  EXPECT_EQ("", client.receive(bytes({255, 254, 44}), data));
  EXPECT_TRUE(client.settingsRefused());
  // The DO after the refusal is unprompted: WILL 44, then the settings, and the refusal is
  // cleared.
  EXPECT_EQ(hex(bytes({255, 251, 44}) + settingsAt9600()),
            hex(client.receive(bytes({255, 253, 44}), data)));
  EXPECT_FALSE(client.settingsRefused());
  EXPECT_TRUE(client.settingsSent());
}

TEST(TelnetClientTest, EncodeDoublesCommandBytesAndAddsNulAfterCrOnlyWithoutBinary) {
  TelnetClient client(9600);
  (void)client.start();
  const std::string typed = bytes({'a', 255, 13, 0, 255, 255, 13});
  // After start binary counts as on, so only 0xFF is doubled and the typed CR NUL passes
  // unchanged.
  EXPECT_EQ(hex(bytes({'a', 255, 255, 13, 0, 255, 255, 255, 255, 13})), hex(client.encode(typed)));
  std::string data;
  // The server refuses binary both ways: plain telnet's CR NUL, both ways.
  (void)client.receive(bytes({255, 254, 0, 255, 252, 0}), data);
  // Now every CR gets a NUL, the typed one too: CR NUL becomes CR NUL NUL.
  EXPECT_EQ(hex(bytes({'a', 255, 255, 13, 0, 0, 255, 255, 255, 255, 13, 0})),
            hex(client.encode(typed)));
  // Incoming, the NUL right after a CR is dropped, while CR LF stays as it is.
  EXPECT_EQ("", client.receive(bytes({'x', 13, 0, 'y', 13, 10}), data));
  EXPECT_EQ(hex(bytes({'x', 13, 'y', 13, 10})), hex(data));
}

TEST(TelnetClientTest, EverySplitOfAStreamGivesTheSameDataAndAnswers) {
  // Data, a doubled 0xFF, a DO 44 bringing the settings, CR NUL kept as data because binary counts
  // as asked, WILL 1, subnegotiations with and without doubled bytes, a NOP, DO 24 and an IAC IAC
  // split across two pieces.
  const std::string stream = "ok" + bytes({255, 255, 255, 253, 44, 13, 0, 255, 251, 1}) +
                             comPort({101, 0, 0, 0x25, 0x80}) + "mid" + bytes({255, 241}) +
                             comPort({106, 255, 255}) + bytes({255, 253, 24, 255}) + bytes({255}) +
                             "end";
  TelnetClient whole(9600);
  (void)whole.start();
  std::string wholeData;
  const std::string wholeReply = whole.receive(stream, wholeData);
  ASSERT_EQ(hex("ok" + bytes({255, 13, 0}) + "mid" + bytes({255}) + "end"), hex(wholeData));
  // Every pair of cut points, empty pieces at either end included, feeds three calls; commands,
  // subnegotiations and CR must carry over each cut.
  for (std::size_t first = 0; first <= stream.size(); ++first) {
    for (std::size_t second = first; second <= stream.size(); ++second) {
      SCOPED_TRACE(testing::Message() << "split at " << first << " and " << second);
      TelnetClient split(9600);
      (void)split.start();
      std::string data;
      std::string reply = split.receive(stream.substr(0, first), data);
      reply += split.receive(stream.substr(first, second - first), data);
      reply += split.receive(stream.substr(second), data);
      ASSERT_EQ(hex(wholeData), hex(data));
      ASSERT_EQ(hex(wholeReply), hex(reply));
    }
  }
}

}  // namespace
}  // namespace mvex
