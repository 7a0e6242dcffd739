#include "webview/page_loads.h"

#include <utility>

#include "generated/build_settings.h"
#include "helpers/logger_helper.h"
#include "i18n/i18n.h"
#include "platform/clock.h"
#include "webview/webview_error_page.h"

namespace lorvane {
namespace {

// Two crashes closer together than this are a crash loop: the page is not
// reloaded again.
constexpr gint64 kCrashLoopWindowUs = 10 * G_USEC_PER_SEC;

}  // namespace

PageLoads::PageLoads(Host& host) : host_(host), retry_([this](const std::string& url) { tryAgain(url); }) {}

void PageLoads::started(const std::string& url) {
  // A navigation that starts before the error page does replaces it: only a
  // load of the address the error page stands in for is the error page.
  showingErrorPage_ = std::exchange(errorPagePending_, false) && url == errorPageUrl_;
  if (showingErrorPage_) return;
  keptCopyPending_ = false;
  retry_.started();
  host_.pageLoadStarted(url);
}

void PageLoads::committed() {
  host_.documentClosed();
  const bool copy = showingErrorPage_ && std::exchange(keptCopyPending_, false);
  if (copy != keptCopyShown_) {
    keptCopyShown_ = copy;
    host_.keptCopyShown(copy);
  }
}

void PageLoads::finished(const std::string& url) {
  if (std::exchange(failed_, false) || showingErrorPage_) return;
  retry_.succeeded();
  host_.pageLoadStopped(url);
}

void PageLoads::progressed(double progress) {
  if (showingErrorPage_) return;
  host_.pageLoadProgressed(static_cast<int>(progress * 100.0 + 0.5));
}

bool PageLoads::failed(const std::string& url, const GError* error, bool networkAvailable) {
  // A load that was stopped on purpose (a newer navigation, or a response
  // the client turned into a download) leaves the view on its page, loaded:
  // its finish is reported as usual and no error page is shown.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return false;
  }
  failed_ = true;
  const std::string appName(settings::kAppName);
  const LoadFailure failure = loadFailureOf(error, networkAvailable);
  if (failure != LoadFailure::other && showKeptCopy(url)) {
    retry_.failed(url);
    return true;
  }
  switch (failure) {
    case LoadFailure::noNetwork:
      showErrorPage(url, I18N::tr("You are offline"),
                    I18N::tr("%1 will load this page again by itself as soon as the network is back.", appName),
                    error->message);
      retry_.failed(url);
      break;
    case LoadFailure::serviceDidNotAnswer:
      showErrorPage(url, I18N::tr("The service did not answer"), I18N::tr("%1 will try again in a moment.", appName),
                    error->message);
      retry_.failed(url);
      break;
    case LoadFailure::other:
      showErrorPage(url, I18N::tr("This page could not be loaded"), error->message);
      break;
  }
  return true;
}

void PageLoads::webProcessTerminated(WebKitWebProcessTerminationReason reason, const std::string& url) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED              ? "the web process crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the web process exceeded its memory limit"
                                                                         : "the web process was terminated";
  host_.documentClosed();
  if (std::exchange(keptCopyShown_, false)) host_.keptCopyShown(false);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    // The client ended the process itself: not a crash, so it neither counts
    // towards the crash loop nor reloads.
    logger().w(std::string("onWebProcessTerminated: ") + why + ", url: " + url);
    return;
  }
  const gint64 now = Clock::current().monotonic().count();
  const bool crashLoop = lastCrash_ && now - *lastCrash_ < kCrashLoopWindowUs;
  lastCrash_ = now;
  logger().e(std::string("onWebProcessTerminated: ") + why + (crashLoop ? ", again within 10 s" : "") + ", url: " + url);
  if (crashLoop) {
    showErrorPage(url, I18N::tr("This page stopped working"),
                  I18N::tr("The page was reloaded once and stopped working again."));
  } else if (!url.empty()) {
    host_.loadPage(url);
  }
}

void PageLoads::showErrorPage(const std::string& url, const std::string& heading, const std::string& reason,
                              const std::string& detail) {
  errorPagePending_ = true;
  errorPageUrl_ = url;
  keptCopyPending_ = false;
  host_.loadErrorPage(url, webViewErrorPage(url, heading, reason, detail));
}

bool PageLoads::showKeptCopy(const std::string& url) {
  // Shown already: it stays while the page is tried again.
  if (keptCopyShown_ && url == errorPageUrl_) {
    host_.keptCopyStays(url);
    return true;
  }
  errorPagePending_ = true;
  errorPageUrl_ = url;
  keptCopyPending_ = true;
  if (host_.loadKeptCopy(url)) return true;
  errorPagePending_ = keptCopyPending_ = false;
  return false;
}

bool PageLoads::Host::loadKeptCopy(const std::string&) { return false; }
void PageLoads::Host::keptCopyShown(bool) {}
void PageLoads::Host::keptCopyStays(const std::string&) {}

void PageLoads::tryAgain(const std::string& url) {
  logger().i("WebViewController: loading again after a failure, url: " + url);
  host_.loadPage(url);
}

LoadErrorKind loadErrorKind(const GError* error) {
  if (!error) return LoadErrorKind::other;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return LoadErrorKind::cancelled;
  if (error->domain == G_RESOLVER_ERROR) return LoadErrorKind::hostLookupFailed;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadErrorKind::notConnectedToInternet;
      // The peer went away before the answer was complete: reset
      // (also G_IO_ERROR_BROKEN_PIPE), or closed in the middle ("Connection
      // terminated unexpectedly"). Which of the two a closing server causes
      // depends on whether the request had been read.
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_PARTIAL_INPUT:
        return LoadErrorKind::connectionAborted;
      case G_IO_ERROR_CANCELLED:
        return LoadErrorKind::cancelled;
      default:
        break;
    }
  }
  return LoadErrorKind::other;
}

LoadFailure loadFailureOf(const GError* error, bool networkAvailable) {
  if (!error) return LoadFailure::other;
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::noNetwork;
  if (error->domain != G_IO_ERROR) return LoadFailure::other;
  switch (error->code) {
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_HOST_UNREACHABLE:
      return LoadFailure::noNetwork;
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_CONNECTION_CLOSED:  // also the reset (G_IO_ERROR_BROKEN_PIPE)
    case G_IO_ERROR_PARTIAL_INPUT:
    case G_IO_ERROR_TIMED_OUT:
      // With the system offline, a connection that failed is the network's
      // doing, not the service's.
      return networkAvailable ? LoadFailure::serviceDidNotAnswer : LoadFailure::noNetwork;
    default:
      return LoadFailure::other;
  }
}


}  // namespace lorvane
