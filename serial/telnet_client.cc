/*
 * Turns a telnet byte stream with COM-PORT-OPTION into the board's data and the replies the server
 * needs, keeping all parse state in members so that a command cut between calls resumes where it
 * stopped. receive passes each byte through a small state machine, and a complete option command
 * goes to option, which calls one of the four server handlers. These handlers read and update the
 * per-option records ours_ and theirs_ and append answers to the reply. start marks the opening
 * requests as asked, so the server's agreement needs no answer; serverDo sends lineSettings at
 * most once, and encode reads the same binary records for outgoing CR.
 */
#include "serial/telnet_client.h"

namespace mvex {
namespace {

// Telnet commands (RFC 854) and the options this client knows.
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPort = 44;

// COM-PORT-OPTION requests (RFC 2217) and the values sent with them.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kParityNone = 1;
constexpr uint8_t kStopSizeOne = 1;
constexpr uint8_t kOutboundXonXoff = 2;

constexpr char kCr = '\r';

// Writes IAC, verb and option code, the three-byte form of WILL, WONT, DO and DONT.
void appendCommand(std::string& out, uint8_t verb, uint8_t code) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(code));
}

// Frames one request as IAC SB 44 request value IAC SE, doubling any 0xFF in the value so it is
// not read as IAC: value 00 01 00 FF goes out as 00 01 00 FF FF.
void appendSubnegotiation(std::string& out, uint8_t request, std::string_view value) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(kSb));
  out.push_back(static_cast<char>(kComPort));
  out.push_back(static_cast<char>(request));
  for (char c : value) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) out.push_back(c);
  }
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(kSe));
}

// What we do ourselves: send binary, leave out go-ahead, take the line settings.
bool weDo(uint8_t code) { return code == kBinary || code == kSuppressGoAhead || code == kComPort; }

// What the server may do: send binary, leave out go-ahead, echo (we never echo ourselves).
bool theyMay(uint8_t code) { return code == kBinary || code == kSuppressGoAhead || code == kEcho; }

}  // namespace

TelnetClient::TelnetClient(int32_t baudRate) : baudRate_(baudRate) {}

// Each request is marked asked before it is sent, so the server's matching DO or WILL is later
// taken without a second answer.
std::string TelnetClient::start() {
  std::string out;
  for (uint8_t code : {kBinary, kSuppressGoAhead, kComPort}) {
    ours_[code].asked = true;
    appendCommand(out, kWill, code);
  }
  for (uint8_t code : {kBinary, kSuppressGoAhead}) {
    theirs_[code].asked = true;
    appendCommand(out, kDo, code);
  }
  return out;
}

std::string TelnetClient::receive(std::string_view fromServer, std::string& data) {
  std::string reply;
  for (char c : fromServer) {
    const auto byte = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else if (afterCr_ && byte == 0 && !binaryIn()) {
          afterCr_ = false;  // plain telnet sends CR as CR NUL
        } else {
          afterCr_ = c == kCr;
          data.push_back(c);
        }
        break;
      case State::kCommand:
        command(byte);
        // IAC IAC leaves command in kData and yields the single data byte 0xFF here.
        if (byte == kIac) data.push_back(c);
        afterCr_ = false;
        break;
      // The byte after WILL, WONT, DO or DONT is the option code, paired with the verb kept in
      // verb_.
      case State::kOption:
        option(verb_, byte, reply);
        state_ = State::kData;
        break;
      // Subnegotiation bytes are not kept; only an IAC needs a look at the byte after it.
      case State::kSub:
        if (byte == kIac) state_ = State::kSubCommand;
        break;
      case State::kSubCommand:
        if (byte == kSe) {
          state_ = State::kData;
        } else if (byte == kIac) {
          state_ = State::kSub;  // a doubled 0xFF inside the subnegotiation
        } else {
          command(byte);  // a command cuts an unfinished subnegotiation short
        }
        break;
    }
  }
  return reply;
}

void TelnetClient::command(uint8_t verb) {
  // 251 to 254 are WILL, WONT, DO and DONT; 255 is left out because IAC IAC is data.
  if (verb >= kWill && verb != kIac) {
    verb_ = verb;
    state_ = State::kOption;
  } else if (verb == kSb) {
    state_ = State::kSub;
  } else {
    // IAC IAC (a data 0xFF, appended by the caller), NOP, GA, DM, AYT, a stray SE: no answer.
    state_ = State::kData;
  }
}

