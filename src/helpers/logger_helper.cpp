/*
 * Formats log entries and sends them to standard output and, for some levels, to a file. The level
 * methods all go through write, which drops every entry until init has opened the file and been
 * given a minimum level. The code shares one instance through logger(), so a single init serves
 * all callers.
 */
#include "helpers/logger_helper.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/g_ref_ptr.h"

namespace lorvane {

// The match is exact: "Warning" or an empty text yields nothing.
std::optional<LogLevel> parseLogLevel(const std::string& text) {
  if (text == "debug") return LogLevel::debug;
  if (text == "info") return LogLevel::info;
  if (text == "warning") return LogLevel::warning;
  if (text == "error") return LogLevel::error;
  return std::nullopt;
}

const char* toString(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warning: return "WARNING";
    case LogLevel::error: return "ERROR";
  }
  return "?";
}

// Without padding the names do not sort by date as text: day 10 comes before day 9.
std::string LoggerHelper::dailyFileName(int year, int month, int day) {
  return std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) + ".log";
}

Task<void> LoggerHelper::init(const std::string& logDir, std::optional<LogLevel> minimumLevel) {
  logDir_ = logDir;
  // The name is settled once, so a run that passes midnight keeps writing to the file of the day
  // it began.
  auto now = adoptGRef(g_date_time_new_now_local());
  GUniquePtr<char> path(g_build_filename(
      logDir.c_str(),
      dailyFileName(g_date_time_get_year(now.get()), g_date_time_get_month(now.get()),
                    g_date_time_get_day_of_month(now.get()))
          .c_str(),
      nullptr));
  // An existing directory counts as success; mode 0700 applies only to directories created here.
  if (g_mkdir_with_parents(logDir.c_str(), 0700) != 0) {
    throw std::runtime_error("Cannot create the log directory " + logDir + ": " + std::strerror(errno));
  }
  // Append mode keeps what earlier runs of the day wrote.
  std::FILE* file = std::fopen(path.get(), "a");
  if (!file) throw std::runtime_error(std::string("Cannot open the log file ") + path.get() + ": " + std::strerror(errno));
  // Set only after the open succeeded, so a failed call leaves the earlier file in use. A repeated
  // call closes that file when file_ is reset.
  filePath_ = path.get();
  g_print("LogUtil init -> file path = %s\n", filePath_.c_str());
  file_.reset(file);
  minimumLevel_ = minimumLevel;
  co_return;
}

void LoggerHelper::write(LogLevel level, const std::string& message, const std::optional<std::string>& error,
                         bool toFile) {
  if (!file_) return;
  // Relies on the enum's order: with a minimum of warning, info is dropped and error passes.
  if (!minimumLevel_ || level < *minimumLevel_) return;
  auto now = adoptGRef(g_date_time_new_now_local());
  GUniquePtr<char> time(g_date_time_format(now.get(), "%Y-%m-%d %H:%M:%S.%f"));
  // The date, space, time and dot take 20 characters; 23 keeps three of the six microsecond
  // digits, cutting to milliseconds without rounding.
  std::string line = std::string(time.get(), 23) + " [" + toString(level) + "] " + message;
  if (error && !error->empty()) line += " | error: " + *error;
  line += '\n';
  if (toFile) {
    std::fwrite(line.data(), 1, line.size(), file_.get());
    // Hands the entry to the system at once, because an exit through _exit would lose what stdio
    // still buffers.
    std::fflush(file_.get());
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// Debug and warning entries go to the console only; info and error to the
// file and then the console.
void LoggerHelper::d(const std::string& message) { write(LogLevel::debug, message, std::nullopt, false); }
void LoggerHelper::i(const std::string& message) { write(LogLevel::info, message, std::nullopt, true); }
void LoggerHelper::w(const std::string& message) { write(LogLevel::warning, message, std::nullopt, false); }
void LoggerHelper::e(const std::string& message, const std::optional<std::string>& error) {
  write(LogLevel::error, message, error, true);
}

void LoggerHelper::resetForTesting() {
  file_.reset();
  filePath_.clear();
  logDir_.clear();
  minimumLevel_.reset();
}

LoggerHelper& logger() {
  static LoggerHelper instance;
  return instance;
}

}  // namespace lorvane
