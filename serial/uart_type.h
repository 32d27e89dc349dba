#ifndef MVEX_SERIAL_UART_TYPE_H_
#define MVEX_SERIAL_UART_TYPE_H_

#include <string>
#include <string_view>

namespace mvex {

/// The name of the UART behind a port of type `number`, as the kernel numbers its serial port
/// types in sysfs (the file "type"): "16550A" for 4, "8250" for 1, "unknown" for 0. A number
/// the table does not know gives "UART type N"; a text that is not a number gives itself.
std::string uartTypeName(std::string_view number);

/// The DOS name of an on-board port: "COM1" to "COM4" for /dev/ttyS0 to /dev/ttyS3; empty for
/// every other node.
std::string comName(std::string_view node);

}  // namespace mvex

#endif  // MVEX_SERIAL_UART_TYPE_H_
