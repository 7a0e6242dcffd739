// The sign-ins the identity providers' pages approved, and the API tokens the
// passport API issued for them. Each provider signs in one sample user.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::sample {

struct SampleUser {
  std::int64_t userId = 0;
  std::string providerId;
  std::string nickname;
  std::string email;
  std::string avatar;
  std::string countryCode;
  std::string telephone;
  std::int64_t createdAt = 0;  // Unix seconds
};

// The user a provider signs in; nothing for an unknown provider.
std::optional<SampleUser> sampleUserFor(std::string_view providerId);

class SignInRegistry {
 public:
  // Remembers the outcome of a provider's page for a state. A later outcome
  // for the same state replaces it.
  void approve(const std::string& state, const std::string& providerId);
  void deny(const std::string& state, const std::string& providerId);

  struct Exchange {
    SampleUser user;
    std::string apiToken;
    std::int64_t lastLoginTime = 0;
  };
  // Exchanges an approved state for its user and a fresh API token; nothing
  // for a state that is unknown or was denied. A state can be exchanged more
  // than once (each time counts, for tests that check the client asks once).
  std::optional<Exchange> exchange(const std::string& state);

  // The user an issued token belongs to.
  std::optional<SampleUser> userForToken(std::string_view apiToken) const;

  void reset();
  nlohmann::json toJson() const;

 private:
  struct SignIn {
    std::string providerId;
    bool approved = false;
    int exchanges = 0;
    std::vector<std::string> tokens;
  };
  std::map<std::string, SignIn, std::less<>> signIns_;
  std::map<std::string, std::string, std::less<>> tokens_;  // token -> provider id
  std::vector<std::string> order_;                          // states in the order they came
};

// A random text of lowercase hexadecimal digits (2 per byte).
std::string randomHex(std::size_t bytes);

}  // namespace lorvane::sample
