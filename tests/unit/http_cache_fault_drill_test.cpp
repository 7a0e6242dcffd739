// The response store's file and disk failing under the running client: the
// file overwritten with garbage, the folder made read-only, the disk full,
// the process killed in the middle of a burst of writes. The store may fail
// a call (with an error the caller handles), but never crashes or hangs the
// client, keeps what it had, and opens sound at the next start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

#include "helpers/http_cache_helper.h"
#include "support/http_cache_test_support.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

const std::string kUrl = "https://cdn.lorvane.localhost/content/doc/";

HttpCacheModel record(int i, std::size_t bodyBytes = 2000) {
  return HttpCacheModel("GET", kUrl + std::to_string(i), 0, std::string(bodyBytes, static_cast<char>('a' + i % 26)),
                        "application/json");
}

// True when the record is there with its whole body.
bool holds(int i, std::size_t bodyBytes = 2000) {
  const auto found = HttpCacheHelper::get(record(i));
  return found && found->body == record(i, bodyBytes).body;
}

// One call of the running client: done, or failed with an error it handles.
template <typename Call>
bool succeeds(Call call) {
  try {
    call();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Root passes every permission check; a test of a read-only folder takes
// that power away from its own process (each test runs in a process of its
// own), and can give it back since it stays permitted.
void setFileAccessOverride(bool on) {
  if (geteuid() != 0) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    if (on) {
      data[cap / 32].effective |= 1u << (cap % 32);
    } else {
      data[cap / 32].effective &= ~(1u << (cap % 32));
    }
  }
  ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
}

class HttpCacheFaultDrillTest : public testing::Test {
 protected:
  void TearDown() override {
    setFileAccessOverride(true);
    chmod(dir_.c_str(), 0700);
    chmod(path_.c_str(), 0600);
    HttpCacheHelper::resetForTesting();
  }

  void openWith(int records) {
    test::await(HttpCacheHelper::init(dir_));
    for (int i = 0; i < records; ++i) test::await(HttpCacheHelper::put(record(i)));
  }

  // The next start: the store opens, and takes and answers a new record.
  void expectNextStartIsSound() {
    HttpCacheHelper::resetForTesting();
    ASSERT_NO_THROW(test::await(HttpCacheHelper::init(dir_)));
    ASSERT_NO_THROW(test::await(HttpCacheHelper::put(record(999))));
    EXPECT_TRUE(holds(999));
  }

  const std::string dir_ = test::freshDirectory(test::testRoot(), "response-cache");
  const std::string path_ = HttpCacheHelper::databasePath(dir_);
};

TEST_F(HttpCacheFaultDrillTest, FileOverwrittenWithGarbageWhileOpen) {
  openWith(50);
  std::mt19937 random(12);
  std::string garbage(256 * 1024, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  for (const std::string& file : {path_, path_ + "-wal"}) {
    const int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << file;
    ASSERT_EQ(pwrite(fd, garbage.data(), garbage.size(), 0), static_cast<ssize_t>(garbage.size()));
    close(fd);
  }

  // The client goes on using it: each call works or fails, nothing worse.
  for (int i = 0; i < 60; ++i) {
    (void)succeeds([&] { test::await(HttpCacheHelper::put(record(100 + i))); });
    (void)succeeds([&] { (void)test::await(HttpCacheHelper::lookup(record(i))); });
  }
  expectNextStartIsSound();
}

TEST_F(HttpCacheFaultDrillTest, FolderMadeReadOnlyKeepsWhatItHadAndTakesNewRecordsAgainAfterwards) {
  openWith(20);
  ASSERT_EQ(chmod(path_.c_str(), 0400), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);
  setFileAccessOverride(false);

  int failedPuts = 0;
  for (int i = 20; i < 40; ++i) failedPuts += succeeds([&] { test::await(HttpCacheHelper::put(record(i))); }) ? 0 : 1;
  // What it had is still answered.
  int answered = 0;
  for (int i = 0; i < 20; ++i) answered += succeeds([&] { if (!holds(i)) throw std::runtime_error("lost"); }) ? 1 : 0;
  EXPECT_EQ(answered, 20);

  setFileAccessOverride(true);
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  RecordProperty("failed_puts", failedPuts);
  expectNextStartIsSound();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(holds(i)) << i;
}

TEST_F(HttpCacheFaultDrillTest, DiskFullFailsTheWriteAndKeepsEverythingStoredBefore) {
  openWith(5);
  // The disk fills: a file may not grow past what the store uses now plus a
  // little. The kernel would end the process at the limit; the client's
  // writes see "file too large" instead, as on a full disk.
  signal(SIGXFSZ, SIG_IGN);
  struct stat file {};
  ASSERT_EQ(stat(path_.c_str(), &file), 0);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = static_cast<rlim_t>(file.st_size) + 512 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  int stored = 5;
  bool full = false;
  for (int i = 5; i < 400 && !full; ++i) {
    if (succeeds([&] { test::await(HttpCacheHelper::put(record(i, 20000))); })) {
      stored = i + 1;
    } else {
      full = true;
    }
  }
  ASSERT_TRUE(full) << "the limit was never reached";
  // Still answering, with everything it stored.
  for (int i = 0; i < stored; ++i) EXPECT_TRUE(succeeds([&] { (void)HttpCacheHelper::get(record(i)); })) << i;

  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  RecordProperty("stored_before_full", stored);
  expectNextStartIsSound();
  for (int i = 5; i < stored; ++i) EXPECT_TRUE(holds(i, 20000)) << i;
}

TEST_F(HttpCacheFaultDrillTest, KilledDuringABurstOfWritesLosesAtMostTheWriteInFlight) {
  int acks[2];
  ASSERT_EQ(pipe(acks), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // The client, writing as fast as it can and saying after each commit.
    close(acks[0]);
    try {
      test::await(HttpCacheHelper::init(dir_));
      for (std::int32_t i = 0;; ++i) {
        test::await(HttpCacheHelper::put(record(i, 4000)));
        if (write(acks[1], &i, sizeof i) != sizeof i) _exit(3);
      }
    } catch (...) {
      _exit(2);
    }
  }
  close(acks[1]);
  std::int32_t acknowledged = -1, ack = 0;
  while (acknowledged < 200 && read(acks[0], &ack, sizeof ack) == sizeof ack) acknowledged = ack;
  kill(writer, SIGKILL);
  while (read(acks[0], &ack, sizeof ack) == sizeof ack) acknowledged = ack;
  close(acks[0]);
  int status = 0;
  waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
  ASSERT_GE(acknowledged, 200);

  test::await(HttpCacheHelper::init(dir_));
  const std::int64_t rows = test::cacheRowCount(path_);
  EXPECT_GE(rows, acknowledged + 1);
  EXPECT_LE(rows, acknowledged + 2);  // the write in flight may have landed
  for (int i = 0; i <= acknowledged; ++i) ASSERT_TRUE(holds(i, 4000)) << i;
  ASSERT_NO_THROW(test::await(HttpCacheHelper::put(record(999))));
  EXPECT_TRUE(holds(999));
}

}  // namespace
}  // namespace lorvane
