#ifndef MVEX_SERIAL_NETWORK_LINE_H_
#define MVEX_SERIAL_NETWORK_LINE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/error_number.h"
#include "io/pending_bytes.h"
#include "io/unique_fd.h"
#include "io/with_reason.h"
#include "serial/line.h"
#include "serial/line_read.h"
#include "serial/net_address.h"
#include "serial/net_connect.h"
#include "serial/telnet_client.h"

namespace mvex {

/// The serial line of a board on another machine: a TCP connection to a serial-to-network
/// server, carrying the bytes as they are (`tcp://`) or inside telnet with the line settings
/// sent as COM-PORT-OPTION requests (`rfc2217://`). The telnet side is our own small client
/// rather than a general library, because such libraries run an event loop of their own and
/// this program waits in one place only.
///
/// Nothing here waits for the server, except the bounded connect of `open`: the socket is
/// non-blocking, the caller polls `fd()` (for reading always, for writing while `wantsWrite()`)
/// and calls `read`, `flush` or `continueReconnect` when it is ready.
///
/// States: closed, connecting (after `startReconnect`), open. A hang-up or failure seen by
/// `read` closes the socket; the address found at `open` stays for `startReconnect`.
class NetworkLine final : public Line {
 public:
  NetworkLine() = default;
  NetworkLine(const NetworkLine&) = delete;
  NetworkLine& operator=(const NetworkLine&) = delete;

  /// Bytes kept for a server that does not take them yet: what `write` was given and the
  /// telnet answers `read` owes the server, together. Beyond it `write` fails, and answers that
  /// do not fit lose the line (a server that keeps negotiating and never reads).
  static constexpr std::size_t kMaxPending = 64 * 1024;
  /// How long `open` waits for the connection at most.
  static constexpr int kOpenLimitMs = 5000;

  /// Resolves `address` and connects to it, waiting at most `kOpenLimitMs` for the connect,
  /// then, for rfc2217, queues the telnet opening (settings for `baudRate` follow when the
  /// server agrees; nothing waits for that). Returns ErrorNumber::kSuccess with the line open;
  /// ErrorNumber::kBadCall when it is already open or connecting (nothing changes);
  /// ErrorNumber::kCannotOpen with the reason ("no such host", "connection refused", "timed
  /// out", else the system's message in lower case) and the line closed.
  [[nodiscard]] OpenResult open(const NetAddress& address, int32_t baudRate);

  /// Reads what the socket holds now, at most `limit` bytes of it, and appends the board's
  /// bytes to `out` (telnet commands make them fewer, never more). kBytes when some were
  /// appended; kNothing when none (also when only telnet commands came, or the line is not
  /// open); kHungUp when the server closed the connection, kFailed with errno on an error: in
  /// both the socket is closed. When the end comes after some bytes, this call gives kBytes
  /// and the next one the end. Answers the server needs are queued with the written bytes;
  /// when they would make the kept bytes exceed `kMaxPending`, the line is lost as on a
  /// failure (kFailed with ENOBUFS). What the limit left in the socket keeps it readable for
  /// the next wait.
  [[nodiscard]] LineRead read(std::string& out, size_t limit) override;

  /// As read(out, limit) without a limit: everything the socket holds now.
  LineRead read(std::string& out) { return read(out, SIZE_MAX); }

  /// Sends `data` to the board (encoded for telnet when rfc2217); what the socket does not
  /// take at once is kept and sent by `flush`. Returns ErrorNumber::kSuccess; ErrorNumber::kBadCall
  /// when the line is not open; ErrorNumber::kInputOutput when the bytes would make the kept bytes
  /// exceed `kMaxPending` (nothing of `data` is taken) or the connection failed (a later `read`
  /// reports it).
  [[nodiscard]] ErrorNumber write(std::string_view data);

  /// The line's side of `write` for the application: the same results.
  [[nodiscard]] ErrorNumber writeText(std::string_view text) override { return write(text); }

  /// As write, taking as much of `text` as fits in the kept bytes: returns how many bytes of
  /// it were taken (0 when the line is not open, is full or failed).
  [[nodiscard]] size_t writeSome(std::string_view text) override;

  /// Whether the caller should wait for `fd()` to become writable: bytes are kept for the
  /// server, or a reconnect is under way.
  [[nodiscard]] bool wantsWrite() const override;

  /// Sends as much of the kept bytes as the socket takes now. Does nothing unless open.
  void flush() override;

  /// Starts connecting again, without waiting, to the addresses found at the last successful
  /// `open`; closes any connection held. Returns ErrorNumber::kSuccess when connecting or already
  /// connected (see `isConnecting`, `isOpen`); ErrorNumber::kBadCall when `open` never succeeded;
  /// ErrorNumber::kCannotOpen with the reason when every address failed at once.
  [[nodiscard]] OpenResult startReconnect();

  /// To call when `fd()` is writable while `isConnecting()`. kConnected: the line is open
  /// again (the telnet opening is queued afresh); kFailed: closed again, with the reason;
  /// kConnecting: still under way.
  [[nodiscard]] WithReason<ConnectStep> continueReconnect();

  /// True once after the rfc2217 server refused COM-PORT-OPTION, so that the caller reports
  /// it once per connection; the line goes on with the server's own settings.
  [[nodiscard]] bool takeSettingsRefused() override;

  /// The descriptor to wait on: the open socket or the one connecting; -1 when closed.
  int fd() const;
  /// The open socket to wait on for received bytes and room; -1 unless open.
  [[nodiscard]] int waitFd() const override { return isOpen() ? socket_.get() : -1; }
  /// Whether the connection is up.
  bool isOpen() const { return socket_.valid(); }
  /// Whether a reconnect is under way.
  bool isConnecting() const { return connect_.step() == ConnectStep::kConnecting; }
  /// Closes the connection or the connect under way; kept bytes are dropped.
  void close();

 private:
  void startSession();

  NetProtocol protocol_ = NetProtocol::kRaw;
  int32_t baudRate_ = 0;
  std::vector<SocketAddress> addresses_;
  UniqueFd socket_;
  TcpConnect connect_;
  std::optional<TelnetClient> telnet_;
  bool refusalReported_ = false;
  PendingBytes pending_{kMaxPending};
  bool writeFailed_ = false;
  std::optional<LineRead> ended_;
};

}  // namespace mvex

#endif  // MVEX_SERIAL_NETWORK_LINE_H_
