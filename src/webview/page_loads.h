// What a view's load events mean, apart from the engine: which loads are
// the page's (reported to the client) and which are the client's own error
// page; what a failed load shows and whether it is tried again by itself;
// what the end of the web process does (the page reloaded once, the error
// page when it keeps dying). The view carries the answers out (Host), so a
// unit test drives the rules with events alone.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "webview/load_retry.h"

namespace lorvane {

// The kinds of load error the view tells apart.
enum class LoadErrorKind { cancelled, notConnectedToInternet, connectionAborted, hostLookupFailed, other };
LoadErrorKind loadErrorKind(const GError* error);

// What a failed page load means to the person, and so what the error page
// says: the device has no network (a name that does not resolve, a network
// out of reach, or the system saying it is offline), the service did not
// answer (refused, reset, timed out), or something else. The first two are
// tried again by themselves.
enum class LoadFailure { noNetwork, serviceDidNotAnswer, other };
LoadFailure loadFailureOf(const GError* error, bool networkAvailable);

class PageLoads {
 public:
  // What the rules ask of the view.
  class Host {
   public:
    // Loads `url` (a try after a failure, or the reload after a crash).
    virtual void loadPage(const std::string& url) = 0;
    // Shows `html` in place of `url`, as a load of its own.
    virtual void loadErrorPage(const std::string& url, const std::string& html) = 0;
    // A load of the page started, finished, or moved on.
    virtual void pageLoadStarted(const std::string& url) = 0;
    virtual void pageLoadStopped(const std::string& url) = 0;
    virtual void pageLoadProgressed(int percent) = 0;
    // The document shown is gone (a new one committed, or the web process
    // ended): whatever it had under way will not be finished.
    virtual void documentClosed() = 0;
    // A page that failed for want of the network or of the service: shows
    // the copy kept of it in its place, as a load of its own, and says
    // whether there was one (by default there is none).
    virtual bool loadKeptCopy(const std::string& url);
    // The kept copy is shown, or gone (a document of the network, or an
    // error page, in its place).
    virtual void keptCopyShown(bool shown);
    // A try of the page failed while its kept copy stays on screen.
    virtual void keptCopyStays(const std::string& url);

   protected:
    ~Host() = default;
  };

  explicit PageLoads(Host& host);

  // The engine's load events, with the view's address at the time.
  void started(const std::string& url);
  void committed();
  void finished(const std::string& url);
  void progressed(double progress);
  // Whether the failure was answered here (the error page shown); false
  // leaves the view on its page, loaded (a load stopped on purpose).
  bool failed(const std::string& url, const GError* error, bool networkAvailable);
  // The view's web process went away while it showed `url`.
  void webProcessTerminated(WebKitWebProcessTerminationReason reason, const std::string& url);

  // Whether a try of a failed load is planned (for tests).
  bool retryPlanned() const { return retry_.waiting(); }
  // Whether the document shown is the client's own (an error page or a
  // kept copy), not one the network sent.
  bool showingOwnPage() const { return showingErrorPage_; }
  bool showingKeptCopy() const { return keptCopyShown_; }

 private:
  // `detail`, the technical cause, is shown small beneath the plain words.
  void showErrorPage(const std::string& url, const std::string& heading, const std::string& reason,
                     const std::string& detail = "");
  void tryAgain(const std::string& url);
  // Whether the kept copy of `url` is (or stays) shown in place of the error page.
  bool showKeptCopy(const std::string& url);

  Host& host_;
  // The engine reports the end of a failed load as a finished load (carrying
  // the address of the page still shown), and the page shown for a failure
  // or a crash is a load of its own. Neither is a page load: the error rules
  // decide what a failure ends, and the error page neither starts nor stops
  // loading.
  bool failed_ = false;            // the current load failed; its finish is not a load stop
  bool errorPagePending_ = false;  // the error page was asked for and has not started yet
  std::string errorPageUrl_;       // the address it stands in for
  bool showingErrorPage_ = false;  // the events of that load are not reported
  // The page asked for in place of the failed one is its kept copy, which,
  // once shown, stays until a document of the network replaces it: a try
  // that fails again leaves it on screen.
  bool keptCopyPending_ = false;
  bool keptCopyShown_ = false;
  // A page that failed for want of the network or of the service is loaded
  // again by itself.
  LoadRetry retry_;
  // When the view's web process last went away (monotonic microseconds).
  std::optional<gint64> lastCrash_;
};

}  // namespace lorvane
