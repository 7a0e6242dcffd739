/*
 * Keeps the outcome of each sign-in by its state and trades approved states for API tokens.
 * approve() or deny() creates the entry, exchange() issues a token from it, and userForToken()
 * leads from that token back to the sample user. The map of sign-ins and the order list must hold
 * the same states, since the JSON listing walks the list and looks each one up.
 */
#include "sample_service/sign_in_registry.h"

#include <glib.h>

#include <array>

namespace lorvane::sample {
namespace {

std::int64_t nowSeconds() { return g_get_real_time() / G_USEC_PER_SEC; }

}  // namespace

std::string randomHex(std::size_t bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes; ++i) {
    // The upper bound is exclusive, so this yields 0 to 255. The high half is written first: 167
    // (0xA7) gives "a7".
    const auto value = static_cast<unsigned>(g_random_int_range(0, 256));
    text.push_back(kHex[value >> 4]);
    text.push_back(kHex[value & 0x0F]);
  }
  return text;
}

std::optional<SampleUser> sampleUserFor(std::string_view providerId) {
  static const std::array<SampleUser, 5> kUsers{{
      {10001, "dingtalk", "Ding Sample", "ding.sample@example.com", "", "+86", "13800000001", 1600000001},
      {10002, "qq", "QQ Sample", "qq.sample@example.com", "", "+86", "13800000002", 1600000002},
      {10003, "apple", "Apple Sample", "apple.sample@example.com", "", "+1", "", 1600000003},
      {10004, "facebook", "Facebook Sample", "facebook.sample@example.com", "", "+1", "", 1600000004},
      {10005, "google", "Grace Sample", "grace.sample@example.com", "", "+44", "", 1600000005},
  }};
  for (const auto& user : kUsers) {
    if (user.providerId == providerId) {
      SampleUser copy = user;
      // The table leaves the avatar empty; it is filled in on the copy, so the shared table stays
      // constant.
      copy.avatar = "https://avatars.example.com/" + copy.providerId + ".png";
      return copy;
    }
  }
  return std::nullopt;
}

void SignInRegistry::approve(const std::string& state, const std::string& providerId) {
  // Must run before the [] below, which creates the entry. A state seen again keeps its place in
  // the list, its exchange count and its tokens; only the provider and the outcome change.
  if (!signIns_.contains(state)) order_.push_back(state);
  SignIn& signIn = signIns_[state];
  signIn.providerId = providerId;
  signIn.approved = true;
}

// Denying a state that was approved earlier stops further exchanges, but tokens already issued
// still lead to their user.
void SignInRegistry::deny(const std::string& state, const std::string& providerId) {
  if (!signIns_.contains(state)) order_.push_back(state);
  SignIn& signIn = signIns_[state];
  signIn.providerId = providerId;
  signIn.approved = false;
}

std::optional<SignInRegistry::Exchange> SignInRegistry::exchange(const std::string& state) {
  const auto found = signIns_.find(state);
  if (found == signIns_.end()) return std::nullopt;
  SignIn& signIn = found->second;
  // Counted before the approval check, so attempts on a denied state show up too; an unknown state
  // has no entry to count on.
  ++signIn.exchanges;
  if (!signIn.approved) return std::nullopt;
  auto user = sampleUserFor(signIn.providerId);
  if (!user) return std::nullopt;
  Exchange result;
  // Read once, so the token and the result carry the same time. For user 10005 at 1700000000 the
  // token is 32 hex digits followed by ",10005,1700000000".
  result.lastLoginTime = nowSeconds();
  // The client reads the second comma-separated field as the user id.
  result.apiToken = randomHex(16) + "," + std::to_string(user->userId) + "," + std::to_string(result.lastLoginTime);
  result.user = std::move(*user);
  // The provider is stored with the token, so a later outcome for the same state does not change
  // whose token this is.
  tokens_[result.apiToken] = signIn.providerId;
  signIn.tokens.push_back(result.apiToken);
  return result;
}

std::optional<SampleUser> SignInRegistry::userForToken(std::string_view apiToken) const {
  const auto found = tokens_.find(apiToken);
  if (found == tokens_.end()) return std::nullopt;
  return sampleUserFor(found->second);
}

// All three go together: a state left in order_ without its entry would make at() throw in
// toJson().
void SignInRegistry::reset() {
  signIns_.clear();
  tokens_.clear();
  order_.clear();
}

nlohmann::json SignInRegistry::toJson() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& state : order_) {
    const SignIn& signIn = signIns_.at(state);
    const auto user = sampleUserFor(signIn.providerId);
    list.push_back({{"state", state},
                    {"provider", signIn.providerId},
                    {"approved", signIn.approved},
                    {"user_id", user ? nlohmann::json(user->userId) : nlohmann::json(nullptr)},
                    {"exchanges", signIn.exchanges},
                    {"tokens", signIn.tokens}});
  }
  return list;
}

}  // namespace lorvane::sample
