// The remote log: start-up and error records shipped to the log service's
// web-tracking interface, one anonymous POST per record. Nothing is queued,
// batched, retried or kept; a record that cannot be sent is lost, and no
// caller ever sees a failure.
#pragma once

#include <glib.h>

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lorvane {

class AliyunSLSHelper {
 public:
  static constexpr const char* kProject = "ruvo-user-behavior";
  static constexpr const char* kLogstore = "lorvane-log";
  static constexpr const char* kApiVersion = "0.6.0";

  // Reads the platform facts and the configuration once; they do not change
  // for the rest of the run.
  AliyunSLSHelper();

  // Ships an info record with the stack trace of the call; returns at once.
  void i(const std::string& message);
  // Ships an error record with the tag and the given stack trace (that of
  // the call when none is given); returns at once.
  void e(const std::string& message, const std::string& tag, const std::optional<std::string>& stack = std::nullopt);
  // Like e, but for the last record of a process that ends right after: the
  // record is sent before this returns, which is after at most `limit`.
  // Nothing of the main loop is needed, so it works from any thread and
  // from inside a main-loop callback.
  void eBeforeExit(const std::string& message, const std::string& tag, const std::optional<std::string>& stack,
                   std::chrono::milliseconds limit);

  const std::string& trackUrl() const { return trackUrl_; }
  // Empty when they could not be read: every record is then dropped.
  const nlohmann::ordered_json& staticFields() const { return staticFields_; }

  // One record: the static fields, then time, message, level, stack_trace
  // and, only when given, tag.
  nlohmann::ordered_json buildRecord(const std::string& level, const std::string& message,
                                     const std::optional<std::string>& stackTrace,
                                     const std::optional<std::string>& tag) const;
  // The request body carrying one record.
  static std::string requestBody(const nlohmann::ordered_json& record);

  // The id that ties together all records of this run.
  static const std::string& sessionId();
  // yyyy-MM-dd HH:mm:ss.SSS, then three digits of microseconds when they
  // are not zero.
  static std::string formatTime(GDateTime* localTime);
  // The stack trace of the caller, one "#N <file>:<line> <function>" line
  // per frame (inlined calls included); "<unknown>" where the build has no
  // line information.
  static std::string currentStackTrace();
  // A line feed, then the frame lines of the client's own source files,
  // without those of this helper, joined by line feeds.
  static std::string keptFrames(const std::string& stackTrace);
  // The client's source folder as the frame lines name it ("/.../src/").
  static const std::string& sourcePrefix();

 private:
  void send(const std::string& level, const std::string& message, std::optional<std::string> stack,
            std::optional<std::string> tag);

  std::string trackUrl_;
  nlohmann::ordered_json staticFields_ = nlohmann::ordered_json::object();
};

// The process-wide remote log, created at first use (after Config::init).
AliyunSLSHelper& sls();
// Test seam: the next sls() creates a new instance (the session id stays).
void resetSlsForTesting();

}  // namespace lorvane
