#ifndef MVEX_SERIAL_SERIAL_PORT_H_
#define MVEX_SERIAL_SERIAL_PORT_H_

#include <termios.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/unique_fd.h"
#include "io/with_reason.h"
#include "serial/line.h"
#include "serial/lock_file.h"
#include "serial/port_spec.h"

namespace mvex {

/// How an open treats the other programs that may have the device.
struct OpenRules {
  /// Where lock files are honoured and ours is written (see serial/lock_file.h); none: no lock
  /// files at all.
  std::vector<std::string> lockFolders;
  /// Open a device that another process holds open without any lock.
  bool share = false;
  /// Where the processes are looked into.
  std::string procRoot = "/proc";
};

/// The serial line: a terminal device opened and configured from a port specification text.
/// A SerialPort is either closed or open; it is made closed.
class SerialPort final : public Line {
 public:
  SerialPort() = default;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  /// Closes the port (restoring the device's settings) if it is still open.
  ~SerialPort() override;

  /// Parses `specText`, opens the device it names (non-blocking, not as controlling
  /// terminal) and applies the line settings. Returns kSuccess and leaves the port open;
  /// kBadCall when the port is already open (it is not touched), the text is invalid, IR is not
  /// 0, the rate is not supported, or the device's settings cannot be read, flushed or applied
  /// (the device is then restored and closed); kCannotOpen when the device cannot be opened
  /// within 3 seconds, or another program has it: a lock (flock) of another open, a live lock
  /// file in a lock folder of the open rules (or one mvexterm cannot read, or a name there that
  /// is not a plain file) and, unless they allow sharing, a process that holds the device open
  /// without a lock ("in use by PROGRAM (pid N), without a lock"); only a terminal device is
  /// looked at that way, anything else is left to the open to refuse. On every
  /// failure of a closed port it stays closed, and the reason is one line saying why, starting
  /// with the device path (see serial/open_reason.h); it is empty on success. Stale lock files
  /// are replaced by ours (a note says so); ours is held until close.
  [[nodiscard]] OpenResult openPort(std::string_view specText);

  /// As openPort above, for settings read already: nothing is parsed again.
  [[nodiscard]] OpenResult openPort(const PortSpec& portSpec);

  /// Appends what the device holds now to `out`, at most `limit` bytes, in as few reads as
  /// the driver allows, never waiting. kBytes when bytes came; kNothing when none wait; kHungUp
  /// when the device reports its end (a hung-up terminal reads as end of file); kFailed with
  /// the errno value when the read fails (EIO, ENXIO, ENODEV: the device is gone) or the port
  /// is closed (EBADF). The port stays open whatever happens.
  [[nodiscard]] LineRead read(std::string& out, size_t limit) override;

  /// The rules the next opens follow. Made with none of the lock folders, not sharing.
  void setOpenRules(OpenRules rules) { rules_ = std::move(rules); }

  /// The lines the last opens had to say although they did not fail ("Removed a stale lock:
  /// ...", "No lock file in FOLDER: ..."), taken out.
  std::vector<std::string> takeNotes() { return std::exchange(notes_, {}); }

  /// Whether the last open failed because another program has the device (a lock file that
  /// holds it, a flock, or, unless sharing, a process holding it open).
  bool lastOpenInUse() const { return inUse_; }

  /// The lock files held while open.
  const std::vector<std::string>& lockFiles() const { return lockFile_.paths(); }

  /// As openPort for a device that came back: nothing it received since it appeared is
  /// flushed, so the board's first bytes after a reset are read.
  [[nodiscard]] OpenResult reopenPort(const PortSpec& portSpec);

  /// Hands the bytes of `text` to the device unchanged, without waiting for room. Returns
  /// ErrorNumber::kSuccess when every byte was taken (an empty text sends nothing);
  /// ErrorNumber::kInputOutput when the device took only some or none of them (the rest is dropped,
  /// the port stays open); ErrorNumber::kBadCall when the port is closed.
  [[nodiscard]] ErrorNumber writeText(std::string_view text) override;
  /// As writeText, but keeps what the device did not take for the caller: returns how many
  /// bytes it took.
  [[nodiscard]] size_t writeSome(std::string_view text) override;

  /// The open device's descriptor, -1 when closed.
  [[nodiscard]] int waitFd() const override { return fd_.get(); }

  /// Puts back the device's own settings read at open and closes it; unread received bytes
  /// are discarded. Returns kSuccess (failures of the restore or close are ignored), or kBadCall
  /// when the port is not open. The port is closed afterwards.
  ErrorNumber closePort();

  /// Whether the port is open.
  bool isOpen() const { return fd_.valid(); }

  /// Port number from the port specification the port was opened with (0 for a named device
  /// or a closed port).
  uint32_t portNumber() const { return portNumber_; }

  /// The port specification the open port was opened from (defaults when closed).
  const PortSpec& portSpec() const { return portSpec_; }

  /// The terminal settings applied at open (meaningful only while open).
  const termios& appliedSettings() const { return appliedSettings_; }

 private:
  OpenResult openWith(const PortSpec& portSpec, bool flush);
  OpenResult openDevice(const PortSpec& portSpec, speed_t code, bool flush);
  OpenResult checkOthers(const std::string& path);

  UniqueFd fd_;
  termios savedSettings_{};
  termios appliedSettings_{};
  uint32_t portNumber_ = 0;
  PortSpec portSpec_;
  OpenRules rules_;
  LockFile lockFile_;
  std::vector<std::string> notes_;
  std::vector<std::string> unplacedNotes_;  ///< "No lock file in ...", said once the line is open
  bool inUse_ = false;
  std::array<char, 16384> readBuffer_{};  ///< one read's bytes, before they are appended
};

}  // namespace mvex

#endif  // MVEX_SERIAL_SERIAL_PORT_H_
