// The local diagnostic log: a daily file in the logs directory and the
// console, each behind a filter. The shipped filter admits nothing; the
// "LogLevel" key of config.ini (debug, info, warning, error) turns on a
// filter that admits that level and above, for collecting a support log.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/task.h"

namespace lorvane {

enum class LogLevel { debug, info, warning, error };

std::optional<LogLevel> parseLogLevel(const std::string& text);
const char* toString(LogLevel level);

class LoggerHelper {
 public:
  // Creates (if missing) and opens for appending logDir/Y-M-D.log, named by
  // today's local date without leading zeros. Throws when the file cannot be
  // created. `minimumLevel` absent is the shipped filter, which admits nothing.
  Task<void> init(const std::string& logDir, std::optional<LogLevel> minimumLevel = std::nullopt);

  void d(const std::string& message);
  void i(const std::string& message);
  void w(const std::string& message);
  void e(const std::string& message, const std::optional<std::string>& error = std::nullopt);

  const std::string& logFilePath() const { return filePath_; }
  bool initialised() const { return file_ != nullptr; }

  // The daily file's name for a local date: year "-" month "-" day ".log".
  static std::string dailyFileName(int year, int month, int day);

  void resetForTesting();

 private:
  void write(LogLevel level, const std::string& message, const std::optional<std::string>& error, bool toFile);

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::string logDir_;
  std::string filePath_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::optional<LogLevel> minimumLevel_;
};

// The process-wide local log, created at first use.
LoggerHelper& logger();

}  // namespace lorvane
