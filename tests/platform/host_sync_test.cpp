// Events and threads: a waiting thread is held by a reset event and released
// by SetEvent, auto-reset events let one wait through, and a thread handle is
// signalled once the routine has returned.

#include <gtest/gtest.h>

#include <atomic>

#include "tests/platform/host_test_helpers.h"

namespace mirelune::testing {
namespace {

namespace w = win32;

// A short wait that must time out: it shows that something is still held,
// not how fast anything is.
constexpr uint32_t kStillHeldMilliseconds = 50;

// Shared by a test and its thread: the thread sets `entered`, blocks on `event`, then counts
// itself in `passed`. The test creates and closes the handles, and the gate lives on its stack, so
// the test must not return before the thread has finished with it.
struct Gate {
  HostHandle event = nullptr;
  HostHandle entered = nullptr;
  // Optional: while null, the thread's end shows only through its own handle.
  HostHandle left = nullptr;
  std::atomic<int> passed{0};
};

unsigned WaitAtTheGate(void* argument) {
  auto* gate = static_cast<Gate*>(argument);
  NativeHost().SetEvent(gate->entered);
  // A wait that ends in any other way returns 1 and leaves `passed` untouched, so a failed wait
  // cannot pass for a release.
  if (NativeHost().WaitForSingleObject(gate->event, w::kInfinite) != w::kWaitObject0) return 1;
  ++gate->passed;
  // Signalled after the count, so whoever wakes on `left` already reads 1. The thread does not use
  // the gate after this.
  if (gate->left != nullptr) NativeHost().SetEvent(gate->left);
  return 0;
}

TEST(HostSync, EventHoldsAndReleasesAWaitingThread) {
  HostServices& host = NativeHost();
  Gate gate;
  // Manual reset and not signalled: the gate starts shut, and once set it stays open.
  gate.event = host.CreateEventA(true, false, nullptr);
  gate.entered = host.CreateEventA(true, false, nullptr);
  ASSERT_NE(gate.event, nullptr);
  uint32_t threadId = 0;
  HostHandle thread = host.BeginThread(&WaitAtTheGate, &gate, &threadId);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(threadId, 0u);

  // Without this wait, the timeout below could merely mean that the thread had not started yet.
  ASSERT_EQ(host.WaitForSingleObject(gate.entered, w::kInfinite), w::kWaitObject0);
  EXPECT_EQ(host.WaitForSingleObject(thread, kStillHeldMilliseconds), w::kWaitTimeout);
  EXPECT_EQ(gate.passed.load(), 0);

  EXPECT_TRUE(host.SetEvent(gate.event));
  EXPECT_EQ(host.WaitForSingleObject(thread, w::kInfinite), w::kWaitObject0);
  EXPECT_EQ(gate.passed.load(), 1);
  // A zero timeout only asks for the state; the earlier successful wait must not have used up the
  // signal.
  EXPECT_EQ(host.WaitForSingleObject(thread, 0), w::kWaitObject0) << "a finished thread stays signalled";
  EXPECT_TRUE(host.CloseHandle(thread));
  host.CloseHandle(gate.event);
  host.CloseHandle(gate.entered);
}

TEST(HostSync, ClosingAThreadHandleNeitherWaitsNorStopsTheThread) {
  HostServices& host = NativeHost();
  Gate gate;
  gate.event = host.CreateEventA(true, false, nullptr);
  gate.entered = host.CreateEventA(true, false, nullptr);
  gate.left = host.CreateEventA(true, false, nullptr);
  HostHandle thread = host.BeginThread(&WaitAtTheGate, &gate, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(host.WaitForSingleObject(gate.entered, w::kInfinite), w::kWaitObject0);
  EXPECT_TRUE(host.CloseHandle(thread));  // returns while the thread still waits
  EXPECT_EQ(gate.passed.load(), 0);

  host.SetEvent(gate.event);
  // With the thread's handle closed, `left` is the remaining way to learn that it got through, and
  // it keeps `gate` alive until then.
  EXPECT_EQ(host.WaitForSingleObject(gate.left, w::kInfinite), w::kWaitObject0);
  EXPECT_EQ(gate.passed.load(), 1);
  host.CloseHandle(gate.event);
  host.CloseHandle(gate.entered);
  host.CloseHandle(gate.left);
}

// The two waits are made on a fresh event, before any SetEvent, so they show the initial state and
// whether a wait consumes it.
struct EventCase {
  const char* name;
  bool manualReset;
  bool initialState;
  uint32_t firstWait;
  uint32_t secondWait;
};

TEST(HostSync, EventStatesAndResets) {
  HostServices& host = NativeHost();
  const EventCase cases[] = {
      {"manual, signalled", true, true, w::kWaitObject0, w::kWaitObject0},
      {"manual, not signalled", true, false, w::kWaitTimeout, w::kWaitTimeout},
      {"auto, signalled", false, true, w::kWaitObject0, w::kWaitTimeout},
      {"auto, not signalled", false, false, w::kWaitTimeout, w::kWaitTimeout},
  };
  for (const EventCase& c : cases) {
    HostHandle event = host.CreateEventA(c.manualReset, c.initialState, nullptr);
    ASSERT_NE(event, nullptr) << c.name;
    EXPECT_EQ(host.WaitForSingleObject(event, 0), c.firstWait) << c.name;
    // For "auto, signalled" the first wait takes the signal, so this one times out after 10 ms;
    // the manual event still answers at once.
    EXPECT_EQ(host.WaitForSingleObject(event, 10), c.secondWait) << c.name;
    EXPECT_TRUE(host.SetEvent(event)) << c.name;
    EXPECT_EQ(host.WaitForSingleObject(event, 0), w::kWaitObject0) << c.name;
    EXPECT_TRUE(host.ResetEvent(event)) << c.name;
    // An auto-reset event was already cleared by the wait before ResetEvent, which must succeed
    // all the same; for a manual one, ResetEvent is what makes this wait time out.
    EXPECT_EQ(host.WaitForSingleObject(event, 0), w::kWaitTimeout) << c.name;
    EXPECT_TRUE(host.CloseHandle(event)) << c.name;
  }
}

TEST(HostSync, NamedEventIsAnEvent) {
  HostServices& host = NativeHost();
  HostHandle event = host.CreateEventA(true, false, "MireluneHostTestEvent");
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(host.SetEvent(event));
  // The event starts unsignalled, so this endless wait returns only because SetEvent worked on the
  // named event.
  EXPECT_EQ(host.WaitForSingleObject(event, w::kInfinite), w::kWaitObject0);
  host.CloseHandle(event);
}

}  // namespace
}  // namespace mirelune::testing
