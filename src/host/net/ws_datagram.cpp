#include "host/net/ws_datagram.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <type_traits>
#include <utility>

#include "host/net/protocol.hpp"

namespace nd::net {

namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

constexpr auto kConnectTime = std::chrono::seconds(5);

// A client's TLS: the system's trusted certificates, nothing older than TLS 1.2.
ssl::context ClientContext() {
  ssl::context c(ssl::context::tls_client);
  c.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  c.set_verify_mode(ssl::verify_peer);
  beast::error_code ignored;  // with no store at all every certificate fails, and says so
  c.set_default_verify_paths(ignored);
  return c;
}

template <class Stream>
class WsDatagram : public WebSocketLink {
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

 public:
  WsDatagram(std::string host, uint16_t port)
      : host_(std::move(host)),
        port_(port),
        tls_(ClientContext()),
        resolver_(io_),
        ws_(MakeStream()) {}

  ~WsDatagram() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    io_.restart();
    io_.poll();  // the aborted operations end while everything they touch is still here
  }

  void Start() {
    if constexpr (kTls) {
      if (!Expect(ws_.next_layer().native_handle())) return Fail("cannot set up TLS");
    }
    resolver_.async_resolve(host_, std::to_string(port_),
                            [this](beast::error_code ec, tcp::resolver::results_type found) {
                              if (ec) return Fail(host_ + ": " + ec.message());
                              beast::get_lowest_layer(ws_).expires_after(kConnectTime);
                              beast::get_lowest_layer(ws_).async_connect(
                                  found, [this](beast::error_code e, const tcp::endpoint&) {
                                    if (e) return Fail(e.message());
                                    Secure();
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
  websocket::stream<Stream> MakeStream() {
    if constexpr (kTls) {
      return websocket::stream<Stream>(io_, tls_);
    } else {
      return websocket::stream<Stream>(io_);
    }
  }

  // The name (or address) the certificate must be made out to, and the name the server is
  // asked for, so that one serving several names shows the right certificate.
  bool Expect(SSL* ssl) {
    beast::error_code notAddress;
    asio::ip::make_address(host_, notAddress);
    const bool address = !notAddress;
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (address) return X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str()) == 1;
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return X509_VERIFY_PARAM_set1_host(param, host_.c_str(), 0) == 1 &&
           SSL_set_tlsext_host_name(ssl, host_.c_str()) == 1;
  }

  void Secure() {
    if constexpr (kTls) {
      ws_.next_layer().async_handshake(ssl::stream_base::client, [this](beast::error_code ec) {
        if (!ec) return Upgrade();
        const long verified = SSL_get_verify_result(ws_.next_layer().native_handle());
        if (verified != X509_V_OK) {
          untrusted_ = true;
          return Fail("the match server's certificate is not trusted for " + host_ + ": " +
                      X509_verify_cert_error_string(verified));
        }
        Fail("no TLS with " + host_ + ":" + std::to_string(port_) + ": " + ec.message());
      });
    } else {
      Upgrade();
    }
  }

  void Upgrade() {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    ws_.read_message_max(4 * 1024);
    ws_.binary(true);
    ws_.async_handshake(host_ + ":" + std::to_string(port_), "/", [this](beast::error_code ec) {
      if (ec)
        return Fail("no WebSocket on " + host_ + ":" + std::to_string(port_) + ": " + ec.message());
      open_ = true;
      events_.push_back({DatagramEvent::Type::Connected, {}});
      Read();
    });
  }

  void Read() {
    ws_.async_read(in_, [this](beast::error_code ec, size_t n) {
      if (ec == websocket::error::closed) return Fail("");  // the server closed it
      if (ec) return Fail(ec.message());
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
      if (ec) return Fail(ec.message());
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

  void Fail(const std::string& why) {
    if (failed_) return;
    failed_ = true;
    open_ = false;
    failure_ = why;
    events_.push_back({DatagramEvent::Type::Disconnected, {}, 0, why});
  }

  std::string host_;
  uint16_t port_;
  asio::io_context io_;
  ssl::context tls_;  // before the stream, which keeps a reference to it
  tcp::resolver resolver_;
  websocket::stream<Stream> ws_;
  beast::flat_buffer in_;
  std::deque<std::vector<uint8_t>> outbox_;
  std::deque<DatagramEvent> events_;
  Traffic traffic_;
  bool open_ = false, closing_ = false, failed_ = false;
};

template <class Stream>
std::unique_ptr<WebSocketLink> Connect(const std::string& host, uint16_t port) {
  auto d = std::make_unique<WsDatagram<Stream>>(host, port);
  d->Start();
  return d;
}

}  // namespace

std::unique_ptr<WebSocketLink> ConnectWebSocket(const std::string& host, uint16_t port, bool tls) {
  return tls ? Connect<TlsStream>(host, port) : Connect<beast::tcp_stream>(host, port);
}

}  // namespace nd::net
