#include "status/status.h"

#include <gtest/gtest.h>

namespace status {
namespace {

TEST(StatusBoardTest, AGameLostWithItsClientIsNotCalledOver) {
  Board board;
  board.SetClient(Client::kLoggedIn, "seb#katxu");
  board.SetWatch(Watch::kEvents);
  board.GameStarted("Ahri");
  EXPECT_TRUE(board.InGame());
  board.GameSent("the default document, confirmed by reading the settings back");
  board.SetClient(Client::kNotFound);
  Snapshot now = board.Get();
  EXPECT_FALSE(board.InGame());
  EXPECT_EQ(now.watch, Watch::kNone);
  ASSERT_TRUE(now.game);
  EXPECT_TRUE(now.game->clientLost);
  EXPECT_EQ(now.game->sent, "the default document, confirmed by reading the settings back");

  // A game seen through its end is over, and nothing else.
  board.SetClient(Client::kLoggedIn, "seb#katxu");
  board.GameStarted("Zed");
  board.GameOver();
  now = board.Get();
  EXPECT_TRUE(now.game->over);
  EXPECT_FALSE(now.game->clientLost);
  EXPECT_EQ(now.game->sent, "");
}

}  // namespace
}  // namespace status
