#ifndef MVEX_SERIAL_TELNET_CLIENT_H_
#define MVEX_SERIAL_TELNET_CLIENT_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mvex {

/// The client side of a telnet session with COM-PORT-OPTION (RFC 2217), as a state machine
/// without I/O: bytes from the server go in, the board's data and the bytes to send back come
/// out. It asks for binary transfer and suppressed go-ahead both ways, never echoes locally,
/// and offers COM-PORT-OPTION; once the server takes that, it sends the line settings (the
/// rate given, 8 data bits, no parity, 1 stop bit, XON/XOFF flow control outbound). It never
/// waits for an answer and never asks for the modem lines or a purge: servers may not answer
/// those at all. Options it does not know are refused once each.
class TelnetClient {
 public:
  /// A session that will ask the server for `baudRate`.
  explicit TelnetClient(int32_t baudRate);

  /// The client's opening requests, to send first.
  std::string start();

  /// Takes `fromServer`, the next bytes the server sent, appends the board's data among them
  /// to `data`, and returns what to send to the server in answer (often nothing). A command
  /// or subnegotiation cut off at the end is completed by the next call. Subnegotiations (the
  /// server's answers and notifications) are read and dropped without being stored, so their
  /// length costs no memory.
  std::string receive(std::string_view fromServer, std::string& data);

  /// The board's bytes `data` as they go on the wire: 0xFF doubled, and, once the server has
  /// refused binary transfer, CR followed by NUL as plain telnet wants it.
  std::string encode(std::string_view data) const;

  /// Whether the server refused COM-PORT-OPTION: the session then goes on as plain telnet
  /// with the server's own line settings. True from the refusal until the server takes the
  /// option after all, which brings the settings then.
  bool settingsRefused() const { return settingsRefused_; }

  /// Whether the line settings were sent (the server took COM-PORT-OPTION).
  bool settingsSent() const { return settingsSent_; }

 private:
  enum class State { kData, kCommand, kOption, kSub, kSubCommand };
  /// What one side (us or the server) does about one option.
  struct OptionState {
    bool enabled = false;
    bool asked = false;    // we asked and wait for the answer
    bool refused = false;  // refused once; later requests are ignored
  };

  void command(uint8_t verb);
  void option(uint8_t verb, uint8_t code, std::string& reply);
  void serverWill(uint8_t code, std::string& reply);
  void serverWont(uint8_t code, std::string& reply);
  void serverDo(uint8_t code, std::string& reply);
  void serverDont(uint8_t code, std::string& reply);
  std::string lineSettings() const;
  bool binaryIn() const;
  bool binaryOut() const;

  int32_t baudRate_;
  State state_ = State::kData;
  uint8_t verb_ = 0;
  bool afterCr_ = false;
  bool settingsRefused_ = false;
  bool settingsSent_ = false;
  std::array<OptionState, 256> ours_{};
  std::array<OptionState, 256> theirs_{};
};

}  // namespace mvex

#endif  // MVEX_SERIAL_TELNET_CLIENT_H_
