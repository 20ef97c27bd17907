#include "receiver/server/routes/api/bearer.hpp"

#include <gtest/gtest.h>

namespace corvane::routes::api {
namespace {

TEST(BearerToken, IsTheOneWordAfterOneCaseInsensitiveScheme) {
  struct Case {
    const char* header;
    const char* token;  // "" when the value carries none
  };
  for (const Case& c : {
           Case{"Bearer tok", "tok"},
           Case{"bearer tok", "tok"},
           Case{"BEARER tok", "tok"},
           Case{"Bearer   tok", "tok"},
           Case{"Bearer\ttok", "tok"},
           Case{"  Bearer tok  ", "tok"},
           Case{"tok", "tok"},  // the token alone
           Case{"Bearer Bearer tok", ""},
           Case{"tok1Bearer tok2", ""},
           Case{"tok1 Bearer tok2", ""},
           Case{"Bearer tok1 tok2", ""},
           Case{"Basic tok", ""},
           Case{"Bearertok", "Bearertok"},  // one word: taken as it is, and refused by the check
           Case{"Bearer ", "Bearer"},
           Case{"", ""},
       }) {
    EXPECT_EQ(bearer_token(c.header), c.token) << "'" << c.header << "'";
  }
}

}  // namespace
}  // namespace corvane::routes::api
