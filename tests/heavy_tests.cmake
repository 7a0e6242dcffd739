# Tests that keep more than one processor busy the whole time they run, for
# CTest to count as that many of its jobs: beside other tests on a small
# machine they would take several times their time alone, past their limits.
# Read by CTest after the discovered tests are defined (TEST_INCLUDE_FILES).
#
# Eight maps of 24 MB at once, each way twice: the web process, the client's
# readers of reports and the sample service stay busy together throughout.
set_tests_properties(
  "integration.SmallAndLarge/OfflineManyMapsTest.ManyMapsAtOnceAreAllStoredAndAllAnsweredOffline/LargeOnesWaitingForRoom  # GetParam() = (8, 25165824)"
  PROPERTIES PROCESSORS 2)
