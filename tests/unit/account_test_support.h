// Shared pieces of the account, tracking and remote-log tests: a started
// configuration whose HTTP calls reach a fake peer through the client's
// proxy seam, and a collector of what reaches the uncaught-async-error hook.
#pragma once

#include <string>
#include <vector>

#include "fake_peer.h"
#include "generated/build_settings.h"
#include "platform/http_client.h"
#include "platform/task.h"
#include "support/async_errors.h"
#include "support/config_test_fixture.h"

namespace lorvane::test {

// Config started with no config.ini; every request goes to `peer`.
class PeerFixture : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    initWith(std::nullopt);
    HttpClient::setProxyForTesting(peer.proxyUrl());
  }
  void TearDown() override { HttpClient::setProxyForTesting(std::nullopt); }

  // Lets the main-loop work queued meanwhile (a later write) happen: the
  // loop has caught up with it.
  static void settle() { runLoopUntil(nothingReady); }

  FakePeer peer;
  CollectedAsyncErrors asyncErrors;
};

// The Host headers the client's requests carry.
inline const std::string kApiHost(settings::kApiHostOverseas);
inline const std::string kInfoHost(settings::kClientInfoHost);
inline const std::string kLogHost = "ruvo-user-behavior." + std::string(settings::kLogHost);

}  // namespace lorvane::test
