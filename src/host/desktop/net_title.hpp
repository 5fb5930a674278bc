#pragma once
// The networked game's connection state, handed from the game thread to the window's title bar
// (the window thread alone may touch the window).
#include <mutex>
#include <string>

namespace nd::desktop {

class NetTitle {
 public:
  void Set(const std::string& s) {
    std::lock_guard lock(mutex_);
    text_ = s;
    fresh_ = true;
  }
  void SetRoomCode(const std::string& code) {
    std::lock_guard lock(mutex_);
    roomCode_ = code;
  }
  // A new room's code, once (for the clipboard).
  bool TakeRoomCode(std::string& out) {
    std::lock_guard lock(mutex_);
    if (roomCode_.empty()) return false;
    out.swap(roomCode_);
    roomCode_.clear();
    return true;
  }
  // The newest state, once.
  bool Take(std::string& out) {
    std::lock_guard lock(mutex_);
    if (!fresh_) return false;
    fresh_ = false;
    out = text_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::string text_;
  std::string roomCode_;
  bool fresh_ = false;
};

}  // namespace nd::desktop
