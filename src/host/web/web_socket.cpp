#include "host/web/web_socket.hpp"

#include <emscripten/websocket.h>

#include <deque>

#include "host/net/protocol.hpp"

namespace nd::web {

namespace {

using net::DatagramEvent;

// What a frame of `payload` bytes costs on the wire besides: its header, and the mask every
// frame from a client carries.
uint64_t FrameBytes(uint64_t payload, bool fromClient) {
  const uint64_t header = payload < 126 ? 2 : payload < 65536 ? 4 : 10;
  return payload + header + (fromClient ? 4 : 0);
}

class PageWebSocket : public net::Datagram {
 public:
  explicit PageWebSocket(EMSCRIPTEN_WEBSOCKET_T socket) : socket_(socket) {
    emscripten_websocket_set_onopen_callback(socket_, this, OnOpen);
    emscripten_websocket_set_onmessage_callback(socket_, this, OnMessage);
    emscripten_websocket_set_onerror_callback(socket_, this, OnError);
    emscripten_websocket_set_onclose_callback(socket_, this, OnClose);
  }

  ~PageWebSocket() override {
    if (!closed_) emscripten_websocket_close(socket_, 1000, "");
    emscripten_websocket_delete(socket_);  // and its callbacks with it
  }

  // The browser's events come between the page's frames, never during a call: there is
  // nothing to wait for here.
  DatagramEvent Poll(int) override {
    if (events_.empty()) return {};
    DatagramEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

  bool Send(const std::vector<uint8_t>& message, bool) override {
    if (!open_ || closed_) return false;
    // A frame copies the bytes at once; a failure here means the socket is closing.
    if (emscripten_websocket_send_binary(socket_, const_cast<uint8_t*>(message.data()),
                                         static_cast<uint32_t>(message.size())) != 0) {
      return false;
    }
    traffic_.sentBytes += FrameBytes(message.size(), true);
    return true;
  }

  void Flush() override {}

  // The browser sends what was queued before the close, by itself; the page does not wait.
  void Close(int) override {
    if (closed_) return;
    closed_ = true;
    emscripten_websocket_close(socket_, 1000, "");
  }

  net::Traffic Counted() const override { return traffic_; }
  uint32_t RoundTripMs() const override { return 0; }

 private:
  static EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent*, void* self) {
    auto* s = static_cast<PageWebSocket*>(self);
    s->open_ = true;
    s->events_.push_back({DatagramEvent::Type::Connected, {}});
    return EM_TRUE;
  }

  static EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* e, void* self) {
    auto* s = static_cast<PageWebSocket*>(self);
    s->traffic_.receivedBytes += FrameBytes(e->numBytes, false);
    // The server speaks binary frames of a packet's size only; anything else is not its word.
    if (e->isText || e->numBytes > net::kMaxPacketBytes) return EM_TRUE;
    s->events_.push_back(
        {DatagramEvent::Type::Received, std::vector<uint8_t>(e->data, e->data + e->numBytes)});
    return EM_TRUE;
  }

  static EM_BOOL OnError(int, const EmscriptenWebSocketErrorEvent*, void* self) {
    static_cast<PageWebSocket*>(self)->Lost("the connection to the match server failed");
    return EM_TRUE;
  }

  static EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent* e, void* self) {
    auto* s = static_cast<PageWebSocket*>(self);
    s->Lost(e->wasClean ? "the match server closed the connection"
                        : "the match server can no longer be reached");
    return EM_TRUE;
  }

  void Lost(const char* why) {
    open_ = false;
    if (gone_ || closed_) return;
    gone_ = true;
    events_.push_back({DatagramEvent::Type::Disconnected, {}, 0, why});
  }

  EMSCRIPTEN_WEBSOCKET_T socket_;
  std::deque<DatagramEvent> events_;
  net::Traffic traffic_;
  bool open_ = false;
  bool closed_ = false;  // by this side
  bool gone_ = false;    // by the other side or the network
};

}  // namespace

std::unique_ptr<net::Datagram> ConnectPageWebSocket(const std::string& url, std::string& error) {
  if (!emscripten_websocket_is_supported()) {
    error = "this browser has no WebSocket";
    return nullptr;
  }
  EmscriptenWebSocketCreateAttributes attributes;
  emscripten_websocket_init_create_attributes(&attributes);
  attributes.url = url.c_str();
  attributes.protocols = nullptr;
  attributes.createOnMainThread = EM_TRUE;
  const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
  if (socket <= 0) {
    error = "cannot connect to " + url + ": the browser refused the address";
    return nullptr;
  }
  return std::make_unique<PageWebSocket>(socket);
}

}  // namespace nd::web
