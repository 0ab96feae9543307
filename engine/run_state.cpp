/*
 * Defines the run's shared values in their idle state and the record that launches the worker.
 */
#include "engine/run_state.h"

#include "archive/pack_file.h"

std::atomic<uint8_t> g_bUpdating{0};
std::atomic<mirelune::HostHandle> g_hPauseEvent{nullptr};
CUpdateDlg* g_pUpdateDlg = nullptr;
mirelune::WindowHandle g_hUpdateDlg = nullptr;
int32_t g_nCommandCount = 0;
int32_t g_nChangeCount = 0;
// Destroying it needs the complete CPackFile, hence pack_file.h above.
std::unique_ptr<CPackFile> g_pCurrentPack;

CUpdateThread g_updateThread;

CUpdateThread::CUpdateThread()
    : m_hThread(nullptr), m_bStop(0), m_pfnThreadProc(&UpdateThreadProc), m_nThreadId(0) {}

CUpdateThread::~CUpdateThread() {
  if (m_hThread != nullptr) {
    mirelune::Host().CloseHandle(m_hThread);
  }
}

bool CUpdateThread::Start() {
  // Cleared before the thread exists, so a later stop request is not lost.
  m_bStop = 0;
  m_hThread = mirelune::Host().BeginThread(m_pfnThreadProc, this, &m_nThreadId);
  return m_hThread != nullptr;
}
