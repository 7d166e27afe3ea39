#pragma once

// GoogleTest builds its Notification on std::mutex and std::condition_variable,
// which the win32 thread model of this toolchain's C++ library lacks. This one
// stands in for it on a Windows event; GTEST_HAS_NOTIFICATION_ tells
// GoogleTest to take it.

#include <windows.h>

namespace testing {
namespace internal {

class Notification {
  public:
    Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

  private:
    HANDLE event_;
};

} // namespace internal
} // namespace testing
