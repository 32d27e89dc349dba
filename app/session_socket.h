#ifndef MVEX_APP_SESSION_SOCKET_H_
#define MVEX_APP_SESSION_SOCKET_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/channels.h"
#include "app/session.h"
#include "io/event_wait.h"
#include "io/pending_bytes.h"
#include "io/session_listener.h"
#include "io/unique_fd.h"

namespace mvex {

/// The clients of the session socket (--socket), served in every wait of the program while the
/// session holds the line. From its connect on, a client gets every block the line gives, as
/// the log does; what it sends goes to the board as typed keys do. A client of another user
/// (root aside) is closed at once. A client never slows the line: what it has not read waits
/// in a queue of its own, and one that falls further behind than kClientQueueLimit is closed,
/// with one line at the terminal. While the session runs its own Load or Dump, the clients'
/// bytes wait (kClientInputLimit each; then they are not read) and go after it, each client's
/// in the order they came; while the line is lost they are dropped.
class SessionSocket final : public ResidentPart, public ReceivedWatcher {
 public:
  /// The most bytes a client may be behind the line before it is closed.
  static constexpr size_t kClientQueueLimit = size_t{256} * 1024;
  /// The most bytes of a client's that wait for the board.
  static constexpr size_t kClientInputLimit = size_t{64} * 1024;

  /// Serves the clients of `listener` for `session` on `line`, passing every
  /// received block on to `next` (none: nullptr) after them; joins every wait from now on.
  /// All of them must outlive it.
  SessionSocket(SessionListener& listener, Session& session, Line& line, ReceivedWatcher* next);
  /// Leaves the waits and closes every client (what it is owed is sent as far as it takes it
  /// now): the clients see the end of the stream.
  ~SessionSocket();
  SessionSocket(const SessionSocket&) = delete;
  SessionSocket& operator=(const SessionSocket&) = delete;

  bool addTo(EventWait& wait) override;
  void handle(const EventWait& wait) override;
  void received(std::string_view block) override;

  /// The line the terminal shows when a client is closed for not reading: "A client of NAME
  /// stopped reading; closed.", NAME the socket file's own name.
  [[nodiscard]] static std::string stoppedReadingLine(std::string_view path);

 private:
  struct Client {
    UniqueFd fd;
    PendingBytes out{kClientQueueLimit};
    std::string in;           // bytes for the board, in the order they came
    bool inputEnded = false;  // the client sends nothing more
  };

  void acceptClients();
  // Reads what client `slot` sent; false when it is to be closed.
  bool readFrom(Client& client);
  // Hands the clients' bytes to the line, as far as it takes them and the session lets it.
  void passInput();
  // Whether the session's own transfer holds the clients' bytes back.
  [[nodiscard]] bool holdsInput() const;
  void close(Client& client);

  SessionListener& listener_;
  Session& session_;
  Line& line_;
  ReceivedWatcher* next_;
  std::string stoppedLine_;
  std::array<Client, kSessionClientSlots> clients_;
  bool waitsForRoom_ = false;
  bool joined_ = false;
};

}  // namespace mvex

#endif  // MVEX_APP_SESSION_SOCKET_H_
