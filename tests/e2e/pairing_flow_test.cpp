// The pairing and device API over real HTTP, with devices.json on disk.
#include <filesystem>
#include <fstream>
#include <regex>

#include "receiver/lan_address.hpp"
#include "tests/support/e2e.hpp"

namespace corvane::testing {
namespace {

// Returns the member names in the order they have in the reply. Comparing the whole list makes a
// test fail on an added, missing or moved member.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

using Keys = std::vector<std::string>;

// Helpers over the fixture's HTTP client. They hold no state of their own, but the receiver does:
// fresh_code() replaces the pending code and a successful confirm() uses it up.
class PairingFlow : public ReceiverTest {
 protected:
  std::string fresh_code() { return client.get("/api/pair").json()["code"].get<std::string>(); }
  // Takes Json rather than a string so that a test can also send a code of the wrong type. No
  // device name is sent, so the device is listed as "Unknown Device".
  HttpReply confirm(const Json& code) {
    return client.post_json("/api/pair/confirm", Json{{"code", code}});
  }
  // The token can go into the query unescaped, since issued tokens consist of letters, digits, "_"
  // and "-" only.
  bool valid(const std::string& token) {
    return client.get("/api/pair/validate?token=" + token).json()["valid"].get<bool>();
  }
};

TEST_F(PairingFlow, StatusOnAFreshDataDirectory) {
  auto reply = client.get("/api/status");
  ASSERT_EQ(reply.status, 200);
  Json status = reply.json();
  EXPECT_EQ(keys_of(status), (Keys{"name", "version", "paired", "uptime_s", "features"}));
  EXPECT_EQ(status["name"], "Corvane");
  EXPECT_EQ(status["version"], "0.2.46");
  EXPECT_EQ(status["paired"], false);
  EXPECT_TRUE(status["uptime_s"].is_number_integer());
  // The bound leaves room for the time between the start of the receiver and this request.
  EXPECT_LE(status["uptime_s"].get<int>(), 2);
  EXPECT_EQ(keys_of(status["features"]),
            (Keys{"trackpad", "keyboard", "media", "browser", "apps", "files", "remote"}));
  for (const auto& [flag, on] : status["features"].items()) EXPECT_EQ(on, true) << flag;

  // One paired device is enough to turn the flag on.
  pair_device(client);
  EXPECT_EQ(client.get("/api/status").json()["paired"], true);
}

TEST_F(PairingFlow, PairReplyCarriesCodeQrAndControlUrl) {
  auto reply = client.get("/api/pair");
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json pair = reply.json();
  EXPECT_EQ(keys_of(pair), (Keys{"code", "qr_data", "ws_url", "expires_in_s"}));
  std::string code = pair["code"];
  EXPECT_TRUE(std::regex_match(code, std::regex("[0-9]{6}"))) << code;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(pair["qr_data"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  // Listening on 127.0.0.1 only, the receiver is reachable there alone.
  EXPECT_EQ(pair["ws_url"],
            "ws://127.0.0.1:" + std::to_string(port()) + "/ws/control?code=" + code);
  // The lifetime is 300 whole seconds; 299 is what remains once a moment has passed before the
  // reply is built.
  int expires = pair["expires_in_s"];
  EXPECT_TRUE(expires == 299 || expires == 300) << expires;
}

TEST_F(PairingFlow, ANewCodeReplacesTheOldOne) {
  std::string first = fresh_code();
  std::string second = fresh_code();
  // Two random codes can be equal. The first would then still be valid, and confirming it would
  // use up the code that the next line needs.
  if (first != second) EXPECT_EQ(confirm(first).status, 401);
  EXPECT_EQ(confirm(second).status, 200);
}

TEST_F(PairingFlow, ConfirmGivesATokenForTheRightCodeOnly) {
  std::string code = fresh_code();
  // Picks a code that is sure to differ: "111111" if the real one is "000000", otherwise "000000".
  std::string wrong = code == "000000" ? "111111" : "000000";

  auto refused = confirm(wrong);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.json(), (Json{{"detail", "invalid_code"}}));

  // The one wrong attempt before this must not have cost the code its validity.
  auto reply = confirm(code);
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json body = reply.json();
  EXPECT_EQ(keys_of(body), (Keys{"token", "expires_in_s"}));
  // 43 characters are what 32 bytes take in URL-safe base64 without padding: 256 bits / 6, rounded
  // up.
  EXPECT_TRUE(std::regex_match(body["token"].get<std::string>(), std::regex("[A-Za-z0-9_-]{43}")));
  // 30 days: 30 * 86400 seconds.
  EXPECT_EQ(body["expires_in_s"], 2592000);
  // The code is used up.
  EXPECT_EQ(confirm(code).status, 401);
}

// Each code admits five comparisons; the sixth verification discards it.
struct AttemptCase {
  // How many wrong codes are sent first, and what the right code is answered with after them.
  int wrong_before;
  int right_status;
};
// GoogleTest finds this through the namespace of the argument, so it has to stay next to the type.
// It makes a failing case print as "5 wrong".
void PrintTo(const AttemptCase& c, std::ostream* os) { *os << c.wrong_before << " wrong"; }

class Attempts : public PairingFlow, public ::testing::WithParamInterface<AttemptCase> {};

TEST_P(Attempts, RightCodeAfterWrongOnes) {
  std::string code = fresh_code();
  std::string wrong = code == "000000" ? "111111" : "000000";
  // After 4 wrong codes the right one is the fifth comparison and passes. After 5 it is the sixth
  // verification, which discards the code, hence 401. After 6 the last wrong one has already
  // discarded it.
  for (int i = 0; i < GetParam().wrong_before; ++i) {
    auto reply = confirm(wrong);
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.json()["detail"], "invalid_code");
  }
  EXPECT_EQ(confirm(code).status, GetParam().right_status);
  if (GetParam().right_status == 401) {
    EXPECT_EQ(confirm(code).status, 401) << "the code must stay discarded";
    // The count belongs to the code and not to the client, so a new code can be confirmed straight
    // away.
    EXPECT_EQ(confirm(fresh_code()).status, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, Attempts,
                         ::testing::Values(AttemptCase{4, 200}, AttemptCase{5, 401},
                                           AttemptCase{6, 401}));

TEST_F(PairingFlow, NumericCodeIsRefusedBeforeAnyAttemptIsCounted) {
  std::string code = fresh_code();
  // Six tries are one more than a code admits. If the refused ones were counted, the confirmation
  // at the end would fail.
  for (int i = 0; i < 6; ++i) {
    // The conversion makes the code a JSON number, and a leading zero is lost: "012345" becomes
    // 12345. The type alone must be the cause of the refusal.
    auto reply = confirm(std::stoi(code));
    ASSERT_EQ(reply.status, 422);
    Json detail = reply.json()["detail"];
    // Has to stop the test here, because the next line reads the first element.
    ASSERT_TRUE(detail.is_array() && !detail.empty()) << reply.body;
    EXPECT_EQ(detail[0]["loc"], (Json::array({"body", "code"})));
  }
  EXPECT_EQ(confirm(code).status, 200);
}

TEST_F(PairingFlow, DevicesListThePublicFormWithoutDigest) {
  std::string token =
      client.post_json("/api/pair/confirm", Json{{"code", fresh_code()}}).json()["token"];
  auto reply = client.get("/api/devices", bearer(token));
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json devices = reply.json()["devices"];
  ASSERT_EQ(devices.size(), 1u);
  Json device = devices[0];
  EXPECT_EQ(keys_of(device), (Keys{"device_id", "name", "created_at", "expires_at", "last_seen"}));
  EXPECT_EQ(device["name"], "Unknown Device");
  EXPECT_TRUE(std::regex_match(device["device_id"].get<std::string>(), std::regex("[0-9a-f]{12}")));
  // The times are fractional seconds, so the 30 days between them are compared with a small
  // tolerance.
  EXPECT_NEAR(device["expires_at"].get<double>() - device["created_at"].get<double>(), 2592000.0,
              1e-3);
  // Neither the token itself nor a member naming its digest may appear anywhere in the body.
  EXPECT_EQ(reply.body.find(token), std::string::npos);
  EXPECT_EQ(reply.body.find("sha256"), std::string::npos);
}

TEST_F(PairingFlow, ValidateAnswersInTheQuery) {
  std::string token = pair_device(client);
  EXPECT_TRUE(valid(token));
  // Each request carries a valid token in the header, which must not count: only the query is
  // looked at. The answer is 200 with false, not 401.
  for (const char* target : {"/api/pair/validate",
                             "/api/pair/validate?token=", "/api/pair/validate?token=not-a-token"}) {
    auto reply = client.get(target, bearer(token));
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.json(), (Json{{"valid", false}})) << target;
  }
}

struct BearerCase {
  const char* name;
  // Text put directly before the token. An empty string still sends the header, with the bare
  // token as its value.
  const char* prefix;  // nullptr: no Authorization header
  int status;
};
void PrintTo(const BearerCase& c, std::ostream* os) { *os << c.name; }

class BearerForms : public PairingFlow, public ::testing::WithParamInterface<BearerCase> {};

TEST_P(BearerForms, DecideAccessToDevices) {
  std::string token = pair_device(client);
  HeaderList headers;
  if (GetParam().prefix) headers.emplace_back("Authorization", GetParam().prefix + token);
  auto reply = client.get("/api/devices", headers);
  EXPECT_EQ(reply.status, GetParam().status);
  if (GetParam().status == 401) EXPECT_EQ(reply.json(), (Json{{"detail", "invalid_token"}}));
}

// The scheme is optional, its case does not matter and an extra blank is tolerated. It is removed
// only once, so "Bearer Bearer " leaves text that is no token. The names end up in the test names,
// where GoogleTest allows no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Forms, BearerForms,
                         ::testing::Values(BearerCase{"Scheme", "Bearer ", 200},
                                           BearerCase{"Bare", "", 200},
                                           BearerCase{"LowerCase", "bearer ", 200},
                                           BearerCase{"TwoBlanks", "Bearer  ", 200},
                                           BearerCase{"SchemeTwice", "Bearer Bearer ", 401},
                                           BearerCase{"OtherScheme", "Basic ", 401},
                                           BearerCase{"TokenAfterText", "xBearer ", 401},
                                           BearerCase{"NoHeader", nullptr, 401}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PairingFlow, RevokeOwnDeviceUnknownIdAndBadToken) {
  std::string keep = pair_device(client, "Keep");
  std::string gone = pair_device(client, "Gone");
  Json devices = client.get("/api/devices", bearer(gone)).json()["devices"];
  ASSERT_EQ(devices.size(), 2u);
  // The list is in the order of pairing, so the second entry is "Gone".
  std::string gone_id = devices[1]["device_id"];

  auto unknown = client.request("DELETE", "/api/devices/000000000000", bearer(keep));
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json(), (Json{{"detail", "device_not_found"}}));
  // With a bad token an existing id and an unknown one get the same 401, so the reply does not
  // tell which ids exist.
  for (const std::string& id : {std::string("000000000000"), gone_id}) {
    auto refused = client.request("DELETE", "/api/devices/" + id, bearer("not-a-token"));
    EXPECT_EQ(refused.status, 401) << id;
    EXPECT_EQ(refused.json(), (Json{{"detail", "invalid_token"}})) << id;
  }

  // A device may remove itself with its own token, which stops being valid at once, while the
  // other device is untouched.
  auto own = client.request("DELETE", "/api/devices/" + gone_id, bearer(gone));
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(own.json(), (Json{{"status", "ok"}}));
  EXPECT_FALSE(valid(gone));
  EXPECT_TRUE(valid(keep));
  EXPECT_EQ(client.get("/api/devices", bearer(keep)).json()["devices"].size(), 1u);
}

TEST_F(PairingFlow, ResetForgetsEveryDeviceAndThePendingCode) {
  std::string first = pair_device(client, "One");
  std::string second = pair_device(client, "Two");
  // Shows that the file was there before the reset; otherwise the check for its absence below
  // would prove nothing.
  ASSERT_TRUE(std::filesystem::exists(receiver.data_dir() / "devices.json"));
  // Requested after both pairings, because a code issued later would replace it.
  std::string pending = fresh_code();

  // The refused reset must change nothing: the next request still succeeds with the first device's
  // token.
  EXPECT_EQ(client.request("DELETE", "/api/pair", bearer("not-a-token")).status, 401);
  auto reply = client.request("DELETE", "/api/pair", bearer(first));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.json(), (Json{{"status", "ok"}}));

