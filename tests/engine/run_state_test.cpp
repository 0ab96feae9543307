/*
 * Checks the globals a run shares before any run has begun, and how a thread record starts its
 * routine. The tests that call Start put their own routine in the record, so no real update runs.
 * One start succeeds and hands its argument back through two globals and an event; the other is
 * made to fail by the installed host.
 */
#include <gtest/gtest.h>

#include "engine/run_state.h"
#include "host/win32_constants.h"
#include "tests/support/fault_injecting_host.h"

namespace mirelune::testing {
namespace {

HostHandle g_done = nullptr;
void* g_seenArgument = nullptr;

// The argument is stored before the event is set, so a test that has waited on the event can read
// it.
unsigned RecordArgument(void* argument) {
  g_seenArgument = argument;
  Host().SetEvent(g_done);
  return 7;
}

TEST(RunState, StartsIdle) {
  // Nothing in this test program starts a run before this test.
  EXPECT_EQ(g_bUpdating.load(), 0);
  EXPECT_EQ(g_hPauseEvent.load(), nullptr);
  EXPECT_EQ(g_nChangeCount, 0);
  EXPECT_EQ(g_pCurrentPack, nullptr);
  EXPECT_EQ(g_updateThread.m_hThread, nullptr);
  EXPECT_EQ(g_updateThread.m_bStop.load(), 0);
  EXPECT_EQ(g_updateThread.m_pfnThreadProc, &UpdateThreadProc);
  EXPECT_EQ(g_updateThread.m_nThreadId, 0u);
}

TEST(RunState, StartClearsTheStopFlagAndRunsTheRoutineOnTheRecord) {
  g_done = Host().CreateEventA(true, false, nullptr);
  ASSERT_NE(g_done, nullptr);
  CUpdateThread record;
  record.m_pfnThreadProc = &RecordArgument;
  // Set beforehand so that the zero read below can only come from Start.
  record.m_bStop = 1;
  ASSERT_TRUE(record.Start());
  EXPECT_EQ(record.m_bStop.load(), 0);
  EXPECT_NE(record.m_hThread, nullptr);
  EXPECT_EQ(Host().WaitForSingleObject(g_done, win32::kInfinite), win32::kWaitObject0);
  EXPECT_EQ(g_seenArgument, &record);
  Host().CloseHandle(g_done);
}

TEST(RunState, StartThatCannotStartAThreadReturnsFalseAndKeepsNoHandle) {
  FaultInjectingHost host(NativeHost());
  host.FailBeginThread(1);
  ScopedHost installed(host);
  CUpdateThread record;
  record.m_pfnThreadProc = &RecordArgument;
  record.m_bStop = 1;
  EXPECT_FALSE(record.Start());
  EXPECT_EQ(record.m_hThread, nullptr);
  // The stop flag is cleared even when no thread comes of the call.
  EXPECT_EQ(record.m_bStop.load(), 0);
  EXPECT_EQ(host.BeginThreadCalls(), 1);
}

}  // namespace
}  // namespace mirelune::testing
