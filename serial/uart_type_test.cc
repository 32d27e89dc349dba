/*
 * Table tests for uartTypeName and comName: known types, the first number past the table, text
 * that is not a plain number, and nodes outside the first four on-board ports.
 */
#include "serial/uart_type.h"

#include <gtest/gtest.h>

#include <string>

namespace mvex {
namespace {

TEST(UartTypeNameTest, NamesTheKernelsPortTypes) {
  const struct {
    std::string number;
    std::string name;
  } kCases[] = {
      {"0", "unknown"},
      {"1", "8250"},
      {"2", "16450"},
      {"3", "16550"},
      {"4", "16550A"},
      {"5", "Cirrus"},
      {"6", "16650"},
      {"7", "16650V2"},
      {"8", "16750"},
      {"9", "Startech"},
      {"10", "16C950"},
      {"11", "16654"},
      {"12", "16850"},
      {"13", "RSA"},
      {"14", "NS16550A"},
      {"30", "16550A FSL64"},
      {"32", "AMBA"},
      {"33", "UART type 33"},
      {"4000000000", "UART type 4000000000"},
      {"", ""},
      {"4a", "4a"},
      {"-1", "-1"},
  };
  // "4000000000" fits in a 32-bit unsigned, so it is named as an unknown type instead of being
  // returned as text, while "-1" and "4a" are not numbers and come back unchanged.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(c.name, uartTypeName(c.number));
  }
}

TEST(ComNameTest, NamesTheFirstFourOnBoardPortsOnly) {
  const struct {
    std::string node;
    std::string name;
  } kCases[] = {
      {"/dev/ttyS0", "COM1"}, {"/dev/ttyS1", "COM2"}, {"/dev/ttyS2", "COM3"},
      {"/dev/ttyS3", "COM4"}, {"/dev/ttyS4", ""},     {"/dev/ttyS10", ""},
      {"/dev/ttyS", ""},      {"/dev/ttyUSB0", ""},   {"/dev/ttyACM1", ""},
      {"ttyS0", ""},
  };
  // "ttyS0" lacks the /dev prefix and "/dev/ttyS4" is past the fourth port: both give empty text.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.node);
    EXPECT_EQ(c.name, comName(c.node));
  }
}

}  // namespace
}  // namespace mvex