void TelnetClient::option(uint8_t verb, uint8_t code, std::string& reply) {
  switch (verb) {
    case kWill:
      serverWill(code, reply);
      break;
    case kWont:
      serverWont(code, reply);
      break;
    case kDo:
      serverDo(code, reply);
      break;
    default:
      serverDont(code, reply);
      break;
  }
}

void TelnetClient::serverWill(uint8_t code, std::string& reply) {
  // An unwanted option gets one DONT; refused keeps a repeated WILL from being answered again.
  OptionState& theirs = theirs_[code];
  if (!theyMay(code)) {
    if (!theirs.refused) appendCommand(reply, kDont, code);
    theirs.refused = true;
    return;
  }
  if (theirs.enabled) return;
  // A WILL that answers our DO needs no reply; an unprompted one is accepted with DO.
  if (!theirs.asked) appendCommand(reply, kDo, code);
  theirs.asked = false;
  theirs.enabled = true;
}

void TelnetClient::serverWont(uint8_t code, std::string& reply) {
  OptionState& theirs = theirs_[code];
  // Only an option in force is acknowledged with DONT; a WONT to something off, or to our pending
  // DO, just clears the request.
  if (theirs.enabled) appendCommand(reply, kDont, code);
  theirs.enabled = false;
  theirs.asked = false;
}

void TelnetClient::serverDo(uint8_t code, std::string& reply) {
  OptionState& ours = ours_[code];
  if (!weDo(code)) {
    if (!ours.refused) appendCommand(reply, kWont, code);
    ours.refused = true;
    return;
  }
  if (ours.enabled) return;
  if (!ours.asked) appendCommand(reply, kWill, code);
  ours.asked = false;
  ours.enabled = true;
  // The settings follow the agreement at once, whether this DO answered our WILL or came first.
  if (code == kComPort && !settingsSent_) {
    reply += lineSettings();
    settingsSent_ = true;
    settingsRefused_ = false;  // the server took the option after all
  }
}

void TelnetClient::serverDont(uint8_t code, std::string& reply) {
  OptionState& ours = ours_[code];
  // Taken before the flags are cleared: only a DONT to an option we offered or had in force counts
  // as a refusal, so a second DONT leaves settingsRefused_ as it is.
  const bool wanted = ours.enabled || ours.asked;
  if (ours.enabled) appendCommand(reply, kWont, code);
  ours.enabled = false;
  ours.asked = false;
  if (code == kComPort && wanted && !settingsSent_) settingsRefused_ = true;
}

std::string TelnetClient::lineSettings() const {
  std::string out;
  // A rate of zero or below sends no baud request; otherwise the rate goes as four bytes, most
  // significant first: 9600 is 0x00002580, sent as 00 00 25 80.
  if (baudRate_ > 0) {
    const auto rate = static_cast<uint32_t>(baudRate_);
    const char bytes[] = {static_cast<char>(rate >> 24), static_cast<char>(rate >> 16),
                          static_cast<char>(rate >> 8), static_cast<char>(rate)};
    appendSubnegotiation(out, kSetBaudRate, std::string_view(bytes, sizeof bytes));
  }
  const char dataSize = 8;
  appendSubnegotiation(out, kSetDataSize, std::string_view(&dataSize, 1));
  const char parity = static_cast<char>(kParityNone);
  appendSubnegotiation(out, kSetParity, std::string_view(&parity, 1));
  const char stopSize = static_cast<char>(kStopSizeOne);
  appendSubnegotiation(out, kSetStopSize, std::string_view(&stopSize, 1));
  const char control = static_cast<char>(kOutboundXonXoff);
  appendSubnegotiation(out, kSetControl, std::string_view(&control, 1));
  return out;
}

// Binary transfer counts from the request on: only a refusal brings back plain telnet's
// CR NUL, so that the board never sees a stray NUL while the answer is on its way.
bool TelnetClient::binaryIn() const { return theirs_[kBinary].enabled || theirs_[kBinary].asked; }

// Outgoing binary likewise counts from our WILL on, until a DONT clears both flags.
bool TelnetClient::binaryOut() const { return ours_[kBinary].enabled || ours_[kBinary].asked; }

std::string TelnetClient::encode(std::string_view data) const {
  const bool binary = binaryOut();
  std::string out;
  out.reserve(data.size() + 8);
  for (char c : data) {
    out.push_back(c);
    // 0xFF is doubled first and a CR gets its NUL only outside binary, so CR FF becomes CR 00 FF
    // FF in plain telnet.
    if (static_cast<uint8_t>(c) == kIac) out.push_back(c);
    if (c == kCr && !binary) out.push_back('\0');
  }
  return out;
}

}  // namespace mvex
