#ifndef MVEX_CONSOLE_QUERY_ANSWER_H_
#define MVEX_CONSOLE_QUERY_ANSWER_H_

// What the console asks the terminal and what the terminal answers: types only, shared by the
// key decoder that recognises an answer among the keys and the query that waits for it.

namespace mvex {

/// The kinds of answer the console asks for.
enum class QueryKind {
  kPosition,  ///< ESC "[6n", answered ESC "[row;columnR"
  kSize,      ///< ESC "[18t", answered ESC "[8;rows;columnst"
};

/// A terminal's answer: its kind and its two numbers (row and column, or rows and columns).
struct QueryAnswer {
  QueryKind kind;
  int first;
  int second;
};

}  // namespace mvex

#endif  // MVEX_CONSOLE_QUERY_ANSWER_H_
