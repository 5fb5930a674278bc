#include "host/net/ws_datagram.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <utility>

#include "host/net/protocol.hpp"

namespace nd::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr auto kConnectTime = std::chrono::seconds(5);

class WsDatagram : public Datagram {
 public:
  WsDatagram(std::string host, uint16_t port)
      : host_(std::move(host)), port_(port), resolver_(io_), ws_(io_) {}

  ~WsDatagram() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    io_.restart();
    io_.poll();  // the aborted operations end while everything they touch is still here
  }

  void Start() {
    resolver_.async_resolve(host_, std::to_string(port_),
                            [this](beast::error_code ec, tcp::resolver::results_type found) {
                              if (ec) return Fail();
                              beast::get_lowest_layer(ws_).expires_after(kConnectTime);
                              beast::get_lowest_layer(ws_).async_connect(
                                  found, [this](beast::error_code e, const tcp::endpoint&) {
                                    if (e) return Fail();
                                    Upgrade();
                                  });
                            });
  }

  DatagramEvent Poll(int timeoutMs) override {
    if (events_.empty()) {
      io_.run_one_for(std::chrono::milliseconds(std::max(timeoutMs, 0)));
      io_.restart();
      io_.poll();  // and whatever else is ready
      io_.restart();
    }
    if (events_.empty()) return {};
    DatagramEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

  bool Send(const std::vector<uint8_t>& message, bool) override {
    if (!open_) return false;
    outbox_.push_back(message);
    if (outbox_.size() == 1) WriteNext();
    return true;
  }

  void Flush() override {
    io_.poll();
    io_.restart();
  }

  void Close(int waitMs) override {
    if (!open_) return;
    closing_ = true;
    if (outbox_.empty()) CloseNow();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (open_ && std::chrono::steady_clock::now() < until) {
      io_.run_for(std::chrono::milliseconds(10));
      io_.restart();
    }
    open_ = false;
  }

  Traffic Counted() const override { return traffic_; }
  uint32_t RoundTripMs() const override { return 0; }

 private:
  void Upgrade() {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    ws_.read_message_max(4 * 1024);
    ws_.binary(true);
    ws_.async_handshake(host_ + ":" + std::to_string(port_), "/", [this](beast::error_code ec) {
      if (ec) return Fail();
      open_ = true;
      events_.push_back({DatagramEvent::Type::Connected, {}});
      Read();
    });
  }

  void Read() {
    ws_.async_read(in_, [this](beast::error_code ec, size_t n) {
      if (ec) return Fail();
      const auto data = static_cast<const uint8_t*>(in_.cdata().data());
      traffic_.receivedBytes += n;
      if (ws_.got_binary() && n <= kMaxPacketBytes) {
        events_.push_back({DatagramEvent::Type::Received, std::vector<uint8_t>(data, data + n)});
      }
      in_.consume(in_.size());
      Read();
    });
  }

  void WriteNext() {
    ws_.async_write(asio::buffer(outbox_.front()), [this](beast::error_code ec, size_t n) {
      if (ec) return Fail();
      traffic_.sentBytes += n;
      outbox_.pop_front();
      if (!outbox_.empty()) {
        WriteNext();
      } else if (closing_) {
        CloseNow();
      }
    });
  }

  void CloseNow() {
    ws_.async_close(websocket::close_code::normal, [this](beast::error_code) { open_ = false; });
  }

  void Fail() {
    if (failed_) return;
    failed_ = true;
    open_ = false;
    events_.push_back({DatagramEvent::Type::Disconnected, {}});
  }

  std::string host_;
  uint16_t port_;
  asio::io_context io_;
  tcp::resolver resolver_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer in_;
  std::deque<std::vector<uint8_t>> outbox_;
  std::deque<DatagramEvent> events_;
  Traffic traffic_;
  bool open_ = false, closing_ = false, failed_ = false;
};

}  // namespace

std::unique_ptr<Datagram> ConnectWebSocket(const std::string& host, uint16_t port, std::string&) {
  auto d = std::make_unique<WsDatagram>(host, port);
  d->Start();
  return d;
}

}  // namespace nd::net
