/*
 * Keeps a swappable pointer to the current board: ScopedBoard points it at its own board under the
 * call lock, then restores the previous one on destruction.
 */
#include "api/board_context.h"

#include "grlib.h"

namespace softboard {
namespace {

// Returns the pointer itself, so ScopedBoard can reassign it; the process's board is never freed.
BoardState*& CurrentBoard() {
  static BoardState* board = new BoardState;
  return board;
}

}  // namespace

BoardState& TheBoard() {
  return *CurrentBoard();
}

CallLock& BoardLock() {
  static auto* lock = new CallLock;  // never destroyed, like the board
  return *lock;
}

ScopedBoard::ScopedBoard(const Settings& settings) : board_(std::make_unique<BoardState>()) {
  const std::lock_guard<CallLock> hold(BoardLock());
  previous_ = CurrentBoard();
  board_->given_settings = settings;
  CurrentBoard() = board_.get();
}

ScopedBoard::~ScopedBoard() {
  const std::lock_guard<CallLock> hold(BoardLock());
  // Runs while this board is still current, before the previous one is restored.
  if (board_->initialized) grLibShutdown();
  CurrentBoard() = previous_;
}

}  // namespace softboard
