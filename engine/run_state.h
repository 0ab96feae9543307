#pragma once
// The program-wide values through which the dialog's thread and the worker
// cooperate during the one update run of a program run, and the thread record
// that starts the worker.
//
// Each value has exactly one writing side (see the comments). The flags that
// the other thread reads are atomics so that the hand-over is well defined;
// the pause event is the only synchronisation object of the protocol.

#include <atomic>
#include <cstdint>
#include <memory>

#include "host/host_services.h"
#include "engine/window_services.h"

class CUpdateDlg;
class CPackFile;

// --- RunState -------------------------------------------------------------

// 1 while the worker runs. Written by the worker only.
extern std::atomic<uint8_t> g_bUpdating;
// The manual-reset event "Cansel"; null until the worker creates it. Created by
// the worker, reset and set by the dialog, never closed.
extern std::atomic<mirelune::HostHandle> g_hPauseEvent;
// The dialog and its window; written by the dialog before the worker starts.
extern CUpdateDlg* g_pUpdateDlg;
extern mirelune::WindowHandle g_hUpdateDlg;
// Rows in the update list. Written by LoadUpdateList on the worker.
extern int32_t g_nCommandCount;
// Files and entries written by this run. Raised by the write actions on the worker.
extern int32_t g_nChangeCount;
// The pack selected by the last P row of the writing pass. Worker only.
extern std::unique_ptr<CPackFile> g_pCurrentPack;

// --- The thread record ------------------------------------------------------

unsigned UpdateThreadProc(void* threadRecord);

class CUpdateThread {
 public:
  CUpdateThread();
  // Closes the thread handle; never waits for the thread.
  ~CUpdateThread();
  CUpdateThread(const CUpdateThread&) = delete;
  CUpdateThread& operator=(const CUpdateThread&) = delete;

  // Clears the stop flag and starts m_pfnThreadProc on a new thread with this
  // record as its argument. True when a thread was started.
  bool Start();

  mirelune::HostHandle m_hThread;
  // 1 asks the worker to stop. Written by the dialog's thread only.
  std::atomic<uint8_t> m_bStop;
  mirelune::ThreadProc m_pfnThreadProc;
  uint32_t m_nThreadId;
};

extern CUpdateThread g_updateThread;