  EXPECT_FALSE(valid(first));
  EXPECT_FALSE(valid(second));
  EXPECT_FALSE(std::filesystem::exists(receiver.data_dir() / "devices.json"));
  EXPECT_EQ(confirm(pending).status, 401);
  EXPECT_EQ(client.get("/api/status").json()["paired"], false);
}

TEST(PairingRestart, DevicesSurviveARestart) {
  ReceiverProcess first;
  std::string token;
  std::string id;
  {
    // The block ends this client before its receiver is stopped.
    HttpClient client(first.port());
    token = pair_device(client, "Phone");
    id = client.get("/api/devices", bearer(token)).json()["devices"][0]["device_id"];
  }
  ASSERT_FALSE(token.empty());
  // The first process has to be gone before the second one starts on the same data directory. What
  // the second one knows can then only come from disk.
  first.stop();

  ReceiverProcess second({.data_root = first.data_root()});
  // A new client is needed, since the second receiver has its own port.
  HttpClient client(second.port());
  EXPECT_EQ(client.get("/api/pair/validate?token=" + token).json()["valid"], true);
  auto devices = client.get("/api/devices", bearer(token)).json()["devices"];
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]["device_id"], id);
  EXPECT_EQ(devices[0]["name"], "Phone");
  EXPECT_EQ(client.get("/api/status").json()["paired"], true);
}

}  // namespace
}  // namespace corvane::testing

namespace corvane::testing {
namespace {

// Crashes during a save leave the atomic write's temporary files; the next
// start removes them (and keeps everything else).
TEST(DataFiles, LeftoversOfInterruptedSavesAreRemovedAtStart) {
  // Declared before the receiver so that it is destroyed after it, when no process uses the
  // directory any more.
  TempDir root;
  const std::filesystem::path data = root.path() / "Corvane";
  std::filesystem::create_directories(data);
  const std::vector<std::string> leftovers = {"devices.json.tmp123456", "devices.json.tmp7",
                                              "apps.json.tmp42"};
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // on disk before the receiver starts.
  for (const auto& name : leftovers) std::ofstream(data / name) << "[";
  // Here a dot follows ".tmp" instead of the digits that the leftovers have, so the name does not
  // fit the pattern and the file must survive.
  std::ofstream(data / "devices.json.tmp.keep") << "[";
  ReceiverProcess receiver({.data_root = root.path()});
  // Checked without any waiting, so the removal has to be done by the time the ReceiverProcess
  // constructor returns.
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(data / name)) << name;
  EXPECT_TRUE(std::filesystem::exists(data / "devices.json.tmp.keep"));
}

}  // namespace
}  // namespace corvane::testing
