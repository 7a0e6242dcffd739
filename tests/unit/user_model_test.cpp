// Reading rules of the API envelope and the user records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/http_response_model.h"
#include "models/user_model.h"

namespace lorvane {
namespace {

using Json = nlohmann::ordered_json;

// A JSON text and whether the model under test should accept it.
struct TypeCase {
  std::string json;
  bool reads;
};

// Works for any model with a static fromJson. The text is parsed outside the expectations, so a
// typing mistake in a table surfaces as a parse error and cannot pass for a rejection. Only
// JsonTypeError counts as one; another exception type fails the case.
template <typename Model>
void expectTypeRules(const std::vector<TypeCase>& cases) {
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.json);
    const Json json = Json::parse(c.json);
    if (c.reads) {
      EXPECT_NO_THROW(Model::fromJson(json));
    } else {
      EXPECT_THROW(Model::fromJson(json), JsonTypeError);
    }
  }
}

TEST(HttpResponseModelTest, TypeRules) {
  // A missing key and a null are both accepted, and data may be anything. The status must be an
  // integer that fits: 18446744073709551615 is 2^64 - 1, beyond the signed 64-bit range, and is
  // refused instead of wrapping round to -1.
  expectTypeRules<HttpResponseModel>({
      {R"({})", true},
      {R"({"status":0,"message":"ok","data":{"a":1}})", true},
      {R"({"status":null,"message":null,"data":null})", true},
      {R"({"status":-3,"data":[1,2]})", true},
      {R"({"data":"text"})", true},
      {R"({"status":"200"})", false},
      {R"({"status":200.5})", false},
      {R"({"status":true})", false},
      {R"({"status":18446744073709551615})", false},
      {R"({"message":5})", false},
      {R"({"message":{"text":"x"}})", false},
      {R"([])", false},
      {R"("text")", false},
      {R"(3)", false},
  });
}

TEST(HttpResponseModelTest, KeepsTheValuesAndAnyPayload) {
  const auto envelope = HttpResponseModel::fromJson(Json::parse(R"({"status":40001,"message":"bad","data":[true]})"));
  EXPECT_EQ(envelope.status, 40001);
  EXPECT_EQ(envelope.message, "bad");
  EXPECT_EQ(envelope.data, Json::parse("[true]"));
  // A missing payload reads as JSON null, the same as one sent as null.
  EXPECT_TRUE(HttpResponseModel::fromJson(Json::object()).data.is_null());
}

TEST(UserBasicModelTest, TypeRules) {
  std::vector<TypeCase> cases{{R"({})", true}, {R"({"unknown":[1]})", true}};
  // Text fields: each key gets four cases, so "email" yields {"email":"x"} and {"email":null},
  // which read, and {"email":1} and {"email":["x"]}, which do not.
  for (const char* key : {"api_token", "nickname", "avatar", "country_code", "telephone", "email"}) {
    const std::string k = std::string("\"") + key + "\"";
    cases.push_back({"{" + k + ":\"x\"}", true});
    cases.push_back({"{" + k + ":null}", true});
    cases.push_back({"{" + k + ":1}", false});
    cases.push_back({"{" + k + ":[\"x\"]}", false});
  }
  // Integer fields: the text "42" is not converted and 4.2 is not rounded; both are refused, and
  // so is false.
  for (const char* key : {"created_at", "last_login_time", "status", "user_id"}) {
    const std::string k = std::string("\"") + key + "\"";
    cases.push_back({"{" + k + ":1700000000}", true});
    cases.push_back({"{" + k + ":null}", true});
    cases.push_back({"{" + k + ":\"42\"}", false});
    cases.push_back({"{" + k + ":4.2}", false});
    cases.push_back({"{" + k + ":false}", false});
  }
  cases.push_back({"[]", false});
  // Null is fine as the value of a field but not as the whole record.
  cases.push_back({"null", false});
  expectTypeRules<UserBasicModel>(cases);
}

TEST(UserBasicModelTest, WritesTheTenKeysInOrderWithNulls) {
  const auto user = UserBasicModel::fromJson(
      Json::parse(R"({"user_id":42,"api_token":"tok,42,x","email":"a@b.c","extra":"dropped"})"));
  EXPECT_EQ(user.userId, 42);
  EXPECT_EQ(user.apiToken, "tok,42,x");
  // The order is the model's own: user_id comes first in the input and last here. Unset fields
  // appear as null, and the unknown "extra" is gone.
  EXPECT_EQ(user.toJson().dump(),
            R"({"api_token":"tok,42,x","nickname":null,"avatar":null,"country_code":null,"telephone":null,)"
            R"("email":"a@b.c","created_at":null,"last_login_time":null,"status":null,"user_id":42})");
}

TEST(UserBusinessModelTest, TypeRulesCoverOnlyTheFourNamedKeys) {
  // Keys outside the four are not looked at: a numeric telephone reads here, although
  // UserBasicModel refuses it.
  expectTypeRules<UserBusinessModel>({
      {R"({})", true},
      {R"({"user_id":1,"nickname":"n","email":"e","avatar":"a"})", true},
      {R"({"user_id":null,"nickname":null,"email":null,"avatar":null})", true},
      {R"({"vip":{"level":3},"telephone":12345})", true},
      {R"({"user_id":"1"})", false},
      {R"({"user_id":1.5})", false},
      {R"({"nickname":7})", false},
      {R"({"email":["e"]})", false},
      {R"({"avatar":{}})", false},
      {R"([])", false},
      {R"("x")", false},
  });
}

TEST(UserBusinessModelTest, KeepsThePayloadWholeAndInItsOrder) {
  const std::string text = R"({"zeta":1,"user_id":42,"nickname":"Ann","vip":{"until":null},"alpha":[1,"two"]})";
  const auto user = UserBusinessModel::fromJson(Json::parse(text));
  // Comparing text makes the order count: a JSON type that sorts its keys would put "alpha" first.
  // The sample has no spaces between its tokens because the output is compact.
  EXPECT_EQ(user.toJsonString(), text);
  // A default-made user holds an empty object, not JSON null.
  EXPECT_EQ(UserBusinessModel{}.toJson(), Json::object());
  EXPECT_EQ(UserBusinessModel{}.toJsonString(), "{}");
}

}  // namespace
}  // namespace lorvane
